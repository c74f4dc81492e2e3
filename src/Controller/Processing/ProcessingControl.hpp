#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Network/Documents/ProcessingReadings.hpp"
#include "Network/Routes/ProcessingCommands.hpp"
#include "Controller/Core/OwnedObservable.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class ControllerSettings;
class MasterControl;
class Meters;
class StallMonitor;
class VolumeMonitor;

// Starting and stopping processing, the devices that come and go while it
// runs (re-resolution, the rebuild of the outputs, the loss set and the
// reconnection banner), and the processing lifecycle record; the control API's
// processing commands. Main thread.
class ProcessingControl final : public ProcessingCommands, public ProcessingReadings {
public:
    static constexpr const char* kNoEnabledBuses =
        "No enabled output devices found. Add and enable at least one output bus.";
    // "<bus>: device '<uid>' is not connected", for an enabled bus whose device is not listed.
    static std::string missingDeviceText(const OutputBusConfig& bus);

    struct Parts {
        ControllerSettings& settings;
        MasterControl& master;
        BusEditor& buses;
        StallMonitor& stalls;
        Meters& meters;
        VolumeMonitor& volumeMonitor;
    };
    ProcessingControl(ControllerContext& context, Parts parts);
    ~ProcessingControl() override;

    OwnedObservable<std::string, ProcessingControl> lastStopReason{std::string("none")};
    OwnedObservable<bool, ProcessingControl> resumedFromUnclean{false};
    OwnedObservable<std::optional<std::string>, ProcessingControl> deviceChangeBanner;
    void dismissDeviceChangeBanner();

    // ProcessingReadings.
    ReadOnlyObservable<std::string>& stopReason() override { return lastStopReason; }
    ReadOnlyObservable<bool>& resumedUnclean() override { return resumedFromUnclean; }
    ReadOnlyObservable<std::optional<std::string>>& deviceChangeNotice() override { return deviceChangeBanner; }

    // The buses the last start could not start, each with why; a bus started again
    // after its EQ changed leaves the list.
    ReadOnlyObservable<std::vector<AudioRouter::BusStartError>>& busErrors();

    // Starts the router on the enabled buses whose device is present; a
    // refusal or failure is reported through errorMessage.
    void startProcessing() override;
    // userInitiated is false only for the stop inside a profile load.
    void stopProcessing(bool userInitiated) override;
    void toggleProcessing();

    // Re-resolves the bus devices and, while processing, rebuilds the outputs when
    // the map from bus to device changed. Skipped (and remembered) while a rate
    // recovery runs.
    void handleDeviceListChanged();
    // A device-list change arrived during a rate recovery; handled once the recoveries end.
    bool deviceChangePending() const { return deviceChangePending_; }
    // Keeps the set of enabled buses that lost their device while playing and
    // tells the lifecycle record whether such a loss is unrecovered.
    void updateDeviceLossReason(const std::set<Uuid>& previouslyRunning);
    // Created on first use, on the standard settings.
    ProcessingLifecycle& processingLifecycle();
    // lastStopReason takes the reason the lifecycle record holds now (read at launch, written at
    // a start, a stop, a device loss or the termination).
    void showRecordedStopReason();
    // The record says processing was interrupted: the next start that plays resumes it.
    void setResumePending(bool pending) { resumePending_.set(pending); }
    bool resumePending() const { return resumePending_.get(); }
    // Publishes what processing plays (the status's playback state) from the router, the buses,
    // the stalls and whether the audio server answers.
    void refreshPlayback();

private:
    friend struct DspAppStateTestAccess;

    ControllerContext& ctx_;
    Parts parts_;
    Observable<std::set<Uuid>> unrecoveredDeviceLosses_;
    Observable<bool> resumePending_{false};
    bool deviceChangePending_ = false;
    std::unique_ptr<ProcessingLifecycle> processingLifecycle_;
    ConnectionBag watching_;
};

}  // namespace veltro
