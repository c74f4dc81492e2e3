#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The wizard's review step and its positions list without widgets: the response's statistics and
// verdict, the count texts and the fixed captions.
namespace roomwizard {

inline constexpr const char* kStatisticsTitle = "Response Statistics";
inline constexpr const char* kAverage = "Average";
inline constexpr const char* kPeak = "Peak";
inline constexpr const char* kValley = "Valley";
inline constexpr const char* kVariance = "Variance";

inline constexpr const char* kAddPosition = "Add Another Position";
inline constexpr const char* kSave = "Save IRs";
inline constexpr const char* kSaveSymbol = "square.and.arrow.down";
inline constexpr const char* kLoad = "Load IRs";
inline constexpr const char* kLoadSymbol = "square.and.arrow.up";
inline constexpr const char* kSaveTitle = "Save Impulse Responses";
inline constexpr const char* kSaveProposedName = "Room Measurement";
inline constexpr const char* kLoadTitle = "Load Impulse Responses";
inline constexpr const char* kSaveFailed = "Could not save impulse responses: ";
inline constexpr const char* kLoadFailed = "Could not load impulse responses: ";

inline constexpr const char* kEmptySymbol = "waveform.path.ecg";
inline constexpr const char* kEmptyTitle = "No Measurement Data";
inline constexpr const char* kEmptyDescription = "Go back to Step 3 and run a measurement first.";

inline constexpr const char* kListTitle = "Measurements";
inline constexpr const char* kRemove = "Remove";

// Layout figures.
inline constexpr int kReviewGroupSpacing = 8;
inline constexpr int kStatisticsSpacing = 6;
inline constexpr int kStatItemSpacing = 20;
inline constexpr int kStatItemInnerSpacing = 2;
inline constexpr int kVerdictIconSize = 12;
inline constexpr int kButtonIconSize = 12;
inline constexpr int kListHeaderPaddingH = 12;
inline constexpr int kListHeaderPaddingV = 6;
inline constexpr int kRowSpacing = 2;

// Peak, valley, average and spread of the bins from 20 Hz to 20 kHz (both included), walked up to
// the shorter of the two lists. Every figure is 0 when no bin lies in the band.
struct ResponseStats {
    float average = 0.0f;  // 32-bit sum over the count
    float peak = 0.0f;
    float valley = 0.0f;
    float spread = 0.0f;  // peak − valley, shown as "Variance"
    std::size_t binCount = 0;
};
ResponseStats responseStats(const FrequencyResponse& response);

// How flat the response is: above 12 dB of spread orange, above 6 dB yellow, otherwise green.
struct ResponseVerdict {
    std::string text;
    std::string symbol;
    ColorRole color = ColorRole::Green;
};
ResponseVerdict responseVerdict(float spread);

// "-inf dB" at −60 dB and below, otherwise "%+.1f dB".
std::string levelText(float db);
// "%.1f dB", any value.
std::string spreadText(float spread);

// Everything the statistics block shows.
struct ResponseSummary {
    std::string average;
    std::string peak;
    std::string valley;
    std::string variance;
    ResponseVerdict verdict;
};
ResponseSummary summarizeResponse(const FrequencyResponse& response);

// "3 position(s)": no singular form.
std::string positionCountText(std::size_t count);
// "4096 samples".
std::string sampleCountText(std::size_t count);

// The banner text of a failed save or load: the prefix, then the session's description of `error`.
std::string folderFailureText(const char* prefix, const std::exception_ptr& error);
// "Loading impulse response 3 of 10…" while a folder loads (`done` files read so far).
std::string loadProgressText(std::size_t done, std::size_t total);

}  // namespace roomwizard
}  // namespace veltro
