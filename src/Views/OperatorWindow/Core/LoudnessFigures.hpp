#pragma once

#include <array>
#include <string>
#include <string_view>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The controller's five loudness readings as they are read together.
struct LoudnessReadings {
    float momentary = -120.0f;   // LUFS
    float shortTerm = -120.0f;   // LUFS
    float integrated = -120.0f;  // LUFS
    float range = 0.0f;          // LU
    float peak = -120.0f;        // dBFS, the highest last-block sample peak of the running buses
};

// One figure of the loudness readout: a label over a coloured value; the unit is in the tooltip only.
struct LoudnessFigure {
    std::string_view label;
    std::string value;
    std::string_view unit;
    ColorRole color;

    // "<label>: <value> <unit>", with the value as shown.
    std::string toolTip() const;
    friend bool operator==(const LoudnessFigure&, const LoudnessFigure&) = default;
};

namespace operatorwindow {

// "%+.1f" above −100 dB; "-∞" at −100 and below, and for NaN (no reading).
std::string loudnessSignedValue(float value);
// "%.1f" of the value clamped below at 0; NaN reads as 0.
std::string loudnessRangeValue(float value);
// First match wins, an edge belongs to the lower band: no reading (≤ −100 or NaN) grey, above −9
// red, above −14 yellow, above −23 green, else blue.
ColorRole loudnessColor(float value);
// No reading grey, above −1 red, above −3 orange, above −6 yellow, else green.
ColorRole loudnessPeakColor(float value);

}  // namespace operatorwindow

// M, S, I, LRA and Pk, left to right. The range is always grey.
std::array<LoudnessFigure, 5> loudnessFigures(const LoudnessReadings& readings);

}  // namespace veltro
