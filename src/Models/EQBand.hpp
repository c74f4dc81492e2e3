#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veltro_dsp/eq_band.hpp"

// EQ bands inside the process: the DSP library's band value, the one list of
// band types and the limits a band is checked against. Text exists only where
// bands enter or leave (PEQBandText.hpp).
namespace veltro {

using EQBand = dsp::EqBand;
using EQBands = std::vector<EQBand>;
using EQBandType = dsp::BandType;

struct EQBandTypeInfo {
    EQBandType type;
    std::string_view text;   // the "type" of band text
    std::string_view label;  // what the pickers show
};

// Every band type, in picker order.
inline constexpr std::array<EQBandTypeInfo, 8> kEQBandTypes = {{
    {EQBandType::Peaking, "peaking", "Peaking"},
    {EQBandType::LowShelf, "low_shelf", "Low Shelf"},
    {EQBandType::HighShelf, "high_shelf", "High Shelf"},
    {EQBandType::LowPass, "low_pass", "Low Pass"},
    {EQBandType::HighPass, "high_pass", "High Pass"},
    {EQBandType::Notch, "notch", "Notch"},
    {EQBandType::BandPass, "band_pass", "Band Pass"},
    {EQBandType::AllPass, "all_pass", "All Pass"},
}};

// Exact, case-sensitive.
std::optional<EQBandType> eqBandTypeFromText(std::string_view text);
// The type text of a band's code; "" for a code no type has.
std::string_view eqBandTypeText(std::uint8_t code);
// What the pickers show for a band's code; "" for a code no type has.
std::string_view eqBandTypeLabel(std::uint8_t code);
// The picker position of a band's code; nothing for a code no type has.
std::optional<std::size_t> eqBandTypeIndex(std::uint8_t code);
// The code a band of a type text no type has carries: no picker offers it, no engine takes it,
// and its response is nothing.
inline constexpr std::uint8_t kUnknownEQBandType = 0xFF;
// The code of a type text, kUnknownEQBandType for text that names no type.
std::uint8_t eqBandTypeCode(std::string_view text);

EQBand makeEQBand(EQBandType type, float frequency, float q, float gainDb);

// The same type and the same bits in every value (a NaN equals itself, 0 and -0 differ): the
// same text is written for both.
bool sameBand(const EQBand& a, const EQBand& b);
bool sameBands(std::span<const EQBand> a, std::span<const EQBand> b);

// Bounds of a band's values; every bound is inclusive except the frequency's.
struct EQBandLimits {
    float maxFrequencyHz;  // exclusive; half the sample rate bounds it as well
    float minQ;
    float maxQ;
    float maxGainDb;  // either sign
    bool bandPass;    // band_pass is accepted
};

namespace eqlimits {

// What an engine takes. Frequency below half the engine's rate (a band at or above it
// describes a folded filter); Q from 0.001, where the shelf and peak formulas still give
// a usable section, to 1000, the narrowest notch anyone sets by hand; gain ±120 dB, the
// whole 24-bit range and more, so that no stored EQ is cut down for want of range.
// Controller, profile loader and the engine wrapper all apply these.
inline constexpr EQBandLimits kEngine{std::numeric_limits<float>::infinity(), 0.001f, 1000.0f, 120.0f, true};

// What a stored EQ holds and what the controller takes from anyone (editors, presets,
// measurement, the API): what a client of the API may send, and "band_pass", which the editors
// offer. A profile or working set with a band outside is refused with the band named.
inline constexpr EQBandLimits kStored{24000.0f, 0.001f, 100.0f, 30.0f, true};

// What a client of the control API may send: narrower, so that a remote client (a
// script, a web page on the machine) cannot set an EQ no one could set by hand.
// Frequency below 24 kHz, the top of hearing and half the default rate; Q above 0 and
// up to 100; gain ±30 dB; no band_pass, which the API never offered. A Q below the
// engine's 0.001 passes here and is refused behind the API by kEngine, so the request
// fails either way; every other band accepted here is inside kEngine at 48 kHz and up.
inline constexpr EQBandLimits kControlAPI{kStored.maxFrequencyHz, std::numeric_limits<float>::denorm_min(), kStored.maxQ,
                                          kStored.maxGainDb, false};

// The most bands one bus's EQ holds, wherever they come from: the control API, a
// profile, an import, the working set, a preset, an editor.
inline constexpr std::size_t kMaxBandsPerBus = 64;

}  // namespace eqlimits

// The refusal of `count` bands on one bus ("Too many bands (at most 64)"), or nothing.
std::optional<std::string> bandCountRefusal(std::size_t count);

enum class EQBandFault { none, type, frequency, q, gain };

// The first value of `band` outside `limits` at `sampleRate`, checked in the order
// type, frequency, q, gain; a non-finite value is always outside. An unknown rate
// (infinity) leaves only the limits' own frequency bound.
EQBandFault checkEQBand(const EQBand& band, const EQBandLimits& limits,
                        double sampleRate = std::numeric_limits<double>::infinity());
bool withinLimits(std::span<const EQBand> bands, const EQBandLimits& limits,
                  double sampleRate = std::numeric_limits<double>::infinity());

}  // namespace veltro
