/*
 * Runs a rotary knob over one bound float. The inner knob widget receives mouse, key and focus
 * events and forwards them to the control, which holds the drag, the step rules and the binding. A
 * drag changes what is shown while it lasts and reaches the binding on release; keys, accessible
 * steps and typed entry write at once. After a write by any of these routes showValue() refreshes
 * the drawing, the readout and assistive technology from shownValue().
 */
#include "Views/Widgets/Kit/RotaryControl.hpp"

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Support/ValueAccessible.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

constexpr int kKnobTitlePixelSize = 9;
// Track and arc strokes reach past the 48-pt circle; the knob widget leaves room for them.
constexpr double kBleed = 3.0;
// Leaves room for the bleed on both sides: a 48-pt circle gives 48 + 2 × 3 = 54.
constexpr int kKnobWidgetSize = static_cast<int>(RotaryKnob::kSize + 2 * kBleed);
constexpr const char* kKnobName = "rotaryKnob";
// The focus ring's centre line lies this far outside the knob widget: the ring hugs the track.
constexpr double kFocusRingGap = 0.5;

// Null means the object is not a knob of this control, which lets Qt ask its other accessible
// factories.
RotaryControl* controlOf(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || widget->objectName() != QLatin1String(kKnobName)) return nullptr;
    return qobject_cast<RotaryControl*>(widget->parentWidget());
}

// One element for the knob: named by the title, valued by the shown value in the control's format,
// adjusted by one key step.
class KnobAccessible final : public ValueAccessible {
public:
    KnobAccessible(QWidget* knob, RotaryControl* control) : ValueAccessible(knob, QAccessible::Dial), control_(control) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return control_->accessibleTitle();
        if (kind == QAccessible::Value) return QString::fromStdString(control_->valueText());
        return ValueAccessible::text(kind);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (control_->isEnabled()) names << increaseAction() << decreaseAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == increaseAction()) {
            control_->step(1);
        } else if (name == decreaseAction()) {
            control_->step(-1);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return static_cast<double>(control_->shownValue()); }
    // Only the steps adjust the knob.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return static_cast<double>(control_->law().upper); }
    QVariant minimumValue() const override { return static_cast<double>(control_->law().lower); }
    // What one accessible step moves the value by from where it is (on an octave grid it grows
    // with the value).
    QVariant minimumStepSize() const override {
        const RotaryLaw& law = control_->law();
        return control_->keySteps().stepSizeAt(control_->shownValue(), law.lower, law.upper);
    }

private:
    RotaryControl* control_;
};

QAccessibleInterface* knobAccessible(const QString&, QObject* object) {
    if (RotaryControl* control = controlOf(object)) return new KnobAccessible(static_cast<QWidget*>(object), control);
    return nullptr;
}

QFont titleFont() {
    QFont font = ViewTheme::font(TextStyle::Caption, FontWeight::Bold, true);
    font.setPixelSize(ViewTheme::textPixels(kKnobTitlePixelSize));
    return font;
}

}  // namespace

