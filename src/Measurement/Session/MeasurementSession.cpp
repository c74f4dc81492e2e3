/*
 * Holds the ground the measurement workflows share: the selected bus, microphone and level, the
 * checks before a signal may play, and the wording of failures. A running operation is known by
 * the token in operationID_; clearing or replacing it makes the operation's next checkOperation
 * throw, which is how cancel ends work that is suspended. Results and failures reach the user
 * through phase_. When a stopped signal mutes the bus, the mute is recorded in signalMutedBuses_,
 * told once with the next error, and taken out of that error again when the bus is unmuted. The
 * session's remaining methods hand each call to the workflow that does the work.
 */
#include "Measurement/Session/MeasurementSession.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <coroutine>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Models/DSPError.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

constexpr const char* kNotProcessing = "Start DSP processing before testing";
constexpr const char* kProcessingStopped = "Measurement stopped: processing was stopped";
constexpr const char* kComparing = "Exit A/B comparison before measuring the configured filters";
constexpr const char* kMasterMuted = "Master output is muted";
constexpr const char* kNoBus = "Select an enabled, unmuted configured output bus";
constexpr const char* kBusNotPlaying =
    "The selected bus is not playing: its output did not start in this session. Stop and start processing, then "
    "measure again";
// Joined to missingDeviceText, hence the leading full stop.
constexpr const char* kDeviceGoneWay = ". Connect it, then measure again";
constexpr const char* kOutputGone = "Measurement output is no longer available";
constexpr const char* kPermissionRefused = "Microphone permission was not granted";
constexpr const char* kPermissionDenied = "Allow Veltro DSP microphone access in your desktop's privacy settings";

// Returns a pointer into the given vector, or null when no bus has the id. The pointer holds only
// until that vector changes, so look the bus up again after a call that may edit the buses.
const OutputBusConfig* findBus(const std::vector<OutputBusConfig>& buses, const Uuid& id) {
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    return it == buses.end() ? nullptr : &*it;
}

// Suspends until the platform's permission answer arrives on the main executor.
class PermissionAnswer {
public:
    explicit PermissionAnswer(AudioInput& input) : input_(input) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The callback writes into this awaiter, which lives in the suspended coroutine's frame.
        // The answer has to be stored before resume, because resume runs straight on into
        // await_resume and the awaiter may be gone when it returns.
        input_.requestPermission([this, h](bool granted) {
            granted_ = granted;
            h.resume();
        });
    }
    bool await_resume() const noexcept { return granted_; }

private:
    AudioInput& input_;
    bool granted_ = false;
};

}  // namespace

MeasurementWorkflows workflowsOf(std::shared_ptr<MeasurementSession> session) {
    // The reference is taken before the pointer is moved into the result. Everything else in the
    // result refers to the session or its parts, so it is valid only while the session lives.
    MeasurementSession& s = *session;
    return {std::move(session),      s, s, s.levelMonitor(), s.positionMeasurement(), s.correctionDesign(),
            s.correctionApplication(), s.microphoneCheck(), s.busSweep()};
}

// ---------------------------------------------------------------------------
// Lifecycle

void MeasurementSession::cancel() {
    // The guard goes first: whatever the mute below makes the playback notice is the cancel's.
    operationID_.set(std::nullopt);
    // Needs the signal's id still set, so it runs before the signal is ended below. Without an
    // active signal a cancel mutes nothing.
    if (activeSignalID_) silenceMeasurementOutput(ProgramMute::Cause::cancelled);
    // A cancel's mute is said by the wizard and the bus's rows, not by an error.
    justMuted_.reset();
    // activeRouter_ is used only while its owner has not expired, so a router that went away with
    // its controller is not touched.
    if (activeSignalID_ && !activeRouterOwner_.expired() && activeRouter_)
        activeRouter_->measurementSignal().end(activeSignalID_);
    if (measurementAudioEngine_) measurementAudioEngine_->stop();
    stopLevelMonitor();
    // Set last, so that idle stands whatever the steps above did to the phase.
    phase_.set(MeasurementPhase::idle());
}

