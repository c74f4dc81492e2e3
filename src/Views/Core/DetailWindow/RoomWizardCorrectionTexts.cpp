/*
 * Supplies a correction step's texts, slider scales and enabling rules, and applies a finished
 * correction to an output bus. The text functions work from their arguments alone.
 * applyCorrectionToBus is the one with side effects: it takes one of three routes, through the
 * session's measured correction, the controller's PEQ or the controller's FIR filter. It returns
 * the sentence to show on success and nullopt when a route stops early.
 */
#include "Views/Core/DetailWindow/RoomWizardCorrectionTexts.hpp"

#include <algorithm>
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Core/Components/NumberFormat.hpp"
#include "Views/Core/Components/ViewTexts.hpp"

namespace veltro::correctionstep {

namespace {

// Latency is always stated for this rate.
constexpr double kLatencyRate = 48000.0;

// Built at the first call and shared by reference afterwards.
const NumberFormat& oneDecimal() {
    static const NumberFormat format("%.1f");
    return format;
}

}  // namespace

// Matches exactly; a length missing from the table gives nullopt, not the nearest entry.
std::optional<std::size_t> filterLengthIndex(std::int64_t length) {
    for (std::size_t i = 0; i < kFilterLengths.size(); ++i)
        if (kFilterLengths[i].length == length) return i;
    return std::nullopt;
}

// The argument is the number below the fraction bar, cut to a whole number: 6 and 6.9 both give
// "1/6 octave".
std::string smoothingText(float fraction) { return "1/" + viewtext::wholeNumber(fraction) + " octave"; }

std::string maxBandsText(std::int64_t bands) { return numtext::integer(bands); }

std::string thresholdText(float db) {
    static const NumberFormat format("%.1f dB");
    return format(static_cast<double>(db));
}

std::string defaultQText(float q) { return oneDecimal()(static_cast<double>(q)); }

std::string filterLengthText(std::int64_t taps) { return numtext::integer(taps) + " taps"; }

std::string regularizationText(float value) {
    static const NumberFormat format("%.3f");
    return format(static_cast<double>(value));
}

std::string latencyFigure(std::int64_t taps) {
    // Counts the filter's whole length as delay: 4800 taps / 48000 * 1000 is 100 ms.
    return oneDecimal()(static_cast<double>(taps) / kLatencyRate * 1000.0);
}

std::string firHelpText(std::int64_t taps) {
    return "FIR convolution applies a time-domain correction filter. Longer filters are more precise but add "
           "latency (" +
           latencyFigure(taps) + " ms at 48 kHz). Higher regularization is gentler on deep nulls.";
}

SteppedScale maxBandsScale() { return SteppedScale(1.0, 16.0, 1.0); }
SteppedScale thresholdScale() { return SteppedScale(1.0, 6.0, 0.5); }
SteppedScale defaultQScale() { return SteppedScale(0.5, 12.0, 0.5); }
SteppedScale regularizationScale() { return SteppedScale(0.001, 0.1, 0.001); }
SteppedScale smoothingScale() { return SteppedScale(1.0, 12.0, 1.0); }

// Cuts toward zero, so 3.9 gives 3 bands. The value must be finite and within the integer's range,
// or the cast is undefined.
std::int64_t maxBandsFromSlider(double value) { return static_cast<std::int64_t>(std::trunc(value)); }

bool canComputeCorrection(bool hasAverage, const MeasurementPhase& phase) {
    using Case = MeasurementPhase::Case;
    // Names the phases that block computing, so a phase added later would permit it unless it is
    // listed here.
    return hasAverage && phase.phaseCase() != Case::playingSweep && phase.phaseCase() != Case::computing;
}

bool canApplyCorrection(bool hasTarget, bool alreadyApplied, bool hasFIR, bool hasBands) {
    // Either kind of result is enough, because applyCorrectionToBus applies bands or taps, not
    // both together.
    return hasTarget && !alreadyApplied && (hasFIR || hasBands);
}

std::string bandsHeader(std::size_t count) {
    return numtext::integer(static_cast<long long>(count)) + " PEQ Correction Bands:";
}

BandSummaryRow bandSummaryRow(const CorrectionBand& band) {
    static const NumberFormat q("Q %.1f");
    static const NumberFormat gain("%+.1f dB");
    // The frequency is truncated, so 99.9 shows as "99 Hz". A gain of exactly 0 is not below zero
    // and takes green.
    return {viewtext::wholeNumber(band.frequency()) + " Hz", q(static_cast<double>(band.q())),
            gain(static_cast<double>(band.gainDb())), band.gainDb() < 0.0f ? ColorRole::Red : ColorRole::Green};
}

std::string firTapsText(std::size_t taps) { return "FIR Filter: " + numtext::integer(static_cast<long long>(taps)) + " taps"; }

std::string firLatencyText(std::size_t taps) {
    return "Latency: " + latencyFigure(static_cast<std::int64_t>(taps)) + " ms at 48 kHz";
}

std::vector<float> tapsForBusRate(const std::vector<float>& taps, double designRate, double busRate) {
    // Written as negated comparisons so that NaN also returns the taps unchanged; `designRate <=
    // 0.0` would be false for NaN and let it reach the resampler.
    if (!(designRate > 0.0) || !(busRate > 0.0)) return taps;
    return FIRFileLoader::resampleTaps(taps, designRate, busRate);
}

std::string appliedCutsText(std::size_t cuts, const std::string& busName) {
    // Zero takes the plural, as in "Applied 0 cuts to".
    return "Applied " + numtext::integer(static_cast<long long>(cuts)) + (cuts == 1 ? " cut to " : " cuts to ") + busName;
}

std::string appliedFilterText(std::size_t taps, const std::string& busName) {
    return "Applied a " + numtext::integer(static_cast<long long>(taps)) + "-tap correction filter to " + busName;
}

std::optional<std::string> applyCorrectionToBus(MeasurementSession& session, DspAppState& state) {
    // Held by value, so the calls below work on one bus even if the selection changes meanwhile.
    const std::optional<Uuid> target = session.selectedBusID().get();
    if (!target) return std::nullopt;
    // Called in the return statements, after the correction is in place, so the name comes from
    // the configuration as it stands then. A bus no longer found gives an empty name.
    const auto busName = [&]() -> std::string {
        const OutputBusConfig* bus = findOutputBus(state.outputBusConfigs().get(), *target);
        return bus ? bus->name : std::string();
    };
    const std::vector<MeasurementPosition>& positions = session.positions().get();
    // One position with a source bus is enough to send the whole session down the measured route;
    // correctionType is not consulted then.
    if (std::any_of(positions.begin(), positions.end(),
                    [](const MeasurementPosition& p) { return p.sourceBusID().has_value(); })) {
        // The session reports its refusal in its phase.
        if (!session.applyMeasuredCorrection()) return std::nullopt;
        // Once the measured correction has been accepted, absent bands do not turn it into a
        // failure; they count as 0 cuts.
        const auto& bands = session.correctionPEQBands().get();
        return appliedCutsText(bands ? bands->size() : 0, busName());
    }
    if (session.correctionType().get() == CorrectionType::peq) {
        const auto& bands = session.correctionPEQBands().get();
        // Nothing has been computed to apply, so the bus keeps its EQ.
        if (!bands) return std::nullopt;
        // A refusal leaves its message in the controller and the EQ as it was; bands of no
        // known type go as their text, which the controller refuses.
        const auto typed = correctionEQBands(*bands);
        if (!state.updateBusPEQ(*target, typed ? PEQText(*typed) : PEQText(correctionBandsToJSON(*bands))))
            return std::nullopt;
        return appliedCutsText(bands->size(), busName());
    }
    const std::optional<std::vector<float>>& fir = session.correctionFIR().get();
    if (!fir) return std::nullopt;
    // Unlike the PEQ route, this one needs a running rate and stops with a message if there is
    // none.
    const std::optional<double> busRate = state.runningSampleRate(*target);
    if (!busRate) {
        state.errorMessage().set(std::string(kNotRunning));
        return std::nullopt;
    }
    // The taps are handed over with the averaged response's sample rate; the bus's running rate
    // stands in when there is no average.
    const std::optional<FrequencyResponse>& average = session.averagedSmoothedResponse().get();
    // Replaces this wizard's earlier correction on the bus; imported filters stay. A refusal is
    // said in the controller's error message.
    if (!state.applyBusCorrectionFIR(*target, kCorrectionSource, *fir, average ? average->sampleRate : *busRate))
        return std::nullopt;
    return appliedFilterText(fir->size(), busName());
}

}  // namespace veltro::correctionstep
