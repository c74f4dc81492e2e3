#pragma once

#include <QWidget>

#include <functional>

#include "Views/EQEditor/Core/EditableBand.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace veltro {

class RotaryControl;

// One band of the EQ band list: its number in the band's colour, the type picker, knobs for
// frequency, gain and Q, and a Remove button. It reports only what its user changes: a chosen type
// or a knob's committed value, each once, with the band as it now is. Remove only asks `onDelete`.
class EQBandRow final : public QWidget {
public:
    static constexpr int kSpacing = 22;
    static constexpr int kTypeWidth = 190;

    EQBandRow(EditableBand band, int bandNumber, std::function<void()> onDelete,
              std::function<void(const EditableBand&)> onChanged, QWidget* parent = nullptr);
    ~EQBandRow() override;

    // Shows another band or number in place; reports nothing.
    void setBand(const EditableBand& band, int bandNumber);
    const EditableBand& band() const { return band_; }
    int bandNumber() const { return number_; }

    // The page reads these to tell whether its user is working in the row.
    QComboBox* typePicker() const { return typePicker_; }
    RotaryControl* frequencyKnob() const { return frequency_; }
    RotaryControl* gainKnob() const { return gain_; }
    RotaryControl* qKnob() const { return q_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void chooseType(int index);
    void place();
    void report();
    void showBand();
    void showNumber();
    void showType();
    void updateColors();

    EditableBand band_;
    int number_;
    std::function<void()> onDelete_;
    std::function<void(const EditableBand&)> onChanged_;
    QLabel* numberLabel_;
    QComboBox* typePicker_;
    RotaryControl* frequency_;
    RotaryControl* gain_;
    RotaryControl* q_;
    QWidget* controls_;
    QPushButton* remove_;
};

}  // namespace veltro
