#pragma once

// The application's windows on the view fixture's controller, with a fake tray.
#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/AppShell.hpp"
#include "App/MixerWindow.hpp"
#include "App/OperatorWindowHost.hpp"
#include "App/TrayHost.hpp"
#include "Controller/Operator/MixerPage.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {

class FakeTrayHost final : public TrayHost {
public:
    struct Record {
        bool available = true;
        bool shown = false;
        std::vector<std::string> symbols;
        std::vector<std::string> toolTips;
        QRect geometry;
        std::function<void()> activate;
    };
    explicit FakeTrayHost(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    bool isAvailable() const override { return record_->available; }
    void show(std::function<void()> activate) override {
        record_->shown = true;
        record_->activate = std::move(activate);
    }
    void setSymbol(const std::string& name) override { record_->symbols.push_back(name); }
    void setToolTip(const std::string& text) override { record_->toolTips.push_back(text); }
    QRect geometry() const override { return record_->geometry; }

private:
    std::shared_ptr<Record> record_;
};

class AppShellTest : public ControllerViewTest {
protected:
    ~AppShellTest() override { shell.reset(); }

    // `prepare` sees the shell before it starts.
    void startShell(bool trayAvailable, bool launchedForWindow = false, const std::function<void(AppShell&)>& prepare = {}) {
        tray->available = trayAvailable;
        shell = std::make_unique<AppShell>(state(), std::make_unique<FakeTrayHost>(tray));
        if (prepare) prepare(*shell);
        shell->start(launchedForWindow);
        pump();
    }
    // The shell started, its Operator windows made by the program's own factory.
    void startShellWithWindows(bool trayAvailable, bool launchedForWindow = false,
                               const std::function<void(AppShell&)>& prepare = {}) {
        startShell(trayAvailable, launchedForWindow, prepare);
        state().operatorWindow().setOperatorWindowFactory(shell->makeOperatorWindowFactory());
    }
    // The Operator window, or null while none is open.
    QWidget* operatorWindow() { return QtOperatorWindowFactory::windowOf(state().operatorWindow().window.get()); }
    // Opens the Operator window as the program does; it, or null.
    QWidget* openOperatorWindow() {
        state().operatorWindow().showOperatorWindow();
        pump();
        return operatorWindow();
    }
    // The mixer's page of strips, and the first strip's bus sheet opened by its DSP button, pressed as
    // a key press does (on a small screen it may lie scrolled out of view); null when none opened.
    Sheet* openBusSheet(MixerWindow* window) {
        state().operatorWindow().showMixerPage(MixerPage::Mixer);
        pump();
        auto* strip = byName<ConsoleStrip>(window, QStringLiteral("consoleStrip"));
        if (strip == nullptr) return nullptr;
        byName<QPushButton>(strip, QStringLiteral("dspButton"))->click();
        pump();
        return byName<Sheet>(strip, QStringLiteral("busDetailSheet"));
    }
    // The profile popover, opened by a click on the mixer's profile button; null when none opened.
    QWidget* openProfilePopover(MixerWindow* window) {
        click(byName<QWidget>(window, QStringLiteral("profileButton")));
        return window->findChild<QWidget*>(QStringLiteral("profilePopover"));
    }
    // The tray panel by a click on the tray, the mixer window and the Operator window.
    void openEveryWindow() {
        clickTray();
        ASSERT_NE(shell->panel(), nullptr);
        shell->showMixerWindow();
        ASSERT_NE(openOperatorWindow(), nullptr);
        ASSERT_NE(mixer(), nullptr);
    }
    void clickTray() {
        ASSERT_TRUE(tray->activate);
        tray->activate();
        pump();
    }
    MixerWindow* mixer() const { return shell->mixerWindow(); }

    std::shared_ptr<FakeTrayHost::Record> tray = std::make_shared<FakeTrayHost::Record>();
    std::unique_ptr<AppShell> shell;
};

}  // namespace veltro::testing