// The drawn knob: presses inside its circle start a drag; it takes the focus by click and Tab and
// then turns by the keys. Its focus ring is drawn by the control around it. Its drawing is kept as
// an image in device pixels, so that a window being resized copies it instead of drawing it again
// until its value, tint, colours or scale change.
class RotaryControl::Knob final : public QWidget {
public:
    explicit Knob(RotaryControl* control) : QWidget(control), control_(control) {
        // controlOf() recognises the knob by this name; without it the knob would lose its dial
        // interface.
        setObjectName(QLatin1String(kKnobName));
        setFixedSize(kKnobWidgetSize, kKnobWidgetSize);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (control_ == nullptr) return;
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        // Collects what draw() uses, so comparing it with the last one tells whether the kept
        // image still fits. A scale of 0 stands for a painter that does not map onto whole device
        // pixels.
        const Drawn drawn{control_->fraction(), control_->tint_, ConsoleStyle::panel(appearance).toRgba(), appearance,
                          wholePixelScale(painter).value_or(0.0)};
        // Where the painter does not map onto whole device pixels a copy would be resampled.
        if (drawn.scale <= 0.0) return draw(painter, drawn);
        // An empty drawn_ differs from any value, so the first paint and the one after a reset
        // draw afresh.
        if (drawn_ != drawn) {
            drawn_ = drawn;
            // Rounded up so that a fractional scale cuts nothing off: 54 pixels at 1.25 make 67.5,
            // hence an image side of 68.
            const int side = static_cast<int>(std::ceil(kKnobWidgetSize * drawn.scale));
            image_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(drawn.scale);
            image_.fill(Qt::transparent);
            QPainter into(&image_);
            draw(into, drawn);
        }
        painter.drawImage(QPointF(0.0, 0.0), image_);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // Drawn records the panel colour and the appearance but no other palette colours, so a
        // palette or style change discards the drawing outright.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) drawn_.reset();
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Circle coordinates start inside the bleed: a press at (27, 27) becomes (24, 24), the
        // centre of a 48-pt circle.
        const QPointF at = event->position() - QPointF(kBleed, kBleed);
        if (control_ == nullptr || event->button() != Qt::LeftButton || !RotaryKnob::hits({at.x(), at.y()})) return event->ignore();
        control_->pressKnob(at);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (control_ != nullptr) control_->moveKnob(event->position() - QPointF(kBleed, kBleed), event->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && control_ != nullptr) control_->releaseKnob();
    }
    bool event(QEvent* event) override {
        // Losing the mouse grab ends the drag without a write; cancelDrag() does nothing when no
        // press is held.
        if (event->type() == QEvent::UngrabMouse && control_ != nullptr) control_->cancelDrag();
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (control_ == nullptr || !control_->pressKey(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // The ring lies outside this widget, so the control has to repaint, not the knob.
        if (control_ != nullptr) control_->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        if (control_ != nullptr) control_->update();
    }

private:
    friend class RotaryControl;
    // What the knob's drawing depends on, and the device pixels per pixel it was drawn at.
    struct Drawn {
        double fraction;
        ColorRole tint;
        Rgba panel;
        Appearance appearance;
        double scale;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    // Static, so that it can use nothing of the knob outside Drawn; an input missing there would
    // leave a stale image in use.
    static void draw(QPainter& painter, const Drawn& drawn) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(kBleed, kBleed);
        PlanPainter::paint(painter, RotaryKnob::plan(drawn.fraction, drawn.tint, drawn.panel), drawn.appearance);
    }

    RotaryControl* control_;
    std::optional<Drawn> drawn_;
    QImage image_;
};

// drag_ is built from law_, so law_ must stay declared before it. The knob merely stores the
// pointer it gets here, as the control is still under construction.
RotaryControl::RotaryControl(const QString& title, FloatBinding value, FloatRange range, Options options, QWidget* parent)
    : QWidget(parent),
      title_(title),
      value_(std::move(value)),
      law_{range.lower, range.upper, options.logarithmic},
      format_(options.format),
      tint_(options.tint),
      steps_(options.steps),
      stepReturn_(StepReturn::resolutionOf(options.format.c_str()), StepReturn::Shown{range.lower, range.upper}),
      drag_(law_),
      titleLabel_(new QLabel(this)),
      knob_(new Knob(this)),
      readout_(nullptr) {
    installAccessibleFactoryOnce<knobAccessible>();
    // The readout reads what the knob shows (so it follows a drag) and writes the binding.
    readout_ = new NumericField(
        {[this]() { return shownValue(); },
         [this](float typed) {
             if (!isEnabled()) return;
             value_.set(typed);
             showValue();
         }},
        range, options.format, []() {}, kReadoutWidth, this);
    readout_->setObjectName(QStringLiteral("readout"));
    if (options.keepsSmallValues) {
        // valueText() uses the control's own format, so it changes together with the readout's.
        format_ = format_.keepingSmallValues();
        readout_->keepSmallValues();
    }
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(titleFont());
    // Needs both the label and the readout, so it runs after they are made.
    showTitle();
    titleLabel_->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    layout->addWidget(knob_, 0, Qt::AlignHCenter);
    layout->addWidget(readout_, 0, Qt::AlignHCenter);
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateColors();
}

// A drag under way ends with the control, unwritten; the knob outlives this body briefly.
RotaryControl::~RotaryControl() {
    drag_.cancel();
    // The knob is a child widget, deleted by the QWidget destructor after this class's members are
    // gone; its handlers test this pointer before they use the control.
    knob_->control_ = nullptr;
}

QWidget* RotaryControl::knob() const { return knob_; }

// The binding is read during a drag too, because value_or() gets its argument already evaluated;
// the result is then unused.
float RotaryControl::shownValue() const { return drag_.dragValue().value_or(value_.get()); }

// A change that arrives during a drag is not lost: releaseKnob() and cancelDrag() end in
// showValue(), which reads the binding again.
void RotaryControl::valueMayHaveChanged() {
    if (!drag_.dragging()) showValue();
}

void RotaryControl::setTint(ColorRole tint) {
    if (tint == tint_) return;
    tint_ = tint;
    knob_->update();
}

void RotaryControl::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    showTitle();
}

void RotaryControl::setAccessibleTitle(const QString& title) {
    if (title == accessibleTitle_) return;
    accessibleTitle_ = title;
    showTitle();
}

// Upper case is for the label alone. With no accessible title set, "Gain" shows as "GAIN" and
// names the readout "Gain, type value".
void RotaryControl::showTitle() {
    titleLabel_->setText(title_.toUpper());
    readout_->setAccessibleName(accessibleTitle() + QStringLiteral(", type value"));
    if (QAccessible::isActive()) {
        QAccessibleEvent event(knob_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Refuses while the knob is pressed, even before the drag has moved. A negative `steps` goes down.
// A step that lands on the present value writes nothing, but the display is still refreshed.
void RotaryControl::step(int steps, bool fine) {
    if (!isEnabled() || drag_.pressed()) return;
    const float next = landStep(steps, fine);
    if (next != value_.get()) value_.set(next);
    showValue();
}

// Works from the binding, not from the shown value, and leaves the writing to its callers. The
// lambda lets stepReturn_ apply the same step from a starting value it supplies.
float RotaryControl::landStep(int steps, bool fine) {
    const auto step = [&](double from) {
        return static_cast<double>(steps_.after(static_cast<float>(from), steps, fine, law_.lower, law_.upper));
    };
    return static_cast<float>(stepReturn_.land(static_cast<double>(value_.get()), step));
}

void RotaryControl::startTyping() {
    if (isEnabled()) readout_->startEditing(knob_);
}

// Returns true for a key it knows even when the control is disabled or pressed, so that such a key
// does not pass on to the parent widgets.
bool RotaryControl::pressKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool fine = modifiers.testFlag(Qt::ShiftModifier);
    if (opensTypedEntry(key)) {
        startTyping();
        return true;
    }
    std::optional<float> next;
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Right: next = landStep(1, fine); break;
        case Qt::Key_Down:
        case Qt::Key_Left: next = landStep(-1, fine); break;
        case Qt::Key_PageUp: next = landStep(kPageSteps, fine); break;
        case Qt::Key_PageDown: next = landStep(-kPageSteps, fine); break;
        // Fractions 0 and 1 are the two ends of the range. With a home value of 0 on a range of
        // -12 to 12, Home and End both give 0 instead of -12 and 12.
        case Qt::Key_Home: next = home_.value_or(law_.value(0.0)); break;
        case Qt::Key_End: next = home_.value_or(law_.value(1.0)); break;
        default: return false;
    }
    // A drag under way keeps the knob; the keys wait for its end.
    if (!isEnabled() || drag_.pressed()) return true;
    if (*next != value_.get()) value_.set(*next);
    showValue();
    return true;
}

void RotaryControl::paintEvent(QPaintEvent*) {
    if (!showsFocusRing(knob_)) return;
    QPainter painter(this);
    // The rectangle is 54 + 2 × 0.5 = 55 wide and the radius 54 / 2 + 0.5 = 27.5, half of it,
    // which makes the ring a circle.
    paintFocusRing(painter, QRectF(knob_->geometry()).adjusted(-kFocusRingGap, -kFocusRingGap, kFocusRingGap, kFocusRingGap),
                   kKnobWidgetSize / 2.0 + kFocusRingGap, this);
}

void RotaryControl::pressKnob(QPointF at) {
    if (isEnabled()) drag_.press({at.x(), at.y()});
}

// Shows the drag's value without writing the binding. The modifiers are read at each move, so fine
// dragging can begin or end midway.
void RotaryControl::moveKnob(QPointF at, Qt::KeyboardModifiers modifiers) {
    if (!isEnabled() || !drag_.pressed()) return;
    const bool fine = (modifiers & (Qt::AltModifier | Qt::ShiftModifier)) != 0;
    if (drag_.move({at.x(), at.y()}, fine, value_.get())) showValue();
}

// release() comes before the enabled test, so the drag ends in either case. showValue() then reads
// the binding, which brings the knob back if nothing was written.
void RotaryControl::releaseKnob() {
    const std::optional<float> written = drag_.release();
    if (written && isEnabled()) value_.set(*written);
    showValue();
}

// Hiding, disabling and a lost grab may follow one another; the guard turns repeats into no-ops.
// showValue() returns the display to the bound value.
void RotaryControl::cancelDrag() {
    if (!drag_.pressed()) return;
    drag_.cancel();
    showValue();
}

void RotaryControl::showValue() {
    knob_->update();
    readout_->valueMayHaveChanged();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(knob_, static_cast<double>(shownValue()));
        QAccessible::updateAccessibility(&event);
    }
}

void RotaryControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Neither a drag nor a typed entry may outlast the enabled state; the drag's value is
        // dropped unwritten.
        cancelDrag();
        readout_->cancel();
    }
}

void RotaryControl::hideEvent(QHideEvent* event) {
    // A hidden knob may not get its mouse release, so the drag is ended here.
    cancelDrag();
    QWidget::hideEvent(event);
}

// The label's palette holds a resolved colour, which does not follow a light/dark switch by
// itself, so it is set again on a palette change. Setting it on the label does not trigger the
// control's own changeEvent().
void RotaryControl::updateColors() {
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this)));
    titleLabel_->setPalette(palette);
}

}  // namespace veltro
