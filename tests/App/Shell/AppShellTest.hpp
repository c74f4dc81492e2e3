#pragma once

// The application's windows on the view fixture's controller, with a fake tray.
#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "App/AppShell.hpp"
#include "App/MixerWindow.hpp"
#include "App/TrayHost.hpp"
#include "Views/Widgets/Controls/Sheet.hpp"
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

    void startShell(bool trayAvailable, bool launchedForWindow = false) {
        tray->available = trayAvailable;
        shell = std::make_unique<AppShell>(state(), std::make_unique<FakeTrayHost>(tray));
        shell->start(launchedForWindow);
        pump();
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
