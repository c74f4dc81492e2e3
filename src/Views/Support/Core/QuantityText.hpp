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

// A level (a master, a bus's volume, a cap, a threshold, a band's gain) in tenths of a decibel:
// what the faders, sliders, knobs and readouts show, rounded as every shown number is, so a
// master at -20.25 dB reads -20.3 dB and a bus at 2.35 dB reads +2.4 dB wherever they are.
inline constexpr const char* kDecibels = "dB";
inline constexpr const char* kLevelFormat = "%.1f dB";
inline constexpr const char* kGainFormat = "%+.1f dB";
inline constexpr const char* kWholeLevelFormat = "%.0f dB";
inline constexpr const char* kFullScaleFormat = "%.1f dBFS";
// "-20.3 dB"; with `decimals` 0 the whole decibels ("-4 dB" from -3.5).
std::string levelText(double db, int decimals = 1);
// "-20.3": the same without its unit (a fader's value and typed field).
std::string levelNumber(double db, int decimals = 1);
// "+2.4 dB": a gain, signed ("+inf dB" for an infinite one).
std::string gainText(double db);
// "-12.0 dBFS", "-12 dBFS" with `decimals` 0: a level against full scale.
std::string fullScaleText(double db, int decimals = 1);

// A band's Q in hundredths, or below 0.01 in its first two significant digits, so that a Q the
// bands take never reads as 0 ("0.71", "0.0012").
inline constexpr const char* kQualityFormat = "%.2f";
std::string qualityNumber(double q);
// "Q 0.71".
std::string qualityText(double q);

}  // namespace veltro::support
