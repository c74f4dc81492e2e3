#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "Views/Widgets/Kit/FloatBinding.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/RotaryLaw.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"
#include "Views/Support/Core/Theme.hpp"

class QLabel;

namespace veltro {

class NumericField;

// The mixer pages' knob: an upper-case title, a 48-pt knob on a 270° sweep and a click-to-edit readout,
// over one float the embedder holds. It writes the binding only on a user action: once at the end
// of a drag (never during it), on an accessible increase or decrease, and on a typed value that
// differs. Dragging vertically sweeps the range over 160 pt, ten times finer with Alt or Shift held.
// While a drag is under way the knob and readout show the drag's value, whatever the binding says.
// The knob takes the focus; the arrow keys then step it to the next round value of its unit (its
// `steps`; up and right raise it), Page Up and Down ten steps, Shift on the fine grid, Home and End
// to the range's ends (or both to its home value when it has one), each written at once. Return,
// Enter or F2 open the readout's typed entry; Escape leaves it and the focus comes back to the knob.
// Disabled, it takes no drag, typed entry, key or accessible step.
class RotaryControl final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 5;
    static constexpr int kMinimumWidth = 88;
    static constexpr double kReadoutWidth = 84.0;
    static constexpr int kPageSteps = 10;

    struct Options {
        std::string format = "%.2f";
        bool logarithmic = false;
        ColorRole tint = ColorRole::Cyan;
        KeySteps steps = KeySteps::linear(0.1, 0.01);
        // A value too small for the format's decimals reads in its significant digits.
        bool keepsSmallValues = false;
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
    // The title names the knob and its readout to assistive technology too, unless an accessible
    // title is set (a band's knob: "Band 2 Gain" where it shows "GAIN").
    void setTitle(const QString& title);
    void setAccessibleTitle(const QString& title);
    QString accessibleTitle() const { return accessibleTitle_.isEmpty() ? title_ : accessibleTitle_; }
    ColorRole tint() const { return tint_; }

    // The drag's value while a drag is under way, otherwise the bound value.
    float shownValue() const;
    // Where the shown value sits on the sweep (not clamped).
    double fraction() const { return law_.fraction(shownValue()); }
    const RotaryLaw& law() const { return law_; }
    bool isDragging() const { return drag_.dragging(); }
    QString title() const { return title_; }
    std::string valueText() const { return format_(static_cast<double>(shownValue())); }
    // Moves the bound value by whole key steps and writes the result at once (keys and accessible steps).
    void step(int steps, bool fine = false);
    const KeySteps& keySteps() const { return steps_; }
    // Opens the readout's typed entry; the focus comes back to the knob when it closes.
    void startTyping();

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
    // Where `steps` steps from the value land, back on the given value where they return to it.
    float landStep(int steps, bool fine);
    void updateColors();

    QString title_;
    QString accessibleTitle_;
    FloatBinding value_;
    RotaryLaw law_;
    NumberFormat format_;
    ColorRole tint_;
    KeySteps steps_;
    StepReturn stepReturn_;
    std::optional<float> home_;
    RotaryDrag drag_;
    QLabel* titleLabel_;
    Knob* knob_;
    NumericField* readout_;
};

}  // namespace veltro