// Cancels first, so that a running operation has lost its token before the results are emptied.
// The chosen bus, microphone, channel and level are kept, and so is the list of buses muted for a
// stopped signal, which can still be unmuted afterwards.
void MeasurementSession::reset() {
    cancel();
    position_.measurementConfiguration().reset();
    correction_.hasAppliedCorrection.set(false);
    position_.positions.setAlways({});
    position_.averagedRawResponse.setAlways(std::nullopt);
    position_.averagedSmoothedResponse.setAlways(std::nullopt);
    // The warnings of the captures that went go with them.
    position_.lastCaptureWarnings.set({});
    position_.lastCaptureSNRDb.set(std::nullopt);
    correction_.correctionFIR.setAlways(std::nullopt);
    correction_.correctionPEQBands.setAlways(std::nullopt);
    correction_.correctedResponse.setAlways(std::nullopt);
    sweep_.busSweepResults.setAlways({});
    sweep_.combinedSixthOctave.setAlways(std::nullopt);
    sweep_.alignmentProposal.setAlways(std::nullopt);
    sweep_.proposalBefore.setAlways(std::nullopt);
    sweep_.proposalAfter.setAlways(std::nullopt);
    sweep_.forgetBaseline();
    sweep_.proposalApplied.set(false);
    phase_.set(MeasurementPhase::idle());
}

// Throws when the task was cancelled, or when the token was cleared or now belongs to a newer
// operation. A null task skips the first test. failureText turns TaskCancelled into no text, so an
// operation that was overtaken ends without an error.
void MeasurementSessionCore::checkOperation(const Uuid& operation, const TaskContext* task) const {
    if (task && task->isCancelled()) throw TaskCancelled();
    if (!operationID_.get() || *operationID_.get() != operation) throw TaskCancelled();
}

// None clears the selection and needs no controller. An id only has to exist: a disabled or muted
// bus can be selected, and measurementRoute refuses it when a measurement is about to start.
bool MeasurementSessionCore::selectBus(const std::optional<Uuid>& id) {
    if (id) {
        const auto controller = controller_.lock();
        if (!controller || findBus(controller->outputBusConfigs(), *id) == nullptr) return false;
    }
    selectedBusID_.set(id);
    return true;
}

// None clears the selection. A device has to equal an entry of the last list, so after a new
// enumeration it should be taken from that list.
bool MeasurementSessionCore::selectInputDevice(const std::optional<AudioInputDevice>& device) {
    if (device && std::find(inputDevices_.get().begin(), inputDevices_.get().end(), *device) == inputDevices_.get().end())
        return false;
    selectedInputDevice_.set(device);
    return true;
}

bool MeasurementSessionCore::selectInputChannel(int channel) {
    const std::optional<AudioInputDevice>& device = selectedInputDevice_.get();
    // Channels count from 0: a device with 2 channels takes 0 and 1 and refuses 2. Without a
    // selected device no channel is accepted.
    if (!device || channel < 0 || static_cast<std::uint32_t>(channel) >= device->channelCount) return false;
    selectedInputChannel_.set(channel);
    return true;
}

bool MeasurementSessionCore::setSignalLevel(float levelDb) {
    // Both limits are allowed values. The finite test is needed for NaN, which is neither below
    // the lowest nor above the highest level and would otherwise be stored.
    if (!std::isfinite(levelDb) || levelDb < MeasurementSignal::lowestLevelDb ||
        levelDb > MeasurementSignal::highestLevelDb)
        return false;
    signalLevelDb_.set(levelDb);
    return true;
}

// Clears an error only while it is still the one shown. A later error with another text, or the
// phase of an operation started since, stays.
void MeasurementSessionCore::withdrawError(const MeasurementPhase& shown) {
    if (shown.phaseCase() == MeasurementPhase::Case::error && phase_.get() == shown) phase_.set(MeasurementPhase::idle());
}

