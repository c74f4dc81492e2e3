// One listening position: sweep through the isolated bus, deconvolution,
// quality gates, calibrated and smoothed response, appended and averaged.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Analysis/RecordingChecks.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/LevelMonitor.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Recording/MeasuredBand.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Measures listening positions and keeps their averages in step with the list. A run checks the
// settings, plays a sweep, deconvolves the recording with a filter scaled to the played level,
// applies the quality gates and then appends a position. The heavy analysis runs on the worker
// pool, and each wait is followed by a check that the operation still holds. Positions measured
// here share one configuration snapshot, which a completed run stores and removing the last
// position forgets. A change to the list must be followed by updateAveragedResponses, as the
// averages do not follow by themselves.
constexpr const char* kNoMicrophone = "No microphone selected";
constexpr const char* kSettingsChanged = "Output settings changed; reset before averaging another position";
constexpr const char* kDifferentBus = "Reset the session before measuring a different output bus";
constexpr const char* kBadSweep = "Sweep must last 1\u201320 seconds, start at 20 Hz or above, and end below Nyquist";
constexpr const char* kNoPassbandOverlap = "Sweep does not overlap this bus\u2019s passband";
constexpr const char* kEmptyRecording = "Recording is empty -- check microphone levels";
constexpr const char* kNotCoherent = "No clear sweep response detected; check microphone channel and acoustic level";
constexpr const char* kChangedDuringAnalysis = "Output settings changed during analysis; result discarded";

// The clock counts seconds with a fraction, so they pass through a double duration before the cast
// to the time point's own unit.
ImpulseResponse::TimePoint wallTime(const Clock& clock) {
    const auto since = std::chrono::duration<double>(clock.wallSeconds());
    return ImpulseResponse::TimePoint(std::chrono::duration_cast<ImpulseResponse::TimePoint::duration>(since));
}

std::string snrRefusal(float snr) {
    return "SNR " + numtext::fixed(snr, 1) + " dB is below the " + numtext::fixed(BusSweepAnalysis::minimumSNRDb, 0) +
           " dB gate; fix the mic/level and retry. Processing was not stopped.";
}

// The recording runs on past the sweep by the playback's tail (its start and settling
// fall within the second of slack the transforms are planned with).
constexpr double kRecordedPastSweepSeconds = 1.5;

// How a step that threw ends the run.
enum class FailureForm { plain, measurement };

}  // namespace

// Scales the inverse by the sweep's energy over the played energy, which cancels the test level.
// Take a gain of 0.5 and leave out the fades: a sweep energy of 100 becomes 25 as played, and an
// inverse sample of 0.8 is attenuated to 0.4. The result is 100 * 0.4 / 25 = 1.6, which is 0.8 /
// 0.5, so the filter makes up for what the playback lost.
std::vector<float> PositionMeasurement::scaledInverseFilter(const std::vector<float>& sweep,
                                                           const std::vector<float>& played,
                                                           const std::vector<float>& rawInverse, float levelDb,
                                                           double sampleRate, double topFadeSeconds) {
    float peak = 0.0f;
    // A NaN sample leaves the peak as it was, because the comparison inside std::max is false for
    // it.
    for (const float x : rawInverse) peak = std::max(peak, std::fabs(x));
    // Only a peak above 1 is scaled down: a peak of 4 divides the samples by 4 before the
    // attenuation, and the last loop multiplies by 4 again. A filter that already fits keeps its
    // values.
    const float norm = peak >= 1.0f ? peak : 1.0f;  // NaN and empty give 1
    std::vector<float> normalised(rawInverse.size());
    std::transform(rawInverse.begin(), rawInverse.end(), normalised.begin(), [norm](float x) { return x / norm; });
    // The fades are in the opposite order to the played sweep's: the inverse runs backwards in
    // time, so its start belongs to the sweep's top end.
    std::vector<float> a = MeasurementSignal::attenuated(normalised, levelDb, sampleRate, topFadeSeconds,
                                                         MeasurementSignal::kFadeSeconds);

    float es = 0.0f;
    for (const float x : sweep) es += x * x;
    float ep = 0.0f;
    for (const float x : played) ep += x * x;
    // The floor keeps a silent or empty played sweep from dividing by zero.
    const float denominator = std::max(ep, 1e-20f);
    for (float& x : a) x = es * (norm * x) / denominator;
    return a;
}

