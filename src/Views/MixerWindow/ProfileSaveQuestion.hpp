#pragma once

#include <functional>
#include <string>

#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/Controls/QuestionPanel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltro {

class ProfileSwitch;

// Saving the setup under a new name, in place in the profile popover (where a dialog would close
// it): "Save the current setup as" with a name field, Save (the default, also Return)
// and Cancel (also Escape); a name that cannot be used says why and waits. A name another stored
// profile has then asks in the same place "A profile named 'X' already exists. Replace it?" with
// Replace and Cancel, and is written over only on Replace. Hidden while nothing waits; after the
// save or a Cancel it hides. `changed` hears of every change of what it shows (the view fits its
// frame, and reads its list again after a save). Main thread only.
class ProfileSaveQuestion final : public QuestionPanel {
public:
    static constexpr const char* kNameQuestion = "Save the current setup as";
    static constexpr const char* kSave = "Save";

    ProfileSaveQuestion(const ProfileSwitch& profileSwitch, std::function<void()> changed, QWidget* parent = nullptr);

    // Shows the name field, empty, with the focus in it.
    void askName();
    // Asks `question` in place; how the guard of the table asks this view.
    AskFirst asker();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showName();
    void save();
    void cancel();
    void finish();

    const ProfileSwitch& switch_;
    std::function<void()> changed_;
    QLineEdit* name_;
    QLabel* note_;
    QPushButton* cancel_;
    QPushButton* save_;
    QPushButton* replace_;
    // The waiting replacement's answer; empty while the name is asked.
    std::function<bool(bool)> answered_;
};

}  // namespace veltro
