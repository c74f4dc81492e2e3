#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/OutputBusConfig.hpp"

namespace veltro {
class Settings;
}

// What the bus detail sheet shows besides its controls: texts, sizes, slider scales, switch-on
// values and the readouts it derives from one bus configuration.
namespace veltro::mixerpages {

// The size it opens at; it grows with its window, and scrolls below the minimum height.
inline constexpr int kDetailWidth = 420;
inline constexpr int kDetailHeight = 500;
inline constexpr int kDetailMinimumHeight = 300;
inline constexpr int kSectionSpacing = 16;
inline constexpr int kElementSpacing = 8;

inline constexpr const char* kDetailFallbackTitle = "Bus Detail";
inline constexpr const char* kDone = "Done";
inline constexpr const char* kNotFoundTitle = "Bus not found";
inline constexpr const char* kNotFoundSymbol = "questionmark";

struct Heading {
    const char* title;
    const char* symbol;
};
inline constexpr Heading kGeneralHeading{"General", "gearshape"};
inline constexpr Heading kCrossoverHeading{"Crossover", "arrow.up.arrow.down"};
inline constexpr Heading kEQHeading{"Parametric EQ", "slider.horizontal.3"};
inline constexpr Heading kDelayHeading{"Time Alignment", "clock"};
inline constexpr Heading kPolarityHeading{"Polarity", "arrow.left.arrow.right"};
inline constexpr Heading kLimiterHeading{"Peak limiter", "waveform.badge.minus"};
inline constexpr Heading kClipHeading{"Hard clip ceiling (dBFS)", "minus.diamond"};
inline constexpr Heading kRoutingHeading{"Channel Routing", "arrow.triangle.branch"};
// The clip heading sits this far below the limiter's controls, on top of the section's spacing.
inline constexpr int kClipHeadingGap = 6;

// General.
inline constexpr const char* kEnabled = "Enabled";
inline constexpr const char* kEnabledHelp = "Enable or silence this output";
inline constexpr const char* kEnabledLockedHelp = "Stop processing to enable this output";
inline const char* enabledHelp(bool canUpdate) { return canUpdate ? kEnabledHelp : kEnabledLockedHelp; }

// The first device of the list with the bus's UID, or null.
const AudioOutputDevice* listedDevice(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices);
// "<label> — <channels>ch @ <whole rate>Hz"; a rate without whole number reads "—".
// The sheet's window title: "<bus name> — Bus Detail", or "Bus Detail" for a bus that is gone.
std::string detailWindowTitle(const std::string* busName);

std::string detailDeviceLine(std::string_view label, std::uint32_t channels, double sampleRate);

// Crossover.
inline constexpr const char* kEnableCrossover = "Enable Crossover";
struct FilterTypeSegment {
    const char* text;
    CrossoverConfig::FilterType type;
};
inline constexpr std::array<FilterTypeSegment, 2> kFilterTypes{{
    {"Low Pass", CrossoverConfig::FilterType::lowPass},
    {"High Pass", CrossoverConfig::FilterType::highPass},
}};
struct SlopeSegment {
    std::string text;
    std::int64_t order;
};
// One segment a crossover order, named by its slope per octave.
std::vector<SlopeSegment> slopeSegments();
inline constexpr int kFilterTypeWidth = 180;
inline constexpr int kCrossoverRowSpacing = 12;
inline constexpr double kFrequencyLower = CrossoverConfig::kMinFrequency;
inline constexpr double kFrequencyUpper = CrossoverConfig::kMaxFrequency;
inline constexpr double kFrequencyStep = 5.0;
inline constexpr int kFrequencyReadoutWidth = 50;
// What switching the crossover on stores.
CrossoverConfig switchedOnCrossover();
// "<whole> Hz".
std::string frequencyReadout(float hz);

// Parametric EQ.
inline constexpr const char* kNoBands = "No EQ bands configured";
inline constexpr const char* kOpenEditor = "Open Full EQ Editor\u2026";
inline constexpr int kBandRowSpacing = 6;
inline constexpr int kBandRowPadding = 4;
inline constexpr double kBandRowCornerRadius = 4.0;
inline constexpr double kBandRowBackgroundWhite = 0.15;
inline constexpr int kBandPositionWidth = 16;
inline constexpr int kBandTypeWidth = 70;

struct BandSummary {
    std::string position;   // index + 1
    std::string type;       // the type's label, or the type text itself
    std::string frequency;  // "<whole> Hz"
    std::string q;          // "Q 0.71"
    std::string gain;       // "+2.4 dB"
    bool gainAtOrAboveZero = false;
    friend bool operator==(const BandSummary&, const BandSummary&) = default;
};
// One summary per band the lenient reader finds in the bus's text ("[]" when it has none).
std::vector<BandSummary> bandSummaries(const std::optional<PEQBandText>& userBands);

// Time alignment.
inline constexpr double kDelayLower = 0.0;
inline constexpr double kDelayUpper = 20.0;
inline constexpr double kDelayStep = 0.05;
inline constexpr int kDelayReadoutWidth = 64;
// The delay the slider and readout show: none is 0.
inline double shownDelay(const OutputBusConfig& bus) { return bus.delayMs.value_or(0.0); }
// "%.2f ms".
std::string delayReadout(double ms);
// The distance sound travels in the delay, only for a delay above 0.
std::optional<std::string> delayDistance(double ms, const Settings& settings);

// Polarity.
inline constexpr const char* kInvertPolarity = "Invert Polarity (\u00f8)";
inline constexpr const char* kPolarityNote =
    "Signal phase is flipped 180\u00b0. Use to correct sub/main alignment when the sub sounds hollow at the "
    "crossover point.";

// Peak limiter and hard clip.
inline constexpr const char* kLimiterSwitch = "Look-ahead peak limiter";
inline constexpr double kThresholdLower = -12.0;
inline constexpr double kThresholdUpper = 0.0;
inline constexpr double kThresholdStep = 0.1;
inline constexpr int kThresholdReadoutWidth = 50;
inline constexpr const char* kClipSwitch = "Enable hard clipping";
inline constexpr double kCapLower = -60.0;
inline constexpr double kCapUpper = 0.0;
inline constexpr double kCapStep = 1.0;
inline constexpr int kCapReadoutWidth = 50;
inline constexpr float kSwitchOnCapDb = 0.0f;
inline constexpr const char* kClipCaption =
    "Optional last-resort clip. Distorts. The look-ahead limiter is the protection path.";
// "%.1f dB".
std::string thresholdReadout(float db);
// "<whole> dB", truncated toward zero: -6.5 reads "-6 dB".
std::string capReadout(float db);

// The widest texts the readouts show for values inside their sliders' ranges; a readout is never
// narrower than these.
inline constexpr const char* kWidestFrequency = "500 Hz";
inline constexpr const char* kWidestDelay = "20.00 ms";
inline constexpr const char* kWidestThreshold = "-12.0 dB";
inline constexpr const char* kWidestCap = "-60 dB";

}  // namespace veltro::mixerpages