// Empty when the controller is gone or the bus is unknown; aboutBus then leaves the text as it is.
std::string MeasurementSessionCore::busName(const Uuid& id) const {
    const auto controller = controller_.lock();
    const OutputBusConfig* bus = controller ? findBus(controller->outputBusConfigs(), id) : nullptr;
    return bus ? bus->name : std::string();
}

std::string MeasurementSessionCore::describeForBus(const std::exception_ptr& error) const {
    const auto& bus = selectedBusID_.get();
    return aboutBus(bus ? busName(*bus) : std::string(), describe(error));
}

// Adds the bus's name at most once: a text from describeForBus may pass through here again in
// showError. With the bus Left, "Failed" becomes "Failed (bus “Left”)", and a second call returns
// that unchanged.
std::string MeasurementSessionCore::aboutBus(const std::string& name, const std::string& text) {
    if (name.empty()) return text;
    const std::string said = " (bus \u201c" + name + "\u201d)";
    return text.ends_with(said) ? text : text + said;
}

void MeasurementSessionCore::showError(const std::string& text, About about) {
    // The bus the failure muted: said with the failure, which the user reads first.
    showError(text, about, takeMutedSentence());
}

void MeasurementSessionCore::showError(const std::string& text, const std::string& muted) {
    showError(text, About::selectedBus, muted);
}

void MeasurementSessionCore::showError(const std::string& text, About about, const std::string& muted) {
    const auto& bus = selectedBusID_.get();
    const std::string name = about == About::selectedBus && bus ? busName(*bus) : std::string();
    // The mute sentence goes after the bus's name, since aboutBus recognises a name already given
    // only at the very end of the text.
    showErrorText(aboutBus(name, text) + muted);
}

void MeasurementSessionCore::showErrorText(std::string shown) { phase_.set(MeasurementPhase::error(std::move(shown))); }

std::string MeasurementSessionCore::takeMutedSentence() {
    // Emptied as it is read, so a mute is told with one error only.
    const auto muted = std::exchange(justMuted_, std::nullopt);
    if (!muted) return std::string();
    const auto controller = controller_.lock();
    const OutputBusConfig* mutedBus = controller ? findBus(controller->outputBusConfigs(), *muted) : nullptr;
    // The bus may have been unmuted or removed since the signal stopped; then there is nothing
    // left to tell.
    if (!mutedBus || !mutedBus->isMuted) return std::string();
    // The leading ". " joins the sentence to an error that has no final stop. restateHeldMutes
    // builds the same string to find and remove it, so the two must change together.
    return ". " + ProgramMute::heldSentence(mutedBus->name, mutedBus->isSoloed);
}

// An operation that was cancelled and followed by another must not clear the newer one's token, so
// only its own is cleared.
void MeasurementSessionCore::finishOperation(const Uuid& token) {
    if (operationID_.get() == token) operationID_.set(std::nullopt);
}

void MeasurementSessionCore::setController(std::weak_ptr<MeasurementControllerDelegate> controller) {
    controller_ = std::move(controller);
    const auto held = controller_.lock();
    if (!held) return;
    // Takes over the safety mutes the controller still holds, for instance from an earlier
    // session, so that they can be undone here too. Buses already listed keep their place and are
    // not added twice; the others follow in the controller's order.
    std::vector<Uuid> muted = signalMutedBuses_.get();
    for (const Uuid& id : held->safetyMutedBuses()) {
        const OutputBusConfig* bus = findBus(held->outputBusConfigs(), id);
        if (bus && bus->isMuted && std::find(muted.begin(), muted.end(), id) == muted.end()) muted.push_back(id);
    }
    signalMutedBuses_.set(std::move(muted));
}

