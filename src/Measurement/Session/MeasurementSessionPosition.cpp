// One listening position: sweep through the isolated bus, deconvolution,
// quality gates, calibrated and smoothed response, appended and averaged.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

constexpr const char* kNoMicrophone = "No microphone selected";
constexpr const char* kSettingsChanged = "Output settings changed; reset before averaging another position";
constexpr const char* kDifferentBus = "Reset the session before measuring a different output bus";
constexpr const char* kBadSweep = "Sweep must last 1\u201320 seconds, start at 20 Hz or above, and end below Nyquist";
constexpr const char* kNoOverlap = "Sweep does not overlap this bus\u2019s passband";
constexpr const char* kEmptyRecording = "Recording is empty -- check microphone levels";
constexpr const char* kNotCoherent = "No clear sweep response detected; check microphone channel and acoustic level";
constexpr const char* kChangedDuringAnalysis = "Output settings changed during analysis; result discarded";

// Reads the clock's double as seconds since the epoch of ImpulseResponse::TimePoint. The cast
// drops any fraction finer than that type's tick.
ImpulseResponse::TimePoint wallTime(const Clock& clock) {
    const auto since = std::chrono::duration<double>(clock.wallSeconds());
    return ImpulseResponse::TimePoint(std::chrono::duration_cast<ImpulseResponse::TimePoint::duration>(since));
}

std::string snrRefusal(float snr) {
    return "SNR " + numtext::fixed(snr, 1) + " dB is below the " + numtext::fixed(BusSweepAnalysis::minimumSNRDb, 0) +
           " dB gate; fix the mic/level and retry. Processing was not stopped.";
}

// How a step that threw ends the run.
enum class FailureForm { plain, measurement };

}  // namespace

// Builds the inverse filter that matches the sweep as played, not as generated. The raw inverse
// goes through the same attenuation as the sweep, then is scaled by es / ep, the energy of the
// original sweep over that of the played one. If attenuation were a plain gain of 0.1, ep would be
// 0.01 of es, so the result would be 0.1 * 100 = 10 times the raw inverse, which cancels the lower
// playback level in the impulse.
std::vector<float> MeasurementSession::scaledInverseFilter(const std::vector<float>& sweep,
                                                           const std::vector<float>& played,
                                                           const std::vector<float>& rawInverse, float levelDb,
                                                           double sampleRate) {
    float peak = 0.0f;
    for (const float x : rawInverse) peak = std::max(peak, std::fabs(x));
    // Only filters that peak above 1 are scaled down before attenuation: a peak of 4 divides by 4,
    // while a peak of 0.5 passes unchanged. The last loop multiplies norm back in.
    const float norm = peak >= 1.0f ? peak : 1.0f;  // NaN and empty give 1
    std::vector<float> normalised(rawInverse.size());
    std::transform(rawInverse.begin(), rawInverse.end(), normalised.begin(), [norm](float x) { return x / norm; });
    std::vector<float> a = MeasurementSignal::attenuated(normalised, levelDb, sampleRate);

    float es = 0.0f;
    for (const float x : sweep) es += x * x;
    float ep = 0.0f;
    for (const float x : played) ep += x * x;
    // The floor avoids a division by zero when the played signal is empty or silent.
    const float denominator = std::max(ep, 1e-20f);
    for (float& x : a) x = es * (norm * x) / denominator;
    return a;
}

// Starts from the sweep limits and narrows them by the bus's crossover. An expired controller, an
// unknown bus or a missing crossover leaves the sweep limits as they are. With a sweep of 20 to
// 20000 Hz and a crossover at 80 Hz, highPass gives 80 to 20000 and any other type gives 20 to 80.
// The result can be inverted, so the caller must check that lower is below upper.
FrequencyRange MeasurementSession::correctionRangeFor(const Uuid& busID) const {
    FrequencyRange range{sweepStartFreq.get(), sweepEndFreq.get()};
    const auto controller = controller_.lock();
    if (!controller) return range;
    const auto& buses = controller->outputBusConfigs();
    const auto bus = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == busID; });
    if (bus == buses.end() || !bus->crossover) return range;
    const float fc = bus->crossover->frequency;
    if (bus->crossover->type == CrossoverConfig::FilterType::highPass)
        range.lower = std::max(range.lower, fc);
    else
        range.upper = std::min(range.upper, fc);
    return range;
}

