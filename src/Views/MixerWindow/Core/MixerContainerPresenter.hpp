#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Controller/Operator/MixerPage.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"
#include "Views/Support/Core/NowPlayingLine.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Widgets/LiveViews/Core/AdaptiveEQUndo.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

class BusEditor;
class Executor;
class LaunchSequence;
class MasterControl;
class NowPlayingFollower;
class OperatorWindow;
class ProcessingControl;
class ProfileControl;
struct ControllerStatus;

// The mixer window's frame without widgets: what its banners, page picker and status bar show,
// the profile-import offer, the toolbar (its own presenter) with its popover flag, and the frame's actions. Each group has one
// signal, emitted whenever a value it reads changes. The picker's tags are the page titles; an
// unknown tag shows the mixer page. Main thread only; the controller outlives it.
class MixerContainerPresenter {
public:
    // The controller's collaborators the frame reads and drives.
    struct Faces {
        ControllerStatus& status;  // the error and unreadable-working-set banners
        LaunchSequence& launch;
        ProcessingControl& processing;
        MasterControl& master;
        ProfileControl& profiles;
        BusEditor& buses;
        OperatorWindow& window;
        NowPlayingFollower& nowPlaying;
        Executor& executor;  // the import undo's time
        bool noAudioSession = false;  // the run has no audio session: the frame says so
    };

    struct Banners {
        std::optional<std::string> launchWarning;
        std::optional<std::string> deviceChange;
        bool panic = false;
        friend bool operator==(const Banners&, const Banners&) = default;
    };

    struct StatusLine {
        std::optional<support::NowPlayingLine> nowPlaying;
        std::optional<std::string> profile;  // the active profile's name with its modified mark
        std::string busCount;
        friend bool operator==(const StatusLine&, const StatusLine&) = default;
    };

    explicit MixerContainerPresenter(Faces faces);
    ~MixerContainerPresenter();
    MixerContainerPresenter(const MixerContainerPresenter&) = delete;
    MixerContainerPresenter& operator=(const MixerContainerPresenter&) = delete;

    const Faces& faces() const { return faces_; }
    MixerToolbarPresenter& toolbar() { return toolbar_; }

    Banners banners() const;
    void dismissLaunchWarning();
    void dismissDeviceChange();
    void clearPanic();

    MixerPage page() const;
    void choosePage(std::string_view tag);

    StatusLine statusLine() const;

    bool offersProfileImport() const;
    // The import runs later; the stored profiles it replaced are offered back on importUndoShelf().
    void importProfiles();
    UndoShelf& importUndoShelf() { return importUndo_; }
    // What adaptive EQ last replaced, offered back for as long as the bus keeps what it set.
    UndoShelf& adaptiveUndoShelf() { return adaptiveUndo_.shelf(); }
    void declineImportForNow();
    void neverOfferImport();
    // The offer closed without a choice (Escape, the window closing): declined for now while still offered.
    void offerClosed();

    // The toolbar's profile popover flag: false at first; the frame itself never reads it.
    bool showingProfilePopover() const { return showingProfilePopover_; }
    void setShowingProfilePopover(bool showing) { showingProfilePopover_ = showing; }

    Signal<> bannersChanged;
    Signal<> pageChanged;
    Signal<> statusChanged;
    Signal<> offerChanged;

private:
    Faces faces_;
    MixerToolbarPresenter toolbar_;
    bool showingProfilePopover_ = false;
    SignalRelay banners_{bannersChanged};
    SignalRelay page_{pageChanged};
    SignalRelay status_{statusChanged};
    SignalRelay offer_{offerChanged};
    UndoShelf importUndo_;
    AdaptiveEQUndo adaptiveUndo_;
    // An import that ends after the frame is gone offers nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace veltro