void MeasurementSessionCore::silenceMeasurementOutput(ProgramMute::Cause cause, const std::string& detail) {
    const auto controller = controller_.lock();
    if (!controller || !selectedBusID_.get()) return;
    const OutputBusConfig* bus = findBus(controller->outputBusConfigs(), *selectedBusID_.get());
    // A bus that is already muted is left alone, so a mute set by the user is not turned into a
    // safety mute.
    if (!bus || bus->isMuted) return;
    const Uuid id = *selectedBusID_.get();
    controller->muteBusForSafety(ProgramMute{id, cause, detail});
    // Looked up again, because the call may have changed the bus list and left the earlier pointer
    // invalid. Only a mute that really took hold is recorded.
    const OutputBusConfig* muted = findBus(controller->outputBusConfigs(), id);
    if (!muted || !muted->isMuted) return;
    std::vector<Uuid> list = signalMutedBuses_.get();
    // Removed and appended, so that each bus is listed once with the latest mute last: muting A
    // again turns A, B into B, A.
    std::erase(list, id);
    list.push_back(id);
    signalMutedBuses_.set(std::move(list));
    // Kept for takeMutedSentence, which adds it to the next error; cancel clears it instead.
    justMuted_ = id;
}

void MeasurementSessionCore::unmuteSignalMutedBus(const Uuid& id) {
    const auto controller = controller_.lock();
    const auto& list = signalMutedBuses_.get();
    // This session's, or any the controller holds muted for a stopped signal (another session's).
    const auto held = controller ? controller->safetyMutedBuses() : std::vector<Uuid>{};
    // A bus in neither list is left as it is, so this does not serve as a general unmute.
    if (std::find(list.begin(), list.end(), id) == list.end() && std::find(held.begin(), held.end(), id) == held.end())
        return;
    if (controller) {
        const OutputBusConfig* bus = findBus(controller->outputBusConfigs(), id);
        // The controller can only flip the mute. Without this test, a bus the user had already
        // unmuted would be muted again.
        if (bus && bus->isMuted) controller->toggleBusMute(id);
    }
    // Read after the toggle, so that a change made to the list during that call is not
    // overwritten.
    std::vector<Uuid> rest = signalMutedBuses_.get();
    std::erase(rest, id);
    signalMutedBuses_.set(std::move(rest));
    restateHeldMutes();
}

// Keeps a shown error true after mutes change: for each bus that is no longer muted, the sentence
// takeMutedSentence added is cut out and the rest of the error stays. Other phases are not
// touched.
void MeasurementSessionCore::restateHeldMutes() {
    const MeasurementPhase& shown = phase_.get();
    if (shown.phaseCase() != MeasurementPhase::Case::error) return;
    const auto controller = controller_.lock();
    if (!controller) return;
    std::string text = shown.message();
    for (const OutputBusConfig& bus : controller->outputBusConfigs()) {
        if (bus.isMuted) continue;
        // A refusal of the bus while the measurement held it: nothing stands in the way now.
        if (text.starts_with(ProgramMute::heldPrefix(bus.name))) {
            phase_.set(MeasurementPhase::idle());
            return;
        }
        // The wording depends on whether the bus was soloed when the error was written, which may
        // have changed since, so both forms are looked for.
        for (const bool soloed : {false, true}) {
            const std::string held = ". " + ProgramMute::heldSentence(bus.name, soloed);
            if (const auto at = text.find(held); at != std::string::npos) text.erase(at, held.size());
        }
    }
    // The phase is set only when something was cut. showErrorText is used because the text already
    // carries the bus's name.
    if (text != shown.message()) showErrorText(std::move(text));
}

