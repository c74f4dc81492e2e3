/*
 * Looks up band types, builds and compares bands, and checks them against limits. A band carries
 * its type as a bare byte that may match no type, so each lookup by code has an answer for that.
 * The checks report a fault and leave the band as it was; withinLimits applies checkEQBand to a
 * whole list.
 */
#include "Models/EQBand.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

std::optional<EQBandType> eqBandTypeFromText(std::string_view text) {
    for (const EQBandTypeInfo& info : kEQBandTypes)
        if (info.text == text) return info.type;
    return std::nullopt;
}

std::string_view eqBandTypeText(std::uint8_t code) {
    for (const EQBandTypeInfo& info : kEQBandTypes)
        if (static_cast<std::uint8_t>(info.type) == code) return info.text;
    // checkEQBand relies on this empty text to recognise a code without a type.
    return {};
}

std::string_view eqBandTypeLabel(std::uint8_t code) {
    const auto index = eqBandTypeIndex(code);
    return index ? kEQBandTypes[*index].label : std::string_view();
}

std::optional<std::size_t> eqBandTypeIndex(std::uint8_t code) {
    for (std::size_t i = 0; i < kEQBandTypes.size(); ++i)
        if (static_cast<std::uint8_t>(kEQBandTypes[i].type) == code) return i;
    return std::nullopt;
}

std::uint8_t eqBandTypeCode(std::string_view text) {
    const auto type = eqBandTypeFromText(text);
    // The unknown code lets a band with an unrecognised type text still be held as a value;
    // checkEQBand then reports it as a type fault.
    return type ? static_cast<std::uint8_t>(*type) : kUnknownEQBandType;
}

bool sameBand(const EQBand& a, const EQBand& b) {
    return a.type == b.type && std::bit_cast<std::uint32_t>(a.frequency) == std::bit_cast<std::uint32_t>(b.frequency) &&
           std::bit_cast<std::uint32_t>(a.q) == std::bit_cast<std::uint32_t>(b.q) &&
           std::bit_cast<std::uint32_t>(a.gain) == std::bit_cast<std::uint32_t>(b.gain);
}

bool sameBands(std::span<const EQBand> a, std::span<const EQBand> b) {
    // Given both ends of both lists, std::equal compares lengths too, so a list never equals a
    // longer one that starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameBand);
}

EQBand makeEQBand(EQBandType type, float frequency, float q, float gainDb) {
    // Values are taken as they are; checking them is left to checkEQBand.
    EQBand band;
    band.frequency = frequency;
    band.q = q;
    band.gain = gainDb;
    band.type = static_cast<std::uint8_t>(type);
    return band;
}

EQBandFault checkEQBand(const EQBand& band, const EQBandLimits& limits, double sampleRate) {
    if (eqBandTypeText(band.type).empty()) return EQBandFault::type;
    if (!limits.bandPass && band.type == static_cast<std::uint8_t>(EQBandType::BandPass)) return EQBandFault::type;
    // Frequency compared in 64-bit floats, so that half an odd rate is exact.
    const double frequency = band.frequency;
    // Both upper bounds are exclusive: at 44100 Hz, 22050 is refused and 22049 passes kStored.
    // With an infinite rate the half-rate test lets every finite frequency through, leaving
    // maxFrequencyHz to decide.
    if (!std::isfinite(band.frequency) || !(frequency > 0.0) || !(frequency < sampleRate * 0.5) ||
        !(band.frequency < limits.maxFrequencyHz)) {
        return EQBandFault::frequency;
    }
    // Both ends are allowed: under kStored a Q of 100 passes and 100.5 is a fault.
    if (!std::isfinite(band.q) || !(band.q >= limits.minQ && band.q <= limits.maxQ)) return EQBandFault::q;
    if (!std::isfinite(band.gain) || !(std::fabs(band.gain) <= limits.maxGainDb)) return EQBandFault::gain;
    return EQBandFault::none;
}

std::optional<std::string> bandCountRefusal(std::size_t count) {
    // 64 bands pass, 65 are refused.
    if (count <= eqlimits::kMaxBandsPerBus) return std::nullopt;
    return "Too many bands (at most " + numtext::integer(static_cast<long long>(eqlimits::kMaxBandsPerBus)) + ")";
}

bool withinLimits(std::span<const EQBand> bands, const EQBandLimits& limits, double sampleRate) {
    // An empty list is within any limits, and the number of bands is not looked at here;
    // bandCountRefusal covers that.
    return std::all_of(bands.begin(), bands.end(), [&](const EQBand& band) {
        return checkEQBand(band, limits, sampleRate) == EQBandFault::none;
    });
}

}  // namespace veltro
