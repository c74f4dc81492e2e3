/*
 * Shows and edits a level that the embedder owns, reached through a binding. Pointer, keys, typed
 * text and accessibility actions all end in write(), which sets the binding, repaints and
 * announces the value; the commit callback runs separately, after the write. A drag therefore
 * writes at each move but commits only on release. The fieldOpen_ and dragging_ flags are shared
 * with the track column and the event filter and decide which events count. A change made outside
 * the fader shows only after valueMayHaveChanged().
 */
#include "Views/MixerPages/Common/VerticalFader.hpp"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "Platform/Async/Executor.hpp"
#include "Views/MixerPages/Common/Core/VerticalFaderGeometry.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Support/ValueAccessible.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/TypedNumber.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

// Steps land on round decibels: 0.5 dB, 0.1 dB fine.
constexpr KeySteps kSteps = keysteps::kGainDb;
// From a round level a page key moves 5 dB, or 1 dB with Shift.
constexpr int kPageSteps = 10;
// The focus ring runs this far outside the thumb.
constexpr double kThumbRingGap = 2.5;

// In a range of -60 to 12, 15 becomes 12 and -75 becomes -60. The lower end is applied last, so it
// wins if the ends are ever reversed.
float limited(float x, FaderScale::Range range) { return std::max(std::min(x, range.upper), range.lower); }

// Value text, adjust actions and the value interface; no name of its own.
class VerticalFaderAccessible final : public ValueAccessible {
public:
    explicit VerticalFaderAccessible(VerticalFader* fader) : ValueAccessible(fader, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QString::fromStdString(support::levelText(static_cast<double>(fader()->value())));
        return ValueAccessible::text(kind);
    }
    // The base list comes straight from QAccessibleWidget, and doAction falls back to that same
    // class, so each name offered here has a handler.
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& name) override {
        if (name == increaseAction()) {
            fader()->stepBy(1);
        } else if (name == decreaseAction()) {
            fader()->stepBy(-1);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return static_cast<double>(fader()->value()); }
    // A value that is not a number is ignored. Others may lie outside the range, since adjustTo
    // limits them before it writes and commits.
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double x = value.toDouble(&ok);
        if (ok) fader()->adjustTo(static_cast<float>(x));
    }
    QVariant maximumValue() const override { return static_cast<double>(fader()->range().upper); }
    QVariant minimumValue() const override { return static_cast<double>(fader()->range().lower); }
    // The fine step is reported, although the increase and decrease actions move by the coarse
    // one.
    QVariant minimumStepSize() const override { return kSteps.fineStep; }

private:
    // The cast holds because the constructor takes nothing but a VerticalFader.
    VerticalFader* fader() const { return static_cast<VerticalFader*>(widget()); }
};

// Qt asks the factory about objects of other classes too; null lets it try the next factory.
QAccessibleInterface* faderAccessible(const QString&, QObject* object) {
    if (auto* fader = qobject_cast<VerticalFader*>(object)) return new VerticalFaderAccessible(fader);
    return nullptr;
}

}  // namespace