void MeasurementSessionCore::forgetUnmutedBuses() {
    // Comes before the early return, because the shown error can concern a bus that another
    // session muted and that is not in this list.
    restateHeldMutes();
    if (signalMutedBuses_.get().empty()) return;
    const auto controller = controller_.lock();
    std::vector<Uuid> kept;
    for (const Uuid& id : signalMutedBuses_.get()) {
        const OutputBusConfig* bus = controller ? findBus(controller->outputBusConfigs(), id) : nullptr;
        // Buses that no longer exist are dropped along with the unmuted ones, and without a
        // controller the list becomes empty.
        if (bus && bus->isMuted) kept.push_back(id);
    }
    signalMutedBuses_.set(std::move(kept));
}

std::string MeasurementSessionCore::describe(const std::exception_ptr& error) {
    // Rethrowing is the way to get at the type behind an exception_ptr, which must not be null.
    // PlatformError is caught first, so that its localized text is preferred to what().
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Gives no text for a cancelled operation, which is not a failure to show. If processing was
// running at the start and has stopped since, that is reported in place of the prefix and the
// error, as the error is then likely only a consequence.
std::optional<std::string> MeasurementSessionCore::failureText(const std::exception_ptr& error, bool startedProcessing,
                                                               const std::string& prefix) const {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return std::nullopt;
    } catch (...) {
    }
    if (startedProcessing && !controllerProcessing()) return std::string(kProcessingStopped);
    return prefix + describeForBus(error);
}

bool MeasurementSessionCore::controllerProcessing() const {
    const auto controller = controller_.lock();
    return controller && controller->isProcessing();
}

// ---------------------------------------------------------------------------
// Input devices and microphone access

std::vector<AudioInputDevice> MeasurementSessionCore::enumerateInputDevices() {
    std::vector<AudioInputDevice> out;
    const auto list = input_.inputDevices();
    // A failed query gives an empty list, just as having no microphone does.
    if (!list.ok()) return out;
    for (const AudioObjectID id : list.value) {
        const auto streams = input_.inputStreamChannels(id);
        if (!streams.ok() || streams.value.empty()) continue;
        // Channels are summed over the device's streams: streams of 2 and 1 channels make 3, the
        // upper bound selectInputChannel checks against.
        const std::uint32_t channels = std::accumulate(streams.value.begin(), streams.value.end(), std::uint32_t{0});
        if (channels == 0) continue;  // output-only devices drop out here
        AudioInputDevice device;
        device.id = id;
        device.channelCount = channels;
        // The uid, rate and transport are optional: if a query fails, the device is still listed
        // with the field's default. Without a uid, configureInputDevice can find it again only by
        // its number.
        if (const auto uid = input_.deviceUID(id); uid.ok()) device.uid = uid.value;
        const auto name = input_.deviceName(id);
        device.name = name.ok() && !name.value.empty() ? name.value : "Unknown";
        if (const auto rate = input_.nominalSampleRate(id); rate.ok()) device.sampleRate = rate.value;
        if (const auto transport = input_.transportType(id); transport.ok()) device.transport = transport.value;
        out.push_back(std::move(device));
    }
    return out;
}

// Replaces the list only; the selection stays, and configureInputDevice brings it up to date when
// the microphone is opened.
void MeasurementSessionCore::refreshInputDevices() {
    inputDevices_.set(enumerateInputDevices());
    logger_.info("Found " + numtext::integer(static_cast<long long>(inputDevices_.get().size())) + " input device(s)");
}

Task<void> MeasurementSessionCore::requireMicrophonePermission() {
    const MicrophonePermission permission = input_.permission();
    if (permission == MicrophonePermission::Authorized) co_return;
    // Denied or restricted earlier: no prompt again.
    if (permission != MicrophonePermission::NotDetermined) throw MeasurementFailure::message(kPermissionDenied);
    // The coroutine may be suspended here for as long as the user takes to answer. What the caller
    // checked before, such as its operation token, has to be checked again afterwards.
    const bool granted = co_await PermissionAnswer(input_);
    if (!granted) throw MeasurementFailure::message(kPermissionRefused);
}

