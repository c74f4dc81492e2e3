/*
 * Drives the update notice and the update section of the settings against a real UpdateChecker,
 * and checks what a user would see and what a click leaves behind. The fixture wires the checker
 * to test settings, an executor, a clock, a URL recorder and a loopback HTTP server. Tests either
 * write the checker's observable values directly or let a check run against the server. In both
 * cases they pump before reading the widgets, and then compare the widgets with the settings, the
 * opened URLs and the request count.
 */
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Network/UpdateChecker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/OperatorWindow/UpdateNotificationView.hpp"
#include "Views/Settings/UpdateSettingsView.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/UpdateCheckerTestAccess.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// The download URL ends in the version, so a test can tell from the recorded URL which offer was
// opened: offer "2.0.0" yields one ending in "/2.0.0".
VersionInfo offer(const std::string& version, const std::string& notes) {
    VersionInfo info;
    info.version = version;
    info.build = "204";
    info.releaseNotes = notes;
    info.downloadURL = "https://example.org/veltro-dsp/" + version;
    info.releaseDate = "2027-01-15";
    return info;
}

const std::string kNotes =
    "- Crossover slopes up to 48 dB/oct on every bus\n- Faster room measurement with shorter sweeps\n"
    "- The limiter's release follows the programme\n- Fixes a stall after a sink was removed while playing";

// Settings, executor, clock and URL recorder come from the base fixture and are handed over by
// pointer, so tests inspect the same objects the checker writes to.
class UpdateViewsTest : public ViewTest {
protected:
    UpdateViewsTest()
        : checker(UpdateChecker::Surroundings{&settings, &executor, &clock, &urls, server.baseURL()}) {}

