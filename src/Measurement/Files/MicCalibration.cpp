#include "Measurement/Files/MicCalibration.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"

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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kNoRows = "Calibration file must contain frequency/dB rows (UMIK-style)";

// Splits `text` at line breaks and hands every piece to `visit`.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        visit(text.substr(lineStart, i - lineStart));
        i += breakLength;
        lineStart = i;
    }
    visit(text.substr(lineStart));
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte-order mark as UTF-8; none for a broken surrogate pair or an odd byte count.
std::optional<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]));
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field written with a decimal comma or none: [sign] digits [, digits].
bool isCommaNumber(std::string_view field, bool& hasComma) {
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
    const auto comma = field.find(',');
    if (comma == std::string_view::npos) return isDigits(field);
    hasComma = true;
    return isDigits(field.substr(0, comma)) && isDigits(field.substr(comma + 1));
}

// The first two fields split at spaces, tabs and semicolons, when both are decimal-comma
// numbers and at least one has its comma; with the commas made points.
std::optional<std::string> commaRow(std::string_view line) {
    std::string_view fields[2];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < 2 && pos < line.size()) {
        const auto start = line.find_first_not_of(" \t;", pos);
        if (start == std::string_view::npos) break;
        auto end = line.find_first_of(" \t;", start);
        if (end == std::string_view::npos) end = line.size();
        fields[count++] = line.substr(start, end - start);
        pos = end;
    }
    bool hasComma = false;
    if (count < 2 || !isCommaNumber(fields[0], hasComma) || !isCommaNumber(fields[1], hasComma) || !hasComma)
        return std::nullopt;
    std::string row = std::string(fields[0]) + " " + std::string(fields[1]);
    std::replace(row.begin(), row.end(), ',', '.');
    return row;
}

// A line as the reader sees it: trimmed, a leading byte-order mark dropped; empty for
// comments, headers and lines that are not UTF-8.
std::string_view dataLine(std::string_view line) {
    line = trimSpacesAndTabs(line);
    while (line.starts_with(kByteOrderMark)) line = trimSpacesAndTabs(line.substr(kByteOrderMark.size()));
    if (line.empty() || line.front() == '"' || line.front() == '*' || line.front() == '#') return {};
    if (!isValidUtf8(line)) return {};
    return line;
}

}  // namespace

MicCalibrationRead MicCalibrationFile::readFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {std::nullopt, "Could not read calibration file: it is not a file"};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return {std::nullopt, "Could not read calibration file: " + error.message()};
    if (size > kMaximumBytes)
        return {std::nullopt, "Calibration file is larger than 4 MB; a calibration file holds a few hundred rows"};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {std::nullopt, "Could not read calibration file: it cannot be opened"};
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return {std::nullopt, "Could not read calibration file: reading it failed"};
    if (bytes.size() > kMaximumBytes)
        return {std::nullopt, "Calibration file is larger than 4 MB; a calibration file holds a few hundred rows"};
    return decode(bytes);
}

MicCalibrationRead MicCalibrationFile::decode(std::string_view bytes) {
    std::string text;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        std::optional<std::string> decoded = fromUtf16(bytes.substr(2), bytes[0] == '\xFE');
        if (!decoded) return {std::nullopt, "Calibration file is not valid UTF-16 text"};
        text = std::move(*decoded);
    } else {
        text = std::string(bytes);
    }

    // Which decimal mark the numeric rows use.
    std::size_t commaRows = 0;
    std::size_t pointRows = 0;
    forEachLine(text, [&](std::string_view piece) {
        const std::string_view line = dataLine(piece);
        if (line.empty()) return;
        if (commaRow(line)) {
            ++commaRows;
        } else if (readPoint(line)) {
            ++pointRows;
        }
    });
    if (commaRows > 0 && pointRows > 0) {
        // Rows like "20 -1" read alike either way; a point in a number decides against commas.
        std::size_t pointNumbers = 0;
        forEachLine(text, [&](std::string_view piece) {
            const std::string_view line = dataLine(piece);
            if (!line.empty() && !commaRow(line) && readPoint(line) && line.find('.') != std::string_view::npos)
                ++pointNumbers;
        });
        if (pointNumbers > 0)
            return {std::nullopt,
                    "Calibration file mixes decimal commas and decimal points; write every number with one of them"};
    }
    const bool decimalComma = commaRows > 0;

    MicCalibrationCurve curve;
    forEachLine(text, [&](std::string_view piece) {
        const std::string_view line = dataLine(piece);
        if (line.empty()) return;
        if (decimalComma) {
            if (const auto row = commaRow(line)) {
                if (const auto point = readPoint(*row)) curve.push_back(*point);
                return;
            }
        }
        if (const auto point = readPoint(line)) curve.push_back(*point);
    });
    std::stable_sort(curve.begin(), curve.end(),
                     [](const MicCalibrationPoint& a, const MicCalibrationPoint& b) { return a.frequency < b.frequency; });
    if (curve.empty()) return {std::nullopt, kNoRows};
    if (curve.size() < kMinimumPoints)
        return {std::nullopt, "Calibration file has only " + numtext::integer(static_cast<long long>(curve.size())) +
                                  " frequency/dB rows; it needs at least 8"};
    return {std::move(curve), {}};
}

std::optional<MicCalibrationCurve> MicCalibrationFile::parse(std::string_view text) { return decode(text).curve; }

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
