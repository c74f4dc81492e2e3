#pragma once

#include <QSize>
#include <QSlider>

#include <optional>
#include <string_view>

#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"
#include "Views/Widgets/Kit/Core/SteppedScale.hpp"

class QLineEdit;

namespace veltro {

class SliderModelBinding;

// A float slider over a closed range with a step, on integer step indices. Model values are shown
// without being reported and wait while the user holds the handle; a value outside the range puts
// the handle at the nearer end and is never written back for being shown. Every user change
// reports at once.
// Assistive technology reads and sets it in the scale's units, its value text in the value format
// (by default the step's decimals: "0.5" on a 0.5 grid; "%.1f dB" reads "0.0 dB"), never as a step
// index. With the focus, Return, Enter or F2 open a field over it for a typed value (read by the
// typed-number rule, put on the nearest step and reported as a user change); Escape leaves it.
// Steps (keys, the wheel, page clicks) come back to the model value exactly, off the grid or past an
// end: the step onto the handle's place for it, or past it, reports the value itself. A drag, a typed
// value or one set by assistive technology lands on its step.
class SteppedSlider final : public QSlider {
    Q_OBJECT
public:
    SteppedSlider(const SteppedScale& scale, Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void setModelValue(double value);
    // The value of the handle's step.
    double steppedValue() const { return scale_.valueAt(value()); }
    // The value the model holds (outside the range too), once shown or reported.
    std::optional<double> modelValue() const { return model_; }
    const SteppedScale& scale() const { return scale_; }
    // The text of a value for assistive technology; throws std::invalid_argument for a bad format.
    void setValueFormat(std::string_view format) { format_ = NumberFormat(format); }
    // The default format with a unit after a space ("dB": "0.0 dB" on a 0.5 grid).
    void setValueUnit(std::string_view unit);
    std::string valueText(double value) const { return format_(value); }
    // Keys, the wheel and page steps land on round multiples of `grid` (a slider as fine as a
    // pointer, stepped by keys in half decibels), one step a grid step.
    void setKeyGrid(double grid);
    // A horizontal slider as wide as `design` where its row has room, giving way down to `least`
    // where it has not.
    void setDesignWidth(int design, int least);
    int leastWidth() const { return leastWidth_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The typed entry; Return in it calls commitTyped().
    void startTyping();
    void commitTyped();
    void cancelTyping();
    bool isTyping() const { return typing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void valueChosen(double value);

private:
    // Puts a step's new handle position back on the model value where it returns to it.
    void landStep(int action);

    SteppedScale scale_;
    NumberFormat format_;
    SliderModelBinding* binding_;
    StepReturn stepReturn_;
    std::optional<double> keyGrid_;
    // The value the model holds, as shown or as last reported.
    std::optional<double> model_;
    // What the step under way reports in place of its step's value.
    std::optional<double> landed_;
    bool wheeling_ = false;
    QLineEdit* entry_ = nullptr;
    bool typing_ = false;
    int designWidth_ = 0;
    int leastWidth_ = 0;
};

}  // namespace veltro
