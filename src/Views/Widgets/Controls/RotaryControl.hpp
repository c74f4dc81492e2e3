#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "Views/Widgets/Controls/FloatBinding.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Widgets/Controls/Core/RotaryLaw.hpp"
#include "Views/Support/Core/Theme.hpp"

class QLabel;

namespace veltro {

class NumericField;

// The mixer pages' knob: an upper-case title, a 48-pt knob on a 270° sweep and a click-to-edit readout,
// over one float the embedder holds. It writes the binding only on a user action: once at the end
// of a drag (never during it), on an accessible increase or decrease, and on a typed value that
// differs. Dragging vertically sweeps the range over 160 pt, ten times finer with Alt or Shift held.
// While a drag is under way the knob and readout show the drag's value, whatever the binding says.
// The knob takes the focus; the arrow keys then turn it by a hundredth of the sweep (up and right
// raise it), Page Up and Down by a tenth, Shift ten times finer, Home and End to the range's ends (or
// both to its home value when it has one), each written at once as the drag of the same travel
// would write it.
// Disabled, it takes no drag, typed entry, key or accessible step.
class RotaryControl final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 5;
    static constexpr int kMinimumWidth = 88;
    static constexpr double kReadoutWidth = 84.0;
    static constexpr double kAccessibleStep = 0.01;

    struct Options {
        std::string format = "%.2f";
        bool logarithmic = false;
        ColorRole tint = ColorRole::Cyan;
    };

    // Throws std::invalid_argument for a format without exactly one "%[+][.N]f".
    RotaryControl(const QString& title, FloatBinding value, FloatRange range, Options options, QWidget* parent = nullptr);
    RotaryControl(const QString& title, FloatBinding value, FloatRange range, QWidget* parent = nullptr)
        : RotaryControl(title, std::move(value), range, Options{}, parent) {}
    ~RotaryControl() override;

    // The embedder's value may have changed: knob and readout follow it (not during a drag).
    void valueMayHaveChanged();
    void setTint(ColorRole tint);
    // Where Home and End go instead of the range's ends: a gain knob's 0 dB, so that no key jumps a
    // running bus to full boost.
    void setHomeValue(std::optional<float> home) { home_ = home; }
    // The title names the knob and its readout to assistive technology too.
    void setTitle(const QString& title);
    ColorRole tint() const { return tint_; }

    // The drag's value while a drag is under way, otherwise the bound value.
    float shownValue() const;
    // Where the shown value sits on the sweep (not clamped).
    double fraction() const { return law_.fraction(shownValue()); }
    const RotaryLaw& law() const { return law_; }
    bool isDragging() const { return drag_.dragging(); }
    QString title() const { return title_; }
    std::string valueText() const { return format_(static_cast<double>(shownValue())); }
    // Moves the shown value's fraction by `delta` and writes the result at once (accessible steps).
    void stepFraction(double delta);

    QWidget* knob() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Knob;
    friend class Knob;

    // A key pressed on the knob; false for a key it does not use.
    bool pressKey(int key, Qt::KeyboardModifiers modifiers);
    void pressKnob(QPointF at);
    void moveKnob(QPointF at, Qt::KeyboardModifiers modifiers);
    void releaseKnob();
    void cancelDrag();
    void showValue();
    void showTitle();
    void updateColors();

    QString title_;
    FloatBinding value_;
    RotaryLaw law_;
    NumberFormat format_;
    ColorRole tint_;
    std::optional<float> home_;
    RotaryDrag drag_;
    QLabel* titleLabel_;
    Knob* knob_;
    NumericField* readout_;
};

}  // namespace veltro
