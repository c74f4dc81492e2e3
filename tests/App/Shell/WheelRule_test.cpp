// The wheel over every control it could turn, in every window the shell opens, without the focus:
// nothing changes, neither the control nor what the controller stores.
#include "AppShellTest.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include <string>
#include <vector>

#include "App/OperatorWindowHost.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DetailWindowPresenter.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Views/MixerPages/ConsoleMixer.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/TrayPanel/MenuBarView.hpp"
#include "Views/Widgets/Controls/RotaryControl.hpp"
#include "Views/Widgets/Controls/Sheet.hpp"
#include "Views/MixerPages/VerticalFader.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// What a control the wheel could turn shows; empty for any other widget.
QString turnableValue(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget) != nullptr) return {};
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return QString::number(slider->value());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return QStringLiteral("spin ") + spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return QStringLiteral("%1 %2").arg(combo->currentIndex()).arg(combo->currentText());
    if (auto* knob = qobject_cast<RotaryControl*>(widget->parentWidget()); knob != nullptr && widget == knob->knob())
        return QString::fromStdString(knob->valueText());
    if (auto* fader = qobject_cast<VerticalFader*>(widget)) return QString::number(static_cast<double>(fader->value()));
    return {};
}

class WheelRuleTest : public AppShellTest {
protected:
    void SetUp() override {
        machine().addDevice("sim:left");
        machine().addDevice("sim:right");
        machine().addDevice("sim:sub");
        presetBuses({ControllerFixture::bus("Left", "sim:left"), ControllerFixture::bus("Right", "sim:right"),
                     ControllerFixture::bus("Sub", "sim:sub")});
        startShell(true);
        state().operatorWindow().setDetailWindowPresenter(shell->makeDetailWindowPresenter());
    }

    // Wheels one notch each way over every visible, enabled control of `window` that the wheel could
    // turn, with the focus elsewhere; one line per control that changed or took the focus. Returns
    // how many controls it tried.
    int sweep(QWidget* window, const QString& where) {
        activate(window);
        int tried = 0;
        for (QWidget* found : window->findChildren<QWidget*>()) {
            const QPointer<QWidget> control = found;
            if (turnableValue(control).isEmpty() || !control->isVisible() || !control->isEnabled()) continue;
            for (QWidget* up = control->parentWidget(); up != nullptr && up != window; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(control);
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            pump();
            ++tried;
            const QString before = turnableValue(control);
            const std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
            const float master = state().master().masterVolumeDb.get();
            const QString name = QStringLiteral("%1: %2#%3").arg(where, QString::fromLatin1(control->metaObject()->className()),
                                                                 control->objectName());
            for (const int notch : {120, -120, -120}) {
                const QPoint over = control->mapTo(window, control->rect().center());
                wheel(window, over, {}, {0, notch});
                if (control.isNull()) break;
            }
            if (control.isNull()) {
                failures << name + QStringLiteral(" went away");
                continue;
            }
            if (turnableValue(control) != before) failures << name + QStringLiteral(" turned");
            if (state().buses().outputBusConfigs.get() != buses || state().master().masterVolumeDb.get() != master)
                failures << name + QStringLiteral(" changed what is stored");
            if (control->hasFocus()) failures << name + QStringLiteral(" took the focus");
        }
        return tried;
    }

    QStringList failures;
};

TEST_F(WheelRuleTest, NoControlOfAnyWindowTurnsUnderTheWheelWithoutTheFocus) {
    // The mixer window, page by page, then the bus sheet over it.
    shell->showMixerWindow();
    pump();
    MixerWindow* window = mixer();
    ASSERT_NE(window, nullptr);
    for (const char* page : {"Mixer", "EQ", "Crossover", "Timing", "Hardware"}) {
        state().operatorWindow().consoleTab.set(page);
        pump();
        const int tried = sweep(window, QStringLiteral("mixer %1").arg(QString::fromLatin1(page)));
        // Each bus's device and channel pickers at least.
        if (std::string(page) == "Hardware") {
            EXPECT_GE(tried, 6);
        }
    }
    state().operatorWindow().consoleTab.set("Mixer");
    pump();
    auto* strip = byName<ConsoleStrip>(window, QStringLiteral("consoleStrip"));
    ASSERT_NE(strip, nullptr);
    click(byName<QPushButton>(strip, QStringLiteral("dspButton")));
    QPointer<Sheet> sheet = byName<Sheet>(strip, QStringLiteral("busDetailSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_GT(sweep(sheet, QStringLiteral("bus sheet")), 4);
    sheet->accept();
    pump();

    // The Operator window's tabs, the wizard's steps among them.
    state().operatorWindow().showDetailWindow();
    pump();
    QWidget* operatorWindow = QtDetailWindowPresenter::windowOf(state().operatorWindow().detailWindow.get());
    ASSERT_NE(operatorWindow, nullptr);
    auto* tabs = operatorWindow->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        pump();
        sweep(operatorWindow, QStringLiteral("Operator tab %1").arg(tab + 1));
    }
    // Every step of the wizard, as that tab builds it.
    for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
        RoomCorrectionView wizard({state().status(), state().buses(), state().environment(), state().makeMeasurementSession()},
                                  roomwizard::WizardStep{step});
        wizard.resize(900, 700);
        wizard.show();
        pump();
        sweep(&wizard, QStringLiteral("wizard step %1").arg(step));
    }

    // The tray's panel.
    clickTray();
    ASSERT_NE(shell->panelPopup(), nullptr);
    EXPECT_GT(sweep(shell->panelPopup(), QStringLiteral("tray panel")), 1);

    EXPECT_EQ(failures, QStringList());
}

}  // namespace
