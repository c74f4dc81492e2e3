// The protected playback: one prepared signal through one isolated bus while a
// private engine records one microphone channel, watched at both ends.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Recording/MeasurementInputTap.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Recording/MeasurementTapFormat.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFormatWait = 2s;
constexpr std::chrono::nanoseconds kFormatRecheck = 50ms;
constexpr double kRecordingLimitSeconds = 35.0;
constexpr std::uint32_t kTapFrames = 1024;
constexpr double kStartSeconds = 0.25;
constexpr std::chrono::nanoseconds kStartWait = 5s;
constexpr std::chrono::nanoseconds kStartRecheck = 20ms;
constexpr std::chrono::nanoseconds kPlaybackSettle = 300ms;
// The recording handed out starts this long before the signal entered the capture, whenever
// the microphone started: less than the start and the settle before it.
constexpr double kRecordingLeadSeconds = 0.5;
constexpr double kTailSeconds = 1.5;
constexpr double kDeadlineMarginSeconds = 5.0;
constexpr std::chrono::nanoseconds kPollPeriod = 20ms;
constexpr std::int64_t kStallLimitNanos = 1'000'000'000;
constexpr std::int64_t kPlaybackChunkSamples = 8192;

[[noreturn]] void fail(const char* text) { throw MeasurementFailure::message(text); }

// The sentences of a playback whose bus's output went away while processing ran on.
constexpr const char* kRouterStopped = "DSP stopped during measurement";
constexpr const char* kOutputStopped = "Selected output stopped";
constexpr const char* kOutputStalled = "Selected output stalled or DSP skipped a block; measurement discarded";
constexpr const char* kOutputSilent = "Selected output did not render audio";

// `sentence` with how much audio was missing: "(N samples, T ms missing)".
std::string withMissing(const char* sentence, std::int64_t samples, double rate) {
    const double ms = rate > 0 ? static_cast<double>(samples) * 1000.0 / rate : 0.0;
    return std::string(sentence) + " (" + numtext::integer(static_cast<long long>(samples)) + " samples, " +
           numtext::fixed(ms, 1) + " ms missing)";
}

// What the bus played while a signal was in flight, across restarts of its device
// (each start begins the bus's counters and its lock afresh): the frames and calls,
// and the output frames it did not play, whatever made the gap: starved samples,
// cycles the server ran without it, refused blocks, capture that a relock skipped or
// played twice; and, for a restart, the capture between the last frame the earlier
// start served and the first the new one serves. Main thread.
class OutputWatch {
public:
    OutputWatch(const OutputBus& bus, std::int64_t now)
        : starts_(bus.startCount()), base_(bus.ioDiagnostics()), io_(base_),
          skippedBase_(bus.latencyLock().skippedFrames().value()), lastGrowthTime_(now) {}

