// The focus after every window event: nothing the program does itself (a window opened, raised,
// closed or activated again; a page, tab, step, sheet, popover or question shown or closed) puts the
// keyboard focus on an action that stops or starts processing, mutes all, removes or quits. Only the
// user's own Tab or click may; the shell's focus keeper enforces it and reports each break, which
// the walk turns into a failure.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>

#include <optional>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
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
        QStringLiteral("^(Start|Stop|Stop processing|Start processing|PANIC|Panic.*|Quit.*|Remove.*|Delete.*|Reset.*)$"),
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
            starting.focusKeeper().setCorrecting(keeping);
            starting.focusKeeper().onRuleBreak([this](QWidget* control, Qt::FocusReason reason) {
                breaks << QStringLiteral("the program put the focus on %1 (reason %2)").arg(nameOf(control)).arg(int(reason));
            });
        });
    }

    // After each event: where the focus is, and whether the keeper had to move it off an action.
    // `entry` names the control the event must hand the focus to, where it has one.
    void check(const QString& event, const QString& entry = {}) {
        QWidget* now = QApplication::focusWidget();
        ++checks;
        if (!entry.isEmpty() && (now == nullptr || now->objectName() != entry || !now->isVisible()))
            failures << event + QStringLiteral(": the focus is on ") + (now != nullptr ? nameOf(now) : QStringLiteral("nothing")) +
                            QStringLiteral(", not on ") + entry;
        if (now != nullptr && (takesFocusOnlyFromUser(now) || readsAsUserOnly(now)))
            failures << event + QStringLiteral(": the focus is on ") + nameOf(now);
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
    EXPECT_GT(checks, 40);
    EXPECT_TRUE(state().status().isProcessing.get());
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unmarked.isEmpty()) << "unmarked: " << QStringList(unmarked.begin(), unmarked.end()).join(QStringLiteral(", ")).toStdString();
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
