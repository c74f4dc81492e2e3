#pragma once

#include <string>

// One text for each quantity that several views show, so that one value reads alike wherever it is:
// the knobs' readouts, the sliders' readouts and assistive texts, the summaries, badges and labels.
namespace veltro::support {

// A frequency (a crossover, an EQ band) in whole hertz: what its knobs, fields and key steps carry.
inline constexpr const char* kFrequencyFormat = "%.0f Hz";
// "179 Hz" for 178.5 Hz; "— Hz" for what is no number.
std::string frequencyText(double hz);
// "179": the same without its unit (a bus's crossover badge "LP 179").
std::string frequencyNumber(double hz);
// The EQ graph's label: the whole hertz below 1 kHz ("179"), else kilohertz with one decimal
// ("1.0k" from 999.5 Hz, "12.3k"); a dash for what is no number.
std::string frequencyLabel(double hz);

// A bus's delay in hundredths of a millisecond: what its knobs show and its sliders step (0.05 ms).
inline constexpr const char* kDelayFormat = "%.2f ms";
// "1.25 ms".
std::string delayText(double ms);
// "1.25": the same without its unit (the bus list's badge "Δ1.25ms").
std::string delayNumber(double ms);

}  // namespace veltro::support
