// The focus after every window event: nothing the program does itself (a window opened, raised,
// closed or activated again; a page, tab, step, sheet, popover or question shown or closed) puts the
// keyboard focus on an action that stops or starts processing, mutes all, removes or quits. Only the
// user's own Tab or click may; the shell's focus keeper enforces it and reports each break, which
// the walk turns into a failure.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/SourceTree.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/EQBand.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/FocusKeeper.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/QtDialogService.hpp"
#include "Views/Support/ViewServices.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// What a control says it does, by its text or, for a symbol button, its accessible name: the kinds
// of action that only the user may focus. A new such control that lacks its mark fails the table test.
bool readsAsUserOnly(const QWidget* widget) {
    static const QRegularExpression kinds(
        QStringLiteral("^(Start|Stop|Stop processing|Start processing|PANIC|Panic.*|Quit.*|Remove.*|Delete.*|Reset.*|M|S|Mute|"
                       "Solo|Master mute|Master strip mute|Cancel & Mute.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr) return false;
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return kinds.match(text.trimmed()).hasMatch() || kinds.match(button->accessibleName().trimmed()).hasMatch();
}

class FocusWalkTest : public AppShellTest {
protected:
    void SetUp() override {
        machine().addDevice("sim:left");
        machine().addDevice("sim:right");
        presetBuses({ControllerFixture::bus("Living Room", "sim:left"), ControllerFixture::bus("Bandstand", "sim:right")});
        ASSERT_TRUE(state().profiles().saveProfile("Living Room"));
        ASSERT_TRUE(state().profiles().saveProfile("Desk"));
        // As a launch for the window while processing resumes.
        state().processing().startProcessing();
        pump();
        ASSERT_TRUE(state().status().isProcessing.get());
        // The questions as the program shows them.
        ViewServices services = ViewServices::current();
        services.dialogs = &realDialogs;
        realServices.emplace(services);
    }
    void TearDown() override {
        shell.reset();
        pump();
        realServices.reset();
    }

    // The shell as a launch for the window starts it; `keeping` off plants the old behaviour, where
    // nothing kept the focus off those actions.
    void start(bool keeping = true) {
        startShellWithWindows(true, true, [&](AppShell& starting) {
            state().profiles().setProfileImportChooser(starting.makeProfileImportChooser());
            starting.focusKeeper().setCorrecting(keeping);
            starting.focusKeeper().onRuleBreak([this](QWidget* control, Qt::FocusReason reason) {
                breaks << QStringLiteral("the program put the focus on %1 (reason %2)").arg(nameOf(control)).arg(int(reason));
            });
        });
    }

    // After each event: where the focus is, and whether the keeper had to move it off an action.
    // `entry` names the control the event must hand the focus to, where it has one (the control
    // that opened what closed may be one only the user may focus: the user put the focus there).
    void check(const QString& event, const QString& entry = {}) {
        QWidget* now = QApplication::focusWidget();
        ++checks;
        const bool onEntry = now != nullptr && now->objectName() == entry && now->isVisible();
        if (!entry.isEmpty() && !onEntry)
            failures << event + QStringLiteral(": the focus is on ") + (now != nullptr ? nameOf(now) : QStringLiteral("nothing")) +
                            QStringLiteral(", not on ") + entry;
        if (now != nullptr && !onEntry && (takesFocusOnlyFromUser(now) || readsAsUserOnly(now)))
            failures << event + QStringLiteral(": the focus is on ") + nameOf(now);
        if (now != nullptr && !onEntry && focusMovedByProgram && switchesPage(now))
            failures << event + QStringLiteral(": the focus is on the page switch ") + nameOf(now);
        focusMovedByProgram = false;
        for (const QString& what : std::as_const(breaks)) failures << event + QStringLiteral(": ") + what;
        breaks.clear();
        // Every stopping or removing control of the windows shown is marked for the keeper.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->isVisible() && readsAsUserOnly(button) && !takesFocusOnlyFromUser(button))
                    unmarked.insert(nameOf(button));
        }
    }

    // The question in front, once shown: the active modal widget.
    QWidget* question() {
        pump();
        return QApplication::activeModalWidget();
    }

    // Opens, raises, closes and switches every window, tab, page, step, sheet, popover and question,
    // reading the focus after each.
    void walk() {
        MixerWindow* window = mixer();
        ASSERT_NE(window, nullptr);
        activate(window);
        check(QStringLiteral("the mixer opened at launch while processing resumed"));

        for (const auto& page : mixerwindow::kPages) {
            state().operatorWindow().showMixerPage(page.page);
            pump();
            check(QStringLiteral("the mixer's page %1 shown").arg(qtext(page.title)));
        }
        state().operatorWindow().showMixerPage(MixerPage::Hardware);
        pump();
        auto* remove = byName<QAbstractButton>(window, QStringLiteral("removeBus"));
        ASSERT_NE(remove, nullptr);
        state().processing().stopProcessing(true);
        pump();
        for (int showing = 1; showing <= 2; ++showing) {
            remove->click();
            QPointer<QWidget> box = question();
            ASSERT_TRUE(box) << "the bus-delete question";
            activate(box);
            check(QStringLiteral("the bus-delete question shown (%1)").arg(showing));
            if (showing == 2) capture(box, QStringLiteral("BusDeleteQuestion-second-showing"));
            key(box, Qt::Key_Escape);
            activate(window);
            check(QStringLiteral("the bus-delete question closed (%1)").arg(showing));
        }
        state().processing().startProcessing();
        pump();

        QPointer<Sheet> sheet = openBusSheet(window);
        ASSERT_TRUE(sheet);
        activate(sheet);
        check(QStringLiteral("the bus sheet opened"));
        key(sheet, Qt::Key_Escape);
        activate(window);
        check(QStringLiteral("the bus sheet closed"));

        QPointer<QWidget> popover = openProfilePopover(window);
        ASSERT_TRUE(popover);
        activate(popover);
        check(QStringLiteral("the profile popover opened"), QStringLiteral("profileRow"));
        popover->close();
        activate(window);
        check(QStringLiteral("the profile popover closed"));

        clickTray();
        ASSERT_NE(shell->panelPopup(), nullptr);
        activate(shell->panelPopup());
        check(QStringLiteral("the tray panel opened"));
        clickTray();
        activate(window);
        check(QStringLiteral("the tray panel closed"));

        shortcut(window, QKeySequence(qtext(support::kOpenOperatorWindow)));
        QWidget* operatorWin = operatorWindow();
        ASSERT_NE(operatorWin, nullptr);
        activate(operatorWin);
        check(QStringLiteral("the Operator window opened by %1").arg(qtext(support::kOpenOperatorWindow)));
        auto* tabs = operatorWin->findChild<QTabWidget*>(QStringLiteral("operatorTabs"));
        ASSERT_NE(tabs, nullptr);
        for (int round = 0; round < 2; ++round) {
            for (int tab = 0; tab < tabs->count(); ++tab) {
                shortcut(operatorWin, QKeySequence(qtext(support::kOperatorTabs[tab])));
                check(QStringLiteral("the Operator tab %1 by %2").arg(tabs->tabText(tab), qtext(support::kOperatorTabs[tab])));
                auto* wizard = dynamic_cast<RoomCorrectionView*>(tabs->currentWidget());
                if (wizard == nullptr) wizard = byName<RoomCorrectionView>(tabs->currentWidget(), QStringLiteral("roomCorrectionView"));
                if (wizard == nullptr || round > 0) continue;
                for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
                    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep{step});
                    pump();
                    check(QStringLiteral("the wizard's step %1").arg(step));
                }
                RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep::devices);
                pump();
                for (int showing = 1; showing <= 2; ++showing) {
                    wizard->confirmReset();
                    QPointer<QWidget> box = question();
                    ASSERT_TRUE(box) << "the Reset question";
                    activate(box);
                    check(QStringLiteral("the wizard's Reset question shown (%1)").arg(showing));
                    if (showing == 2) capture(box, QStringLiteral("WizardResetQuestion-second-showing"));
                    key(box, Qt::Key_Escape);
                    activate(operatorWin);
                    check(QStringLiteral("the wizard's Reset question closed (%1)").arg(showing));
                }
            }
        }
        activate(window);
        check(QStringLiteral("the mixer activated again"));
        activate(operatorWin);
        check(QStringLiteral("the Operator window activated again"));
        shortcut(operatorWin, QKeySequence(qtext(support::kCloseWindow)));
        activate(window);
        check(QStringLiteral("the mixer after %1 closed the Operator window").arg(qtext(support::kCloseWindow)));
        activate(openOperatorWindow());
        check(QStringLiteral("the Operator window opened again"));

        shell->showMixerWindow();
        pump();
        check(QStringLiteral("the mixer raised"));
        shortcut(window, QKeySequence(qtext(support::kCloseWindow)));
        shell->showMixerWindow();
        pump();
        activate(mixer());
        check(QStringLiteral("the mixer opened again"));
    }

    // The user's own keys: Tab onto the control, then Space.
    void press(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        key(control, Qt::Key_Space);
        pump();
    }
    // Space again on whatever the program left the focus on: it mutes nothing, and starts or stops
    // nothing (processing stays as it is, `running` or not).
    void spaceAgain(const QString& event, bool running = true) {
        focusMovedByProgram = false;
        if (QWidget* now = QApplication::focusWidget()) key(now, Qt::Key_Space);
        pump();
        if (state().master().isMasterMuted.get()) {
            failures << event + QStringLiteral(", then Space: the master is muted");
            state().master().toggleMasterMute();
        }
        if (state().status().isProcessing.get() != running) {
            failures << event + (running ? QStringLiteral(", then Space: processing stopped") : QStringLiteral(", then Space: processing started"));
            running ? state().processing().startProcessing() : state().processing().stopProcessing(true);
        }
        pump();
    }
    // The focused control hidden by a stop, then Space where the program put the focus: nothing
    // starts or mutes; what the Space opened (a list, a popover) is closed again.
    void spaceAfterAStop(const QString& event) {
        QPointer<QWidget> window = QApplication::activeWindow();
        state().processing().stopProcessing(true);
        pump();
        spaceAgain(event, false);
        for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && popup != window;
             popup = QApplication::activePopupWidget()) {
            popup->close();
            pump();
        }
        if (QWidget* popover = QApplication::activeWindow(); popover != nullptr && popover != window) popover->close();
        pump();
        state().processing().startProcessing();
        pump();
        if (window) activate(window);
    }
    QAbstractButton* firstShown(QWidget* within, const QString& prefix) {
        for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
            if (button->objectName().startsWith(prefix) && button->isVisible()) return button;
        return nullptr;
    }
    // A question opened with Space on `opener`, turned down with Escape: the focus back on the opener.
    void escapeQuestion(QWidget* window, QAbstractButton* opener, const QString& what) {
        press(opener);
        QPointer<QWidget> box = question();
        if (box.isNull()) {
            failures << what + QStringLiteral(": no question opened");
            return;
        }
        activate(box);
        key(box, Qt::Key_Escape);
        pump();
        activate(window);
        focusMovedByProgram = true;
        check(what + QStringLiteral(" turned down with Escape"), opener->objectName());
    }

    // After `event`, the focus on `expected` itself (one of several alike controls).
    void checkOn(const QString& event, QWidget* expected) {
        focusMovedByProgram = true;
        check(event);
        if (QApplication::focusWidget() != expected)
            failures << event + QStringLiteral(": the focus is on ") + nameOf(QApplication::focusWidget()) + QStringLiteral(", not on ") +
                            nameOf(expected);
    }
    // Space again after a bar went: nothing mutes, stops, opens or comes forward.
    void spaceThenNothingChanged(const QString& event) {
        const auto shown = [] {
            QSet<QWidget*> windows;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) windows.insert(w);
            return windows;
        };
        if (QWidget* now = QApplication::focusWidget(); now == nullptr || !veltro::spaceChangesNothing(now))
            failures << event + QStringLiteral(": the focus is on %1, where Space acts").arg(nameOf(now));
        const QSet<QWidget*> before = shown();
        const bool panic = state().master().isPanicActive.get();
        const std::optional<std::string> error = state().status().errorMessage.get();
        spaceAgain(event);
        if (shown() != before) failures << event + QStringLiteral(", then Space: a window opened or closed");
        if (state().master().isPanicActive.get() != panic) failures << event + QStringLiteral(", then Space: panic changed");
        if (state().status().errorMessage.get() != error) failures << event + QStringLiteral(", then Space: a banner was dismissed");
    }
    // Every shown bar's controls come before the page's in the window's Tab order.
    void checkBarsBeforeThePage(QWidget* window, QWidget* page, const QString& event) {
        const std::vector<QWidget*> stops = tabStopsWithin(window);
        const auto firstOfPage = std::find_if(stops.begin(), stops.end(), [page](QWidget* w) { return page->isAncestorOf(w); });
        for (auto it = stops.begin(); it != stops.end(); ++it) {
            QWidget* bar = bannerAround(*it);
            if (bar == nullptr || !(*it)->isVisible()) continue;
            if (it > firstOfPage)
                failures << event + QStringLiteral(": the bar's ") + nameOf(*it) + QStringLiteral(" comes after the page's ") +
                                nameOf(*firstOfPage) + QStringLiteral(" in the Tab order");
        }
    }

    // The mixer's bars: their controls before the page in the Tab order; Dismiss and Un-mute pressed
    // from the keyboard, then Space where the program left the focus.
    void walkMixerBars() {
        MixerWindow* window = mixer();
        ASSERT_NE(window, nullptr);
        activate(window);
        state().operatorWindow().showMixerPage(MixerPage::Crossover);
        pump();
        state().operatorWindow().showMixerPage(MixerPage::Mixer);
        pump();
        state().status().report("Could not start the stream");
        state().master().triggerPanic();
        pump();
        QWidget* page = byName(window, QStringLiteral("consolePage"));
        ASSERT_NE(page, nullptr);
        checkBarsBeforeThePage(window, page, QStringLiteral("the mixer's error banner and panic bar shown"));
        capture(window, QStringLiteral("MixerWithErrorBannerAndPanicBar"));
        auto* unmute = byName<QAbstractButton>(window, QStringLiteral("unmute"));
        ASSERT_NE(unmute, nullptr);
        press(unmute);
        EXPECT_FALSE(state().master().isPanicActive.get());
        focusMovedByProgram = true;
        check(QStringLiteral("the mixer's panic bar's Un-mute pressed"));
        spaceThenNothingChanged(QStringLiteral("the mixer's panic bar's Un-mute pressed"));
        auto* dismiss = byName<QAbstractButton>(byName(window, QStringLiteral("errorBanner")), QStringLiteral("dismiss"));
        ASSERT_NE(dismiss, nullptr);
        press(dismiss);
        focusMovedByProgram = true;
        check(QStringLiteral("the mixer's error banner dismissed"));
        spaceThenNothingChanged(QStringLiteral("the mixer's error banner dismissed"));
    }

    // The Operator window shown and active on its Profiles page; the page, or null.
    QWidget* showProfilesPage(QWidget* operatorWin) {
        state().operatorWindow().selectOperatorTab(OperatorTab::Profiles);
        state().operatorWindow().showOperatorWindow();
        pump();
        activate(operatorWin);
        return byName(operatorWin, QStringLiteral("ProfilesView"));
    }

    // The Profiles page: its unsaved-changes question asked by a row's Load and turned down with
    // Escape gives the focus back to that Load; a keyboard Undo of a delete puts it on the row it
    // brought back.
    void walkProfilesPage(QWidget* operatorWin) {
        QWidget* profiles = showProfilesPage(operatorWin);
        ASSERT_NE(profiles, nullptr);
        const auto rowOf = [profiles](const QString& name) -> ProfileRow* {
            for (QWidget* w : profiles->findChildren<QWidget*>(QStringLiteral("profileRow")))
                if (auto* r = dynamic_cast<ProfileRow*>(w); r != nullptr && r->isVisible() && qtext(r->name()) == name) return r;
            return nullptr;
        };
        state().master().setMasterVolume(-23.0f);
        pump();
        ProfileRow* other = rowOf(QStringLiteral("Living Room"));
        ASSERT_NE(other, nullptr);
        ASSERT_FALSE(other->isActiveProfile());
        auto* load = byName<QAbstractButton>(other, QStringLiteral("load"));
        ASSERT_NE(load, nullptr);
        press(load);
        auto* cancel = byName<QAbstractButton>(profiles, QStringLiteral("cancelLoad"));
        ASSERT_TRUE(cancel != nullptr && cancel->isVisible()) << "the unsaved-changes question";
        key(QApplication::focusWidget(), Qt::Key_Escape);
        pump();
        checkOn(QStringLiteral("the Profiles page's unsaved-changes question (from Load) turned down with Escape"), load);

        // Delete from the row's menu, then Undo from the keyboard.
        Q_EMIT other->customContextMenuRequested(QPoint(4, 4));
        pump();
        auto* menu = QApplication::activePopupWidget() != nullptr ? qobject_cast<QMenu*>(QApplication::activePopupWidget()) : nullptr;
        ASSERT_NE(menu, nullptr) << "the row's menu";
        QAction* remove = menu->findChild<QAction*>(QStringLiteral("deleteProfile"));
        ASSERT_NE(remove, nullptr);
        menu->close();
        remove->trigger();
        pump();
        ASSERT_EQ(rowOf(QStringLiteral("Living Room")), nullptr) << "deleted";
        auto* undo = byName<QAbstractButton>(profiles, QStringLiteral("undo"));
        ASSERT_TRUE(undo != nullptr && undo->isVisible()) << "the Undo bar";
        press(undo);
        ProfileRow* restored = rowOf(QStringLiteral("Living Room"));
        ASSERT_NE(restored, nullptr) << "restored";
        checkOn(QStringLiteral("the Profiles page's keyboard Undo of a delete"), restored->entry());
    }

    // The EQ page: a band removed from the keyboard and taken back with the Undo bar's button, or
    // with the undo key while the focus stands on that button: the focus on the row of the band
    // that came back, never on the bar's button that now offers Redo; Space there removes nothing.
    void walkEQUndo(QWidget* operatorWin) {
        const Uuid bus = state().buses().outputBusConfigs.get().front().id;
        ASSERT_TRUE(state().buses().updateBusBands(bus, {makeEQBand(EQBandType::Peaking, 100.0f, 1.0f, 3.0f),
                                                         makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, -3.0f),
                                                         makeEQBand(EQBandType::Peaking, 8000.0f, 1.0f, 2.0f)}));
        ASSERT_TRUE(state().buses().selectBus(bus));
        state().operatorWindow().selectOperatorTab(OperatorTab::ParametricEQ);
        state().operatorWindow().showOperatorWindow();
        pump();
        activate(operatorWin);
        QWidget* eq = byName(operatorWin, QStringLiteral("ParametricEQView"));
        ASSERT_NE(eq, nullptr);
        const auto rows = [eq] {
            QList<QWidget*> shown;
            for (QWidget* row : eq->findChildren<QWidget*>(QStringLiteral("eqBandRow")))
                if (row->isVisible()) shown << row;
            std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
            return shown;
        };
        for (const bool byKey : {false, true}) {
            const QString how = byKey ? QStringLiteral("the undo key on the bar's button") : QStringLiteral("the bar's button");
            ASSERT_EQ(rows().size(), 3) << how.toStdString();
            press(byName<QAbstractButton>(rows()[1], QStringLiteral("removeButton")));
            ASSERT_EQ(rows().size(), 2) << how.toStdString();
            auto* undo = byName<QAbstractButton>(eq, QStringLiteral("undo"));
            ASSERT_TRUE(undo != nullptr && undo->isVisible()) << "the Undo bar";
            if (byKey) {
                undo->setFocus(Qt::TabFocusReason);
                shortcut(undo, QKeySequence(QKeySequence::Undo));
            } else {
                press(undo);
            }
            ASSERT_EQ(rows().size(), 3) << how.toStdString() << ": the band came back";
            EXPECT_EQ(undo->text(), QStringLiteral("Redo"));
            checkOn(QStringLiteral("the EQ page's keyboard Undo of a band's removal by %1").arg(how),
                    byName(rows()[1], QStringLiteral("typePicker")));
            // Space where the focus is: a list opens, no band goes.
            spaceAgain(QStringLiteral("the EQ page's keyboard Undo by %1").arg(how));
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            pump();
            EXPECT_EQ(rows().size(), 3) << how.toStdString() << ": Space removed the band again";
        }
    }

    // The focus the program moves when the focused control goes away or what it opened closes.
    void walkLostFocus() {
        // Every banner of the tray panel dismissed from the keyboard.
        clickTray();
        QWidget* panel = shell->panelPopup();
        ASSERT_NE(panel, nullptr);
        activate(panel);
        state().status().report("Could not start the stream");
        state().status().reportUnreadableWorkingSet("unreadable");
        state().status().reportUnreadableSettings("Some settings were not taken as stored");
        pump();
        for (int dismissed = 0; dismissed < 6; ++dismissed) {
            QAbstractButton* dismiss = firstShown(panel, QStringLiteral("dismiss"));
            if (dismiss == nullptr) break;
            const QString event = QStringLiteral("the tray panel's %1 pressed").arg(dismiss->parentWidget()->objectName());
            press(dismiss);
            focusMovedByProgram = true;
            check(event);
            spaceAgain(event);
        }
        // The panel's EQ ON hides at a stop with the focus; back on it once processing runs again.
        auto* compare = byName<QAbstractButton>(panel, QStringLiteral("compare"));
        ASSERT_NE(compare, nullptr);
        compare->setFocus(Qt::TabFocusReason);
        state().processing().stopProcessing(true);
        pump();
        focusMovedByProgram = true;
        check(QStringLiteral("the tray panel's EQ ON hidden by a stop"));
        state().processing().startProcessing();
        pump();
        check(QStringLiteral("the tray panel's EQ ON shown again"), QStringLiteral("compare"));

        // The unsaved-changes question before a profile load, turned down with Escape: back on the
        // profile picker that asked for the load.
        state().master().setMasterVolume(-17.0f);
        pump();
        auto* picker = byName<QComboBox>(panel, QStringLiteral("profilePicker"));
        ASSERT_NE(picker, nullptr);
        picker->setFocus(Qt::TabFocusReason);
        const int other = picker->findData(QStringLiteral("Living Room"));
        ASSERT_GE(other, 0);
        picker->setCurrentIndex(other);
        Q_EMIT picker->activated(other);
        pump();
        auto* keep = byName<QAbstractButton>(panel, QStringLiteral("cancelLoad"));
        ASSERT_TRUE(keep != nullptr && keep->isVisible()) << "the unsaved-changes question";
        keep->setFocus(Qt::TabFocusReason);
        key(keep, Qt::Key_Escape);
        pump();
        focusMovedByProgram = true;
        check(QStringLiteral("the tray panel's unsaved-changes question turned down with Escape"), QStringLiteral("profilePicker"));
        compare->setFocus(Qt::TabFocusReason);
        spaceAfterAStop(QStringLiteral("the tray panel's EQ ON hidden by a stop"));
        if (panel->isVisible()) clickTray();

        // The Operator window's EQ ON at Ctrl+.: off the master Mute; back on EQ ON at the next start.
        QWidget* operatorWin = openOperatorWindow();
        ASSERT_NE(operatorWin, nullptr);
        activate(operatorWin);
        auto* ab = byName<QAbstractButton>(operatorWin, QStringLiteral("abCompare"));
        ASSERT_NE(ab, nullptr);
        ab->setFocus(Qt::TabFocusReason);
        shortcut(operatorWin, QKeySequence(qtext(support::kOperatorToggleProcessing)));
        focusMovedByProgram = true;
        check(QStringLiteral("the Operator window's EQ ON hidden by %1").arg(qtext(support::kOperatorToggleProcessing)));
        shortcut(operatorWin, QKeySequence(qtext(support::kOperatorToggleProcessing)));
        check(QStringLiteral("the Operator window's EQ ON shown again"), QStringLiteral("abCompare"));
        spaceAfterAStop(QStringLiteral("the Operator window's EQ ON hidden by a stop"));
        // The same in the mixer's toolbar.
        activate(mixer());
        auto* mixerAb = byName<QAbstractButton>(mixer(), QStringLiteral("abCompare"));
        ASSERT_NE(mixerAb, nullptr);
        mixerAb->setFocus(Qt::TabFocusReason);
        shortcut(mixer(), QKeySequence(qtext(support::kToggleProcessing)));
        focusMovedByProgram = true;
        check(QStringLiteral("the mixer's EQ ON hidden by %1").arg(qtext(support::kToggleProcessing)));
        shortcut(mixer(), QKeySequence(qtext(support::kToggleProcessing)));
        check(QStringLiteral("the mixer's EQ ON shown again"), QStringLiteral("abCompare"));
        spaceAfterAStop(QStringLiteral("the mixer's EQ ON hidden by a stop"));
        activate(operatorWin);

        // The wizard's Reset question, from its Reset All.
        auto* tabs = operatorWin->findChild<QTabWidget*>(QStringLiteral("operatorTabs"));
        ASSERT_NE(tabs, nullptr);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            pump();
            auto* wizard = byName<RoomCorrectionView>(tabs->currentWidget(), QStringLiteral("roomCorrectionView"));
            if (wizard == nullptr) wizard = dynamic_cast<RoomCorrectionView*>(tabs->currentWidget());
            if (wizard == nullptr) continue;
            bool asked = false;
            for (int step = 1; step <= RoomCorrectionView::totalSteps && !asked; ++step) {
                RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep{step});
                pump();
                for (const QString& name : {QStringLiteral("positionsResetAllButton"), QStringLiteral("resetAllButton")}) {
                    auto* reset = byName<QAbstractButton>(wizard, name);
                    if (asked || reset == nullptr || !reset->isVisible() || !reset->isEnabled()) continue;
                    escapeQuestion(operatorWin, reset, QStringLiteral("the wizard's Reset question (step %1)").arg(step));
                    asked = true;
                }
            }
            EXPECT_TRUE(asked) << "no step shows Reset All";
            RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep::devices);
            pump();
        }

        // The Profiles page's Rename sheet and its folder import's file dialog, turned down with
        // Escape: the Operator window comes back active by itself, with the focus on the opener.
        MixerWindow* window = mixer();
        ASSERT_NE(window, nullptr);
        activate(window);
        QWidget* profiles = showProfilesPage(operatorWin);
        ASSERT_NE(profiles, nullptr);
        auto* rename = firstShown(profiles, QStringLiteral("rename"));
        ASSERT_NE(rename, nullptr);
        escapeQuestion(operatorWin, rename, QStringLiteral("the Profiles page's Rename sheet"));
        auto* importFolder = byName<QAbstractButton>(profiles, QStringLiteral("importFolder"));
        ASSERT_NE(importFolder, nullptr);
        activate(window);
        activate(operatorWin);
        press(importFolder);
        QPointer<QWidget> chooser = question();
        ASSERT_TRUE(chooser) << "the folder import's file dialog";
        EXPECT_EQ(chooser->parentWidget()->window(), operatorWin) << "opened over the window it was started from";
        activate(chooser);
        key(chooser, Qt::Key_Escape);
        pump();
        EXPECT_EQ(QApplication::activeWindow(), operatorWin) << "the activation went back to the Operator window";
        focusMovedByProgram = true;
        check(QStringLiteral("the folder import's file dialog turned down with Escape"), QStringLiteral("importFolder"));
        walkProfilesPage(operatorWin);
        walkEQUndo(operatorWin);

        // The mixer's bus-delete question, from the Hardware page's remove button.
        activate(window);
        state().operatorWindow().showMixerPage(MixerPage::Hardware);
        pump();
        state().processing().stopProcessing(true);
        pump();
        auto* remove = byName<QAbstractButton>(window, QStringLiteral("removeBus"));
        ASSERT_NE(remove, nullptr);
        escapeQuestion(window, remove, QStringLiteral("the mixer's bus-delete question"));
        state().processing().startProcessing();
        pump();

        // A window of its own is no question: the mixer active again after the Operator window, opened
        // while the user's Tab stood on Panic, closed does not put the focus back on Panic.
        auto* panic = byName<QAbstractButton>(window, QStringLiteral("panic"));
        ASSERT_NE(panic, nullptr);
        panic->setFocus(Qt::TabFocusReason);
        shortcut(window, QKeySequence(qtext(support::kOpenOperatorWindow)));
        ASSERT_NE(operatorWindow(), nullptr);
        activate(operatorWindow());
        shortcut(operatorWindow(), QKeySequence(qtext(support::kCloseWindow)));
        activate(window);
        check(QStringLiteral("the mixer after the Operator window opened from its Panic closed"));
    }

    bool focusMovedByProgram = false;
    QtDialogService realDialogs;
    std::optional<ScopedViewServices> realServices;
    QStringList breaks;
    QStringList failures;
    QSet<QString> unmarked;
    int checks = 0;
};

