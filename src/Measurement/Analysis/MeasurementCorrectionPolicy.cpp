/*
 * Refuses a correction that no longer fits its bus, and joins measured cuts to existing bands.
 * Refusals are thrown as MeasurementFailure, except that appendCuts returns nothing for an
 * unmatched type. appendCuts does not call validate, so that check is the caller's to make.
 */
#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"

#include "Models/MeasurementFailure.hpp"

namespace veltro {

namespace {

[[noreturn]] void fail(std::string_view sentence) { throw MeasurementFailure::message(std::string(sentence)); }

}  // namespace

void MeasurementCorrectionPolicy::validate(const std::vector<std::optional<Uuid>>& measuredBusIDs, const Uuid& target,
                                           const std::optional<std::string>& expected, std::string_view current,
                                           bool alreadyApplied) {
    if (alreadyApplied) fail(kAlreadyApplied);
    if (measuredBusIDs.empty()) fail(kMeasureAgain);
    for (const auto& busID : measuredBusIDs) {
        // A position without a bus id counts as a mismatch, tested first because the optional is
        // dereferenced next.
        if (!busID || *busID != target) fail(kMeasureAgain);
    }
    if (!expected || std::string_view(*expected) != current) fail(kMeasureAgain);
}

std::optional<PEQBandText> MeasurementCorrectionPolicy::appendCuts(const std::optional<PEQBandText>& base,
                                                               const std::vector<CorrectionBand>& cuts) {
    if (base && !base->bands()) fail(kInvalidCorrection);
    for (const CorrectionBand& cut : cuts) {
        if (!(cut.gainDb() <= 0.0f)) fail(kInvalidCorrection);  // NaN fails too
    }
    const auto typed = correctionEQBands(cuts);
    if (!typed) return std::nullopt;
    // The check on base above makes this dereference valid; an absent base starts empty, leaving
    // the cuts alone.
    EQBands merged = base ? *base->bands() : EQBands{};
    merged.insert(merged.end(), typed->begin(), typed->end());
    return PEQBandText::sortedKeys(std::move(merged));
}

}  // namespace veltro
