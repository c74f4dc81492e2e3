// The level monitor and the test tone: the two helpers for setting levels
// before a measurement.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Recording/MeasurementInputTap.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/Recording/MeasurementTapFormat.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

namespace {

// A live microphone reading travels from the tap's callback through rmsLevelDb to a post on the
// executor, which publishes it if monitorGeneration still matches the value noted at the start.
// The tone instead claims the operation guard, runs as a task of its own through
// playProtectedSignal and hands the guard back in finishOperation. Neither starts while an
// operation holds the guard, and both turn a caught exception into an error phase with describe.
constexpr std::uint32_t kMonitorTapFrames = 1024;
constexpr float kToneFrequency = 1000.0f;
constexpr float kToneSeconds = 1.5f;

}  // namespace

// Rethrows to recover the type, so `error` must not be null. PlatformError is tried first so that
// its localized text wins over a plain what().
std::string MeasurementSession::describe(const std::exception_ptr& error) {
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

// Squares are summed in double to keep precision over long buffers. A constant 0.5 gives an rms of
// 0.5 and about -6.02 dB; an all-zero buffer gives -100, while an empty one gives minus infinity.
float MeasurementSession::rmsLevelDb(const float* samples, std::size_t count) {
    if (count == 0) return -INFINITY;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
    const double rms = std::sqrt(sum / static_cast<double>(count));
    return rms > 1e-20 ? static_cast<float>(20.0 * std::log10(rms)) : -100.0f;
}

void MeasurementSession::finishOperation(const Uuid& token) {
    // The comparison keeps an operation that ends late from clearing the guard of one begun since.
    if (operationID.get() == token) operationID.set(std::nullopt);
}

Task<void> MeasurementSession::startLevelMonitor() {
    const auto self = shared_from_this();
    TaskContext* const task = co_await currentTaskContext();
    if (operationID.get()) co_return;
    stopLevelMonitor();
    // Noted after the stop, so a later mismatch means this start has been superseded.
    const Uuid generation = monitorGeneration;

    std::exception_ptr refused;
    try {
        co_await requireMicrophonePermission();
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (monitorGeneration == generation) phase.set(MeasurementPhase::error(describe(refused)));
        co_return;
    }
    // The permission request may suspend, and another operation or monitor may have begun
    // meanwhile. Nothing below suspends, so this check holds to the end.
    if (monitorGeneration != generation || operationID.get()) co_return;
    const std::optional<AudioInputDevice> device = selectedInputDevice.get();
    if (!device) {
        phase.set(MeasurementPhase::error("No input device selected"));
        co_return;
    }
    phase.set(MeasurementPhase::calibratingLevels());

    // Held locally until it has started: a failure destroys it and leaves audioEngine untouched.
    std::unique_ptr<AudioRecordingEngine> engine = input_.makeEngine();
    try {
        configureInputDevice(device->id, *engine);
        const AudioTapFormat format = MeasurementInputTap::resolvedFormat(*engine);
        if (!MeasurementTapFormat::isUsable(format))
            throw MeasurementFailure::message("Microphone must provide noninterleaved Float32 audio at 8\u2013192 kHz");
        const int ch = selectedInputChannel.get();
        // The sign is tested before the count; with two channels, 0 and 1 pass.
        if (ch < 0 || ch >= static_cast<int>(format.channelCount))
            throw MeasurementFailure::message("Select a valid microphone channel");
        // The reading reaches the main thread in a post of its own; a post of a
        // monitor that was stopped meanwhile is dropped.
        Executor& executor = task->executor();
        // The callback holds the session weakly, so the tap does not keep it alive.
        MeasurementInputTap::install(
            *engine, format, kMonitorTapFrames,
            [weak = weak_from_this(), channel = static_cast<std::uint32_t>(ch), generation,
             &executor](const AudioTapBuffer& buffer) {
                if (weak.expired() || !buffer.channels || channel >= buffer.channelCount || !buffer.channels[channel])
                    return;
                // Computed inside the callback, so the post carries one float and no pointer into
                // the buffer.
                const float level = rmsLevelDb(buffer.channels[channel], buffer.frames);
                executor.post([weak, generation, level] {
                    const auto session = weak.lock();
                    if (session && session->monitorGeneration == generation) session->inputLevelDb.set(level);
                });
            });
        if (auto error = engine->start()) throw *error;
    } catch (...) {
        const std::string description = describe(std::current_exception());
        phase.set(MeasurementPhase::error("Failed to start level monitor: " + description));
        logger_.error("Level monitor error: " + description);
        co_return;
    }
    audioEngine = std::move(engine);
    logger_.info("Level monitor started on: " + device->name);
}

void MeasurementSession::playTestTone() {
    if (operationID.get() || !executor_ || !pool_) return;
    const Uuid token = Uuid::random();
    // Claimed before the task starts, so a second call is refused at once.
    operationID.set(token);
    startTask(runTestTone(token), TaskContext::make(*executor_, *pool_));
}

Task<void> MeasurementSession::runTestTone(Uuid token) {
    const auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        const auto route = measurementRoute();
        AudioRouter& router = *route.first;
        const Uuid bus = route.second;
        const double rate = router.capture().captureSampleRate();
        const std::vector<float> tone =
            engine.generateTestTone(kToneFrequency, 1.0f, kToneSeconds, static_cast<float>(rate));
        std::vector<float> signal = MeasurementSignal::attenuated(tone, signalLevelDb.get(), rate);
        // Without an input the playback skips the microphone permission and recording, and its
        // empty result is dropped.
        const std::optional<AudioInputDevice> noInput;
        (void)co_await playProtectedSignal(std::move(signal), rate, router, bus, noInput, token, kToneFrequency);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the guard was lost meanwhile, the phase belongs to whoever took or cleared it. The
    // outcome is shown before the guard is released.
    if (operationID.get() == token)
        phase.set(failure ? MeasurementPhase::error(describe(failure)) : MeasurementPhase::idle());
    finishOperation(token);
}

}  // namespace veltro
