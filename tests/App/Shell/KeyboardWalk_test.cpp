// Every window by keyboard alone: each Tab stop shows that it has the focus, and when the focused
// control is disabled, or the page or wizard step under it changes, the focus stays in the same pane
// and never lands on a window-wide action (Stop, Quit, Panic), where the next Space would act on the
// whole program.
#include "EveryWindowTest.hpp"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"
#include "Views/Support/PlainText.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

bool inside(const QWidget* pane, const QWidget* widget) {
    return widget != nullptr && pane != nullptr && (pane == widget || pane->isAncestorOf(widget));
}

class KeyboardWalkTest : public EveryWindowTest {
protected:
    static QWidget* shownPage(QWidget* wizard) { return byName<QStackedWidget>(wizard, QStringLiteral("wizardContent"))->currentWidget(); }

    // Whether the focused control looks different once the focus leaves it: itself or what holds it
    // (a knob's ring is drawn around it, a graph's handles on the graph).
    bool drawsFocusMark(QWidget* control) {
        QWidget* holder = control->parentWidget();
        const QImage focused = control->grab().toImage();
        const QImage focusedHolder = holder != nullptr ? holder->grab().toImage() : QImage();
        control->clearFocus();
        const bool marked = control->grab().toImage() != focused || (holder != nullptr && holder->grab().toImage() != focusedHolder);
        control->setFocus(Qt::TabFocusReason);
        return marked;
    }

    // Where the focus went is fine: inside `pane` and no window-wide action.
    void expectKept(const QWidget* pane, const QString& what) {
        QWidget* now = QApplication::focusWidget();
        if (now != nullptr && takesFocusOnlyFromUser(now))
            failures << what + QStringLiteral(" gave the focus to the window-wide ") + nameOf(now);
        // Nowhere when the pane holds nothing else the program may focus (only its step tabs).
        else if (!inside(pane, now) && !(now == nullptr && paneFocusEntry(const_cast<QWidget*>(pane)) == nullptr))
            failures << what + QStringLiteral(" sent the focus out of ") + nameOf(pane) + QStringLiteral(" to ") + nameOf(now);
    }

    // Tabs through the window until the chain comes round; at each stop checks the focus mark, then
    // disables the stop and checks where the focus went.
    void walk(const Visited& visited) {
        QWidget* window = visited.window;
        QWidget* focused = QApplication::focusWidget();
        key(focused != nullptr && focused->window() == window ? focused : window, Qt::Key_Tab);
        QSet<QWidget*> seen;
        for (int press = 0; press < 300; ++press) {
            const QPointer<QWidget> stop = QApplication::focusWidget();
            if (stop.isNull() || stop->window() != window) {
                failures << visited.where + QStringLiteral(": Tab left the window for ") + nameOf(stop);
                return;
            }
            if (seen.contains(stop)) return;
            seen.insert(stop);
            ++stops;
            const QString at = visited.where + QStringLiteral(": ") + nameOf(stop);
            if (!drawsFocusMark(stop)) failures << at + QStringLiteral(" shows no focus mark");
            // The user's own Tab may reach a window-wide action; nothing else may send the focus there.
            if (!takesFocusOnlyFromUser(stop)) {
                const QPointer<QWidget> pane = focusPaneOf(stop);
                stop->setEnabled(false);
                expectKept(pane, at + QStringLiteral(" disabled"));
                if (stop.isNull()) return;
                stop->setEnabled(true);
                stop->setFocus(Qt::TabFocusReason);
            }
            key(stop, Qt::Key_Tab);
        }
        failures << visited.where + QStringLiteral(": the Tab chain never came round");
    }