namespace {

// A failed open of an input device, in words.
std::string inputStatusText(AudioStatus status) {
    switch (status) {
        case audiostatus::kNoDevice: return "PipeWire no longer has that source";
        case audiostatus::kBusy: return "the source is busy";
        case audiostatus::kIO: return "the source did not answer";
        default: return "error " + numtext::integer(status);
    }
}

}  // namespace

// Finds the wanted microphone among the devices present now, binds the engine to it and prepares
// it. Returns the device as found, whose number may differ from the one passed in, so callers
// should go on with the result.
AudioInputDevice MeasurementSessionCore::configureInputDevice(const AudioInputDevice& wanted,
                                                              AudioRecordingEngine& engine) {
    const std::string named = "the microphone \u201c" + wanted.name + "\u201d";
    if (!engine.hasCaptureNode()) throw DSPError::deviceConfigError("no capture stream can record " + named);
    // The device number changes when the microphone is plugged back in: it is found
    // again by its stable id, and the selection and the list follow.
    std::vector<AudioInputDevice> devices = enumerateInputDevices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioInputDevice& d) {
        // With a uid only the uid counts: a microphone that was number 41 and came back as 57 is
        // still found, and another device that now has 41 is not taken for it.
        return wanted.uid.empty() ? d.id == wanted.id : d.uid == wanted.uid;
    });
    if (found == devices.end()) {
        // The fresh list is published before the throw, so the missing microphone is no longer
        // offered when the user is told to pick again.
        inputDevices_.set(std::move(devices));
        throw DSPError::deviceConfigError(named + " is not connected; plug it in, or pick the microphone again");
    }
    const AudioInputDevice device = *found;
    if (device != wanted) {
        // The selection follows only if it is still the wanted device; a different one chosen in
        // the meantime is kept.
        if (selectedInputDevice_.get() == wanted) selectedInputDevice_.set(device);
        inputDevices_.set(std::move(devices));
    }
    const AudioStatus status = engine.bindDevice(device.id);
    if (status != audiostatus::kOK)
        throw DSPError::deviceConfigError("cannot record from " + named + " (" + inputStatusText(status) +
                                          "); pick the microphone again");
    engine.prepare();
    return device;
}

// ---------------------------------------------------------------------------
// Route and snapshot

std::pair<AudioRouter*, Uuid> MeasurementSessionCore::measurementRoute() const {
    // Returns the router and the selected bus if the bus can be heard now, and throws a
    // MeasurementFailure otherwise. The checks go from the controller as a whole down to the
    // single bus, so the widest obstacle is the one reported. The router belongs to the
    // controller, so the pointer must not be used after the controller is gone.
    const auto controller = controller_.lock();
    if (!controller || !controller->isProcessing() || !controller->router().isRunning())
        throw MeasurementFailure::message(kNotProcessing);
    if (controller->isABComparing()) throw MeasurementFailure::message(kComparing);
    if (controller->isMasterMuted() || controller->isPanicActive()) throw MeasurementFailure::message(kMasterMuted);

    const auto& id = selectedBusID_.get();
    const auto& buses = controller->outputBusConfigs();
    const OutputBusConfig* bus = id ? findBus(buses, *id) : nullptr;
    if (!bus || !bus->isEnabled) throw MeasurementFailure::message(kNoBus);
    if (bus->isEffectivelyMuted(anyBusSoloed(buses), controller->router().isolatedBus())) {
        // A mute the measurement set is said with its cause; its Unmute is offered beside it.
        if (const auto held = bus->isMuted ? controller->programMute(bus->id) : std::nullopt)
            throw MeasurementFailure::message(held->refusalFor(bus->name));
        throw MeasurementFailure::message(kNoBus);
    }
    AudioRouter& router = controller->router();
    const auto& running = router.outputBuses();
    // The configuration tells what should play, the router's list what does: an enabled bus whose
    // output failed to start is not found running here.
    const bool playing = std::any_of(running.begin(), running.end(), [&](const std::shared_ptr<OutputBus>& b) {
        return b && b->config().id == *id && b->isRunning();
    });
    if (!playing) {
        // Its device is not listed: a restart cannot help until it is back.
        if (bus->deviceID == 0) throw MeasurementFailure::message(missingDeviceText(*bus) + kDeviceGoneWay);
        throw MeasurementFailure::message(kBusNotPlaying);
    }
    return {&router, *id};
}

