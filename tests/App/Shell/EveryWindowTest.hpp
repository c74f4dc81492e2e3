#pragma once

// Every window and page the shell opens, in turn, on three buses and two stored profiles: for the
// tests that hold a rule over all of them.
#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QPointer>
#include <QTabWidget>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "AppShellTest.hpp"
#include "App/OperatorWindowHost.hpp"
#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {

// A widget as the walks' messages name it: class, object name and its text or accessible name.
inline QString nameOf(const QWidget* widget) {
    if (widget == nullptr) return QStringLiteral("nothing");
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return QStringLiteral("%1#%2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             button != nullptr && !button->text().isEmpty() ? button->text() : widget->accessibleName());
}

class EveryWindowTest : public AppShellTest {
protected:
    void SetUp() override {
        machine().addDevice("sim:left");
        machine().addDevice("sim:right");
        machine().addDevice("sim:sub");
        presetBuses({ControllerFixture::bus("Living Room", "sim:left"), ControllerFixture::bus("Bandstand", "sim:right"),
                     ControllerFixture::bus("Sub", "sim:sub")});
        ASSERT_TRUE(state().profiles().saveProfile("Living Room"));
        ASSERT_TRUE(state().profiles().saveProfile("Desk"));
        startShellWithWindows(true);
    }

    // What a visit is handed: the window, a name for messages and, for a wizard step, the wizard.
    struct Visited {
        QWidget* window;
        QString where;
        RoomCorrectionView* wizard = nullptr;
    };
    using Visit = std::function<void(const Visited&)>;

    // Two measured positions loaded into the wizard's session, as a folder of responses loads them.
    bool loadTwoPositions(RoomCorrectionView& wizard) {
        QTemporaryDir folder;
        if (!folder.isValid()) return false;
        const std::filesystem::path path(folder.path().toStdString());
        for (int i = 0; i < 2; ++i) {
            std::vector<float> samples(4096, 0.0f);
            samples[0] = 2048.0f;
            samples[static_cast<std::size_t>(40 + 17 * i)] = 1200.0f;
            const ImpulseResponse response(Uuid::random(), "Seat " + std::to_string(i + 1), 48000.0, samples,
                                           ImpulseResponse::TimePoint(std::chrono::seconds(1772389325)));
            std::ofstream(path / ("p" + std::to_string(i) + ".json"), std::ios::binary) << ImpulseResponseFiles::encode(response);
        }
        wizard.presenter().sharedSession()->loadImpulseResponses(path);
        pump();
        return wizard.presenter().sharedSession()->positions().get().size() == 2;
    }

    // Whether the wizard is visited again once two positions are measured.
    bool withMeasurements = false;

    // The mixer window on each page, the bus sheet over it, the profile popover, the tray panel, each
    // Operator tab and each wizard step in its Measure tab; each shown and active while visited.
    void visitEveryWindow(const Visit& visit) {
        shell->showMixerWindow();
        pump();
        MixerWindow* window = mixer();
        ASSERT_NE(window, nullptr);
        for (const auto& page : mixerwindow::kPages) {
            state().operatorWindow().showMixerPage(page.page);
            pump();
            activate(window);
            visit({window, QStringLiteral("mixer %1").arg(qtext(page.title))});
        }
        QPointer<Sheet> sheet = openBusSheet(window);
        ASSERT_TRUE(sheet);
        activate(sheet);
        visit({sheet, QStringLiteral("bus sheet")});
        sheet->accept();
        pump();

        activate(window);
        QPointer<QWidget> popover = openProfilePopover(window);
        ASSERT_TRUE(popover);
        activate(popover);
        visit({popover, QStringLiteral("profile popover")});
        if (popover) popover->close();
        pump();

        clickTray();
        QWidget* panel = shell->panelPopup();
        ASSERT_NE(panel, nullptr);
        activate(panel);
        visit({panel, QStringLiteral("tray panel")});
        panel->hide();
        pump();

        QWidget* operatorWin = openOperatorWindow();
        ASSERT_NE(operatorWin, nullptr);
        auto* tabs = operatorWin->findChild<QTabWidget*>(QStringLiteral("operatorTabs"));
        ASSERT_NE(tabs, nullptr);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            pump();
            activate(operatorWin);
            QWidget* page = tabs->currentWidget();
            auto* wizard = page->objectName() == QStringLiteral("roomCorrectionView")
                               ? dynamic_cast<RoomCorrectionView*>(page)
                               : byName<RoomCorrectionView>(page, QStringLiteral("roomCorrectionView"));
            if (wizard == nullptr) {
                visit({operatorWin, QStringLiteral("Operator tab %1").arg(tabs->tabText(tab))});
                continue;
            }
            for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
                RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep{step});
                pump();
                visit({operatorWin, QStringLiteral("Operator tab %1, wizard step %2").arg(tabs->tabText(tab)).arg(step), wizard});
            }
            // Once measured, the positions list beside the steps, on every step.
            if (withMeasurements && loadTwoPositions(*wizard)) {
                for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
                    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep{step});
                    pump();
                    visit({operatorWin, QStringLiteral("Operator tab %1, measured wizard step %2").arg(tabs->tabText(tab)).arg(step), wizard});
                }
            }
            RoomWizardPresenterTestAccess::showStep(wizard->presenter(), roomwizard::WizardStep::devices);
            pump();
        }
    }
};

}  // namespace veltro::testing