Task<void> MeasurementSession::runMeasurement(std::string positionLabel, bool continueOperation,
                                              bool allowDifferentBus) {
    // Keeps the session alive while the coroutine is suspended, since the frame uses its members
    // after each wait.
    const auto self = shared_from_this();
    TaskContext* const task = co_await currentTaskContext();

    // A run that may not join an operation in progress leaves silently, without touching the phase
    // shown for it.
    if (!continueOperation && operationID.get()) co_return;
    if (!selectedInputDevice.get()) {
        phase.set(MeasurementPhase::error(kNoMicrophone));
        co_return;
    }
    // Only the run that created the token finishes the operation. A run that joined an existing
    // one leaves that to whoever started it.
    const bool claimed = !operationID.get();
    const Uuid token = claimed ? Uuid::random() : *operationID.get();
    if (claimed) operationID.set(token);
    const auto release = [&] {
        if (claimed) finishOperation(token);
    };
    // Ends a run without throwing. The co_return that follows each call skips the release at the
    // bottom, so this must release by itself.
    const auto refuse = [&](std::string text) {
        phase.set(MeasurementPhase::error(std::move(text)));
        release();
    };

    // Steps that throw say which form their failure takes.
    FailureForm form = FailureForm::plain;
    std::exception_ptr failure;
    try {
        const auto [router, busID] = measurementRoute();
        // Taken before anything plays. It is compared with the configuration of earlier positions
        // here, and with a fresh snapshot once the analysis is done.
        const std::string snapshot = configurationSnapshot(busID);
        if (measurementConfiguration && *measurementConfiguration != snapshot)
            throw MeasurementFailure::message(kSettingsChanged);
        const double sampleRate = router->capture().captureSampleRate();

        if (!allowDifferentBus) {
            const auto& list = positions.get();
            if (std::any_of(list.begin(), list.end(),
                            [&](const MeasurementPosition& p) { return p.sourceBusID() != busID; })) {
                refuse(kDifferentBus);
                co_return;
            }
        }
        const float f1 = sweepStartFreq.get();
        const float f2 = sweepEndFreq.get();
        const float seconds = sweepDurationSecs.get();
        const auto halfRate = static_cast<float>(sampleRate * 0.5);
        // The comparisons are negated so that NaN fails them too. The duration limits and the 20
        // Hz start are inclusive, but the end must be strictly below half the rate: at 48000 Hz,
        // an end of 24000 is refused.
        if (!std::isfinite(f1) || !std::isfinite(f2) || !std::isfinite(seconds) || !(f1 >= 20.0f) || !(f2 > f1) ||
            !(f2 < halfRate) || !(seconds >= 1.0f) || !(seconds <= 20.0f)) {
            refuse(kBadSweep);
            co_return;
        }
        const FrequencyRange range = correctionRangeFor(busID);
        // For example, a 20 to 60 Hz sweep on a bus high-passed at 80 Hz gives 80 to 60 and is
        // refused before any sound is made.
        if (!(range.lower < range.upper)) {
            refuse(kNoOverlap);
            co_return;
        }
        std::string label = positionLabel.empty()
                                ? "Position " + numtext::integer(static_cast<long long>(positions.get().size()) + 1)
                                : positionLabel;

        stopLevelMonitor();
        phase.set(MeasurementPhase::playingSweep(0));
        logger_.info("Starting measurement: " + label);

        MeasurementEngine::LogSweep sweep =
            engine.generateLogSweep(f1, f2, seconds, static_cast<float>(sampleRate));
        std::vector<float> played = MeasurementSignal::attenuated(sweep.sweep, signalLevelDb.get(), sampleRate);
        // Must run before played is moved into playback, and with the same level that attenuated
        // the sweep.
        const std::vector<float> inverse =
            scaledInverseFilter(sweep.sweep, played, sweep.inverseFilter, signalLevelDb.get(), sampleRate);
        sweep = {};

        // Each wait inside the try runs under the measurement form, whose handling below allows
        // for the operation having changed hands meanwhile.
        form = FailureForm::measurement;
        const std::optional<AudioInputDevice> input = selectedInputDevice.get();
        std::vector<float> recording =
            co_await playProtectedSignal(std::move(played), sampleRate, *router, busID, input, token, f2);
        // The operation may have changed during the wait, so this is checked before the session's
        // state is touched again.
        checkOperation(token, task);
        form = FailureForm::plain;
        if (recording.empty()) {
            refuse(kEmptyRecording);
            co_return;
        }
        phase.set(MeasurementPhase::computing());
        logger_.info("Deconvolving recording (" + numtext::integer(static_cast<long long>(recording.size())) +
                     " samples)");

        // The heavy work runs on the pool over the frame's own arrays, which
        // nothing touches while the run waits.
        form = FailureForm::measurement;
        // Points at a member rather than the frame; self keeps it valid while the pool works.
        const MeasurementEngine* calc = &engine;
        const std::vector<float>* recorded = &recording;
        const std::vector<float>* filter = &inverse;
        std::vector<float> impulse =
            co_await offload([calc, recorded, filter] { return calc->deconvolve(*recorded, *filter); });
        checkOperation(token, task);
        form = FailureForm::plain;

        const float snr = BusSweepAnalysis::snrDb(recording);
        // Published before the gate, so a refused capture still shows its SNR.
        lastCaptureSNRDb.set(snr);
        // Written as a negated comparison so that a NaN SNR is refused as well.
        if (!(snr >= BusSweepAnalysis::minimumSNRDb)) {
            refuse(snrRefusal(snr));
            co_return;
        }
        // Needs both the recording and the impulse, so the recording can be dropped only after
        // this gate.
        if (!MeasurementRecording::hasCoherentResponse(recording, impulse)) {
            refuse(kNotCoherent);
            co_return;
        }
        recording = {};

        // Stays in force to the end of the try, so a settings change found after analysis is
        // reported with the "Measurement failed" prefix, unlike the same kind of mismatch found at
        // the start.
        form = FailureForm::measurement;
        struct Responses {
            FrequencyResponse raw;
            FrequencyResponse smoothed;
        };
        // The curve and the smoothing fraction are copied so the pool does not read session
        // members that may change during the wait.
        const MicCalibrationCurve curve = micCalibrationCurve;
        const float fraction = correctionConfig.get().smoothingFraction;
        const std::vector<float>* samples = &impulse;
        const MicCalibrationCurve* calibration = &curve;
        Responses responses = co_await offload([calc, samples, sampleRate, calibration, fraction] {
            // Calibration comes first, so the smoothed response is derived from the calibrated
            // one.
            FrequencyResponse raw =
                applyCalibration(calc->computeFrequencyResponse(*samples, sampleRate), *calibration);
            FrequencyResponse smoothed = calc->smoothOctave(raw, fraction);
            return Responses{std::move(raw), std::move(smoothed)};
        });

        const Clock& clock = task->executor().clock();
        // Both sizes are read before the moves below empty their sources; the final log line needs
        // them.
        const std::size_t impulseSize = impulse.size();
        const std::size_t binCount = responses.raw.binCount();
        ImpulseResponse ir(Uuid::random(), label, sampleRate, std::move(impulse), wallTime(clock));
        MeasurementPosition position(Uuid::random(), label, std::move(ir), std::move(responses.raw),
                                     std::move(responses.smoothed), wallTime(clock), range, busID);

        checkOperation(token, task);
        // Nothing has been stored yet, so throwing here leaves the earlier positions and their
        // average as they were.
        if (configurationSnapshot(busID) != snapshot) throw MeasurementFailure::message(kChangedDuringAnalysis);

        // From here the result is committed. Later positions must match this configuration, and
        // the new position is appended before the averages are updated so that it can count in
        // them.
        measurementConfiguration = snapshot;
        hasAppliedCorrection.set(false);
        positions.mutate([&](std::vector<MeasurementPosition>& list) { list.push_back(std::move(position)); });
        updateAveragedResponses();
        phase.set(MeasurementPhase::analysisReady());
        logger_.info("Measurement '" + label + "' done: IR=" + numtext::integer(static_cast<long long>(impulseSize)) +
                     " samples, " + numtext::integer(static_cast<long long>(binCount)) + " freq bins");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Plain stretches contain no wait, so the phase is set without checking the token again.
        if (form == FailureForm::plain) {
            phase.set(MeasurementPhase::error(describe(failure)));
        } else {
            // If the operation was cleared or replaced during a wait, the phase belongs to someone
            // else; the failure is then only logged.
            if (operationID.get() == token)
                phase.set(MeasurementPhase::error("Measurement failed: " + describe(failure)));
            logger_.error("Measurement error: " + describe(failure));
        }
    }
    // Reached after success and after a caught failure; refusals have already released.
    release();
}

}  // namespace veltro