    // The focus on the wizard's Back or Next, then Space: the new step keeps the focus in the wizard,
    // on its main action when it has an enabled one.
    void stepByKeyboard(const Visited& visited) {
        RoomCorrectionView* wizard = visited.wizard;
        for (const char* name : {"wizardNext", "wizardBack"}) {
            const roomwizard::WizardStep before = wizard->currentStep().get();
            auto* button = byName<QPushButton>(wizard, QString::fromLatin1(name));
            if (button == nullptr || !button->isVisible() || !button->isEnabled()) continue;
            button->setFocus(Qt::TabFocusReason);
            key(button, Qt::Key_Space);
            const QString what = visited.where + QStringLiteral(": Space on ") + QString::fromLatin1(name);
            EXPECT_NE(wizard->currentStep().get(), before) << what.toStdString();
            expectKept(wizard, what);
            QWidget* now = QApplication::focusWidget();
            if (QString::fromLatin1(name) == QStringLiteral("wizardBack")) {
                // Back keeps it, or where Back went the step's first control: never Next, where the
                // next Space would go forward again.
                QWidget* first = nullptr;
                for (QWidget* control : tabStopsWithin(shownPage(wizard)))
                    if (control->isVisible() && control->isEnabled() && first == nullptr) first = control;
                if (now != button && now != first)
                    failures << what + QStringLiteral(" left the focus on ") + nameOf(now) + QStringLiteral(", not on Back or ") + nameOf(first);
            } else {
                QWidget* main = nullptr;
                for (QWidget* control : tabStopsWithin(wizard))
                    if (isMainAction(control) && control->isVisible() && control->isEnabled() && main == nullptr) main = control;
                if (main != nullptr && now != main)
                    failures << what + QStringLiteral(" left the focus on ") + nameOf(now) + QStringLiteral(", not on ") + nameOf(main);
            }
            EXPECT_TRUE(state().status().isProcessing.get()) << what.toStdString();
            RoomWizardPresenterTestAccess::showStep(wizard->presenter(), before);
            pump();
        }
    }

    QStringList failures;
    int stops = 0;
};

TEST_F(KeyboardWalkTest, TheFocusStaysInItsPaneAndNeverFallsOnAWindowWideAction) {
    state().processing().startProcessing();
    pump();
    ASSERT_TRUE(state().status().isProcessing.get());
    int wizardSteps = 0;
    visitEveryWindow([&](const Visited& visited) {
        walk(visited);
        if (visited.wizard != nullptr) {
            ++wizardSteps;
            stepByKeyboard(visited);
        }
    });
    EXPECT_EQ(wizardSteps, RoomCorrectionView::totalSteps);
    EXPECT_GT(stops, 100) << "every window's controls were walked";
    EXPECT_TRUE(state().status().isProcessing.get()) << "no key stopped processing";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// A page changed under the focus: the mixer's page by the controller (the Operator window's menu),
// the Operator window's tab by its keys. The focus stays in the page's pane.
TEST_F(KeyboardWalkTest, APageChangedUnderTheFocusKeepsItInThePane) {
    shell->showMixerWindow();
    pump();
    activate(mixer());
    QWidget* content = byName<QWidget>(mixer(), QStringLiteral("consoleContent"));
    ASSERT_NE(content, nullptr);
    for (MixerPage page : {MixerPage::EQ, MixerPage::Crossover, MixerPage::Timing, MixerPage::Hardware, MixerPage::Mixer}) {
        const QString title = qtext(mixerwindow::pageTitle(page));
        QWidget* entry = paneFocusEntry(content);
        ASSERT_NE(entry, nullptr) << title.toStdString();
        entry->setFocus(Qt::TabFocusReason);
        state().operatorWindow().showMixerPage(page);
        pump();
        expectKept(content, QStringLiteral("the mixer's page changed to %1").arg(title));
    }

    QWidget* operatorWin = openOperatorWindow();
    ASSERT_NE(operatorWin, nullptr);
    activate(operatorWin);
    auto* tabs = operatorWin->findChild<QTabWidget*>(QStringLiteral("operatorTabs"));
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        QWidget* entry = paneFocusEntry(tabs->currentWidget());
        ASSERT_NE(entry, nullptr) << tab;
        entry->setFocus(Qt::TabFocusReason);
        shortcut(entry, QKeySequence(QStringLiteral("Ctrl+%1").arg((tab + 1) % tabs->count() + 1)));
        pump();
        EXPECT_EQ(tabs->currentIndex(), (tab + 1) % tabs->count());
        expectKept(tabs, QStringLiteral("the Operator tab changed to %1").arg((tab + 1) % tabs->count() + 1));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
