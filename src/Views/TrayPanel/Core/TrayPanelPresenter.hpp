#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/NowPlayingLine.hpp"
#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"

namespace veltro {

class BusCommands;
class BusReadings;
class MasterCommands;
class MasterReadings;
class NowPlayingReadings;
class ProcessingCommands;
class ProfileCommands;
class ProfileReadings;
class ProfileSwitch;
class StallReadings;
class StatusReadings;
class WindowCommands;

// What the tray panel shows, read from the controller at one moment.
struct TrayPanelState {
    bool processing = false;
    // A bus stalled, or processing is on and waits: the banner shows.
    bool stalled = false;
    // What processing plays, as every window shows it.
    support::PlaybackLook playback;
    // The error banner's text; none hides it (an empty text shows it).
    std::optional<std::string> error;
    bool workingSetUnreadable = false;
    bool settingsUnreadable = false;
    bool comparing = false;
    // The active profile's name as the master line shows it, and its tooltip (empty without changes).
    std::optional<std::string> profileText;
    std::string profileHelp;
    bool masterMuted = false;
    // A panic holds: its bar shows above the master, with its clear.
    bool panic = false;
    float masterVolumeDb = 0.0f;
    std::string masterLevel;
    // The bus list's ids in order, a repeated one too; the rows take the first of each.
    std::vector<Uuid> busIds;
    struct Row {
        OutputBusConfig config;
        bool waiting = false;  // for the next start of processing
        bool divider = false;  // the inset line under it
        // A mute the program set, with its reason and its Unmute's name; none otherwise.
        std::optional<support::ProgramMuteLook> programMute;
    };
    std::vector<Row> rows;
    std::optional<support::NowPlayingLine> nowPlaying;
    // Why "Open web console" is disabled; empty while it works.
    std::string consoleUnavailable;
    const char* startStop = support::kToolbarTexts.start;
    const char* compare = support::kToolbarTexts.eqOn;
};

// The tray panel without widgets: what it shows of the controller, the changes it follows, the
// profile picker's items and the waiting load, and what its controls do. Its widgets build, bind and
// paint; the mixer window and quitting are the shell's. Main thread only; the collaborators outlive it.
class TrayPanelPresenter {
public:
    // What the panel reads and drives, each implemented by its owner.
    struct Faces {
        StatusReadings& status;
        StallReadings& stalls;
        MasterReadings& master;
        MasterCommands& masterCommands;
        ProcessingCommands& processingCommands;
        ProfileReadings& profiles;
        ProfileCommands& profileCommands;
        BusReadings& buses;
        BusCommands& busCommands;
        WindowCommands& operatorWindow;
        NowPlayingReadings& nowPlaying;
        bool noAudioSession = false;  // the devices offered are simulated
    };
    explicit TrayPanelPresenter(Faces faces);
    ~TrayPanelPresenter();
    TrayPanelPresenter(const TrayPanelPresenter&) = delete;
    TrayPanelPresenter& operator=(const TrayPanelPresenter&) = delete;

    // Emitted on every change of what the panel shows; read state() again.
    Signal<> changed;
    TrayPanelState state() const;

    bool noAudioSession() const { return faces_.noAudioSession; }
    bool isProcessing() const { return transport_.isProcessing(); }
    // Start/stop, the A/B switch, master mute and the stop before quitting.
    TransportActionsPresenter& transport() { return transport_; }
    // The bus as listed now, or none.
    std::optional<OutputBusConfig> bus(const Uuid& id) const;
    bool isWaiting(const Uuid& id) const;

    // --- banners ---
    ReadOnlyObservable<std::optional<std::string>>& unreadableWorkingSet() const;
    void dismissUnreadableWorkingSet();
    ReadOnlyObservable<std::optional<std::string>>& unreadableSettings() const;
    void dismissUnreadableSettings();
    // Either banner's button: the stall banner stays while a bus is stalled.
    void dismissError();

    // --- master and buses ---
    // A slider position, snapped to 0.5 dB.
    void setMasterVolume(double sliderDb);
    void setBusVolume(const Uuid& id, float db);
    void toggleBusMute(const Uuid& id);
    // A row's Unmute of a mute the program set.
    void unmuteProgramMute(const Uuid& id);

    // --- footer ---
    void showOperatorWindow();
    // The web console's address; empty while no port is known.
    std::string webConsoleAddress() const;

    // --- profile picker ---
    ProfileSwitch& profileSwitch() { return *switch_; }
    // Reads the stored names again; true when the items changed.
    bool refreshPickerItems();
    const std::vector<traypanel::PickerItem>& pickerItems() const { return pickerItems_; }
    // The picker shows while a profile is stored.
    bool offersProfiles() const { return pickerItems_.size() > 1; }
    // The item of the active profile (the placeholder without one); none when it is not listed.
    std::optional<std::size_t> pickerSelection() const;
    // An item chosen: loads its profile unless it is the active one or the placeholder; true when
    // the load waits for the answer to profileSwitch().pending().
    bool choose(std::size_t index);

private:
    Faces faces_;
    TransportActionsPresenter transport_;
    std::unique_ptr<ProfileSwitch> switch_;
    std::vector<traypanel::PickerItem> pickerItems_;
    SignalRelay relay_{changed};
};

}  // namespace veltro
