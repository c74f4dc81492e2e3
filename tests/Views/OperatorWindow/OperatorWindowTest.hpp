/*
 * Assembles the real Operator view inside a bare QWidget, shows it and lets the event loop settle,
 * so that tests can act on it as a user would. Controller state such as buses is prepared first,
 * then open() builds the view over it. The accessors find their widgets by object name below the
 * view at each call, so they are usable only between open() and the end of the window.
 */
#pragma once

// The Operator window's content in a plain top-level window over the view fixture.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/OperatorWindow/OperatorToolbar.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {

inline const char* const kNoBusText = "No enabled output devices found. Add and enable at least one output bus.";

class OperatorWindowTest : public ControllerViewTest {
protected:
    // Can be called again: assigning the new window destroys the old one and its view with it.
    // Without an initial tab the controller's current choice is kept.
    void open(std::optional<OperatorTab> initialTab = std::nullopt, QSize size = {1100, 700}) {
        window = std::make_unique<QWidget>();
        view = assembleOperatorWindowView(state(), initialTab);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes the window its parent and owner.
        layout->addWidget(view);
        window->resize(size);
        window->show();
        activate(window.get());
        pump();
    }
    OperatorToolbar* toolbar() const { return byName<OperatorToolbar>(view, "operatorToolbar"); }
    QTabWidget* tabs() const { return byName<QTabWidget>(view, "operatorTabs"); }
    ErrorBanner* banner() const { return byName<ErrorBanner>(view, "errorBanner"); }
    QString shownTab() const { return tabs()->tabText(tabs()->currentIndex()); }
    // The banner's text, or null while it is hidden.
    std::optional<QString> bannerText() const {
        // A banner shown with an empty text still gives a string, so it can be told from a hidden
        // one.
        if (!banner()->isVisible()) return std::nullopt;
        return byName<QLabel>(banner(), "errorText")->text();
    }

    // A bus on a simulated device, so that Start runs it.
    void addRunnableBus(const std::string& name = "Desk", const std::string& uid = "sim:desk") {
        // The device is added first, so the bus refers to one the machine already has.
        machine().addDevice(uid);
        presetBuses({ControllerFixture::bus(name, uid)});
    }

    std::unique_ptr<QWidget> window;
    // Not owned; it dangles once the window is reset.
    OperatorWindowView* view = nullptr;
};

}  // namespace veltro::testing
