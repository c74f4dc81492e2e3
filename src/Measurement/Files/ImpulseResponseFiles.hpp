#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Measurement/Analysis/ImpulseResponse.hpp"
#include "Models/Decoded.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// The impulse-response file: one JSON object per position with "id" (upper-case
// UUID), "label", "measuredAt" (UTC, whole seconds, "Z"), "measuredUpToHz" (where the
// sweep stopped covering; only when known), "sampleRate" and "samples", pretty-printed
// with sorted keys.
struct ImpulseResponseFiles {
    ImpulseResponseFiles() = delete;

    static constexpr std::size_t kMaxLabelBytes = 200;
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 192000.0;

    // "<label>_<first 8 of the position's id>.json"; in the label spaces become
    // "_", "/" becomes "-", NUL and control characters and a leading "." become
    // "_", and it is cut to kMaxLabelBytes on a character boundary.
    static std::string fileName(std::string_view label, const Uuid& positionID);

    // The file's text; throws PlatformFailure for a sample that is not finite.
    static std::string encode(const ImpulseResponse& response);
    // Strict: all five keys of their types, the exact date form, at least one
    // sample, every sample finite, a finite rate from 8000 to 192000 Hz; "measuredUpToHz"
    // when present a positive number.
    static Decoded<ImpulseResponse> decode(std::string_view text);

    // 2026-03-01T18:22:05Z (the time cut to whole seconds); the parse refuses any other form.
    static std::string dateText(ImpulseResponse::TimePoint time);
    static std::optional<ImpulseResponse::TimePoint> parseDate(std::string_view text);

    // The whole regular file; throws PlatformFailure (a folder or a FIFO fails too).
    static std::string readFile(const std::filesystem::path& file);
};

}  // namespace veltro
