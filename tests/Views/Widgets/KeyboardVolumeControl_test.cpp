/*
 * Drives the keyboard volume strip through its buttons and through status texts preset in the
 * controller state. The label has to follow the state as plain text, and the buttons act on the
 * test machine's media keys, whose counters tell a request for access from a mere refresh. Events
 * are pumped after a preset so that the label has caught up before it is read.
 */
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "Controller/KeyboardVolumeStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Views/Widgets/KeyboardVolumeControl.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

class KeyboardVolumeControlTest : public ControllerViewTest {
protected:
    // Lists the visible buttons in a fixed order: enable, check, settings. QWidget::isVisible is
    // false until the parents are shown too, so call this only after control.show().
    std::vector<QPushButton*> shownButtons(const KeyboardVolumeControl& control) {
        std::vector<QPushButton*> out;
        for (QPushButton* b : {control.enableButton(), control.checkButton(), control.settingsButton()})
            if (b->isVisible()) out.push_back(b);
        return out;
    }
};

TEST_F(KeyboardVolumeControlTest, ShowsEveryStatusSentenceAsPlainTextAsItChanges) {
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.resize(900, control.sizeHint().height());
    control.show();
    pump();
    EXPECT_EQ(control.statusLabel()->text(), QString::fromUtf8(MasterControl::kInitialKeyboardVolumeStatus));
    EXPECT_EQ(control.statusLabel()->textFormat(), Qt::PlainText);

    // The last entry holds a tag and an ampersand: it must come out character for character, which
    // rich text would not do.
    const std::vector<std::string> sentences = {
        KeyboardVolumeStatus::text(false, false, false, false), KeyboardVolumeStatus::text(true, false, true, false),
        KeyboardVolumeStatus::text(true, true, false, true),    KeyboardVolumeStatus::text(true, true, false, false),
        KeyboardVolumeStatus::text(true, false, false, false),  "<b>Not</b> markup & no mnemonic",
    };
    for (const auto& sentence : sentences) {
        presetKeyboardVolumeStatus(sentence);
        pump();
        EXPECT_EQ(control.statusLabel()->text(), QString::fromStdString(sentence));
        EXPECT_EQ(control.statusLabel()->textFormat(), Qt::PlainText);
    }
    presetKeyboardVolumeStatus(KeyboardVolumeStatus::text(true, false, false, false));
    capture(&control, QStringLiteral("KeyboardVolumeControl-strip"));
}

TEST_F(KeyboardVolumeControlTest, EnableAsksForAccessAndRefreshesCheckOnlyRefreshes) {
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.show();
    pump();
    const auto shown = shownButtons(control);
    ASSERT_EQ(shown.size(), 2u);
    for (QPushButton* b : shown) EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(control.enableButton()->text(), QStringLiteral("Enable keyboard control\u2026"));
    EXPECT_EQ(control.checkButton()->text(), QStringLiteral("Check permission"));
    const QString inactive = QString::fromStdString(KeyboardVolumeStatus::text(false, false, false, false));

    // A text that no refresh produces: when the label reads the inactive sentence after the click,
    // the click itself must have refreshed it.
    presetKeyboardVolumeStatus("stale");
    pump();
    click(control.enableButton());
    EXPECT_EQ(machine().mediaKeys.accessRequests, 1);
    EXPECT_EQ(control.statusLabel()->text(), inactive);

    presetKeyboardVolumeStatus("stale");
    pump();
    click(control.checkButton());
    // Still 1, the request made by the enable button: checking adds none.
    EXPECT_EQ(machine().mediaKeys.accessRequests, 1);
    EXPECT_EQ(control.statusLabel()->text(), inactive);
    EXPECT_FALSE(state().volumeMonitor().isTapArmed());
}

TEST_F(KeyboardVolumeControlTest, TheSettingsButtonShowsOnlyWithASettingsPageAndOnlyOpensIt) {
    // Set before the control is built, so that the third button is there from the start.
    machine().mediaKeys.settingsPage = true;
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.resize(900, control.sizeHint().height());
    control.show();
    pump();
    ASSERT_EQ(shownButtons(control).size(), 3u);
    EXPECT_EQ(control.settingsButton()->text(), QStringLiteral("Open keyboard settings"));
    EXPECT_TRUE(control.settingsButton()->isEnabled());

    int changes = 0;
    // Counts the changes of one observable and returns the call that ends the counting. The
    // returned closure keeps a reference to the observable, so it must not outlive it.
    auto count = [&](auto& observable) {
        const auto id = observable.changed.connect([&](const auto&) { ++changes; });
        return [&observable, id]() { observable.changed.disconnect(id); };
    };
    // The handlers refer to the local changes counter while the observables belong to the state,
    // so they are disconnected before the test ends.
    std::vector<std::function<void()>> disconnects = {
        count(state().keyboardVolumeStatus()), count(state().isProcessing()), count(state().errorMessage()),
        count(state().outputBusConfigs()),     count(state().isMasterMuted()), count(state().masterVolumeDb()),
    };
    const QString before = control.statusLabel()->text();
    click(control.settingsButton());
    EXPECT_EQ(machine().mediaKeys.settingsOpened, 1);
    EXPECT_EQ(machine().mediaKeys.accessRequests, 0);
    // Opening the page must leave all six watched observables alone, the status included.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(control.statusLabel()->text(), before);
    for (auto& disconnect : disconnects) disconnect();

    // The page going away is seen at the next refresh.
    machine().mediaKeys.settingsPage = false;
    // Check permission serves as the refresh here; the count falls from three buttons to two.
    click(control.checkButton());
    EXPECT_EQ(shownButtons(control).size(), 2u);
}

}  // namespace
}  // namespace veltro::testing
