/*
 * Shows a bound number as a label and swaps in a line editor while the user types. A click, a key
 * or a caller opens the editor; Return or a loss of focus commits, Escape cancels, and both end by
 * showing the label again. The editing flag steers all of this: it is set on opening and cleared
 * before the focus moves back, so that closing cannot commit a second time. Typed numbers and
 * those set by assistive technology pass through the same clamping write.
 */
#include "Views/Widgets/Kit/NumericField.hpp"

#include <QAccessible>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "Platform/Async/Executor.hpp"
#include "Views/Support/ValueAccessible.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/TypedNumber.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

QFont fieldFont() {
    QFont font(QString::fromLatin1(kMonospacedFamily));
    font.setPixelSize(ViewTheme::textPixels(12));
    return font;
}

// One editable number: the value as value, never as a child label's name; the editor is its only
// child, while it is open.
class NumericFieldAccessible final : public ValueAccessible {
public:
    explicit NumericFieldAccessible(NumericField* field) : ValueAccessible(field, QAccessible::SpinBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return QString::fromStdString(field()->valueText());
        return ValueAccessible::text(kind);
    }
    int childCount() const override { return editor() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && editor() != nullptr ? QAccessible::queryAccessibleInterface(editor()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && editor() != nullptr && child->object() == editor() ? 0 : -1;
    }

    QVariant currentValue() const override { return static_cast<double>(field()->value()); }
    // Values that don't convert to a number and disabled fields are ignored; the rest is clamped
    // and reported like a typed number.
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok && field()->isEnabled()) field()->commitValue(static_cast<float>(v));
    }
    QVariant maximumValue() const override { return static_cast<double>(field()->range().upper); }
    QVariant minimumValue() const override { return static_cast<double>(field()->range().lower); }
    QVariant minimumStepSize() const override { return {}; }

private:
    NumericField* field() const { return static_cast<NumericField*>(widget()); }
    // The editor exists, hidden, from construction on, so the editing flag decides whether it
    // counts as a child, not the lookup.
    QWidget* editor() const {
        if (!field()->isEditing()) return nullptr;
        return field()->findChild<QWidget*>(QStringLiteral("numericEditor"), Qt::FindDirectChildrenOnly);
    }
};

// Null for any other object lets Qt go on to its other accessible factories.
QAccessibleInterface* numericFieldAccessible(const QString&, QObject* object) {
    if (auto* field = qobject_cast<NumericField*>(object)) return new NumericFieldAccessible(field);
    return nullptr;
}

}  // namespace

// Both formats change together so that the editor opens with the digits the label shows. An editor
// open at this moment closes without committing its text.
void NumericField::keepSmallValues() {
    format_ = format_.keepingSmallValues();
    editFormat_ = editFormat_.keepingSmallValues();
    showDisplay();
}

// The edit format is derived from format_, so format_ must stay declared before editFormat_ in the
// class: members are built in declaration order.
NumericField::NumericField(FloatBinding value, FloatRange range, std::string_view format, std::function<void()> onCommit,
                           double fieldWidth, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      range_(range),
      format_(format),
      editFormat_(format_.withoutUnits()),
      onCommit_(std::move(onCommit)),
      display_(new QLabel(this)),
      editor_(new QLineEdit(this)) {
    installAccessibleFactoryOnce<numericFieldAccessible>();
    const int width = static_cast<int>(std::lround(fieldWidth));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    display_->setObjectName(QStringLiteral("numericDisplay"));
    display_->setTextFormat(Qt::PlainText);
    display_->setFont(fieldFont());
    display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display_->setFixedWidth(width);
    // Presses on the label fall through to the field, whose handlers open the editor.
    display_->setAttribute(Qt::WA_TransparentForMouseEvents);
    editor_->setObjectName(QStringLiteral("numericEditor"));
    editor_->setFont(fieldFont());
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor_->setFixedWidth(width);
    editor_->hide();
    editor_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(display_, 0, Qt::AlignRight);
    layout->addWidget(editor_, 0, Qt::AlignRight);
    setToolTip(tr("Click to edit"));
    // Fills the label before its height is measured below; this already reads the binding, so its
    // getter must be callable during construction.
    valueMayHaveChanged();
    // One line of a fixed font: a fixed height as well as a fixed width, so that a new value's text
    // relays out nothing around the field (an unfixed label's text asks every enclosing layout
    // up to the window to run again, and the window to repaint).
    display_->setFixedHeight(display_->sizeHint().height());
}

void NumericField::valueMayHaveChanged() {
    const QString text = QString::fromStdString(format_(static_cast<double>(value_.get())));
    // Compares the shown text, not the number: at one decimal, a move from 1.01 to 1.04 stays
    // "1.0" and causes neither a relayout nor an accessibility event.
    if (text == display_->text()) return;
    display_->setText(text);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, static_cast<double>(value_.get()));
        QAccessible::updateAccessibility(&event);
    }
}