std::string MeasurementSessionCore::configurationSnapshot(const Uuid& busID) const {
    const auto controller = controller_.lock();
    if (!controller) throw MeasurementFailure::message(kOutputGone);
    const auto& buses = controller->outputBusConfigs();
    const OutputBusConfig* bus = findBus(buses, busID);
    // A snapshot is given only while the output runs, so a stop during a measurement appears as an
    // error and not as an unchanged configuration.
    if (!bus || !controller->isProcessing() || !controller->router().isRunning())
        throw MeasurementFailure::message(kOutputGone);
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    // The snapshot keeps its bypass field; the controller has no bypass.
    constexpr bool kBypassed = false;
    // Looks at all buses, since a solo on another one changes whether this one is heard.
    const bool anySoloed = std::any_of(buses.begin(), buses.end(), [](const OutputBusConfig& b) { return b.isSoloed; });
    // Plain text, so that two snapshots can be compared as strings to notice a change between
    // them. The order of the fields matters only in being the same each time; with no flag set,
    // the end reads |false|false|false|false|false.
    return bus->toJSON().dump() + numtext::floatShortest(controller->masterVolumeDb()) + "|" +
           flag(controller->isMasterMuted()) + "|" + flag(controller->isPanicActive()) + "|" +
           flag(controller->isABComparing()) + "|" + flag(kBypassed) + "|" + flag(anySoloed);
}


// ---------------------------------------------------------------------------
// The workflows

void MeasurementSessionCore::setTaskSurroundings(Executor& executor, WorkerPool& pool) {
    // Only the addresses are kept, so the executor and the pool must outlive the session's use of
    // them.
    executor_ = &executor;
    pool_ = &pool;
}

float MeasurementSession::rmsLevelDb(const float* samples, std::size_t count) {
    return LevelMonitor::rmsLevelDb(samples, count);
}
void MeasurementSession::stopLevelMonitor() { level_.stop(); }
Task<void> MeasurementSession::startLevelMonitor() { return level_.start(); }
void MeasurementSession::playTestTone() { level_.playTestTone(); }

// Like the other forwards that return a Task, this is a plain function and not a coroutine: it
// passes on the workflow's own task. That task works on a part of this session, so the session has
// to outlive it.
Task<void> MeasurementSession::runMeasurement(std::string positionLabel, bool continueOperation,
                                              bool allowDifferentBus) {
    return position_.run(std::move(positionLabel), continueOperation, allowDifferentBus);
}
std::vector<float> MeasurementSession::scaledInverseFilter(const std::vector<float>& sweep,
                                                           const std::vector<float>& played,
                                                           const std::vector<float>& rawInverse, float levelDb,
                                                           double sampleRate, double topFadeSeconds) {
    return PositionMeasurement::scaledInverseFilter(sweep, played, rawInverse, levelDb, sampleRate, topFadeSeconds);
}
FrequencyRange MeasurementSession::correctionRangeFor(const Uuid& busID) const {
    return position_.correctionRangeFor(busID);
}
// Uses the curve the microphone check holds at the moment of the call. The static overload takes
// the curve from the caller and needs no session.
FrequencyResponse MeasurementSession::applyCalibration(FrequencyResponse response) const {
    return PositionMeasurement::applyCalibration(std::move(response), microphone_.curve());
}
FrequencyResponse MeasurementSession::applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve) {
    return PositionMeasurement::applyCalibration(std::move(response), curve);
}
void MeasurementSession::updateAveragedResponses() { position_.updateAveragedResponses(); }
void MeasurementSession::removePosition(const Uuid& id) { position_.removePosition(id); }
void MeasurementSession::saveImpulseResponses(const std::filesystem::path& folder) {
    position_.saveImpulseResponses(folder);
}
void MeasurementSession::loadImpulseResponses(const std::filesystem::path& folder) {
    position_.loadImpulseResponses(folder);
}
Task<void> MeasurementSession::loadImpulseResponsesInBackground(std::filesystem::path folder) {
    return position_.loadImpulseResponsesInBackground(std::move(folder));
}

