#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"
#include "Views/Widgets/LiveViews/Core/AdaptiveEQUndo.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"

class QTabWidget;

namespace veltro {

class KeyboardVolumeControl;
class MasterReadings;
class Meters;
class OperatorToolbar;
class UpdateChecker;
class VolumeMonitor;

// The Operator window's content, top to bottom with no spacing: the toolbar, a divider, the
// keyboard-volume strip, the error banner while the controller holds an error text, and the five
// tabs, whose selection is the controller's selected tab both ways (its presenter's). It carries the
// window's shortcuts (Ctrl+1…5 for the tabs, Ctrl+B A/B, Ctrl+M master mute, Ctrl+. start and stop),
// each scoped to its window. The tabs' pages are built once per view and keep their state across tab
// switches: the shown tab's page with the view, the others after the window's first frame (or when
// their tab is chosen first); the view keeps nothing else. Never smaller than 800 × 500. Main thread
// only.
class OperatorWindowView final : public QWidget {
public:
    // What the frame shows besides what its presenter reads and drives.
    struct Content {
        VolumeMonitor& volume;  // the keyboard-volume strip, with the master's sentence
        MasterReadings& master;
        const Meters& meters;  // the toolbar's loudness readout
        UpdateChecker& updates;
        // The banners: the error or notice, and what the start could not read.
        ErrorBanner::Texts banner;
        UnreadableWorkingSetBanner::Report unreadableWorkingSet;
        UnreadableWorkingSetBanner::Report unreadableSettings;
        bool noAudioSession = false;  // the devices offered are not real
        // The tabs' pages in tab order; each is built once.
        std::array<std::function<QWidget*()>, operatorwindow::kTabs.size()> pages;
        // What adaptive EQ replaced, offered back below the banner; none offers nothing.
        std::unique_ptr<AdaptiveEQUndo> adaptiveUndo;
    };
    OperatorWindowView(std::unique_ptr<OperatorWindowPresenter> presenter, Content content, QWidget* parent = nullptr);
    ~OperatorWindowView() override;

    OperatorWindowPresenter& presenter() const { return *presenter_; }
    // The page of tab `index`, or null while it is not built.
    QWidget* page(int index) const;
    // Builds the pages not built yet now.
    void buildAllPages();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyleTabs();
    void selectTab(int index);
    void syncTab();
    void buildPage(int index);

    std::unique_ptr<OperatorWindowPresenter> presenter_;
    std::unique_ptr<AdaptiveEQUndo> adaptiveUndo_;
    OperatorToolbar* toolbar_;
    KeyboardVolumeControl* keyboardVolume_;
    ErrorBanner* banner_;
    QTabWidget* tabs_;
    std::array<std::function<QWidget*()>, operatorwindow::kTabs.size()> pages_;  // those not built yet
};

}  // namespace veltro
