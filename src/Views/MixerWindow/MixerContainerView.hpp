#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Views/MixerWindow/Core/MixerContainerPresenter.hpp"
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"
#include "Views/MixerWindow/MixerPages.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltro {

class ElidedLabel;
class MixerToolbar;
class SegmentedPicker;
class Sheet;
class SignalWatcher;

// The root view of the mixer window. Top to bottom: the toolbar row, a divider, the launch-safety,
// device and error banners, the panic bar, the page picker, the current page, a divider and the
// status bar, on the pages' background. It presents the profile-import offer as a sheet while the
// controller offers it. What it shows and what its buttons do is its presenter's; it builds, binds
// and paints, owns no timer and no shortcut and writes no setting. Main thread only.
class MixerContainerView final : public QWidget {
public:
    // The size the window keeps it at, at least, where the screen has room; on a smaller screen it
    // lays out smaller and its page scrolls.
    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 680;
    static constexpr int kPagePickerWidth = 560;
    static constexpr int kOfferWidth = 460;
    // The status bar's artist is cut only past this width; the title gives way before it.
    static constexpr int kArtistKeptWidth = 240;
    // The active profile's name in the status bar is kept whole up to this width, then cut.
    static constexpr int kProfileKeptWidth = 320;

    MixerContainerView(std::unique_ptr<MixerContainerPresenter> presenter, MixerPages::Faces pages,
                       QWidget* parent = nullptr);
    ~MixerContainerView() override;

    // The toolbar's profile popover flag: false at first; the container itself never reads it.
    bool showingProfilePopover() const { return presenter_->showingProfilePopover(); }
    void setShowingProfilePopover(bool showing) { presenter_->setShowingProfilePopover(showing); }
    MixerContainerPresenter& presenter() const { return *presenter_; }

    mixerwindow::MixerPage currentPage() const { return currentPage_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeLaunchSafetyBanner();
    QWidget* makeDeviceBanner();
    QWidget* makeErrorBanner();
    QWidget* makePanicBar();
    QWidget* makePagePicker();
    QWidget* makeStatusBar();
    QWidget* makeOfferContent();

    void syncBanners();
    void syncPage();
    void syncStatus();
    void syncOffer();
    void restyle();

    std::unique_ptr<MixerContainerPresenter> presenter_;
    MixerPages::Faces pages_;

    MixerToolbar* toolbar_ = nullptr;
    QWidget* launchBanner_ = nullptr;
    QLabel* launchText_ = nullptr;
    QWidget* deviceBanner_ = nullptr;
    QLabel* deviceText_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QWidget* panicBar_ = nullptr;
    QLabel* panicText_ = nullptr;
    QPushButton* unmute_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QVBoxLayout* pageSlot_ = nullptr;
    QPointer<QWidget> page_;
    mixerwindow::MixerPage currentPage_ = mixerwindow::MixerPage::Mixer;
    QWidget* nowPlaying_ = nullptr;
    ElidedLabel* artist_ = nullptr;
    QLabel* separator_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* profile_ = nullptr;
    QLabel* busCount_ = nullptr;
    QPointer<Sheet> offer_;
    SignalWatcher* offerWatcher_ = nullptr;
};

}  // namespace veltro
