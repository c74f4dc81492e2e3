/*
 * Asks what to do with unsaved changes and passes the choice to the ProfileSwitch, which holds the
 * pending question. refresh() opens the panel for that question and offers Save or Save As,
 * depending on whether a profile is active. The buttons, Return in the name field and Escape all
 * lead to answer(), which closes the panel and tells the owner, unless a Save As left the question
 * pending. When the switch changes the question by itself, followSwitch() rewrites the texts or
 * closes the panel.
 */
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro {

UnsavedChangesQuestion::UnsavedChangesQuestion(ProfileSwitch& profileSwitch, std::function<void()> answered,
                                               QWidget* parent)
    : QuestionPanel(parent),
      switch_(profileSwitch),
      answered_(std::move(answered)),
      save_(answerButton(QStringLiteral("saveChanges"), ProfileSwitch::kSave)),
      saveAs_(answerButton(QStringLiteral("saveAs"), ProfileSwitch::kSaveAs)),
      name_(profileNameField(QStringLiteral("saveAsName"))),
      note_(noteLabel(QStringLiteral("saveAsNote"))),
      discard_(answerButton(QStringLiteral("discardChanges"), ProfileSwitch::kDiscard)),
      cancel_(answerButton(QStringLiteral("cancelLoad"), ProfileSwitch::kCancel)),
      answers_(new QHBoxLayout) {
    setObjectName(QStringLiteral("unsavedChangesQuestion"));
    QVBoxLayout* column = this->column();
    name_->hide();
    column->addWidget(name_);
    column->addWidget(note_);
    // The row shows Cancel, Discard, Save, Save As from left to right, with the stretch pushing
    // them to the right edge. Tab goes the other way round, by the chain set below, and passes
    // over whichever of them are hidden.
    answers_->addStretch(1);
    answers_->addWidget(cancel_);
    answers_->addWidget(discard_);
    answers_->addWidget(save_);
    answers_->addWidget(saveAs_);
    column->addLayout(answers_);
    // Reading order: the question's default first.
    setTabOrder(save_, saveAs_);
    setTabOrder(saveAs_, name_);
    setTabOrder(name_, discard_);
    setTabOrder(discard_, cancel_);

    connect(saveAs_, &QPushButton::clicked, this, [this] { saveAs(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { saveAs(); });

    connect(save_, &QPushButton::clicked, this, [this] { answer(static_cast<int>(ProfileSwitch::Answer::Save)); });
    connect(discard_, &QPushButton::clicked, this, [this] { answer(static_cast<int>(ProfileSwitch::Answer::Discard)); });
    connect(cancel_, &QPushButton::clicked, this, [this] { answer(static_cast<int>(ProfileSwitch::Answer::Cancel)); });
    watch(this, [this] { followSwitch(); }, switch_.pendingChanged);
    hide();
}

// Call it when a question may have come up: it shows what is pending or hides the panel. Each run
// starts with the name field and its note closed, so a name or refusal from an earlier question
// does not show.
void UnsavedChangesQuestion::refresh() {
    const auto& pending = switch_.pending();
    if (!pending) {
        hide();
        return;
    }
    showTexts();
    const bool named = pending->active.has_value();
    save_->setVisible(named);
    saveAs_->setVisible(!named);
    name_->hide();
    note_->hide();
    // Read before show(), after which a new question and a repeated one would look the same.
    const bool asking = isVisible();
    show();
    // Asked again in place (another profile chosen meanwhile): as if shown now.
    if (asking) QuestionInput::askedAnew(this);
    // Only after the buttons' visibility is settled, because hidden ones are left out of the
    // measure.
    fitAnswers();
    QPushButton* preferred = named ? save_ : saveAs_;
    preferred->setDefault(true);
    preferred->setFocus(Qt::OtherFocusReason);
}

void UnsavedChangesQuestion::showTexts() {
    // Needs a pending question; both callers check for one first.
    const ProfileSwitch::Question& pending = *switch_.pending();
    const QString text = qtext(ProfileSwitch::questionText(pending));
    const QString detail = qtext(ProfileSwitch::detailText(pending));
    setPlainLabel(question(), text);
    setPlainToolTip(this, text + QLatin1Char('\n') + detail);
    setAccessibleName(text);
    setAccessibleDescription(detail);
}

// A shown question whose reason went closes as answered; one whose reason changed names it anew.
void UnsavedChangesQuestion::followSwitch() {
    // isHidden() is true only for a panel hidden itself. One in a window that is not on screen at
    // the moment still follows the switch.
    if (isHidden()) return;
    if (!switch_.pending()) {
        hide();
        if (answered_) answered_();
        return;
    }
    showTexts();
}

void UnsavedChangesQuestion::resizeEvent(QResizeEvent* event) {
    QuestionPanel::resizeEvent(event);
    fitAnswers();
}

// A button is never squeezed below its whole text: a row too narrow for the answers stacks them.
void UnsavedChangesQuestion::fitAnswers() {
    int row = 0;
    int shown = 0;
    // Asks isHidden() rather than isVisible(), so the answers count even while the window around
    // them is not shown yet.
    for (QPushButton* button : {cancel_, discard_, save_, saveAs_}) {
        if (button->isHidden()) continue;
        row += button->minimumSizeHint().width();
        ++shown;
    }
    // Three buttons of 70, 80 and 60 with a spacing of 6 need 210 + 2 * 6 = 222. With margins of 8
    // on each side, a panel 240 wide leaves 224 and keeps the row; one 230 wide leaves 214 and
    // stacks them.
    row += answers_->spacing() * std::max(0, shown - 1);
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const bool fits = row <= width() - margins.left() - margins.right();
    // The layout is turned, not rebuilt, so the buttons keep their order. Only the width decides,
    // so the greater height of a stack does not turn it back.
    answers_->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The first press opens the name field with a free name; the next one saves under what it holds.
void UnsavedChangesQuestion::saveAs() {
    // The field's visibility is the state that tells the first press from the second. Return in
    // the field comes with it open and so always answers.
    if (!name_->isVisible()) {
        name_->setText(qtext(switch_.suggestedName()));
        name_->show();
        name_->selectAll();
        name_->setFocus(Qt::OtherFocusReason);
        return;
    }
    answer(static_cast<int>(ProfileSwitch::Answer::SaveAs));
}

void UnsavedChangesQuestion::answer(int choice) {
    const auto chosen = static_cast<ProfileSwitch::Answer>(choice);
    (void)switch_.answer(chosen, name_->text().toStdString());
    // A question still pending after Save As is taken as the refusal; the call's own result is not
    // used. The panel then stays open with the name selected, ready to be typed over. After other
    // choices it closes either way.
    if (chosen == ProfileSwitch::Answer::SaveAs && switch_.pending()) {
        // The name cannot be used: say why and wait for another.
        note_->setText(qtext(switch_.saveAsRefusal()));
        note_->show();
        name_->setFocus(Qt::OtherFocusReason);
        name_->selectAll();
        return;
    }
    // Hidden before the owner is told, so that a callback that opens the next question through
    // refresh() does not have it closed again here.
    hide();
    if (answered_) answered_();
}

void UnsavedChangesQuestion::keyPressEvent(QKeyEvent* event) {
    // Escape arrives here when the focused button or field leaves it unused. Handling it counts as
    // Cancel and keeps it from a dialog around the panel, which would close on it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        answer(static_cast<int>(ProfileSwitch::Answer::Cancel));
        return;
    }
    QuestionPanel::keyPressEvent(event);
}

}  // namespace veltro