// Without a controller, a matching bus or a crossover, the whole sweep range is returned. The
// result may be empty, with lower at or above upper, so a caller has to test it as run does.
FrequencyRange PositionMeasurement::correctionRangeFor(const Uuid& busID) const {
    FrequencyRange range{sweepStartFreq.get(), sweepEndFreq.get()};
    const auto controller = session_.controller();
    if (!controller) return range;
    const auto& buses = controller->outputBusConfigs();
    const auto bus = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == busID; });
    if (bus == buses.end() || !bus->crossover) return range;
    const float fc = bus->crossover->frequency;
    // With a 20–20000 Hz sweep and a crossover at 100 Hz, a high-pass bus gets 100–20000 Hz and
    // any other type gets 20–100 Hz. The max and min keep a crossover outside the sweep from
    // widening the range.
    if (bus->crossover->type == CrossoverConfig::FilterType::highPass)
        range.lower = std::max(range.lower, fc);
    else
        range.upper = std::min(range.upper, fc);
    return range;
}

FrequencyResponse PositionMeasurement::applyCalibration(FrequencyResponse response, const MicCalibrationCurve& curve) {
    if (curve.empty()) return response;
    // Stops at the shorter of the two arrays. If the curve says the microphone reads 2 dB high at
    // a frequency, a measured 72 dB becomes 70 dB.
    for (std::size_t i = 0; i < response.frequencies.size() && i < response.magnitudesDb.size(); ++i) {
        // The curve lists the microphone's deviation from flat: removing it corrects the measurement.
        response.magnitudesDb[i] -= MicCalibrationFile::magnitudeDb(curve, response.frequencies[i]);
    }
    return response;
}

void PositionMeasurement::updateAveragedResponses() {
    const auto& list = positions.get();
    if (list.empty()) {
        averagedRawResponse.setAlways(std::nullopt);
        averagedSmoothedResponse.setAlways(std::nullopt);
        return;
    }
    // One position is its own average, so its stored curves are taken over without another
    // averaging or smoothing pass.
    if (list.size() == 1) {
        averagedRawResponse.setAlways(list.front().rawFrequencyResponse());
        averagedSmoothedResponse.setAlways(list.front().smoothedFrequencyResponse());
        return;
    }
    // The raw responses are averaged first and the average is then smoothed; the positions' own
    // smoothed curves are not used here.
    std::vector<FrequencyResponse> raw;
    raw.reserve(list.size());
    for (const auto& p : list) raw.push_back(p.rawFrequencyResponse());
    const MeasurementEngine& engine = session_.engine();
    averagedRawResponse.setAlways(engine.averageFrequencyResponses(raw));
    // Responses that cannot be averaged leave no average at all, so that no
    // correction is designed from the previous positions' curve.
    const float fraction = correction_.correctionConfig.get().smoothingFraction;
    averagedSmoothedResponse.setAlways(averagedRawResponse.get()
                                           ? std::optional(engine.smoothOctave(*averagedRawResponse.get(), fraction))
                                           : std::nullopt);
}

// An unknown ID removes nothing, but the averages are still rebuilt.
void PositionMeasurement::removePosition(const Uuid& id) {
    auto list = positions.get();
    std::erase_if(list, [&](const MeasurementPosition& p) { return p.id() == id; });
    positions.setAlways(std::move(list));
    updateAveragedResponses();
    // While a position remains, the snapshot must stay, because the next run is compared with it.
    if (!positions.get().empty()) return;
    // With no snapshot, the next run may start under whatever settings are then in force.
    measurementConfiguration_.reset();
    MeasurementSessionCore& s = session_;
    correction_.hasAppliedCorrection.set(false);
    correction_.correctionFIR.setAlways(std::nullopt);
    correction_.correctionPEQBands.setAlways(std::nullopt);
    correction_.correctedResponse.setAlways(std::nullopt);
    s.phase().set(MeasurementPhase::idle());
}

