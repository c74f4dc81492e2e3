// The correction: designed from the averaged response (cut-only bands) or from
// loaded impulse responses (inverse FIR), previewed, and appended to the
// measured bus's EQ.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/MeasurementFailure.hpp"

namespace veltro {

namespace {

constexpr const char* kNoData = "No measurement data available";
constexpr const char* kNoOverlap = "Measurement passbands do not overlap enough for correction";
constexpr const char* kTooFewBins = "Not enough passband data";
constexpr const char* kFIRRefused =
    "Live uncalibrated measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker stopbands.";
constexpr const char* kFIRRefusedCalibrated =
    "Live measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker stopbands.";
// Appended to either refusal above, so both end with the same way forward.
constexpr const char* kFIRWay = " FIR needs loaded impulse responses: Save IRs, then Load IRs.";
constexpr const char* kNoImpulse = "No impulse response data";
constexpr const char* kNotReady = "Select a measured output and compute cut-only correction first";
constexpr const char* kRefusedByDSP = "DSP refused the correction; existing EQ was preserved";

}  // namespace

// Needs an averaged response for both types. Bands are designed from its magnitudes, limited to
// the range all positions share; a filter is designed from the positions' impulse responses on the
// pool. Either result replaces the other kind, then the preview and the phase follow.
Task<void> CorrectionDesign::compute() {
    MeasurementSessionCore& s = session_;
    // Keeps the session, and the engine the pool works with, alive while this coroutine is
    // suspended.
    const auto self = s.shared_from_this();
    const std::optional<FrequencyResponse> average = positions_.averagedSmoothedResponse.get();
    if (!average) {
        s.showError(kNoData);
        co_return;
    }
    const double fs = average->sampleRate;
    // Auto-PEQ reads each peak's height and width finer than the shown smoothing: it is
    // designed from the unsmoothed average.
    const std::optional<FrequencyResponse> raw = positions_.averagedRawResponse.get();
    // The raw curve is used only when its bin count matches the shown one; otherwise the smoothed
    // average serves.
    const FrequencyResponse& source = raw && raw->binCount() == average->binCount() ? *raw : *average;
    FrequencyResponse passband = source;

    // Narrows to the intersection of the positions' ranges: 40 to 16000 Hz and 80 to 12000 Hz
    // leave 80 to 12000 Hz. Positions without a range do not narrow it.
    bool anyRange = false;
    float lower = 0.0f;
    float upper = 0.0f;
    for (const MeasurementPosition& p : positions_.positions.get()) {
        const auto& range = p.correctionRange();
        if (!range) continue;
        lower = anyRange ? std::max(lower, range->lower) : range->lower;
        upper = anyRange ? std::min(upper, range->upper) : range->upper;
        anyRange = true;
    }
    if (anyRange) {
        // The top must lie more than 5 % above the bottom: from 1000 Hz, 1040 is refused and 1100
        // passes. Written as a negation, the test refuses a NaN as well.
        if (!(lower * 1.05f < upper)) {
            s.showError(kNoOverlap);
            co_return;
        }
        FrequencyResponse kept({}, {}, fs);
        // Carried over because the new curve starts without it, and the design should know where
        // the measured data ends.
        kept.measuredTopHz = source.measuredTopHz;
        const std::size_t n = std::min(source.frequencies.size(), source.magnitudesDb.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float f = source.frequencies[i];
            if (lower <= f && f <= upper && source.measuredAt(f)) {
                kept.frequencies.push_back(f);
                kept.magnitudesDb.push_back(source.magnitudesDb[i]);
            }
        }
        // Three bins or fewer are too little to design from.
        if (kept.binCount() < 4) {
            s.showError(kTooFewBins);
            co_return;
        }
        // Any position with a range rules out the filter, whatever the other positions are. A
        // filter design therefore gets past this block only when no position has a range.
        if (correctionType.get() == CorrectionType::fir) {
            const bool calibrated = !microphone_.curve().empty();
            s.showError(std::string(calibrated ? kFIRRefusedCalibrated : kFIRRefused) + kFIRWay);
            co_return;
        }
        passband = std::move(kept);
    }

    s.phase().set(MeasurementPhase::computing());
    const CorrectionType type = correctionType.get();
    if (type == CorrectionType::peq) {
        correctionPEQBands.setAlways(s.engine().computeCorrectionPEQ(passband, fs, correctionConfig.get()));
        // Only one kind of correction is held at a time; a leftover filter would sit beside bands
        // it does not belong to.
        if (correctionFIR.get()) correctionFIR.setAlways(std::nullopt);
    } else {
        std::vector<std::vector<float>> responses;
        for (const MeasurementPosition& p : positions_.positions.get()) responses.push_back(p.impulseResponse().samples());
        if (responses.empty()) {
            s.showError(kNoImpulse);
            co_return;
        }
        // Aligned, averaged and designed on the pool, from copies taken now.
        const MeasurementEngine* calc = &s.engine();
        const CorrectionConfig config = correctionConfig.get();
        std::vector<std::vector<float>>* inputs = &responses;
        std::vector<float> taps = co_await offload([calc, inputs, fs, config] {
            // Saved responses are whole deconvolutions: the lead-in and the sweep's
            // distortion products come before the direct sound.
            for (auto& r : *inputs) r = MeasurementEngine::fromArrival(std::move(r), fs);
            // A single response is used as it is; several are averaged after each has been cut to
            // its arrival, so they line up.
            const std::vector<float> response =
                inputs->size() == 1 ? std::move(inputs->front()) : calc->averageImpulseResponses(*inputs);
            return calc->computeCorrectionFIR(response, fs, config);
        });
        correctionFIR.setAlways(std::move(taps));
        correctionPEQBands.setAlways(std::nullopt);
    }
    // Before the phase changes, so that whoever reacts to the ready phase finds the new preview.
    computePreview();
    s.phase().set(MeasurementPhase::correctionReady());
    s.logger().info("Correction computed: " + std::string(rawValue(type)));
}

// Estimates the corrected curve on the frequencies of the shown average. When something it needs
// is absent it returns early and the earlier preview stays.
void CorrectionDesign::computePreview() {
    MeasurementSessionCore& s = session_;
    const std::optional<FrequencyResponse>& average = positions_.averagedSmoothedResponse.get();
    if (!average) return;
    const std::vector<float>& f = average->frequencies;
    std::vector<float> c = average->magnitudesDb;
    const std::size_t n = std::min(f.size(), c.size());

    if (correctionType.get() == CorrectionType::peq) {
        const auto& bands = correctionPEQBands.get();
        if (!bands) return;
        for (const CorrectionBand& band : *bands) {
            // Each band is drawn as a bell over octaves, an approximation of the real filter, with
            // gains in dB added up. For -6 dB at 1000 Hz and q 2 the width is 0.5; half an octave
            // up, near 1414 Hz, the factor is exp(-0.5), about 0.61, so the bin drops by about 3.6
            // dB.
            const float width = 1.0f / band.q();
            for (std::size_t i = 0; i < n; ++i) {
                // A bin at 0 Hz has no distance in octaves and keeps its level.
                if (!(f[i] > 0.0f)) continue;
                const float octaves = std::log2(f[i] / band.frequency());
                c[i] += band.gainDb() * std::exp(-(octaves * octaves) / (2.0f * width * width));
            }
        }
    } else {
        const auto& fir = correctionFIR.get();
        if (!fir) return;
        const auto& raw = positions_.averagedRawResponse.get();
        if (!raw) return;
        // The filter is applied to the raw average and smoothed afterwards, so the curve is not
        // smoothed twice.
        c = s.engine().correctedResponse(*raw, *fir, correctionConfig.get().smoothingFraction).magnitudesDb;
        // Magnitudes of another length would not pair with the frequencies shown.
        if (c.size() != f.size()) return;
    }
    FrequencyResponse corrected(f, std::move(c), average->sampleRate);
    corrected.measuredTopHz = average->measuredTopHz;
    correctedResponse.setAlways(std::move(corrected));
}

// Appends the computed bands to the selected bus's EQ. Every refusal is thrown inside the try and
// ends as the session's message and a false return, so callers need not catch.
bool CorrectionDesign::apply() {
    MeasurementSessionCore& s = session_;
    try {
        const auto controller = s.controller();
        const auto& bands = correctionPEQBands.get();
        const std::optional<Uuid> busID = s.selectedBusID().get();
        const OutputBusConfig* bus = nullptr;
        if (controller && busID) {
            for (const auto& b : controller->outputBusConfigs())
                if (b.id == *busID) {
                    bus = &b;
                    break;
                }
        }
        if (!bus || correctionType.get() != CorrectionType::peq || !bands)
            throw MeasurementFailure::message(kNotReady);

        // One entry per position, empty where it has no source bus, so validate sees loaded
        // positions as well as measured ones.
        std::vector<std::optional<Uuid>> measured;
        for (const MeasurementPosition& p : positions_.positions.get()) measured.push_back(p.sourceBusID());
        // Taken now, to be held against the configuration noted at the measurement.
        const std::string current = s.configurationSnapshot(*busID);
        MeasurementCorrectionPolicy::validate(measured, *busID, positions_.measurementConfiguration(), current,
                                              hasAppliedCorrection.get());
        const auto merged = MeasurementCorrectionPolicy::appendCuts(bus->userBands, *bands);
        // Both an empty merge and a refusal by the controller end here, before the applied mark is
        // set.
        if (!merged || !controller->updateBusPEQ(*busID, *merged)) throw MeasurementFailure::message(kRefusedByDSP);
        // Handed to validate on the next call, so it may be set only after the controller has
        // taken the bands.
        hasAppliedCorrection.set(true);
        return true;
    } catch (...) {
        s.showError(s.describe(std::current_exception()));
        return false;
    }
}

std::optional<std::string> CorrectionDesign::bandText() const {
    const auto& bands = correctionPEQBands.get();
    if (!bands) return std::nullopt;
    return correctionBandsToJSON(*bands);
}

// Rejects an enum value other than the two known ones. A result already computed stays until the
// next compute.
bool CorrectionDesign::chooseType(CorrectionType type) {
    if (type != CorrectionType::fir && type != CorrectionType::peq) return false;
    correctionType.set(type);
    return true;
}

// All or nothing: one value out of range leaves the whole earlier configuration in force. The
// filter length must be one of the listed lengths, not merely lie between them.
bool CorrectionDesign::setConfig(const CorrectionConfig& config) {
    const bool offeredLength =
        std::find(kFilterLengths.begin(), kFilterLengths.end(), config.firLength) != kFilterLengths.end();
    // A NaN lies in no range.
    if (!offeredLength || !kMaxBands.holds(static_cast<float>(config.maxPEQBands)) || !kThresholdDb.holds(config.peqThresholdDb) ||
        !kDefaultQ.holds(config.peqDefaultQ) || !kRegularization.holds(config.regularization) ||
        !kSmoothingFraction.holds(config.smoothingFraction))
        return false;
    correctionConfig.set(config);
    return true;
}

}  // namespace veltro
