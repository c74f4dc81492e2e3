/*
 * Exercises the keyboard volume strip against the test controller and a fake machine whose
 * mediaKeys decides what is on offer. Two switches matter: accessPrompt brings the enable button
 * and settingsPage the settings button, while the check button is there in each combination tried
 * here. They are set before the control is built, and once afterwards to see a refresh pick up the
 * change. The tests then compare the visible buttons, the status label and the counters of
 * requests that reached the machine.
 */
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/KeyboardVolumeStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Views/OperatorWindow/KeyboardVolumeControl.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

// Finds the control's parts by object name, so the names used here must match those the control
// gives its widgets.
class KeyboardVolumeControlTest : public ControllerViewTest {
protected:
    static QLabel* status(QWidget& control) { return byName<QLabel>(&control, QStringLiteral("keyboardStatus")); }
    static QPushButton* button(QWidget& control, const char* name) {
        return byName<QPushButton>(&control, QString::fromLatin1(name));
    }
    std::vector<QPushButton*> shownButtons(KeyboardVolumeControl& control) {
        std::vector<QPushButton*> out;
        // The result keeps this order (enable, check, settings), whatever the layout does, and the
        // tests rely on it when comparing lists.
        for (const char* name : {"enableKeyboardControl", "checkPermission", "openKeyboardSettings"}) {
            QPushButton* b = button(control, name);
            // isVisible is true only once the parents are shown too, so the control has to be
            // shown before this is called. A button not on offer must still exist, merely hidden,
            // since the pointer is used unchecked.
            if (b->isVisible()) out.push_back(b);
        }
        return out;
    }
};

TEST_F(KeyboardVolumeControlTest, ShowsEveryStatusSentenceAsPlainTextAsItChanges) {
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.resize(900, control.sizeHint().height());
    control.show();
    pump();
    // Before a status is written, the label already shows the master control's initial sentence
    // instead of staying empty.
    EXPECT_EQ(status(control)->text(), QString::fromUtf8(MasterControl::kInitialKeyboardVolumeStatus));
    EXPECT_EQ(status(control)->textFormat(), Qt::PlainText);

    // Five combinations of the status flags, then a sentence with a tag and an ampersand, which
    // has to reach the user character for character.
    const std::vector<std::string> sentences = {
        KeyboardVolumeStatus::text(false, false, false, false), KeyboardVolumeStatus::text(true, false, true, false),
        KeyboardVolumeStatus::text(true, true, false, true),    KeyboardVolumeStatus::text(true, true, false, false),
        KeyboardVolumeStatus::text(true, false, false, false),  "<b>Not</b> markup & no mnemonic",
    };
    for (const auto& sentence : sentences) {
        presetKeyboardVolumeStatus(sentence);
        pump();
        EXPECT_EQ(status(control)->text(), QString::fromStdString(sentence));
        // QLabel::text returns the string as it was set even when the label would render it as
        // rich text, so the format has to be checked as well.
        EXPECT_EQ(status(control)->textFormat(), Qt::PlainText);
    }
    presetKeyboardVolumeStatus(KeyboardVolumeStatus::text(true, false, false, false));
    capture(&control, QStringLiteral("KeyboardVolumeControl-strip"));
}