void NumericField::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && !editing_;
    if (!pressed_) QWidget::mousePressEvent(event);
}

void NumericField::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the field and released outside opens nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) startEditing();
}

void NumericField::paintEvent(QPaintEvent*) {
    if (editing_ || !showsFocusRing(this)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 3.0, this);
}

// The focus ring is drawn only in the paint, so gaining and losing the focus must each ask for
// one.
void NumericField::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void NumericField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void NumericField::keyPressEvent(QKeyEvent* event) {
    if (!editing_ && isEnabled() && opensTypedEntry(event->key())) return startEditing();
    QWidget::keyPressEvent(event);
}

void NumericField::startEditing(QWidget* returnFocusTo) {
    if (editing_) return;
    // Held through a QPointer, so a widget destroyed during the edit is noticed on closing and the
    // field takes the focus instead.
    returnFocusTo_ = returnFocusTo != nullptr ? returnFocusTo : this;
    editor_->setText(QString::fromStdString(editFormat_(static_cast<double>(value_.get()))));
    editing_ = true;
    setToolTip(QString());
    display_->hide();
    editor_->setAccessibleName(accessibleName());
    editor_->show();
    // The editor takes the focus on the next turn, once it is on screen.
    QPointer<QLineEdit> editor = editor_;
    // The edit may be over or the field gone by then. The editor is the field's child, so testing
    // its pointer first ensures that editing_ is read only while the field exists.
    ViewServices::current().executor->post([this, editor]() {
        if (editor && editing_) editor->setFocus(Qt::OtherFocusReason);
    });
}

void NumericField::commit() {
    if (!editing_) return;
    // Text that is no number leaves the value as it was, and the editor closes all the same.
    const auto typed = readTypedNumber(editor_->text());
    if (typed) commitValue(*typed);
    showDisplay();
}

void NumericField::commitValue(float value) {
    // With a range of 0 to 10, a typed 12 becomes 10; if the value is already 10, neither the
    // setter nor onCommit runs. The argument order sends a NaN to the lower bound, as both
    // comparisons with it are false.
    const float clamped = std::max(range_.lower, std::min(value, range_.upper));
    if (clamped == value_.get()) return;
    value_.set(clamped);
    if (onCommit_) onCommit_();
    valueMayHaveChanged();
}

void NumericField::cancel() {
    if (editing_) showDisplay();
}

void NumericField::showDisplay() {
    editing_ = false;  // the focus loss of closing commits nothing
    // Only an editor that still has the focus hands it back. When the user has moved on to another
    // control, the focus stays there.
    if (editor_->hasFocus()) (returnFocusTo_ ? returnFocusTo_.data() : this)->setFocus(Qt::OtherFocusReason);
    editor_->hide();
    display_->show();
    setToolTip(tr("Click to edit"));
    valueMayHaveChanged();
}

bool NumericField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != editor_ || !editing_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        {
            // Escape and Return belong to the editor: they never reach a shortcut, an enclosing dialog
            // or the field, which would open the editor again.
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Accepting the ShortcutOverride makes Qt deliver the key as a normal press; acting
            // only on that press keeps one keystroke from closing the editor twice.
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                if (event->type() == QEvent::KeyPress) key == Qt::Key_Escape ? cancel() : commit();
                return true;
            }
            break;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window or opening a popup, such as the editor's context menu,
            // keeps the edit open with its text; other focus losses, such as Tab, commit.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) commit();
            break;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltro
