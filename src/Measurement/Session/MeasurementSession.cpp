#include "Measurement/Session/MeasurementSession.hpp"

#include <algorithm>
#include <coroutine>
#include <numeric>

#include "Audio/Router/AudioRouter.hpp"
#include "Models/DSPError.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

constexpr const char* kNotProcessing = "Start DSP processing before testing";
constexpr const char* kComparing = "Exit A/B comparison before measuring the configured filters";
constexpr const char* kMasterMuted = "Master output is muted";
constexpr const char* kNoBus = "Select an enabled, unmuted configured output bus";
constexpr const char* kOutputGone = "Measurement output is no longer available";
constexpr const char* kPermissionRefused = "Microphone permission was not granted";
constexpr const char* kPermissionDenied = "Allow Veltro DSP microphone access in your desktop's privacy settings";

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

// ---------------------------------------------------------------------------
// Lifecycle

void MeasurementSession::cancel() {
    if (activeSignalID) silenceMeasurementOutput();
    operationID.set(std::nullopt);
    if (activeSignalID && !activeRouterOwner.expired() && activeRouter)
        activeRouter->measurementSignal().end(activeSignalID);
    if (measurementAudioEngine) measurementAudioEngine->stop();
    stopLevelMonitor();
    phase.set(MeasurementPhase::idle());
}

void MeasurementSession::reset() {
    cancel();
    measurementConfiguration.reset();
    hasAppliedCorrection.set(false);
    positions.setAlways({});
    averagedRawResponse.setAlways(std::nullopt);
    averagedSmoothedResponse.setAlways(std::nullopt);
    correctionFIR.setAlways(std::nullopt);
    correctionPEQBands.setAlways(std::nullopt);
    correctedResponse.setAlways(std::nullopt);
    busSweepResults.setAlways({});
    combinedSixthOctave.setAlways(std::nullopt);
    alignmentProposal.setAlways(std::nullopt);
    proposalBefore.setAlways(std::nullopt);
    proposalAfter.setAlways(std::nullopt);
    proposalBaselineBuses.reset();
    proposalBaselineMaster.reset();
    proposalApplied.set(false);
    phase.set(MeasurementPhase::idle());
}

void MeasurementSession::stopLevelMonitor() {
    monitorGeneration = Uuid::random();
    if (audioEngine) {
        audioEngine->removeTap();
        audioEngine->stop();
        audioEngine.reset();
    }
    inputLevelDb.set(-100.0f);
}

void MeasurementSession::checkOperation(const Uuid& operation, const TaskContext* task) const {
    if (task && task->isCancelled()) throw TaskCancelled();
    if (!operationID.get() || *operationID.get() != operation) throw TaskCancelled();
}

void MeasurementSession::silenceMeasurementOutput() {
    const auto controller = controller_.lock();
    if (!controller || !selectedBusID.get()) return;
    const OutputBusConfig* bus = findBus(controller->outputBusConfigs(), *selectedBusID.get());
    if (bus && !bus->isMuted) controller->toggleBusMute(*selectedBusID.get());
}

// ---------------------------------------------------------------------------
// Input devices and microphone access

std::vector<AudioInputDevice> MeasurementSession::enumerateInputDevices() {
    std::vector<AudioInputDevice> out;
    const auto list = input_.inputDevices();
    if (!list.ok()) return out;
    for (const AudioObjectID id : list.value) {
        const auto streams = input_.inputStreamChannels(id);
        if (!streams.ok() || streams.value.empty()) continue;
        const std::uint32_t channels = std::accumulate(streams.value.begin(), streams.value.end(), std::uint32_t{0});
        if (channels == 0) continue;  // output-only devices drop out here
        AudioInputDevice device;
        device.id = id;
        device.channelCount = channels;
        if (const auto uid = input_.deviceUID(id); uid.ok()) device.uid = uid.value;
        const auto name = input_.deviceName(id);
        device.name = name.ok() && !name.value.empty() ? name.value : "Unknown";
        if (const auto rate = input_.nominalSampleRate(id); rate.ok()) device.sampleRate = rate.value;
        if (const auto transport = input_.transportType(id); transport.ok()) device.transport = transport.value;
        out.push_back(std::move(device));
    }
    return out;
}

void MeasurementSession::refreshInputDevices() {
    inputDevices.set(enumerateInputDevices());
    logger_.info("Found " + numtext::integer(static_cast<long long>(inputDevices.get().size())) + " input device(s)");
}

Task<void> MeasurementSession::requireMicrophonePermission() {
    const MicrophonePermission permission = input_.permission();
    if (permission == MicrophonePermission::Authorized) co_return;
    // Denied or restricted earlier: no prompt again.
    if (permission != MicrophonePermission::NotDetermined) throw MeasurementFailure::message(kPermissionDenied);
    const bool granted = co_await PermissionAnswer(input_);
    if (!granted) throw MeasurementFailure::message(kPermissionRefused);
}