TEST_F(KeyboardVolumeControlTest, EnableAsksForAccessAndRefreshesCheckOnlyRefreshes) {
    machine().mediaKeys.accessPrompt = true;
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.show();
    pump();
    const auto shown = shownButtons(control);
    // Without a settings page only the enable and check buttons are left.
    ASSERT_EQ(shown.size(), 2u);
    for (QPushButton* b : shown) EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(button(control, "enableKeyboardControl")->text(), QStringLiteral("Enable keyboard control\u2026"));
    EXPECT_EQ(button(control, "checkPermission")->text(), QStringLiteral("Check permission"));
    const QString inactive = QString::fromStdString(KeyboardVolumeStatus::text(false, false, false, false));

    // Not a sentence a refresh would yield, so finding the inactive text after the click proves
    // that the status was worked out again.
    presetKeyboardVolumeStatus("stale");
    pump();
    click(button(control, "enableKeyboardControl"));
    EXPECT_EQ(machine().mediaKeys.accessRequests, 1);
    EXPECT_EQ(status(control)->text(), inactive);

    presetKeyboardVolumeStatus("stale");
    pump();
    click(button(control, "checkPermission"));
    // Still 1 from the click on the enable button: the check refreshes the status without asking
    // for access.
    EXPECT_EQ(machine().mediaKeys.accessRequests, 1);
    EXPECT_EQ(status(control)->text(), inactive);
    // Asking and checking leave the tap unarmed as long as the status stays inactive.
    EXPECT_FALSE(state().volumeMonitor().isTapArmed());
}

// An X11 key grab asks nobody: "Enable keyboard control…" has nothing to do there and is hidden, and
// the check says what it looks for.
TEST_F(KeyboardVolumeControlTest, WithoutAnAccessPromptOnlyTheCheckShowsAndSaysWhatItNeeds) {
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.show();
    pump();
    // Compares the pointers themselves, so both the number of buttons and which one it is are
    // checked.
    EXPECT_EQ(shownButtons(control), std::vector<QPushButton*>{button(control, "checkPermission")});
    EXPECT_EQ(button(control, "checkPermission")->toolTip(),
              plainToolTip(QString::fromUtf8(support::kDesktopTexts.keyboardCheckHelp)));
    // The check above would still pass if the shared text lost these words, as both sides would
    // change together; this one holds the wording itself.
    EXPECT_NE(button(control, "checkPermission")->toolTip().indexOf(QStringLiteral("X11 session")), -1);
}

TEST_F(KeyboardVolumeControlTest, TheSettingsButtonShowsOnlyWithASettingsPageAndOnlyOpensIt) {
    machine().mediaKeys.settingsPage = true;
    machine().mediaKeys.accessPrompt = true;
    KeyboardVolumeControl control(state().master(), state().volumeMonitor());
    control.resize(900, control.sizeHint().height());
    control.show();
    pump();
    ASSERT_EQ(shownButtons(control).size(), 3u);
    EXPECT_EQ(button(control, "openKeyboardSettings")->text(), QStringLiteral("Open keyboard settings"));
    EXPECT_TRUE(button(control, "openKeyboardSettings")->isEnabled());

    int changes = 0;
    ConnectionBag counting;
    // The observables carry different value types, so both lambdas are generic. The bag keeps the
    // connections alive for as long as changes are to be counted.
    auto count = [&](auto& observable) { counting += observable.changed.connect([&](const auto&) { ++changes; }); };
    // The values that a click with side effects might touch, spread over master, status and buses;
    // a single change in one of them makes the count nonzero.
    count(state().master().keyboardVolumeStatus);
    count(state().status().isProcessing);
    count(state().status().errorMessage);
    count(state().buses().outputBusConfigs);
    count(state().master().isMasterMuted);
    count(state().master().masterVolumeDb);
    const QString before = status(control)->text();
    click(button(control, "openKeyboardSettings"));
    EXPECT_EQ(machine().mediaKeys.settingsOpened, 1);
    // A prompt is available here, so this shows that opening the settings page does not ask for
    // access as well.
    EXPECT_EQ(machine().mediaKeys.accessRequests, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(status(control)->text(), before);
    // Counting stops before the next click, because a check refreshes the status and may rightly
    // change it.
    counting.clear();

    // The page going away is seen at the next refresh.
    machine().mediaKeys.settingsPage = false;
    // The check button also decides anew which buttons to show: of three, the settings button
    // drops out and two remain.
    click(button(control, "checkPermission"));
    EXPECT_EQ(shownButtons(control).size(), 2u);
}

}  // namespace
}  // namespace veltro::testing
