// The level monitor and the test tone: the two helpers for setting levels
// before a measurement.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Recording/MeasurementInputTap.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Recording/MeasurementTapFormat.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

// At 48 kHz, 1024 frames last about 21 ms, which gives roughly 47 readings a second.
constexpr std::uint32_t kMonitorTapFrames = 1024;
// Also passed to the playback as the highest frequency in the signal.
constexpr float kToneFrequency = 1000.0f;
constexpr float kToneSeconds = 1.5f;

}  // namespace

// Root mean square in dB relative to an amplitude of 1.0: a constant 0.1 gives -20, a full-scale
// sine about -3. No samples at all give minus infinity.
float LevelMonitor::rmsLevelDb(const float* samples, std::size_t count) {
    if (count == 0) return -INFINITY;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // Avoids the logarithm of zero. The -100 stands for silence and is not a lower limit: an rms
    // of 1e-6 still gives -120.
    return rms > 1e-20 ? static_cast<float>(20.0 * std::log10(rms)) : -100.0f;
}

// The new generation makes readings already posted, and a start() still waiting for permission,
// recognise that they are outdated. It also works with no monitor running, and puts the reading
// back to the value for silence.
void LevelMonitor::stop() {
    monitorGeneration_ = Uuid::random();
    if (audioEngine_) {
        audioEngine_->removeTap();
        audioEngine_->stop();
        audioEngine_.reset();
    }
    inputLevelDb.set(-100.0f);
}

// Restarts the monitor if one is running. It does not take the session's operation, so it gives
// way to one that is running and has to check again after each wait.
Task<void> LevelMonitor::start() {
    MeasurementSessionCore& s = session_;
    const auto self = s.shared_from_this();
    TaskContext* const task = co_await currentTaskContext();
    if (s.operationID().get()) co_return;
    stop();
    // Copied after stop(), which has just drawn a new value; an earlier copy would already be
    // outdated.
    const Uuid generation = monitorGeneration_;

    std::exception_ptr refused;
    try {
        co_await s.requireMicrophonePermission();
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // If the monitor was stopped or started anew during the permission request, this attempt
        // no longer counts and its refusal is not shown.
        if (monitorGeneration_ == generation) s.showError(s.describe(refused), MeasurementSessionCore::About::noOneBus);
        co_return;
    }
    // Other main-thread steps may have run during the wait: a stop, a newer start or a
    // measurement. Each of them ends this attempt.
    if (monitorGeneration_ != generation || s.operationID().get()) co_return;
    const std::optional<AudioInputDevice> device = s.selectedInputDevice().get();
    if (!device) {
        s.showError("No input device selected", MeasurementSessionCore::About::noOneBus);
        co_return;
    }
    s.phase().set(MeasurementPhase::calibratingLevels());

    // Kept local until it has started, so a failure below destroys it and `audioEngine_` stays
    // empty.
    std::unique_ptr<AudioRecordingEngine> engine = s.audioInput().makeEngine();
    try {
        (void)s.configureInputDevice(*device, *engine);
        const AudioTapFormat format = MeasurementInputTap::resolvedFormat(*engine);
        if (!MeasurementTapFormat::isUsable(format))
            throw MeasurementFailure::message("Microphone must provide noninterleaved Float32 audio at 8\u2013192 kHz");
        const int ch = s.selectedInputChannel().get();
        // Channels count from zero: with two channels 0 and 1 pass, while -1 and 2 are refused.
        if (ch < 0 || ch >= static_cast<int>(format.channelCount))
            throw MeasurementFailure::message("Select a valid microphone channel");
        // The reading reaches the main thread in a post of its own; a post of a
        // monitor that was stopped meanwhile is dropped.
        Executor& executor = task->executor();
        MeasurementInputTap::install(
            *engine, format, kMonitorTapFrames,
            [this, weak = s.weak_from_this(), channel = static_cast<std::uint32_t>(ch), generation,
             &executor](const AudioTapBuffer& buffer) {
                // The channel was checked against the format at the start only, so each buffer is
                // tested again for its own channel count and for missing data.
                if (weak.expired() || !buffer.channels || channel >= buffer.channelCount || !buffer.channels[channel])
                    return;
                // Computed in the tap callback, so a single number crosses to the main thread and
                // not the samples.
                const float level = rmsLevelDb(buffer.channels[channel], buffer.frames);
                // The monitor lives as long as its session.
                executor.post([this, weak, generation, level] {
                    const auto session = weak.lock();
                    if (session && monitorGeneration_ == generation) inputLevelDb.set(level);
                });
            });
        // start() returns its error; throwing it leads to the same handler as the failures above.
        // The tap is installed first, so it is in place when audio begins.
        if (auto error = engine->start()) throw *error;
    } catch (...) {
        const std::string description = s.describe(std::current_exception());
        s.showError("Failed to start level monitor: " + description, MeasurementSessionCore::About::noOneBus);
        s.logger().error("Level monitor error: " + description);
        co_return;
    }
    // Nothing has suspended since the last generation check, so no other start can have stored an
    // engine in between. stop() relies on a stored engine having a tap and running.
    audioEngine_ = std::move(engine);
    s.logger().info("Level monitor started on: " + device->name);
}

void LevelMonitor::playTestTone() {
    MeasurementSessionCore& s = session_;
    if (s.operationID().get() || !s.executor() || !s.pool()) return;
    const Uuid token = Uuid::random();
    // Taken before the task starts, so a second call finds the session busy.
    s.operationID().set(token);
    startTask(runTestTone(token), TaskContext::make(*s.executor(), *s.pool()));
}

Task<void> LevelMonitor::runTestTone(Uuid token) {
    MeasurementSessionCore& s = session_;
    const auto self = s.shared_from_this();
    std::exception_ptr failure;
    // Tells failureText whether the failure came while finding the route or after it.
    bool startedProcessing = false;
    try {
        const auto route = s.measurementRoute();
        startedProcessing = true;
        AudioRouter& router = *route.first;
        const Uuid bus = route.second;
        const double rate = router.capture().captureSampleRate();
        const std::vector<float> tone =
            s.engine().generateTestTone(kToneFrequency, 1.0f, kToneSeconds, static_cast<float>(rate));
        // The tone is generated at full amplitude and only here brought to the session's signal
        // level.
        std::vector<float> signal = MeasurementSignal::attenuated(tone, s.signalLevelDb().get(), rate);
        const std::optional<AudioInputDevice> noInput;
        (void)co_await s.playProtectedSignal(std::move(signal), rate, router, bus, noInput, token, kToneFrequency);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a cancellation or a newer operation the phase is no longer this tone's to set. A
    // failure for which failureText gives no text ends in idle, as success does.
    if (s.operationID().get() == token) {
        const auto text = failure ? s.failureText(failure, startedProcessing) : std::nullopt;
        if (text) s.showError(*text);
        else s.phase().set(MeasurementPhase::idle());
    }
    s.finishOperation(token);
}

// stop() itself leaves the phase alone, because start() calls it too; this form is for ending the
// monitor altogether.
void LevelMonitor::stopAndShowIdle() {
    stop();
    session_.phase().set(MeasurementPhase::idle());
}

}  // namespace veltro