    // Capture host seconds: the capture after `from` up to `to` (the first frame served again) did not play.
    struct Unplayed {
        double from = 0.0;
        double to = 0.0;
    };
    struct Poll {
        std::int64_t missing = 0;  // output frames newly missing
        std::int64_t refused = 0;  // blocks newly refused
        std::optional<Unplayed> restart;  // a restart's span, once the new start serves
    };
    Poll poll(const OutputBus& bus, std::int64_t channels, std::int64_t now) {
        Poll p;
        if (bus.startCount() != starts_) {
            // A second restart before the first served again widens the same span.
            if (!unplayedSince_ && bus.servedBeforeLastStart() > 0.0) unplayedSince_ = bus.servedBeforeLastStart();
            frames_ += io_.frames - base_.frames;
            calls_ += io_.calls - base_.calls;
            starts_ = bus.startCount();
            base_ = io_ = OutputBus::IODiagnostics{};
            skippedBase_ = 0.0;
            counted_ = 0;
        }
        if (unplayedSince_) {
            const double served = bus.latencyLock().firstServedTime().value();
            if (served > 0.0) {
                p.restart = Unplayed{*unplayedSince_, served};
                unplayedSince_.reset();
            }
        }
        const OutputBus::IODiagnostics io = bus.ioDiagnostics();
        const std::int64_t c = std::max<std::int64_t>(channels, 1);
        const std::int64_t missing =
            (io.underrunSamples - base_.underrunSamples) / c + (io.lostFrames - base_.lostFrames) +
            (io.oversizeBails - base_.oversizeBails) * std::max<std::int64_t>(io.lastFrames, 1) +
            std::llround(bus.latencyLock().skippedFrames().value() - skippedBase_);
        p.missing += missing - counted_;
        p.refused = io.oversizeBails - io_.oversizeBails;
        counted_ = missing;
        if (io.frames > io_.frames) lastGrowthTime_ = now;
        io_ = io;
        return p;
    }
    // Frames and calls since the watch began.
    std::int64_t frames() const { return frames_ + io_.frames - base_.frames; }
    std::int64_t calls() const { return calls_ + io_.calls - base_.calls; }
    // When the frame count last grew.
    std::int64_t lastGrowthTime() const { return lastGrowthTime_; }
    // Where a restart's span began that no frame served since has closed.
    std::optional<double> unplayedSince() const { return unplayedSince_; }

private:
    std::int64_t starts_;
    OutputBus::IODiagnostics base_;  // of the current start
    OutputBus::IODiagnostics io_;    // as the last poll read them
    double skippedBase_;
    std::int64_t lastGrowthTime_;
    std::int64_t counted_ = 0;  // missing frames of the current start counted so far
    std::int64_t frames_ = 0;   // of earlier starts
    std::int64_t calls_ = 0;
    std::optional<double> unplayedSince_;
};

// Reads the ring until it is empty, in chunks of the scratch's size; keeps what
// it read in `kept` when given.
void drainDigital(SPSCRingBuffer& ring, std::vector<float>& scratch, std::vector<float>* kept) {
    for (std::int64_t available = ring.availableForReading(); available > 0; available = ring.availableForReading()) {
        const std::int64_t n = std::min(available, kPlaybackChunkSamples);
        const std::int64_t r = ring.read(scratch.data(), n);
        if (kept) kept->insert(kept->end(), scratch.begin(), scratch.begin() + std::min(r, kPlaybackChunkSamples));
    }
}

// What one call holds from its claim on; the wind-down undoes it.
struct Claim {
    Claim(AudioRouter& r, std::weak_ptr<MeasurementControllerDelegate> owner, const Uuid& t, const Uuid& bus)
        : router(r), routerOwner(std::move(owner)), token(t), busID(bus) {}

    AudioRouter& router;
    std::weak_ptr<MeasurementControllerDelegate> routerOwner;  // the router lives as long as its owner
    Uuid token;
    Uuid busID;
    bool completed = false;
    // The bus played the signal (it was armed); a failure before played nothing.
    bool armed = false;
    // What failed was the microphone, or the signal played to its end and the run was
    // discarded for audio lost on the way: the bus stays as the user had it.
    bool leaveBus = false;
    bool tapInstalled = false;
    bool ringReserved = false;
    std::shared_ptr<AudioRecordingEngine> engine;
    std::shared_ptr<MeasurementRecording> recording;

    bool routerAlive() const { return !routerOwner.expired(); }
};

}  // namespace

ProgramMute::Cause MeasurementSessionCore::stopCause(const std::exception_ptr& failure) const {
    using Cause = ProgramMute::Cause;
    if (!failure) return Cause::cancelled;
    try {
        std::rethrow_exception(failure);
    } catch (const TaskCancelled&) {
        return Cause::cancelled;
    } catch (...) {
    }
    const auto controller = controller_.lock();
    if (controller && controller->isPanicActive()) return Cause::panic;
    if (controller && controller->isMasterMuted()) return Cause::masterMuted;
    if (!controller || !controller->isProcessing()) return Cause::processingStopped;
    const std::string text = describe(failure);
    for (const char* lost : {kRouterStopped, kOutputStopped, kOutputStalled, kOutputSilent})
        if (text == lost) return Cause::outputLost;
    return Cause::failed;
}