    // Puts the checker into the state of a found update without any request. The record and the
    // mandatory flag are set before updateAvailable, so whatever reacts to the flag turning true
    // already finds both of them in place.
    void offerUpdate(const VersionInfo& info, bool mandatory) {
        UpdateCheckerTestAccess::set(checker.latestVersion, info);
        UpdateCheckerTestAccess::set(checker.requiresMandatoryUpdate, mandatory);
        UpdateCheckerTestAccess::set(checker.updateAvailable, true);
    }
    // Waits for a running check to end, running the executor's pending work on this thread
    // meanwhile. Returns false after 20 s, so a check that hangs fails the test and does not block
    // it. With no check running it only pumps.
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (checker.isChecking.get()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            executor.runPending();
            std::this_thread::yield();
        }
        pump();
        return true;
    }
    // Hidden buttons are left out, and the result keeps the order findChildren returns, so
    // comparing it with a list checks the order of the buttons as well as their texts.
    static QStringList shownButtons(QWidget* root) {
        QStringList out;
        for (auto* b : root->findChildren<QPushButton*>())
            if (b->isVisible()) out << b->text();
        return out;
    }
    static QString labelText(QWidget* root, const char* name) {
        auto* label = byName<QLabel>(root, QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Must stay declared before the checker: members are initialised in declaration order, and the
    // checker's initialiser asks the server for its base URL.
    LoopbackHttpServer server;
    UpdateChecker checker;
};

TEST_F(UpdateViewsTest, OptionalNoticeButtonsSkipRemindOrDownloadAndClose) {
    struct Case {
        const char* button;
        bool skipStored;
        bool opened;
    };
    // No button: Escape, which closes an optional notice as "Remind Me Later" does.
    const Case cases[] = {{"updateSkip", true, false},
                          {"updateRemind", false, false},
                          {"updateDownload", false, true},
                          {nullptr, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        // Settings and recorded URLs outlive a round of the loop. Without this reset, the version
        // stored by the "updateSkip" round would make the "updateRemind" round find a stored skip.
        settings.remove(UpdateChecker::kSkipVersionKey);
        urls.opened.clear();
        QWidget window;
        window.resize(600, 500);
        window.show();
        activate(&window);
        offerUpdate(offer("1.3.0", kNotes), false);
        presentUpdateNoticeWhileAvailable(&window, checker);
        pump();
        // QPointer turns null when the sheet is destroyed, so the check after the click proves
        // that the sheet is gone and not merely hidden.
        QPointer<Sheet> sheet = byName<Sheet>(&window, QStringLiteral("updateNoticeSheet"));
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(shownButtons(sheet), (QStringList{"Skip This Version", "Remind Me Later", "Download Update"}));
        EXPECT_FALSE(byName<QLabel>(sheet, "updateMandatoryLine")->isVisible());
        EXPECT_EQ(labelText(sheet, "updateVersionLine"), "Version 1.3.0");

        if (c.button)
            click(byName<QPushButton>(sheet, c.button));
        else
            key(sheet, Qt::Key_Escape);
        pump();
        EXPECT_TRUE(sheet.isNull());
        EXPECT_FALSE(checker.updateAvailable.get());
        EXPECT_EQ(settings.getString(UpdateChecker::kSkipVersionKey).has_value(), c.skipStored);
        EXPECT_EQ(urls.opened.size(), c.opened ? 1u : 0u);
        // Offered again by a later check: shown again.
        UpdateCheckerTestAccess::set(checker.updateAvailable, true);
        pump();
        EXPECT_NE(byName<Sheet>(&window, QStringLiteral("updateNoticeSheet")), nullptr);
        // Withdrawing the offer from the checker's side has to take the sheet away too, with no
        // button pressed.
        UpdateCheckerTestAccess::set(checker.updateAvailable, false);
        pump();
        EXPECT_EQ(byName<Sheet>(&window, QStringLiteral("updateNoticeSheet")), nullptr);
    }
}

TEST_F(UpdateViewsTest, MandatoryNoticeOffersOnlyQuitAndDownloadAndCannotBeDismissed) {
    QWidget window;
    window.resize(600, 500);
    window.show();
    activate(&window);
    offerUpdate(offer("2.0.0", kNotes), true);
    presentUpdateNoticeWhileAvailable(&window, checker);
    pump();
    QPointer<Sheet> sheet = byName<Sheet>(&window, QStringLiteral("updateNoticeSheet"));
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(shownButtons(sheet), (QStringList{"Quit App", "Download Required Update"}));
    EXPECT_TRUE(byName<QLabel>(sheet, "updateMandatoryLine")->isVisible());
    EXPECT_EQ(labelText(sheet, "updateMandatoryLine"), "A required update must be installed to continue.");

    // Escape and a direct close() are tried one after the other; the sheet has to survive both.
    key(sheet, Qt::Key_Escape);
    sheet->close();
    pump();
    ASSERT_TRUE(sheet && sheet->isVisible());
    // Unlike in the optional notice, downloading opens the URL but leaves the sheet up and the
    // update still on offer.
    click(byName<QPushButton>(sheet, "updateDownload"));
    pump();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/veltro-dsp/2.0.0"});
    EXPECT_TRUE(checker.updateAvailable.get());
    click(byName<QPushButton>(sheet, "updateQuit"));
    EXPECT_EQ(shell.quitRequested, 1);
    capture(byName<UpdateNotificationView>(sheet, "updateNotice"), QStringLiteral("UpdateNotificationView-mandatory"));
}

TEST_F(UpdateViewsTest, NoticeShowsTheNotesVerbatimAndNothingOfAMissingRecord) {
    UpdateNotificationView notice(checker);
    // Empty notes still show the notes area and its heading, with an empty text below.
    offerUpdate(offer("1.3.0", ""), false);
    notice.show();
    pump();
    EXPECT_TRUE(byName<QWidget>(&notice, "updateNotes")->isVisible());
    EXPECT_EQ(labelText(&notice, "updateWhatsNew"), "What's New:");
    EXPECT_EQ(labelText(&notice, "updateNotesText"), "");

    // Text that would render as a bold x if the label took it for rich text; the tags and the
    // ampersand have to reach the screen as typed.
    offerUpdate(offer("1.3.0", "<b>x</b> & y"), false);
    pump();
    auto* notes = byName<QLabel>(&notice, "updateNotesText");
    EXPECT_EQ(notes->text(), "<b>x</b> & y");
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    EXPECT_TRUE(notes->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(byName<QScrollArea>(&notice, "updateNotesScroll")->height(), 150);
    EXPECT_EQ(notice.width(), 450);

    // Takes the record away while the view is on screen: the version line and the notes disappear,
    // the title stays.
    UpdateCheckerTestAccess::set(checker.latestVersion, std::nullopt);
    pump();
    EXPECT_FALSE(byName<QLabel>(&notice, "updateVersionLine")->isVisible());
    EXPECT_FALSE(byName<QWidget>(&notice, "updateNotes")->isVisible());
    EXPECT_TRUE(byName<QLabel>(&notice, "updateTitle")->isVisible());

    offerUpdate(offer("1.3.0", kNotes), false);
    capture(&notice, QStringLiteral("UpdateNotificationView-optional"));
}

TEST_F(UpdateViewsTest, SettingsSectionFollowsACheckAndItsAge) {
    server.respondJSON(R"({"version":"1.3.0","build":"204","releaseNotes":"","downloadURL":"https://example.org/get",)"
                       R"("releaseDate":"2027-01-15"})");
    UpdateSettingsView section(checker);
    section.resize(480, section.sizeHint().height());
    section.show();
    pump();
    EXPECT_EQ(labelText(&section, "updateCurrentVersion"), "Current Version: " + QString::fromStdString(checker.installedVersion()));
    EXPECT_EQ(labelText(&section, "updateLastChecked"), "Never checked for updates");
    auto* checkNow = byName<QPushButton>(&section, "updateCheckNow");
    auto* busy = byName<QProgressBar>(&section, "updateChecking");
    EXPECT_TRUE(checkNow->isVisible());
    EXPECT_FALSE(busy->isVisible());
    EXPECT_FALSE(byName<QWidget>(&section, "updateOffer")->isVisible());

    // Holds the reply back so that the busy state can be observed; otherwise the check might
    // finish before the assertions run.
    server.hold();
    click(checkNow);
    pump();
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(checkNow->isVisible());
    server.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(checkNow->isVisible());
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(byName<QWidget>(&section, "updateOffer")->isVisible());
    EXPECT_EQ(labelText(&section, "updateOfferText"), "Version 1.3.0 is available!");
    // Moves the test clock, not real time: five minutes after the check the label has to read "5
    // min ago".
    advance(5min);
    EXPECT_EQ(labelText(&section, "updateLastChecked"), "Last checked: 5 min ago");

    click(byName<QPushButton>(&section, "updateOfferDownload"));
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/get"});

    // The offer row needs both the flag and a record.
    UpdateCheckerTestAccess::set(checker.latestVersion, std::nullopt);
    pump();
    EXPECT_FALSE(byName<QWidget>(&section, "updateOffer")->isVisible());
    // The other half of the condition: the record is back but the flag is off, so the row stays
    // hidden.
    UpdateCheckerTestAccess::set(checker.latestVersion, offer("1.3.0", ""));
    UpdateCheckerTestAccess::set(checker.updateAvailable, false);
    pump();
    EXPECT_FALSE(byName<QWidget>(&section, "updateOffer")->isVisible());

    auto* autoCheck = byName<QCheckBox>(&section, "updateAutoCheck");
    EXPECT_TRUE(autoCheck->isChecked());
    // Clicks near the left edge, on the indicator. A check box reacts only over its indicator and
    // text, so the centre of a wide one could miss.
    click(autoCheck, QPoint(6, autoCheck->height() / 2));
    EXPECT_FALSE(checker.autoCheckOnStartup.get());
    EXPECT_EQ(settings.getBool(UpdateChecker::kAutoCheckKey), false);
    // The opposite direction: a change made in the checker has to show in the check box.
    checker.setAutoCheckOnStartup(true);
    pump();
    EXPECT_TRUE(autoCheck->isChecked());

    // The record set above is still there, so the flag alone brings the offer row back for the
    // capture.
    UpdateCheckerTestAccess::set(checker.updateAvailable, true);
    advance(2h + 3min);
    capture(&section, QStringLiteral("UpdateSettingsView-offer"));
}

// A build without an update endpoint never checks: "Check Now" and the start-up switch are off and
// say why, the switch shows off whatever is stored (the stored choice stays), and no request is made.
TEST_F(UpdateViewsTest, WithoutAnEndpointBothControlsAreOffAndSayWhy) {
    UpdateChecker endpointless(UpdateChecker::Surroundings{&settings, &executor, &clock, &urls, ""});
    // Stores the choice as on first, so that the unchecked box below can't be explained by a
    // stored off.
    endpointless.setAutoCheckOnStartup(true);
    UpdateSettingsView section(endpointless);
    section.resize(480, section.sizeHint().height());
    section.show();
    pump();
    const QString why = QString::fromUtf8(settings::kUpdateTexts.noEndpoint);
    EXPECT_EQ(labelText(&section, "updateLastChecked"), why);
    auto* checkNow = byName<QPushButton>(&section, "updateCheckNow");
    auto* autoCheck = byName<QCheckBox>(&section, "updateAutoCheck");
    // The casts give both elements the same type, which the braced list needs for its type to be
    // deduced.
    for (QWidget* control : {static_cast<QWidget*>(checkNow), static_cast<QWidget*>(autoCheck)}) {
        EXPECT_TRUE(control->isVisible());
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(control->toolTip(), plainToolTip(why));
    }
    EXPECT_FALSE(autoCheck->isChecked());
    EXPECT_EQ(settings.getBool(UpdateChecker::kAutoCheckKey), true);
    // Calls the checker directly, since the disabled button can't; the refusal has to come from
    // the checker itself.
    endpointless.checkForUpdates();
    pump();
    EXPECT_FALSE(endpointless.isChecking.get());
    EXPECT_EQ(server.requests(), 0);
    capture(&section, QStringLiteral("UpdateSettingsView-no-endpoint"));
}

}  // namespace
}  // namespace veltro::testing
