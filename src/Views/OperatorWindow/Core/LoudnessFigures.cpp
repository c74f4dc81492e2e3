/*
 * Turns the loudness readings into labelled, coloured figures. Value text and colour share the
 * isReading() test, so a missing reading shows as "-∞" and grey together. The range takes a
 * separate path: it is clamped at zero and has a fixed colour.
 */
#include "Views/OperatorWindow/Core/LoudnessFigures.hpp"

#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro {

namespace {

// Readings at or below this are silence or no measurement yet (the controller starts at −120).
constexpr float kNoReading = -100.0f;

bool isReading(float value) { return value > kNoReading; }  // false for NaN

}  // namespace

std::string LoudnessFigure::toolTip() const {
    std::string text(label);
    text += ": ";
    text += value;
    text += ' ';
    text += unit;
    return text;
}

std::string operatorwindow::loudnessSignedValue(float value) {
    static const NumberFormat format("%+.1f");
    // Tested before formatting, so the initial -120 never appears as a number.
    return isReading(value) ? format(value) : std::string("-∞");
}

std::string operatorwindow::loudnessRangeValue(float value) {
    static const NumberFormat format("%.1f");
    // NaN fails the comparison and so takes the 0 branch too.
    return format(value > 0.0f ? value : 0.0f);
}

ColorRole operatorwindow::loudnessColor(float value) {
    if (!isReading(value)) return ColorRole::Secondary;
    if (value > -9.0f) return ColorRole::Red;
    if (value > -14.0f) return ColorRole::Yellow;
    if (value > -23.0f) return ColorRole::Green;
    return ColorRole::Blue;
}

// Peaks use narrower bands than loudness: -2.0 is orange here, while loudnessColor() makes it red.
ColorRole operatorwindow::loudnessPeakColor(float value) {
    if (!isReading(value)) return ColorRole::Secondary;
    if (value > -1.0f) return ColorRole::Red;
    if (value > -3.0f) return ColorRole::Orange;
    if (value > -6.0f) return ColorRole::Yellow;
    return ColorRole::Green;
}

std::array<LoudnessFigure, 5> loudnessFigures(const LoudnessReadings& r) {
    using operatorwindow::loudnessColor, operatorwindow::loudnessPeakColor, operatorwindow::loudnessRangeValue, operatorwindow::loudnessSignedValue;
    return {{
        {"M", loudnessSignedValue(r.momentary), "LUFS", loudnessColor(r.momentary)},
        {"S", loudnessSignedValue(r.shortTerm), "LUFS", loudnessColor(r.shortTerm)},
        {"I", loudnessSignedValue(r.integrated), "LUFS", loudnessColor(r.integrated)},
        {"LRA", loudnessRangeValue(r.range), "LU", ColorRole::Secondary},
        {"Pk", loudnessSignedValue(r.peak), "dBFS", loudnessPeakColor(r.peak)},
    }};
}

}  // namespace veltro
