#pragma once

#include <QWidget>

#include <functional>

#include "Views/Widgets/Controls/QuestionPanel.hpp"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace veltro {

class ProfileSwitch;

// The question a profile switch waits on, in place in the view that asked it: "Save changes to
// '<name>'?" on one line (cut with "…" where narrow; the tooltip has it whole with what each answer
// does), then Save (the default), Discard and Cancel (also Escape). Without an active profile it
// asks "Save the current setup as a profile first?" with Save as… (the default) in Save's place:
// Save as… opens a name field with a free name, and Save as… again or Return there saves under
// it; a name that cannot be used says why and waits. The answers stand side by side where they
// fit whole and one under another where the view is narrower. Hidden while nothing waits. After
// an answer it hides and calls `answered`; so it does when its reason goes meanwhile (the setup
// was saved another way), and it names anew what differs when that changes. Main thread only.
class UnsavedChangesQuestion final : public QuestionPanel {
public:
    UnsavedChangesQuestion(ProfileSwitch& profileSwitch, std::function<void()> answered, QWidget* parent = nullptr);

    // Shows the switch's waiting question with the focus on Save, or hides when none waits.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTexts();
    void followSwitch();
    void fitAnswers();
    void answer(int choice);
    void saveAs();

    ProfileSwitch& switch_;
    std::function<void()> answered_;
    QPushButton* save_;
    QPushButton* saveAs_;
    QLineEdit* name_;
    QLabel* note_;
    QPushButton* discard_;
    QPushButton* cancel_;
    QBoxLayout* answers_;
};

}  // namespace veltro