void MeasurementSession::configureInputDevice(std::uint32_t device, AudioRecordingEngine& engine) {
    if (!engine.hasCaptureNode()) throw DSPError::deviceConfigError("No audio unit on input node");
    const AudioStatus status = engine.bindDevice(device);
    if (status != audiostatus::kOK)
        throw DSPError::deviceConfigError("Failed to set input device (OSStatus: " + numtext::integer(status) + ")");
    engine.prepare();
}

// ---------------------------------------------------------------------------
// Positions and averaging

FrequencyResponse MeasurementSession::applyCalibration(FrequencyResponse response) const {
    return applyCalibration(std::move(response), micCalibrationCurve);
}

FrequencyResponse MeasurementSession::applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve) {
    if (curve.empty()) return response;
    for (std::size_t i = 0; i < response.frequencies.size() && i < response.magnitudesDb.size(); ++i) {
        // The curve lists the microphone's deviation from flat: removing it corrects the measurement.
        response.magnitudesDb[i] -= MicCalibrationFile::magnitudeDb(curve, response.frequencies[i]);
    }
    return response;
}

void MeasurementSession::updateAveragedResponses() {
    const auto& list = positions.get();
    if (list.empty()) {
        averagedRawResponse.setAlways(std::nullopt);
        averagedSmoothedResponse.setAlways(std::nullopt);
        return;
    }
    if (list.size() == 1) {
        averagedRawResponse.setAlways(list.front().rawFrequencyResponse());
        averagedSmoothedResponse.setAlways(list.front().smoothedFrequencyResponse());
        return;
    }
    std::vector<FrequencyResponse> raw;
    raw.reserve(list.size());
    for (const auto& p : list) raw.push_back(p.rawFrequencyResponse());
    averagedRawResponse.setAlways(engine.averageFrequencyResponses(raw));
    // Responses that cannot be averaged leave no average at all, so that no
    // correction is designed from the previous positions' curve.
    averagedSmoothedResponse.setAlways(averagedRawResponse.get()
                                           ? std::optional(engine.smoothOctave(*averagedRawResponse.get(),
                                                                               correctionConfig.get().smoothingFraction))
                                           : std::nullopt);
}

void MeasurementSession::removePosition(const Uuid& id) {
    auto list = positions.get();
    std::erase_if(list, [&](const MeasurementPosition& p) { return p.id() == id; });
    positions.setAlways(std::move(list));
    updateAveragedResponses();
    if (!positions.get().empty()) return;
    measurementConfiguration.reset();
    hasAppliedCorrection.set(false);
    correctionFIR.setAlways(std::nullopt);
    correctionPEQBands.setAlways(std::nullopt);
    correctedResponse.setAlways(std::nullopt);
    phase.set(MeasurementPhase::idle());
}

// ---------------------------------------------------------------------------
// Route and snapshot

std::pair<AudioRouter*, Uuid> MeasurementSession::measurementRoute() const {
    const auto controller = controller_.lock();
    if (!controller || !controller->isProcessing() || !controller->router().isRunning())
        throw MeasurementFailure::message(kNotProcessing);
    if (controller->isABComparing() || controller->isBypassed()) throw MeasurementFailure::message(kComparing);
    if (controller->isMasterMuted() || controller->isPanicActive()) throw MeasurementFailure::message(kMasterMuted);

    const auto& id = selectedBusID.get();
    const auto& buses = controller->outputBusConfigs();
    const OutputBusConfig* bus = id ? findBus(buses, *id) : nullptr;
    if (!bus || !bus->isEnabled) throw MeasurementFailure::message(kNoBus);
    const bool anySoloed = std::any_of(buses.begin(), buses.end(), [](const OutputBusConfig& b) { return b.isSoloed; });
    if (bus->isMuted || (anySoloed && !bus->isSoloed)) throw MeasurementFailure::message(kNoBus);
    AudioRouter& router = controller->router();
    const auto& running = router.outputBuses();
    const bool playing = std::any_of(running.begin(), running.end(), [&](const std::shared_ptr<OutputBus>& b) {
        return b && b->config().id == *id && b->isRunning();
    });
    if (!playing) throw MeasurementFailure::message(kNoBus);
    return {&router, *id};
}

std::string MeasurementSession::configurationSnapshot(const Uuid& busID) const {
    const auto controller = controller_.lock();
    if (!controller) throw MeasurementFailure::message(kOutputGone);
    const auto& buses = controller->outputBusConfigs();
    const OutputBusConfig* bus = findBus(buses, busID);
    if (!bus || !controller->isProcessing() || !controller->router().isRunning())
        throw MeasurementFailure::message(kOutputGone);
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    const bool anySoloed = std::any_of(buses.begin(), buses.end(), [](const OutputBusConfig& b) { return b.isSoloed; });
    return bus->toJSON().dump() + numtext::floatShortest(controller->masterVolumeDb()) + "|" +
           flag(controller->isMasterMuted()) + "|" + flag(controller->isPanicActive()) + "|" +
           flag(controller->isABComparing()) + "|" + flag(controller->isBypassed()) + "|" + flag(anySoloed);
}

}  // namespace veltro
