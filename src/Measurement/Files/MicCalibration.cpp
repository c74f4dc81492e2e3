#include "Measurement/Files/MicCalibration.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

std::string MicCalibrationState::displayName() const {
    switch (case_) {
        case Case::failed: return text_;
        case Case::passedFile: return "Calibration file: " + text_;
        case Case::passedPink:
            return "Pink-noise sanity passed (\u00b1" + numtext::fixed(static_cast<double>(deviationDb_), 1) +
                   " dB, 100 Hz\u20138 kHz)";
        case Case::missing: break;
    }
    return "No mic calibration \u2014 load a UMIK-style file or run the pink-noise sanity check";
}

namespace {

// Length of the line break starting at `i`, or 0: LF, CR, VT, FF, U+0085,
// U+2028 and U+2029 (CRLF splits as two breaks around an empty piece).
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') return 1;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\u0085")) return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
    return 0;
}

std::string_view trimSpacesAndTabs(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

std::optional<MicCalibrationPoint> readPoint(std::string_view line) {
    std::string_view fields[2];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 2 && pos < line.size()) {
        const auto start = line.find_first_not_of(" \t,", pos);
        if (start == std::string_view::npos) break;
        auto end = line.find_first_of(" \t,", start);
        if (end == std::string_view::npos) end = line.size();
        fields[count++] = line.substr(start, end - start);
        pos = end;
    }
    if (count < 2) return std::nullopt;
    const auto frequency = numtext::parseFloat(fields[0]);
    const auto magDb = numtext::parseFloat(fields[1]);
    if (!frequency || !magDb || !std::isfinite(*frequency) || !std::isfinite(*magDb)) return std::nullopt;
    if (!(*frequency > 0.0f)) return std::nullopt;
    return MicCalibrationPoint{*frequency, *magDb};
}

void addLine(std::string_view line, MicCalibrationCurve& curve) {
    line = trimSpacesAndTabs(line);
    if (line.empty() || line.front() == '"' || line.front() == '*' || line.front() == '#') return;
    if (const auto point = readPoint(line)) curve.push_back(*point);
}

}  // namespace

std::optional<MicCalibrationCurve> MicCalibrationFile::parse(std::string_view text) {
    MicCalibrationCurve curve;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        addLine(text.substr(lineStart, i - lineStart), curve);
        i += breakLength;
        lineStart = i;
    }
    addLine(text.substr(lineStart), curve);

    std::stable_sort(curve.begin(), curve.end(),
                     [](const MicCalibrationPoint& a, const MicCalibrationPoint& b) { return a.frequency < b.frequency; });
    if (curve.size() < kMinimumPoints) return std::nullopt;
    return curve;
}

float MicCalibrationFile::magnitudeDb(const MicCalibrationCurve& curve, float frequency) {
    if (curve.empty()) return 0.0f;
    if (frequency <= curve.front().frequency) return curve.front().magDb;
    if (frequency >= curve.back().frequency) return curve.back().magDb;
    // The first point from the second on at or above `frequency`, and the one before it.
    auto upper = std::lower_bound(curve.begin() + 1, curve.end(), frequency,
                                  [](const MicCalibrationPoint& p, float f) { return p.frequency < f; });
    if (upper == curve.end()) --upper;
    const MicCalibrationPoint& p0 = *(upper - 1);
    const MicCalibrationPoint& p1 = *upper;
    const float width = std::max(p1.frequency - p0.frequency, 0.000001f);
    return p0.magDb + (p1.magDb - p0.magDb) * (frequency - p0.frequency) / width;
}

}  // namespace veltro
