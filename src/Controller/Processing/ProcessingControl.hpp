#pragma once

#include <functional>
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
    // A stop that no start of the program's own follows: the user's (userInitiated) or the
    // program's. A stop the program starts again after goes through restartProcessing().
    void stopProcessing(bool userInitiated) override;
    void toggleProcessing();
    // The program's own stop and start around `change` (a profile load): what plays stops,
    // `change` runs and processing starts again. The lifecycle record keeps saying that
    // processing runs throughout, so an end of the program at any moment of it resumes at the
    // next start as after a crash; the stop reason and the resume flags stay. Without
    // processing, `change` alone runs. A start that cannot be made says that processing is off
    // and why, `occasion` naming what stopped it ("after loading the profile 'Stage'"), and
    // the record keeps the user's wish until the user stops. Returns that text, or nothing.
    std::optional<std::string> restartProcessing(const std::string& occasion, const std::function<void()>& change);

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

    // Starts processing; why it does not run afterwards (also for the refusals a start keeps
    // silent), or nothing when it runs.
    std::optional<std::string> start();
    // What every stop does to the router and the readings; the record is the caller's.
    void halt();

    ControllerContext& ctx_;
    Parts parts_;
    Observable<std::set<Uuid>> unrecoveredDeviceLosses_;
    Observable<bool> resumePending_{false};
    bool deviceChangePending_ = false;
    std::unique_ptr<ProcessingLifecycle> processingLifecycle_;
    ConnectionBag watching_;
};

}  // namespace veltro