Task<std::vector<float>> MeasurementSessionCore::playProtectedSignal(std::vector<float> signal, double sampleRate,
                                                                 AudioRouter& router, Uuid busID,
                                                                 std::optional<AudioInputDevice> input,
                                                                 Uuid operation, float maximumFrequency) {
    const auto self = shared_from_this();
    TaskContext* const task = co_await currentTaskContext();
    Executor& executor = task->executor();

    checkOperation(operation, task);
    if (input) co_await requireMicrophonePermission();
    checkOperation(operation, task);
    const std::string startSnapshot = configurationSnapshot(busID);

    Claim claim(router, controller_, router.measurementSignal().begin(busID), busID);
    activeSignalID_ = claim.token;
    activeRouter_ = &router;
    activeRouterOwner_ = controller_;

    // Every failure from here on runs the wind-down before it leaves the call.
    const auto windDown = [&](const std::exception_ptr& failure) {
        if (claim.armed && !claim.completed && !claim.leaveBus && activeSignalID_ == claim.token) {
            const ProgramMute::Cause cause = stopCause(failure);
            silenceMeasurementOutput(cause, cause == ProgramMute::Cause::failed ? describe(failure) : std::string());
            // A cancelled task ends with no error to say it in.
            if (cause == ProgramMute::Cause::cancelled) justMuted_.reset();
        }
        if (claim.tapInstalled && claim.engine) claim.engine->removeTap();
        claim.tapInstalled = false;
        if (claim.engine) claim.engine->stop();
        if (claim.routerAlive()) {
            claim.router.measurementSignal().end(claim.token);
            if (claim.ringReserved) claim.router.releaseDiagnosticRing(claim.busID);
        }
        if (activeSignalID_ == claim.token) {
            activeSignalID_.reset();
            activeRouter_ = nullptr;
            activeRouterOwner_.reset();
            if (measurementAudioEngine_) measurementAudioEngine_.reset();
        }
    };

    std::vector<float> result;
    std::exception_ptr failure;
    try {
        double micRate = 0;
        std::int64_t startSamples = 0;
        std::int64_t startDeadline = 0;
        if (input) {
            claim.engine = std::shared_ptr<AudioRecordingEngine>(input_.makeEngine());
            AudioRecordingEngine& engine = *claim.engine;
            input = configureInputDevice(*input, engine);
            AudioTapFormat format = MeasurementInputTap::resolvedFormat(engine);
            if (!MeasurementTapFormat::isUsable(format)) {
                const std::int64_t formatDeadline = executor.now() + kFormatWait.count();
                while (!MeasurementTapFormat::isUsable(format) && executor.now() < formatDeadline) {
                    checkOperation(operation, task);
                    co_await sleepFor(kFormatRecheck);
                    format = MeasurementInputTap::resolvedFormat(engine);
                }
            }
            if (!MeasurementTapFormat::isUsable(format))
                fail("Microphone must provide noninterleaved Float32 audio at 8\u2013192 kHz");
            const double nyquist = format.sampleRate * 0.5;
            if (!std::isfinite(maximumFrequency) || maximumFrequency >= static_cast<float>(nyquist))
                throw MeasurementFailure::message("Sweep end must be below the microphone\u2019s Nyquist frequency (" +
                                                  numtext::integer(static_cast<long long>(std::trunc(nyquist))) +
                                                  " Hz)");
            const int ch = selectedInputChannel_.get();
            if (ch < 0 || ch >= static_cast<int>(format.channelCount)) fail("Select a valid microphone channel");
            micRate = format.sampleRate;
            claim.recording = std::make_shared<MeasurementRecording>(format.sampleRate, kRecordingLimitSeconds);
            const auto channel = static_cast<std::uint32_t>(ch);
            MeasurementInputTap::install(
                engine, format, kTapFrames, [recording = claim.recording, channel](const AudioTapBuffer& buffer) {
                    if (!buffer.channels || channel >= buffer.channelCount || !buffer.channels[channel]) return;
                    recording->append(buffer.channels[channel], buffer.frames, buffer.sampleRate, buffer.sampleTime,
                                      buffer.hostTime);
                });
            claim.tapInstalled = true;
            measurementAudioEngine_ = claim.engine;
            if (auto error = engine.start()) throw *error;

            startSamples = static_cast<std::int64_t>(std::trunc(micRate * kStartSeconds));
            startDeadline = executor.now() + kStartWait.count();
        }

        // The microphone delivers continuously from the start wait on; a gap before the
        // signal starts the recording afresh (of what came before the signal only its
        // last half second is kept, and the start wait and the settle give it that).
        for (;;) {
            while (claim.recording) {
                if (claim.recording->failedOnDropout()) claim.recording->restartAfterDropout();
                if (claim.recording->status() >= startSamples) break;
                checkOperation(operation, task);
                if (executor.now() >= startDeadline) fail("Microphone did not deliver continuous audio within 5 seconds");
                co_await sleepFor(kStartRecheck);
            }
            co_await sleepFor(kPlaybackSettle);
            if (!claim.recording || !claim.recording->failedOnDropout()) break;
            claim.recording->restartAfterDropout();
        }
        checkOperation(operation, task);
        (void)measurementRoute();
        if (configurationSnapshot(busID) != startSnapshot) fail("Output settings changed while preparing measurement");
        std::shared_ptr<OutputBus> bus;
        for (const auto& b : router.outputBuses())
            if (b && b->config().id == busID) {
                bus = b;
                break;
            }
        if (!bus) fail(kOutputStopped);
        capture_.samples.clear();
        capture_.sampleRate = bus->deviceSampleRate();
        capture_.microphoneRate = micRate;
        capture_.dropouts = PlaybackDropouts{{}, 1, bus->deviceSampleRate(), false};  // counted in frames

        std::vector<float> scratch(static_cast<std::size_t>(kPlaybackChunkSamples), 0.0f);
        if (capture_.on) {
            router.reserveDiagnosticRing(busID);
            claim.ringReserved = true;
            drainDigital(bus->diagnosticRing(), scratch, nullptr);
        }

        OutputWatch output(*bus, executor.now());
        const std::int64_t baseDropped = bus->dsp().droppedProcessingBlocks();

        const double signalSeconds = static_cast<double>(signal.size()) / sampleRate;
        // The signal has reached the output once the source rendered it and
        // the lock's delay passed; what the bus loses after that is silence of the tail.
        const auto inFlightFrames = static_cast<std::int64_t>(signal.size()) +
                                    static_cast<std::int64_t>(std::ceil(router.latencyTargetMs() * 1e-3 * sampleRate));
        std::int64_t outputMissing = 0;
        bool signalInFlight = true;
        const auto channels = static_cast<std::int64_t>(bus->channels());
        // Samples the microphone handed over, kept or not (its stall watchdog).
        const auto micCount = [&recording = claim.recording] {
            if (!recording->failedOnDropout()) (void)recording->status();
            return recording->delivered();
        };
        router.measurementSignal().arm(claim.token, std::move(signal), sampleRate, kTailSeconds);
        claim.armed = true;
        const std::int64_t deadline =
            executor.now() + static_cast<std::int64_t>((signalSeconds + kDeadlineMarginSeconds) * 1e9);
        std::int64_t lastRendered = 0;
        std::int64_t lastRenderTime = executor.now();
        std::int64_t lastMicCount = claim.recording ? micCount() : 0;
        std::int64_t lastMicTime = executor.now();

        double lastPollSeconds = 0.0;  // where the signal stood at the previous poll
        // The frames of the signal a restart left unplayed, at the place they lie.
        const auto countUnplayed = [&](const OutputWatch::Unplayed& span, const MeasurementSignal::Progress& at) {
            const double period = 1.0 / sampleRate;
            double from = span.from + period;
            double to = span.to;
            double place = lastPollSeconds;
            if (at.startHostTime) {
                const double begins = static_cast<double>(*at.startHostTime) * 1e-9;
                const double ends = begins + signalSeconds;  // the tail is silence
                from = std::max(from, begins);
                to = std::min(to, ends);
                place = from - begins;
            }
            if (!(to > from)) return;
            const std::int64_t frames = std::llround((to - from) * bus->deviceSampleRate());
            capture_.dropouts.poll(place, frames, 0);
            capture_.dropouts.poll(place, 0, 0);  // the span is a gap of its own
            outputMissing += frames;
        };
        std::optional<std::uint64_t> signalStart;
        for (;;) {
            checkOperation(operation, task);
            if (!claim.routerAlive()) fail(kRouterStopped);
            const auto progress = router.measurementSignal().progress(claim.token);
            if (!router.isRunning() || !progress) fail(kRouterStopped);
            if (configurationSnapshot(busID) != startSnapshot) fail("Output settings changed; measurement discarded");
            if (capture_.on) drainDigital(bus->diagnosticRing(), scratch, &capture_.samples);

            const std::int64_t now = executor.now();
            const OutputWatch::Poll polled = output.poll(*bus, channels, now);
            if (now - output.lastGrowthTime() >= kStallLimitNanos || bus->dsp().droppedProcessingBlocks() != baseDropped)
                fail(kOutputStalled);
            // Gaps do not cut the signal short: it plays to its end, and the run is
            // discarded after it with what was missing and where.
            if (polled.restart) countUnplayed(*polled.restart, *progress);
            if (signalInFlight) {
                capture_.dropouts.poll(lastPollSeconds, polled.missing, polled.refused);
                outputMissing += std::max<std::int64_t>(polled.missing, 0);
                signalInFlight = progress->renderedFrames < inFlightFrames;
            }
            if (progress->interrupted) fail("Measurement source was interrupted; result discarded");
            signalStart = progress->startHostTime;
            if (claim.recording) {
                claim.leaveBus = true;  // a failure here is the microphone's
                const std::int64_t n = micCount();
                if (n != lastMicCount) {
                    lastMicCount = n;
                    lastMicTime = now;
                }
                if (now - lastMicTime >= kStallLimitNanos) fail("Microphone stopped delivering audio");
                claim.leaveBus = false;
            }
            if (progress->renderedFrames != lastRendered) {
                lastRendered = progress->renderedFrames;
                lastRenderTime = now;
            }
            if (now >= deadline || now - lastRenderTime >= kStallLimitNanos)
                fail("Audio routing clock stopped; measurement cancelled");
            phase_.set(MeasurementPhase::playingSweep(static_cast<double>(progress->renderedFrames) /
                                                     static_cast<double>(std::max<std::int64_t>(progress->totalFrames, 1))));
            lastPollSeconds = static_cast<double>(progress->renderedFrames) / sampleRate;
            if (progress->complete()) break;
            co_await sleepFor(kPollPeriod);
        }

        // A restart whose bus served nothing again before the signal ended lost the rest of it.
        if (const auto since = output.unplayedSince())
            if (const auto at = router.measurementSignal().progress(claim.token))
                countUnplayed({*since, std::numeric_limits<double>::infinity()}, *at);
        if (output.frames() <= 0 || output.calls() <= 0) fail(kOutputSilent);
        if (!capture_.on && outputMissing > 0) {
            claim.leaveBus = true;
            throw MeasurementFailure::message(withMissing("Selected output ran out of audio; measurement discarded",
                                                          outputMissing, bus->deviceSampleRate()) +
                                              capture_.dropouts.placesText());
        }
        if (claim.recording && claim.recording->failedOnDropout()) {
            claim.leaveBus = true;
            throw MeasurementFailure::message(
                withMissing("Microphone capture has missing or overlapping samples; retry the measurement",
                            claim.recording->missingSamples(), micRate));
        }
        if (input && claim.engine) {
            claim.engine->removeTap();
            claim.engine->stop();
            claim.tapInstalled = false;
        }
        claim.leaveBus = true;  // the signal played whole: what fails now is the recording's
        if (claim.recording) result = claim.recording->finish(sampleRate, signalStart, kRecordingLeadSeconds);
        claim.completed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    windDown(failure);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

}  // namespace veltro