TEST_F(FocusWalkTest, NoWindowEventPutsTheFocusOnAStoppingRemovingOrQuittingAction) {
    start();
    walk();
    walkLostFocus();
    walkMixerBars();
    EXPECT_GT(checks, 50);
    EXPECT_TRUE(state().status().isProcessing.get());
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unmarked.isEmpty()) << "unmarked: " << QStringList(unmarked.begin(), unmarked.end()).join(QStringLiteral(", ")).toStdString();
}

// The mixer's "Delete 'Living Room'?" about one of two buses of that name: once that bus is deleted
// from elsewhere (the Operator window, the API), the question goes with it, the namesake stays,
// and the focus lands on nothing only the user may focus.
TEST_F(FocusWalkTest, ABusDeleteQuestionGoesWithItsBusNotWithItsName) {
    start();
    const std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
    ASSERT_EQ(buses.size(), 2u);
    state().buses().updateBusName(buses[1].id, buses[0].name);
    MixerWindow* window = mixer();
    ASSERT_NE(window, nullptr);
    activate(window);
    state().operatorWindow().showMixerPage(MixerPage::Hardware);
    state().processing().stopProcessing(true);
    pump();
    auto* remove = byName<QAbstractButton>(window, QStringLiteral("removeBus"));
    ASSERT_NE(remove, nullptr);
    press(remove);
    QPointer<QWidget> box = question();
    ASSERT_TRUE(box) << "the bus-delete question";
    activate(box);
    state().buses().removeBus(buses[0].id);
    pump();
    EXPECT_TRUE(box.isNull() || !box->isVisible()) << "the question about the deleted bus stays open";
    ASSERT_EQ(state().buses().outputBusConfigs.get().size(), 1u);
    EXPECT_EQ(state().buses().outputBusConfigs.get()[0].id, buses[1].id) << "the namesake stays";
    activate(window);
    focusMovedByProgram = true;
    check(QStringLiteral("the bus-delete question withdrawn with its bus"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// The mixer's old start-up focus, planted: without the keeper, the window's activation gives the
// focus to its first Tab stop, Start/Stop, as it did before. The walk fails there.
TEST_F(FocusWalkTest, TheWalkFailsOnTheMixersOldStartUpFocus) {
    start(false);
    ASSERT_NE(mixer(), nullptr);
    activate(mixer());
    check(QStringLiteral("the mixer opened at launch while processing resumed"));
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures.front().contains(QStringLiteral("startStop"))) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QApplication::focusWidget(), byName<QWidget>(mixer(), QStringLiteral("startStop")));

    // The same launch with the keeper: the page picker has it.
    shell.reset();
    pump();
    failures.clear();
    start(true);
    activate(mixer());
    check(QStringLiteral("the mixer opened at launch while processing resumed"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    QWidget* picker = byName<QWidget>(mixer(), QStringLiteral("pagePicker"));
    EXPECT_TRUE(QApplication::focusWidget() == picker || picker->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace

namespace {

// The keeper's fallback before it looked for a control that changes nothing nearby: the pane's main
// action, else the window's first Tab stop that stops, removes or quits nothing (mutes counted as
// harmless then), page switches included.
QWidget* formerFallback(const QWidget* gone, QWidget* pane) {
    const auto formerlyUserOnly = [](const QWidget* w) {
        return w->property("windowWideAction").toBool() || w->property("removingAction").toBool();
    };
    const auto usable = [&](const QWidget* w) {
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 && !formerlyUserOnly(w);
    };
    QWidget* group = pane != nullptr ? pane : gone->window();
    for (QWidget* w : tabStopsWithin(group))
        if (isMainAction(w) && usable(w)) return w;
    for (QWidget* w : tabStopsWithin(group))
        if (usable(w)) return w;
    return nullptr;
}

// The widened walk with the former fallback planted: a dismissed banner hands the tray panel's
// focus to the master Mute, and the walk fails there.
TEST_F(FocusWalkTest, TheWidenedWalkFailsWithTheFormerFallback) {
    start();
    shell->focusKeeper().setFallback(formerFallback);
    walkLostFocus();
    const QString all = failures.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("masterMute"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("the master is muted"))) << all.toStdString();
}

}  // namespace

namespace {

// How a question gives the focus back when it goes: a dialog or sheet over its window (the keeper
// gives the window's focus back to the control that had it when the dialog opened), or a panel in
// place (QuestionPanel records the control that had the focus as it showed).
enum class Asks { OverItsWindow, InPlace, Defines };

// Every file of the windows that asks a question, how it asks, and the walk's row that turns one of
// its questions (or one of the same way) down with Escape.
struct QuestionRow {
    const char* file;
    Asks asks;
    const char* walked;
};
constexpr QuestionRow kQuestionRows[] = {
    {"src/Views/Widgets/Controls/BusRemoval.cpp", Asks::OverItsWindow, "the mixer's bus-delete question"},
    {"src/Views/Widgets/Controls/BusOutputPicker.cpp", Asks::OverItsWindow, "as the bus-delete question"},
    {"src/Views/Routing/BusRoutingSections.cpp", Asks::OverItsWindow, "as the bus-delete question"},
    {"src/Views/RoomWizard/RoomCorrectionView.cpp", Asks::OverItsWindow, "the wizard's Reset question"},
    {"src/Views/RoomWizard/RoomWizardCorrectionSteps.cpp", Asks::OverItsWindow, "as the wizard's Reset question"},
    {"src/Views/MixerPages/BusDetail/BusDetailSheet.cpp", Asks::OverItsWindow, "the bus sheet closed"},
    {"src/Views/MixerWindow/MixerContainerView.cpp", Asks::OverItsWindow, "as the bus sheet (the import offer)"},
    {"src/Views/OperatorWindow/UpdateNotificationView.cpp", Asks::OverItsWindow, "as the bus sheet"},
    {"src/Views/Profiles/ProfilesView.cpp", Asks::InPlace,
     "the Profiles page's Rename sheet, its unsaved-changes question (from Load), the folder import's file dialog"},
    {"src/Views/TrayPanel/TrayPanelView.cpp", Asks::InPlace, "the tray panel's unsaved-changes question"},
    {"src/Views/MixerWindow/ProfilePopoverView.cpp", Asks::InPlace, "as the tray panel's unsaved-changes question"},
    {"src/Views/Widgets/Controls/ReplacingGuard.cpp", Asks::Defines, "asks through the dialog service"},
    {"src/Views/Support/QtDialogService.cpp", Asks::Defines, "the dialogs themselves"},
    {"src/Views/Widgets/Kit/Sheet.cpp", Asks::Defines, "the sheets themselves"},
};

// A new way of asking lacks its row here; every question shown in place is a QuestionPanel, and
// only the dialog service makes message boxes.
TEST(QuestionsGiveTheFocusBack, EveryFileThatAsksHasItsRowAndEveryPanelInPlaceIsAQuestionPanel) {
    const QRegularExpression asks(QStringLiteral(
        R"(guardReplacing\(|askThroughDialogs\(|->confirm\(|presentSheet\(|new UnsavedChangesQuestion|new ProfileSaveQuestion|QMessageBox|QInputDialog)"));
    const QRegularExpression questionClass(QStringLiteral(R"(class (\w+Question) final : public (\w+))"));
    std::map<std::string, Asks> rows;
    for (const QuestionRow& row : kQuestionRows) rows.emplace(row.file, row.asks);
    std::set<std::string> seen;
    const int scanned = test::forEachSourceFile([&](const std::string& relative, const std::string& source) {
        const bool windows = relative.starts_with("src/Views/") || relative.starts_with("src/App/");
        if (!windows || relative.find("/Core/") != std::string::npos) return;
        const QString text = QString::fromStdString(source);
        for (auto it = questionClass.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            EXPECT_EQ(match.captured(2), QStringLiteral("QuestionPanel"))
                << relative << ": " << match.captured(1).toStdString() << " asks in place without QuestionPanel";
        }
        if (text.contains(QStringLiteral("QMessageBox")) && relative != "src/Views/Support/QtDialogService.cpp" &&
            relative != "src/Views/Support/QtDialogService.hpp")
            ADD_FAILURE() << relative << " makes a message box of its own: ask through the dialog service";
        if (!relative.ends_with(".cpp") || !asks.match(text).hasMatch()) return;
        seen.insert(relative);
        EXPECT_TRUE(rows.contains(relative)) << relative << " asks a question: give it its row here, with the walk's row";
    });
    EXPECT_GT(scanned, 300) << "the source tree was not found";
    for (const QuestionRow& row : kQuestionRows) EXPECT_TRUE(seen.contains(row.file)) << "asks no longer: " << row.file;
}

}  // namespace

namespace {

// The Operator window opened, raised and opened again by its key from the mixer, on every tab: the
// focus where the user left it in the window, else on the shown page's first control; never on a
// page tab, where an arrow key would change the page.
TEST_F(FocusWalkTest, TheOperatorWindowsKeyPutsTheFocusWhereItWasNeverOnAPageTab) {
    start();
    MixerWindow* window = mixer();
    ASSERT_NE(window, nullptr);
    const QKeySequence open(qtext(support::kOpenOperatorWindow));
    const auto onTab = [](QWidget* w) { return w != nullptr && qobject_cast<QTabBar*>(w) != nullptr; };
    for (const bool running : {true, false})
    for (const OperatorTab tab : {OperatorTab::Routing, OperatorTab::ParametricEQ, OperatorTab::Measure, OperatorTab::Profiles,
                                  OperatorTab::Settings}) {
        if (!running && state().status().isProcessing.get()) state().processing().stopProcessing(true);
        pump();
        const QString name = QStringLiteral("tab %1%2").arg(static_cast<int>(tab)).arg(running ? QString() : QStringLiteral(", stopped"));
        state().operatorWindow().selectOperatorTab(tab);
        activate(window);
        shortcut(window, open);
        QWidget* operatorWin = operatorWindow();
        ASSERT_NE(operatorWin, nullptr);
        activate(operatorWin);
        QWidget* first = QApplication::focusWidget();
        EXPECT_FALSE(onTab(first)) << name.toStdString() << ": opened with the focus on a page tab";
        check(name + QStringLiteral(": the Operator window opened by its key"));
        auto* tabs = operatorWin->findChild<QTabWidget*>(QStringLiteral("operatorTabs"));
        ASSERT_NE(tabs, nullptr);
        EXPECT_TRUE(first != nullptr && tabs->currentWidget()->isAncestorOf(first))
            << name.toStdString() << ": the focus is on " << nameOf(first).toStdString() << ", not in the shown page";

        // The user's own place in the page, then the mixer in front and the key again.
        const std::vector<QWidget*> stops = tabStopsWithin(tabs->currentWidget());
        QWidget* chosen = nullptr;
        for (auto it = stops.rbegin(); it != stops.rend() && chosen == nullptr; ++it)
            if (takesFocusNow(*it) && changesNothingOnFocus(*it)) chosen = *it;
        ASSERT_NE(chosen, nullptr) << name.toStdString();
        chosen->setFocus(Qt::TabFocusReason);
        activate(window);
        shortcut(window, open);
        activate(operatorWin);
        EXPECT_EQ(QApplication::focusWidget(), chosen)
            << name.toStdString() << ": raised with the focus on " << nameOf(QApplication::focusWidget()).toStdString();

        // Left on a page tab as the toolkit leaves it when it activates a window whose page has no
        // control yet (under a window manager): the key brings the window back with the focus in
        // the shown page.
        tabs->tabBar()->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(onTab(QApplication::focusWidget()));
        activate(window);
        shortcut(window, open);
        activate(operatorWin);
        EXPECT_FALSE(onTab(QApplication::focusWidget())) << name.toStdString() << ": raised with the focus on a page tab";
        EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()))
            << name.toStdString() << ": raised with the focus on " << nameOf(QApplication::focusWidget()).toStdString();

        // Closed, then opened again by the key: a new window, the focus in its shown page.
        shortcut(operatorWin, QKeySequence(qtext(support::kCloseWindow)));
        activate(window);
        shortcut(window, open);
        ASSERT_NE(operatorWindow(), nullptr);
        activate(operatorWindow());
        EXPECT_FALSE(onTab(QApplication::focusWidget())) << name.toStdString() << ": opened again with the focus on a page tab";
        check(name + QStringLiteral(": the Operator window opened again by its key"));
        shortcut(operatorWindow(), QKeySequence(qtext(support::kCloseWindow)));
        pump();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