Task<void> PositionMeasurement::run(std::string positionLabel, bool continueOperation, bool allowDifferentBus) {
    MeasurementSessionCore& s = session_;
    const auto self = s.shared_from_this();
    TaskContext* const task = co_await currentTaskContext();

    // A busy session makes an independent run return silently, leaving the phase to the operation
    // that owns it. A run that continues an operation passes this test.
    if (!continueOperation && s.operationID().get()) co_return;
    if (!s.selectedInputDevice().get()) {
        s.showError(kNoMicrophone);
        co_return;
    }
    // Only a run that claimed the operation may finish it. Under a caller's operation the token is
    // borrowed, and release does nothing, so the caller can go on to its next step. A continuing
    // run that finds no operation claims one of its own.
    const bool claimed = !s.operationID().get();
    const Uuid token = claimed ? Uuid::random() : *s.operationID().get();
    if (claimed) s.operationID().set(token);
    const auto release = [&] {
        if (claimed) s.finishOperation(token);
    };
    // Ends a run for a reason that is not an exception. It releases the operation itself, because
    // the co_return that must follow each call skips the release at the end of run.
    const auto refuse = [&](std::string text) {
        s.showError(std::move(text));
        release();
    };

    // Steps that throw say which form their failure takes.
    FailureForm form = FailureForm::plain;
    std::exception_ptr failure;
    // Stays false until the route has been found, so that failureText can tell a failure before
    // that point from a later one.
    bool startedProcessing = false;
    try {
        const auto [router, busID] = s.measurementRoute();
        startedProcessing = true;
        // Taken before anything plays, then compared again after the analysis, so a change during
        // playback or computation is noticed too.
        const std::string snapshot = s.configurationSnapshot(busID);
        if (measurementConfiguration_ && *measurementConfiguration_ != snapshot)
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
        // The settings are read once into locals, since they may be changed while the run waits.
        // The recording checks further down must see the values that were played.
        const float f1 = sweepStartFreq.get();
        const float f2 = sweepEndFreq.get();
        const float seconds = sweepDurationSecs.get();
        const auto halfRate = static_cast<float>(sampleRate * 0.5);
        // The comparisons are written as negated conditions, so a value that compares false with
        // everything is refused. The top must lie strictly below half the rate: at 48000 Hz, 20000
        // passes and 24000 is refused.
        if (!std::isfinite(f1) || !std::isfinite(f2) || !std::isfinite(seconds) || !(f1 >= 20.0f) || !(f2 > f1) ||
            !(f2 < halfRate) || !(seconds >= kShortestSweepSeconds) || !(seconds <= kLongestSweepSeconds)) {
            refuse(kBadSweep);
            co_return;
        }
        const FrequencyRange range = correctionRangeFor(busID);
        // Equal bounds count as no overlap. A sweep ending at 10000 Hz on a bus with a high-pass
        // at 15000 Hz gives 15000–10000 and is refused before any sound plays.
        if (!(range.lower < range.upper)) {
            refuse(kNoPassbandOverlap);
            co_return;
        }
        // The number is the current count plus one, so with two positions in the list an unnamed
        // run becomes "Position 3". Removing a position can bring a number back; the Uuid is what
        // tells positions apart.
        std::string label = positionLabel.empty()
                                ? "Position " + numtext::integer(static_cast<long long>(positions.get().size()) + 1)
                                : positionLabel;

        // Comes after the refusals above, so a run that cannot start leaves the level monitor as
        // it was.
        level_.stop();
        s.phase().set(MeasurementPhase::playingSweep(0));
        s.logger().info("Starting measurement: " + label);

        MeasurementEngine::LogSweep sweep =
            s.engine().generateLogSweep(f1, f2, seconds, static_cast<float>(sampleRate));
        std::vector<float> played = MeasurementSignal::attenuated(sweep.sweep, s.signalLevelDb().get(), sampleRate,
                                                                  MeasurementSignal::kFadeSeconds, sweep.topFadeSeconds);
        // Needs the played samples for their energy, so it must come before `played` is moved into
        // the playback call.
        const std::vector<float> inverse = scaledInverseFilter(sweep.sweep, played, sweep.inverseFilter,
                                                               s.signalLevelDb().get(), sampleRate, sweep.topFadeSeconds);
        const float sweepTopHz = sweep.validTopHz;
        // Frees the generated arrays before the long wait; the top frequency had to be copied out
        // first.
        sweep = {};
        // The transforms are planned while the sweep plays, not when its recording waits.
        const auto tail = static_cast<std::size_t>(kRecordedPastSweepSeconds * sampleRate);
        // The job captures sizes by value, because nobody waits for it and it may outlast this
        // frame. At 48000 Hz the tail is 1.5 * 48000 = 72000 samples, so a played sweep of 240000
        // samples is planned as a recording of 312000.
        task->pool().submit([recordingSamples = played.size() + tail, inverseSamples = inverse.size(), sampleRate] {
            MeasurementEngine::prepareDeconvolution(recordingSamples, inverseSamples, sampleRate);
        });

        // From here a failure gets the "Measurement failed: " prefix and is shown only while this
        // token is current. The form returns to plain after each wait that went well.
        form = FailureForm::measurement;
        const std::optional<AudioInputDevice> input = s.selectedInputDevice().get();
        std::vector<float> recording =
            co_await s.playProtectedSignal(std::move(played), sampleRate, *router, busID, input, token, f2);
        s.checkOperation(token, task);
        form = FailureForm::plain;
        // Measured up to where the sweep and every rate conversion it passed stay flat.
        const float validTopHz = MeasuredBand::topHz(sweepTopHz, sampleRate, s.outputCapture().sampleRate,
                                                     s.outputCapture().microphoneRate);
        if (recording.empty()) {
            refuse(kEmptyRecording);
            co_return;
        }
        s.phase().set(MeasurementPhase::computing());
        s.logger().info("Deconvolving recording (" + numtext::integer(static_cast<long long>(recording.size())) +
                     " samples)");

        // The heavy work runs on the pool over the frame's own arrays, which
        // nothing touches while the run waits.
        form = FailureForm::measurement;
        const MeasurementEngine* calc = &s.engine();
        const std::vector<float>* recorded = &recording;
        const std::vector<float>* filter = &inverse;
        std::vector<float> impulse =
            co_await offload([calc, recorded, filter] { return calc->deconvolve(*recorded, *filter); });
        s.checkOperation(token, task);
        form = FailureForm::plain;

        // The ratio and the warnings are published before the gates, so a refused capture still
        // shows what was wrong with it.
        const float snr = BusSweepAnalysis::snrDb(recording);
        lastCaptureSNRDb.set(snr);
        lastCaptureWarnings.set(RecordingChecks::warnings(
            recording, impulse, RecordingChecks::Sweep{f1, f2, seconds, sampleRate, validTopHz}));
        for (const std::string& warning : lastCaptureWarnings.get()) s.logger().notice("Measurement warning: " + warning);
        // The negated comparison also refuses a NaN ratio, which a plain less-than test would let
        // through.
        if (!(snr >= BusSweepAnalysis::minimumSNRDb)) {
            refuse(snrRefusal(snr));
            co_return;
        }
        if (!MeasurementRecording::hasCoherentResponse(recording, impulse)) {
            refuse(kNotCoherent);
            co_return;
        }
        // Both gates have read the recording and nothing below needs it, so its memory is given
        // back before the next analysis.
        recording = {};

        form = FailureForm::measurement;
        struct Responses {
            FrequencyResponse raw;
            FrequencyResponse smoothed;
        };
        // Curve and fraction are copied on the main thread. The worker reads these copies, so
        // loading another calibration file or changing the smoothing meanwhile cannot affect a
        // running analysis.
        const MicCalibrationCurve curve = microphone_.curve();
        const float fraction = correction_.correctionConfig.get().smoothingFraction;
        const std::vector<float>* samples = &impulse;
        const MicCalibrationCurve* calibration = &curve;
        Responses responses = co_await offload([calc, samples, sampleRate, calibration, fraction, validTopHz] {
            // Calibration comes before smoothing, so the smoothed curve is built from corrected
            // levels.
            FrequencyResponse raw = applyCalibration(calc->measuredResponse(*samples, sampleRate, validTopHz), *calibration);
            FrequencyResponse smoothed = calc->smoothOctave(raw, fraction);
            return Responses{std::move(raw), std::move(smoothed)};
        });

        const Clock& clock = task->executor().clock();
        // Both sizes are read for the log line before the arrays are moved into the position.
        const std::size_t impulseSize = impulse.size();
        const std::size_t binCount = responses.raw.binCount();
        ImpulseResponse ir(Uuid::random(), label, sampleRate, std::move(impulse), wallTime(clock), validTopHz);
        MeasurementPosition position(Uuid::random(), label, std::move(ir), std::move(responses.raw),
                                     std::move(responses.smoothed), wallTime(clock), range, busID);

        s.checkOperation(token, task);
        // A mismatch throws before anything is stored, so the position is dropped and the earlier
        // ones stay.
        if (s.configurationSnapshot(busID) != snapshot) throw MeasurementFailure::message(kChangedDuringAnalysis);

        // No wait follows, so snapshot, list, averages and phase change together as far as other
        // main-thread work can see. The list must grow before the averages are rebuilt from it.
        measurementConfiguration_ = snapshot;
        correction_.hasAppliedCorrection.set(false);
        positions.mutate([&](std::vector<MeasurementPosition>& list) { list.push_back(std::move(position)); });
        updateAveragedResponses();
        s.phase().set(MeasurementPhase::analysisReady());
        s.logger().info("Measurement '" + label + "' done: IR=" + numtext::integer(static_cast<long long>(impulseSize)) +
                     " samples, " + numtext::integer(static_cast<long long>(binCount)) + " freq bins");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (form == FailureForm::plain) {
            // failureText may return no text, and then the phase is left alone.
            if (const auto text = s.failureText(failure, startedProcessing)) s.showError(*text);
        } else {
            const auto text = s.failureText(failure, startedProcessing, "Measurement failed: ");
            // A run whose operation has ended or been replaced must not put its error over the
            // phase of whatever came after. The log below gets the error in either case.
            if (text && s.operationID().get() == token) s.showError(*text);
            s.logger().error("Measurement error: " + s.describe(failure));
        }
    }
    // Reached after success and after an exception; the refusals have already released.
    release();
}

// Both ends are allowed: 1 and 20 are accepted and 20.5 is refused. The run checks the length
// again, because the observable is public and can be set without this method.
bool PositionMeasurement::setSweepDuration(float seconds) {
    // A NaN or an infinity lies outside.
    if (!(seconds >= kShortestSweepSeconds && seconds <= kLongestSweepSeconds)) return false;
    sweepDurationSecs.set(seconds);
    return true;
}

}  // namespace veltro
