/*
 * Lays out the frame that in-place questions share: a tinted column headed by the question's
 * label, below which a deriving view puts its own parts. The static makers return widgets without
 * a parent, so the caller has to add each one to a layout or delete it. On each showing the panel
 * may also note an outside control as the place the focus returns to.
 */
#include "Views/Widgets/Controls/QuestionPanel.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Profiles/ProfileManager.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

constexpr int kQuestionPadding = 8;
constexpr double kQuestionTintOpacity = 0.15;

}  // namespace

QuestionPanel::QuestionPanel(QWidget* parent)
    : TintedPanel(ColorRole::Yellow, kQuestionTintOpacity, parent), question_(new WrappedLabel), column_(new QVBoxLayout(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    question_->setObjectName(QStringLiteral("question"));
    question_->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Semibold));
    // The whole name, on a second line where the row is too short for it.
    question_->setTextFormat(Qt::PlainText);
    column_->setContentsMargins(kQuestionPadding, kQuestionPadding, kQuestionPadding, kQuestionPadding);
    column_->setSpacing(4);
    column_->addWidget(question_);
    QuestionInput::guard(this);
}

void QuestionPanel::showEvent(QShowEvent* event) {
    TintedPanel::showEvent(event);
    // Asked by the control that has the focus as the question shows: it gets it back when the
    // question goes.
    QWidget* focus = QApplication::focusWidget();
    // A spontaneous show comes from the window system, such as a minimized window coming back, and
    // asks nothing new. Focus on the panel, inside it or in another window is not recorded as the
    // place to go back to.
    if (!event->spontaneous() && focus != nullptr && focus != this && !isAncestorOf(focus) && focus->window() == window())
        markOpenedFrom(this, focus);
}

QPushButton* QuestionPanel::answerButton(const QString& name, const char* text) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    // Qt presses a focused button on Return only if it is auto-default or default, and outside a
    // dialog the flag is off until set.
    button->setAutoDefault(true);
    setPlainButtonText(button, qtext(text));
    return button;
}

QLineEdit* QuestionPanel::profileNameField(const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setAccessibleName(qtext(ProfileSwitch::kSaveAsNameLabel));
    field->setPlaceholderText(qtext(ProfileSwitch::kSaveAsNameLabel));
    field->setMaxLength(static_cast<int>(ProfileManager::kMaxNameBytes));
    return field;
}

QLabel* QuestionPanel::noteLabel(const QString& name) {
    auto* note = new WrappedLabel;
    note->setObjectName(name);
    note->setTextFormat(Qt::PlainText);
    // Hidden explicitly, so that showing the panel does not show the note with it; its owner has
    // to call show().
    note->hide();
    return note;
}

}  // namespace veltro
