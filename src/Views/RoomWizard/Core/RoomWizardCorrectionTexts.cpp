/*
 * Turns correction settings and results into display texts, slider scales and yes/no conditions,
 * and converts filter taps to another sample rate. The functions are independent and can be called
 * in any order; the only state kept between calls is a few constant number formats, each built on
 * first use. Both latency sentences take their figure from one helper, so the same tap count reads
 * the same in the help and in the result.
 */
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"

#include <algorithm>
#include <cmath>

#include "DSP/DspEngineWrapper.hpp"
#include "Measurement/Files/FIRFileLoader.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::roomwizard {

namespace {

// Latency is always stated for this rate.
constexpr double kLatencyRate = 48000.0;

const NumberFormat& oneDecimal() {
    static const NumberFormat format("%.1f");
    return format;
}

}  // namespace

// Exact match only: a length that is not in the table gives nothing rather than the nearest entry,
// so callers must handle the empty result.
std::optional<std::size_t> filterLengthIndex(std::int64_t length) {
    for (std::size_t i = 0; i < kFilterLengths.size(); ++i)
        if (kFilterLengths[i].length == length) return i;
    return std::nullopt;
}

// The argument is the denominator, not the fraction itself: 6 reads as "1/6 octave".
std::string smoothingText(float fraction) { return "1/" + support::wholeNumber(fraction) + " octave"; }

std::string maxBandsText(std::int64_t bands) { return numtext::integer(bands); }

std::string thresholdText(float db) { return support::levelText(static_cast<double>(db)); }

std::string defaultQText(float q) { return oneDecimal()(static_cast<double>(q)); }

std::string filterLengthText(std::int64_t taps) { return numtext::integer(taps) + " taps"; }

std::string regularizationText(float value) {
    static const NumberFormat format("%.3f");
    return format(static_cast<double>(value));
}

// The engine gives the delay in seconds; times 1000 it is milliseconds, so 0.0213 s reads "21.3".
// The unit is left to the caller's sentence.
std::string latencyFigure(std::int64_t taps) {
    return oneDecimal()(DspEngineWrapper::correctionDelaySeconds(taps, kLatencyRate) * 1000.0);
}

std::string firHelpText(std::int64_t taps) {
    return "FIR convolution applies a time-domain correction filter. Longer filters are more precise but add "
           "latency (" +
           latencyFigure(taps) + " ms at 48 kHz; the other outputs are delayed to match). Higher regularization is "
           "gentler on deep nulls.";
}

SteppedScale maxBandsScale() { return SteppedScale(1.0, 16.0, 1.0); }
SteppedScale thresholdScale() { return SteppedScale(1.0, 6.0, 0.5); }
SteppedScale defaultQScale() { return SteppedScale(0.5, 12.0, 0.5); }
SteppedScale regularizationScale() { return SteppedScale(0.001, 0.1, 0.001); }
SteppedScale smoothingScale() { return SteppedScale(1.0, 12.0, 1.0); }

// Drops the fraction instead of rounding: 7.9 gives 7. Nothing is clamped here.
std::int64_t maxBandsFromSlider(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

bool canComputeCorrection(bool hasAverage, const MeasurementPhase& phase) {
    using Case = MeasurementPhase::Case;
    // Without an average there is nothing to compute from, and a running sweep or computation
    // blocks a new start; every other phase allows it.
    return hasAverage && phase.phaseCase() != Case::playingSweep && phase.phaseCase() != Case::computing;
}

bool canApplyCorrection(bool hasTarget, bool alreadyApplied, bool hasFIR, bool hasBands) {
    // One kind of result is enough, a filter or bands.
    return hasTarget && !alreadyApplied && (hasFIR || hasBands);
}

std::string bandsHeader(std::size_t count) {
    return numtext::integer(static_cast<long long>(count)) + " PEQ Correction Bands:";
}

BandSummaryRow bandSummaryRow(const CorrectionBand& band) {
    static const NumberFormat q("Q %.1f");
    // A gain of exactly 0 dB counts as a boost and is green; only negative gains are red.
    return {support::frequencyText(static_cast<double>(band.frequency())), q(static_cast<double>(band.q())),
            support::gainText(static_cast<double>(band.gainDb())), band.gainDb() < 0.0f ? ColorRole::Red : ColorRole::Green};
}

std::string firTapsText(std::size_t taps) { return "FIR Filter: " + numtext::integer(static_cast<long long>(taps)) + " taps"; }

std::string firLatencyText(std::size_t taps) {
    return "Latency: " + latencyFigure(static_cast<std::int64_t>(taps)) + " ms at 48 kHz, other outputs delayed to match";
}

std::vector<float> tapsForBusRate(const std::vector<float>& taps, double designRate, double busRate) {
    // Written as negated comparisons so that NaN, like zero or a negative rate, returns the taps
    // unchanged.
    if (!(designRate > 0.0) || !(busRate > 0.0)) return taps;
    return FIRFileLoader::resampleTaps(taps, designRate, busRate);
}

std::string appliedCutsText(std::size_t cuts, const std::string& busName) {
    return "Applied " + numtext::integer(static_cast<long long>(cuts)) + (cuts == 1 ? " cut to " : " cuts to ") + busName;
}

std::string bandsReplacedUndoText(std::size_t replaced, const std::string& busName) {
    const std::string bands =
        replaced == 1 ? "the EQ band" : "the " + numtext::integer(static_cast<long long>(replaced)) + " EQ bands";
    // The singular form omits the number: 1 gives "the EQ band", 3 gives "the 3 EQ bands".
    return "Room correction replaced " + bands + " of '" + busName + "'.";
}

std::string appliedFilterText(std::size_t taps, const std::string& busName) {
    return "Applied a " + numtext::integer(static_cast<long long>(taps)) + "-tap correction filter to " + busName;
}

}  // namespace veltro::roomwizard