Task<void> MeasurementSession::computeCorrection() { return correction_.compute(); }
bool MeasurementSession::applyMeasuredCorrection() { return correction_.apply(); }
void MeasurementSession::computeCorrectedPreview() { correction_.computePreview(); }
std::optional<std::string> MeasurementSession::correctionPEQJSON() const { return correction_.bandText(); }

void MeasurementSession::noteInputSelectionChanged() { microphone_.noteInputSelectionChanged(); }
Task<void> MeasurementSession::loadMicCalibrationFile(std::filesystem::path file) {
    return microphone_.loadFile(std::move(file));
}
Task<void> MeasurementSession::runPinkSanityCheck() { return microphone_.runPinkSanityCheck(); }
MicCalibrationState MeasurementSession::pinkNoiseVerdict(const FrequencyResponse& spectrum) {
    return MicrophoneCheck::pinkNoiseVerdict(spectrum);
}

Task<void> MeasurementSession::measureAllBuses() { return sweep_.measureAll(); }
AlignmentProposal MeasurementSession::makeAlignmentProposal(const std::vector<OutputBusConfig>& buses) const {
    return sweep_.makeAlignmentProposal(buses);
}
// Static like alignmentCut and pinkNoiseVerdict, so the rule can be asked without a session.
std::optional<std::string> MeasurementSession::busSweepSNRRefusal(const std::string& busName,
                                                                  std::optional<float> snrDb) {
    return BusSweep::busSweepSNRRefusal(busName, snrDb);
}
std::optional<CorrectionBand> MeasurementSession::alignmentCut(const CorrectionBand& designed) {
    return BusSweep::alignmentCut(designed);
}
void MeasurementSession::applyAlignmentProposal() { sweep_.applyProposal(); }
void MeasurementSession::discardAlignmentProposal() { sweep_.discardProposal(); }
void MeasurementSession::keepAlignmentProposal() { sweep_.keepProposal(); }
void MeasurementSession::recordProposalAfter() { sweep_.recordProposalAfter(); }

Task<void> MeasurementSession::runDiagnostic(nlohmann::json options) { return diagnostic_.run(std::move(options)); }
std::optional<std::string> MeasurementSession::startDiagnostic(nlohmann::json options) {
    return diagnostic_.start(std::move(options));
}
std::optional<std::string> MeasurementSession::acceptDiagnostic(nlohmann::json options) {
    return diagnostic_.accept(std::move(options));
}
void MeasurementSession::setDiagnosticSurroundings(Settings* settings, std::filesystem::path root) {
    diagnostic_.setSurroundings(settings, std::move(root));
}
std::filesystem::path MeasurementSession::diagnosticRoot() const { return diagnostic_.diagnosticRoot(); }

// Fills the session with ready-made results without measuring: one sweep result and one position
// replace what was there. The raw average is not set. The phase comes last, so that whoever reacts
// to it finds the data already in place.
void MeasurementSession::showPreviewScene(BusSweepResult sweepResult, MeasurementPosition position,
                                          FrequencyResponse smoothed, MeasurementPhase phase) {
    sweep_.busSweepResults.setAlways({std::move(sweepResult)});
    position_.positions.setAlways({std::move(position)});
    position_.averagedSmoothedResponse.set(std::move(smoothed));
    phase_.set(std::move(phase));
}

}  // namespace veltro
