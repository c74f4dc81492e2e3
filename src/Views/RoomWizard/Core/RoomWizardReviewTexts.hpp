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

// The page's fixed texts.
struct RoomWizardReviewTexts {
    const char* statisticsTitle = "Response Statistics";
    const char* average = "Average";
    const char* peak = "Peak";
    const char* valley = "Valley";
    const char* variance = "Variance";
    const char* addPosition = "Add Another Position";
    const char* save = "Save IRs";
    const char* saveSymbol = "square.and.arrow.down";
    const char* load = "Load IRs";
    const char* loadSymbol = "square.and.arrow.up";
    const char* saveTitle = "Save Impulse Responses";
    const char* saveProposedName = "Room Measurement";
    const char* loadTitle = "Load Impulse Responses";
    const char* saveFailed = "Could not save impulse responses: ";
    const char* loadFailed = "Could not load impulse responses: ";
    const char* emptySymbol = "waveform.path.ecg";
    const char* emptyTitle = "No Measurement Data";
    const char* emptyDescription = "Go back to Step 3 and run a measurement first.";
    const char* listTitle = "Measurements";
    const char* remove = "Remove";
};
inline constexpr RoomWizardReviewTexts kRoomWizardReviewTexts{};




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
