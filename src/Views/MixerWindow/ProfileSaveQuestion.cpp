/*
 * Asks for a new profile name and stores the setup under it: save() checks the typed name and
 * passes it to the profile switch along with asker(), which can turn the same panel into a replace
 * question. answered_ holds the reply callback of that question and is empty while the name is
 * asked. The result of the save leads either to finish() or, while the panel is visible, back to
 * showName(); both call changed_ when it is set.
 */
#include "Views/MixerWindow/ProfileSaveQuestion.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "Profiles/ProfileManager.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/QuestionInput.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro {

ProfileSaveQuestion::ProfileSaveQuestion(const ProfileSwitch& profileSwitch, std::function<void()> changed, QWidget* parent)
    : QuestionPanel(parent),
      switch_(profileSwitch),
      changed_(std::move(changed)),
      name_(profileNameField(QStringLiteral("saveName"))),
      note_(noteLabel(QStringLiteral("saveNote"))),
      cancel_(answerButton(QStringLiteral("cancelSave"), widgets::kKeep)),
      save_(answerButton(QStringLiteral("saveNamed"), kSave)),
      // Named as the question asks (its confirm text) once it asks.
      replace_(answerButton(QStringLiteral("replaceProfile"), "")) {
    setObjectName(QStringLiteral("profileSaveQuestion"));

    auto* answers = new QHBoxLayout;
    answers->addStretch(1);
    answers->addWidget(cancel_);
    answers->addWidget(save_);
    answers->addWidget(replace_);
    QVBoxLayout* column = this->column();
    column->addWidget(name_);
    column->addWidget(note_);
    column->addLayout(answers);
    // Tab goes from the name to Save and then to Cancel, although Cancel is laid out first.
    setTabOrder(name_, save_);
    setTabOrder(save_, cancel_);

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        save_->setEnabled(!text.isEmpty());
        note_->hide();
    });
    connect(name_, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(replace_, &QPushButton::clicked, this, [this] {
        // answered_ is emptied before the call, because the answer may lead to finish() or
        // showName(), which assign to it while the callback would still be running.
        if (auto answered = std::exchange(answered_, nullptr)) (void)answered(true);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    hide();
}

void ProfileSaveQuestion::askName() {
    name_->clear();
    showName();
}

void ProfileSaveQuestion::showName() {
    answered_ = nullptr;
    setPlainLabel(question(), qtext(kNameQuestion));
    setPlainToolTip(this, QString());
    setAccessibleName(qtext(kNameQuestion));
    setAccessibleDescription(QString());
    name_->show();
    note_->hide();
    save_->show();
    // Set here as well as in the textChanged handler: clearing an already empty field emits no
    // signal, and a name kept after a refused write must leave Save enabled.
    save_->setEnabled(!name_->text().isEmpty());
    save_->setDefault(true);
    replace_->hide();
    show();
    name_->setFocus(Qt::OtherFocusReason);
    if (changed_) changed_();
}

AskFirst ProfileSaveQuestion::asker() {
    return [self = QPointer<ProfileSaveQuestion>(this)](const widgets::RemovalQuestion& question,
                                                         std::function<bool(bool)> answered) {
        // The asker can outlive the panel; answering false then refuses the replacement instead of
        // leaving the caller without a reply.
        if (!self) {
            (void)answered(false);
            return;
        }
        self->answered_ = std::move(answered);
        const QString text = qtext(question.title);
        setPlainLabel(self->question(), text);
        setPlainToolTip(self, text + QLatin1Char('\n') + qtext(question.message));
        self->setAccessibleName(text);
        self->setAccessibleDescription(qtext(question.message));
        self->name_->hide();
        self->note_->hide();
        self->save_->hide();
        setPlainButtonText(self->replace_, qtext(question.confirm));
        self->replace_->show();
        self->show();
        QuestionInput::askedAnew(self);
        // Cancel is the default: Return keeps the stored profile.
        self->cancel_->setDefault(true);
        self->cancel_->setFocus(Qt::OtherFocusReason);
        if (self->changed_) self->changed_();
    };
}

void ProfileSaveQuestion::save() {
    const std::string name = name_->text().toStdString();
    // Return reaches this even with an empty field, since only the button is disabled.
    if (name.empty()) return;
    if (const std::string problem = ProfileManager::newNameProblem(name); !problem.empty()) {
        setPlainLabel(note_, qtext("Invalid profile name: " + problem));
        note_->show();
        return;
    }
    // The result may arrive after the panel is destroyed, so the callback holds a guarded pointer.
    QPointer<ProfileSaveQuestion> self(this);
    switch_.save(name, asker(), [self](bool stored) {
        if (!self) return;
        // A refused write (the controller says why) asks the name again.
        if (stored)
            self->finish();
        else if (self->isVisible())
            self->showName();
    });
}

void ProfileSaveQuestion::cancel() {
    // The order matters: the panel is hidden before the answer is given, so a save callback
    // reporting false finds it invisible and does not ask for the name again.
    const auto answered = std::exchange(answered_, nullptr);
    hide();
    if (answered) (void)answered(false);
    finish();
}

void ProfileSaveQuestion::finish() {
    answered_ = nullptr;
    hide();
    if (changed_) changed_();
}

void ProfileSaveQuestion::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier held is left to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QuestionPanel::keyPressEvent(event);
}

}  // namespace veltro