// The track column: the only place presses, drags and the up-down cursor act.
class VerticalFader::HitColumn final : public QWidget {
public:
    explicit HitColumn(VerticalFader* fader) : QWidget(fader), fader_(fader) {
        setCursor(Qt::SizeVerCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return event->ignore();
        // Taking the focus while the field is open would send the field a focus loss, and that
        // commits the typed text. The field keeps the focus during such a drag.
        if (!fader_->fieldOpen_) fader_->setFocus(Qt::MouseFocusReason);
        fader_->dragging_ = true;
        fader_->dragTo(event->position().y());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (fader_->dragging_) fader_->dragTo(event->position().y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The second release of a double click finds dragging_ false, because the double click
        // does not start a drag, so the pair commits only once.
        if (event->button() == Qt::LeftButton && fader_->dragging_) fader_->endDrag();
    }
    // The first click of the pair has set and committed the level; the second opens the field.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return event->ignore();
        fader_->openField();
    }

private:
    VerticalFader* fader_;
};

VerticalFader::VerticalFader(FloatBinding value, FaderScale::Range range, std::function<void()> onCommit, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      range_(range),
      stepReturn_(0.1, StepReturn::Shown{range.lower, range.upper}),
      onCommit_(std::move(onCommit)),
      column_(new HitColumn(this)),
      field_(new QLineEdit(this)) {
    installAccessibleFactoryOnce<faderAccessible>();
    setFixedWidth(static_cast<int>(VerticalFaderGeometry::kWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // A click beside the track does not take the focus; the column sets it itself when the track
    // is pressed.
    setFocusPolicy(Qt::TabFocus);
    column_->setObjectName(QStringLiteral("faderTrack"));

    field_->setObjectName(QStringLiteral("faderField"));
    QFont font(QString::fromLatin1(kMonospacedFamily));
    font.setPixelSize(ViewTheme::textPixels(11));
    field_->setFont(font);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFixedWidth(static_cast<int>(VerticalFaderGeometry::kFieldWidth));
    field_->hide();
    field_->installEventFilter(this);
}

QSize VerticalFader::sizeHint() const { return {static_cast<int>(VerticalFaderGeometry::kWidth), 200}; }
QSize VerticalFader::minimumSizeHint() const { return {static_cast<int>(VerticalFaderGeometry::kWidth), 40}; }

// Neither writes nor commits, so the embedder can call it from its own change handling without
// starting another edit.
void VerticalFader::valueMayHaveChanged() {
    update();
    notifyAccessibility();
}

void VerticalFader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - VerticalFaderGeometry::kWidth) / 2.0, 0.0);
    const VerticalFaderGeometry geometry(value_.get(), range_, static_cast<double>(height()));
    PlanPainter::paint(painter, geometry.plan(), ViewTheme::appearanceOf(this));
    // While the field is open it has the focus, so the thumb shows no ring.
    if (showsFocusRing(this) && !fieldOpen_) {
        const RectF thumb = geometry.thumbRect();
        paintFocusRing(painter,
                       QRectF(thumb.x, thumb.y, thumb.width, thumb.height)
                           .adjusted(-kThumbRingGap, -kThumbRingGap, kThumbRingGap, kThumbRingGap),
                       kThumbRingGap + 3.0, this);
    }
}

void VerticalFader::resizeEvent(QResizeEvent*) {
    // The 0.0f is a filler: the hit area depends on the height alone. The track starts at (56 -
    // 28) / 2 = 14, so the column covers 14 to 42 across the full height.
    const auto hit = VerticalFaderGeometry(0.0f, range_, static_cast<double>(height())).hitArea();
    const int left = (width() - static_cast<int>(VerticalFaderGeometry::kWidth)) / 2;
    column_->setGeometry(left + static_cast<int>(hit.x), 0, static_cast<int>(hit.width), height());
    placeField();
}

void VerticalFader::placeField() {
    const int h = field_->sizeHint().height();
    field_->setGeometry((width() - field_->width()) / 2, (height() - h) / 2, field_->width(), h);
}

void VerticalFader::keyPressEvent(QKeyEvent* event) {
    const bool fine = event->modifiers().testFlag(Qt::ShiftModifier);
    if (opensTypedEntry(event->key())) {
        openField();
        return event->accept();
    }
    switch (event->key()) {
        case Qt::Key_Up: stepBy(1, fine); break;
        case Qt::Key_Down: stepBy(-1, fine); break;
        case Qt::Key_PageUp: stepBy(kPageSteps, fine); break;
        case Qt::Key_PageDown: stepBy(-kPageSteps, fine); break;
        case Qt::Key_Home: adjustTo(range_.lower); break;
        case Qt::Key_End: adjustTo(range_.upper); break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // The level stays as it is here, yet the callback runs, so onCommit has to cope with
            // an unchanged value.
            if (onCommit_) onCommit_();
            break;
        // Returns before the accept below, so that a key the fader does not use can travel on to
        // the parent.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// The step is handed over as a function, not as a finished result, so stepReturn_ can either apply
// it or give back a level it remembers. It carries that memory from one call to the next.
void VerticalFader::stepBy(int steps, bool fine) {
    const auto step = [&](double from) {
        return static_cast<double>(kSteps.after(static_cast<float>(from), steps, fine, range_.lower, range_.upper));
    };
    // Within the range, or the level it was given back.
    write(static_cast<float>(stepReturn_.land(static_cast<double>(value_.get()), step)));
    // Runs even if the level did not move, and once per repeat while a key is held.
    if (onCommit_) onCommit_();
}

void VerticalFader::adjustTo(float db) {
    write(limited(db, range_));
    if (onCommit_) onCommit_();
}

// The column starts at the fader's top and has its height, so its y needs no conversion. When the
// scale yields no level, nothing is written.
void VerticalFader::dragTo(double y) {
    if (const auto db = FaderScale::decibels(y, static_cast<double>(height()), range_)) write(*db);
}

// The flag is cleared before the callback, which may thus rely on the drag being over.
void VerticalFader::endDrag() {
    dragging_ = false;
    if (onCommit_) onCommit_();
}

void VerticalFader::openField() {
    // Starts from the current level; opening again while the field is open replaces what was
    // typed.
    field_->setText(QString::fromStdString(support::levelNumber(static_cast<double>(value_.get()))));
    fieldOpen_ = true;
    placeField();
    field_->show();
    field_->raise();
    // The field takes the focus on the next turn, once it is on screen.
    QPointer<QLineEdit> field = field_;
    // The fader may be gone by the next turn. The field is its child and dies with it, so the null
    // pointer is tested first and `this` is not touched then. The second test covers a field that
    // was closed in the meantime.
    ViewServices::current().executor->post([this, field]() {
        if (field && fieldOpen_) field->setFocus(Qt::OtherFocusReason);
    });
}

void VerticalFader::commitEdit() {
    const auto typed = readTypedNumber(field_->text());
    // Closed before the write, so onCommit already finds isFieldOpen() false. Unreadable text
    // closes the field too and leaves the level alone.
    closeField();
    if (!typed) return;
    write(limited(*typed, range_));
    if (onCommit_) onCommit_();
}

void VerticalFader::closeField() {
    // Read before anything changes. Only a field that still has the focus hands it to the fader,
    // before hiding would pass it to some other widget; if the user has moved on, the focus stays
    // there.
    const bool hadFocus = field_->hasFocus();
    fieldOpen_ = false;  // the focus loss of closing commits nothing
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    field_->hide();
    update();
}

bool VerticalFader::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched == field_ && key && fieldOpen_) {
        // Escape leaves the field unwritten, Return writes it; neither reaches a shortcut or the
        // fader, which would open the field again.
        const int pressed = static_cast<QKeyEvent*>(event)->key();
        if (pressed == Qt::Key_Escape || pressed == Qt::Key_Return || pressed == Qt::Key_Enter) {
            event->accept();
            // Accepting the ShortcutOverride makes Qt deliver the same key again as a KeyPress.
            // Acting only on the latter keeps one press from closing or committing twice.
            if (event->type() == QEvent::KeyPress) pressed == Qt::Key_Escape ? closeField() : commitEdit();
            return true;
        }
    }
    if (watched == field_ && event->type() == QEvent::FocusOut && fieldOpen_) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A window or popup taking the focus for a while leaves the field's focus where it is.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) commitEdit();
    }
    // A focus loss still reaches the line edit, which needs it for its own state.
    return QWidget::eventFilter(watched, event);
}

// The binding is set first because both the repaint and the announcement read the level back from
// it.
void VerticalFader::write(float db) {
    value_.set(db);
    update();
    notifyAccessibility();
}

void VerticalFader::notifyAccessibility() {
    // Skips building the event when no assistive client is listening.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, static_cast<double>(value_.get()));
    QAccessible::updateAccessibility(&event);
}

}  // namespace veltro
