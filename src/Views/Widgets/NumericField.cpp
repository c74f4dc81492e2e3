/*
 * Shows a bound number as text and swaps in a line editor when clicked. A click is a left press
 * and release inside the field; it opens the editor with the value formatted without units. Return
 * or a loss of focus commits, Escape cancels, and both paths end in showDisplay. The editing flag
 * guards each of these steps, so one edit closes just once even though closing itself moves the
 * focus.
 */
#include "Views/Widgets/NumericField.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "Platform/Async/Executor.hpp"
#include "Views/Support/TypedNumber.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

QFont fieldFont() {
    QFont font(QString::fromLatin1(kMonospacedFamily));
    font.setPixelSize(ViewTheme::textPixels(12));
    return font;
}

}  // namespace

// The edit format is derived from the member format_, which must therefore be declared before it.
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
    const int width = static_cast<int>(std::lround(fieldWidth));
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    display_->setObjectName(QStringLiteral("numericDisplay"));
    display_->setTextFormat(Qt::PlainText);
    display_->setFont(fieldFont());
    display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display_->setFixedWidth(width);
    // The label lets mouse events through, so clicks on the text reach this widget's own press and
    // release handlers.
    display_->setAttribute(Qt::WA_TransparentForMouseEvents);
    editor_->setObjectName(QStringLiteral("numericEditor"));
    editor_->setFont(fieldFont());
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor_->setFixedWidth(width);
    editor_->hide();
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, [this]() { commit(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(display_, 0, Qt::AlignRight);
    layout->addWidget(editor_, 0, Qt::AlignRight);
    setToolTip(tr("Click to edit"));
    valueMayHaveChanged();
    // One line of a fixed font: a fixed height as well as a fixed width, so that a new value's text
    // relays out nothing around the field (an unfixed label's text asks every enclosing layout
    // up to the window to run again, and the window to repaint).
    display_->setFixedHeight(display_->sizeHint().height());
}

// Call this after the bound value changes elsewhere; the field does not watch the binding. During
// an edit it updates only the hidden label, not the text being typed.
void NumericField::valueMayHaveChanged() {
    display_->setText(QString::fromStdString(format_(static_cast<double>(value_.get()))));
}

void NumericField::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && !editing_;
    if (!pressed_) QWidget::mousePressEvent(event);
}

void NumericField::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the field abandons the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) startEditing();
}

void NumericField::startEditing() {
    if (editing_) return;
    editor_->setText(QString::fromStdString(editFormat_(static_cast<double>(value_.get()))));
    editing_ = true;
    setToolTip(QString());
    display_->hide();
    editor_->show();
    // The editor takes the focus on the next turn, once it is on screen.
    QPointer<QLineEdit> editor = editor_;
    // The editor is a child of this field, so a null pointer also means the field is gone. It must
    // be tested first, before editing_ is read through this. The flag covers an edit that ended
    // before the posted call ran.
    ViewServices::current().executor->post([this, editor]() {
        if (editor && editing_) editor->setFocus(Qt::OtherFocusReason);
    });
}

void NumericField::commit() {
    if (!editing_) return;
    const auto typed = readTypedNumber(editor_->text());
    // Text that cannot be read as a number writes nothing, and closing brings back the current
    // value.
    if (typed) {
        const float clamped = std::max(range_.lower, std::min(*typed, range_.upper));
        // The comparison uses the clamped number: with an upper bound of 12 and a value of 12,
        // typing 20 neither writes nor calls onCommit_.
        if (clamped != value_.get()) {
            value_.set(clamped);
            if (onCommit_) onCommit_();
        }
    }
    showDisplay();
}

void NumericField::cancel() {
    if (editing_) showDisplay();
}

void NumericField::showDisplay() {
    editing_ = false;  // the focus loss of closing commits nothing
    // Focus moves to the field before the editor hides; otherwise Qt would pass it to another
    // widget in the focus chain.
    if (editor_->hasFocus()) setFocus(Qt::OtherFocusReason);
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
            // Escape belongs to the editor: it never reaches a shortcut or an enclosing dialog.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                event->accept();
                // Qt asks with ShortcutOverride first; accepting it makes Escape arrive as an
                // ordinary key press, and only that press cancels.
                if (event->type() == QEvent::KeyPress) cancel();
                return true;
            }
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching windows or opening a popup, such as the editor's context menu, keeps the
            // edit open; other focus losses commit it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) commit();
            break;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace veltro
