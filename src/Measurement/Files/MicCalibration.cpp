/*
 * Reads microphone calibration files into a curve of frequency and dB points sorted by frequency,
 * and interpolates levels from such a curve. readFile checks the file and passes its bytes to
 * decode, which converts UTF-16 if marked, splits the text into numbered lines, settles on one
 * decimal mark for the whole file and only then reads the rows. Failures come back as a message in
 * place of a curve, naming a line where that helps. magnitudeDb relies on the order decode
 * establishes.
 */
#include "Measurement/Files/MicCalibration.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Core/StopRequest.hpp"
#include "Platform/Files/StoredFile.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"

namespace veltro {

std::string MicCalibrationState::displayName() const {
    switch (case_) {
        // For a failure the stored text is already the whole message, while for a file it is only
        // the part after the prefix.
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

// Length of the line break starting at `i`, or 0: CRLF, LF, CR, VT, FF, U+0085,
// U+2028 and U+2029.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // CRLF has to be tested before the single bytes; otherwise it would count as two breaks and
    // shift the line numbers in messages.
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return 2;
    if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') return 1;
    const std::string_view rest = text.substr(i);
    // These breaks are matched in their UTF-8 form, two bytes for U+0085 and three for the others,
    // so a lone 0x85 byte does not end a line.
    if (rest.starts_with("\u0085")) return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
    return 0;
}

std::string_view trimSpacesAndTabs(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    // A line of blanks only yields an empty view; the substr below needs a valid start.
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNoRows = "Calibration file must contain frequency/dB rows (UMIK-style)";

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
    // The piece after the last break is visited even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty piece.
    visit(text.substr(lineStart));
}

// Appends one code point in one to four bytes: 0x20AC becomes E2 82 AC. Surrogates are not checked
// here; fromUtf16 rejects or combines them before calling.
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
        // A low surrogate may only follow a high one, and that case consumes it below, so one met
        // here stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The second unit occupies bytes i + 2 and i + 3, and both must exist.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i below skips the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Windows-1252's characters for bytes 0x80-0x9F (the five it leaves out kept as C1 controls).
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromWindows1252(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 8);
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Outside 0x80-0x9F the byte value is already the code point, so only those 32 values need
        // the table.
        appendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte);
    }
    return out;
}

bool isDigits(std::string_view s) {
    // Empty counts as no number, which makes isCommaNumber refuse "5," and ",5".
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field written with a decimal comma or none: [sign] digits [, digits].
bool isCommaNumber(std::string_view field, bool& hasComma) {
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
    const auto comma = field.find(',');
    if (comma == std::string_view::npos) return isDigits(field);
    // Set before the digits are checked, so it can be true for a refused field such as "1,2,3";
    // callers must combine it with the result.
    hasComma = true;
    return isDigits(field.substr(0, comma)) && isDigits(field.substr(comma + 1));
}

// The fields of a line split at any of `separators`, runs counting as one.
std::vector<std::string_view> fieldsOf(std::string_view line, std::string_view separators) {
    // The fields are views into the line, so its text must outlive them. Leading and trailing
    // separators produce no empty fields.
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto start = line.find_first_not_of(separators, pos);
        if (start == std::string_view::npos) break;
        auto end = line.find_first_of(separators, start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// Fields with a decimal point are split at commas too; with a decimal comma they are not.
constexpr std::string_view kPointSeparators = " \t,;";
constexpr std::string_view kCommaSeparators = " \t;";

// Whether a line is written with decimal commas: its first two fields (split at
// spaces, tabs and semicolons) are decimal-comma numbers and a comma stands in one of
// its fields that is one.
bool usesDecimalComma(std::string_view line) {
    // "20,5 -1,2" gives two comma numbers and counts. "20,-1.5" is a single field here, and in
    // "20, -1.5" the field "20," is no number, so both are left to the decimal-point reading,
    // where the comma separates.
    const std::vector<std::string_view> fields = fieldsOf(line, kCommaSeparators);
    bool twoNumbers = fields.size() >= 2;
    bool anyComma = false;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        bool comma = false;
        const bool number = isCommaNumber(fields[k], comma);
        if (k < 2) twoNumbers = twoNumbers && number;
        // A comma in a later column is enough, as in "100 -3 0,5", but a comma in a text field is
        // not.
        anyComma = anyComma || (number && comma);
    }
    return twoNumbers && anyComma;
}

// A line's point, or why it has none.
struct LineReading {
    std::optional<MicCalibrationPoint> point;
    // Points to string literals only, so it stays valid after the line is gone.
    const char* why = "";
};

// Takes the first two fields as frequency and level and ignores further columns. The separators
// depend on decimalComma: "20,5 -1,2" read with the wrong setting would give 20 Hz and 5 dB, which
// is why decode settles the mark first.
LineReading readPoint(std::string_view line, bool decimalComma) {
    const std::vector<std::string_view> fields = fieldsOf(line, decimalComma ? kCommaSeparators : kPointSeparators);
    if (fields.size() < 2) return {std::nullopt, "it holds no frequency and dB pair"};
    const auto number = [&](std::string_view field) {
        std::string text(field);
        // With the comma turned into a point, one number parser serves both notations.
        if (decimalComma) std::replace(text.begin(), text.end(), ',', '.');
        const auto value = numtext::parseFloat(text);
        // Infinities and NaN are refused, since one of them would spoil the sorting or the
        // interpolation.
        return value && std::isfinite(*value) ? value : std::nullopt;
    };
    const auto frequency = number(fields[0]);
    if (!frequency) return {std::nullopt, "its first value is not a frequency"};
    const auto magDb = number(fields[1]);
    if (!magDb) return {std::nullopt, "its second value is not a level in dB"};
    if (!(*frequency > 0.0f)) return {std::nullopt, "its frequency is not above 0 Hz"};
    return {MicCalibrationPoint{*frequency, *magDb}, ""};
}

// A line as the reader sees it: trimmed, a leading byte-order mark dropped; empty for
// comments. A line that is not UTF-8 is read as Windows-1252.
std::string dataLine(std::string_view line) {
    line = trimSpacesAndTabs(line);
    while (line.starts_with(kByteOrderMark)) line = trimSpacesAndTabs(line.substr(kByteOrderMark.size()));
    // Tested after the byte-order mark is removed, so a quoted heading at the very start of a file
    // is still recognised.
    if (line.empty() || line.front() == '"' || line.front() == '*' || line.front() == '#') return {};
    // Decided line by line, so one stray byte such as 0xB0 for a degree sign changes the reading
    // of its own line only.
    if (!isValidUtf8(line)) return fromWindows1252(line);
    return std::string(line);
}

std::string lineText(std::size_t number) { return "line " + numtext::integer(static_cast<long long>(number)); }

}  // namespace

MicCalibrationRead MicCalibrationFile::readFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error)
        return {std::nullopt, "Could not read calibration file: it does not exist"};
    if (!std::filesystem::is_regular_file(file, error))
        return {std::nullopt, "Could not read calibration file: it is not a file"};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return {std::nullopt, "Could not read calibration file: " + error.message()};
    // Checked before reading so that an oversized file gets this specific message and is not
    // loaded; the read below carries the same limit.
    if (size > kMaximumBytes)
        return {std::nullopt, "Calibration file is larger than 4 MB; a calibration file holds a few hundred rows"};
    std::string why;
    const auto read = storedfile::readRegular(file, kMaximumBytes, &why);
    if (read) return decode(read->bytes);
    // A stop request can end the read early, so in that case the reader's own reason is passed on
    // before the size is looked at again.
    if (stoprequest::requested()) return {std::nullopt, "Could not read calibration file: " + why};
    // It may have grown since its size was taken.
    if (std::filesystem::file_size(file, error) > kMaximumBytes && !error)
        return {std::nullopt, "Calibration file is larger than 4 MB; a calibration file holds a few hundred rows"};
    return {std::nullopt, "Could not read calibration file: reading it failed"};
}

MicCalibrationRead MicCalibrationFile::decode(std::string_view bytes) {
    std::string text;
    // Only a byte-order mark selects UTF-16: FF FE is little-endian and FE FF big-endian. Other
    // input stays as bytes, and dataLine settles the encoding of each line.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        std::optional<std::string> decoded = fromUtf16(bytes.substr(2), bytes[0] == '\xFE');
        if (!decoded) return {std::nullopt, "Calibration file is not valid UTF-16 text"};
        text = std::move(*decoded);
    } else {
        text = std::string(bytes);
    }

    struct Line {
        std::size_t number;
        std::string text;
    };
    std::vector<Line> lines;
    std::size_t number = 0;
    forEachLine(text, [&](std::string_view piece) {
        // Blank lines and comments are counted too although they are not kept, so the numbers in
        // messages match what an editor shows.
        ++number;
        std::string line = dataLine(piece);
        if (!line.empty()) lines.push_back({number, std::move(line)});
    });

    // Which decimal mark the numeric rows use: a comma in any row decides for commas,
    // unless another row has a decimal point.
    const Line* firstComma = nullptr;
    // Like firstComma, this points into lines, which must not grow or move from here on.
    const Line* firstPoint = nullptr;
    for (const Line& line : lines) {
        // A row such as "100 0" fits both notations and votes for neither. Counting for the point
        // takes a row that reads as a pair and contains a '.', so a heading with a full stop does
        // not count unless it starts with two numbers.
        if (usesDecimalComma(line.text)) {
            if (!firstComma) firstComma = &line;
        } else if (!firstPoint && readPoint(line.text, false).point && line.text.find('.') != std::string::npos) {
            firstPoint = &line;
        }
    }
    // There is no reading that suits both kinds of row: the comma would be a decimal mark in one
    // and a separator in the other.
    if (firstComma && firstPoint)
        return {std::nullopt, "Calibration file mixes decimal commas (" + lineText(firstComma->number) +
                                  ") and decimal points (" + lineText(firstPoint->number) +
                                  "); write every number with one of them"};
    // Without any decimal-comma row, commas act as separators, so "20,-1.5" reads as 20 Hz and
    // -1.5 dB.
    const bool decimalComma = firstComma != nullptr;

    // The rows, and the first line that is not one (after the first row, when there is one).
    MicCalibrationCurve curve;
    const Line* unread = nullptr;
    const char* why = "";
    for (const Line& line : lines) {
        const LineReading reading = readPoint(line.text, decimalComma);
        if (reading.point) {
            if (curve.empty() && unread) unread = nullptr;
            curve.push_back(*reading.point);
        } else if (!unread) {
            unread = &line;
            why = reading.why;
        }
    }
    // magnitudeDb searches by halves and needs ascending frequencies. The stable sort keeps points
    // of equal frequency in file order.
    std::stable_sort(curve.begin(), curve.end(),
                     [](const MicCalibrationPoint& a, const MicCalibrationPoint& b) { return a.frequency < b.frequency; });
    // Used only in the two failures below; once there are enough rows, lines that are not rows are
    // skipped without a message.
    const std::string where = unread ? " (" + lineText(unread->number) + " is not one: " + why + ")" : "";
    if (curve.empty()) return {std::nullopt, std::string(kNoRows) + where};
    // The message spells out the minimum as a number, so it has to change together with
    // kMinimumPoints.
    if (curve.size() < kMinimumPoints)
        return {std::nullopt, "Calibration file has only " + numtext::integer(static_cast<long long>(curve.size())) +
                                  " frequency/dB rows; it needs at least 8" + where};
    return {std::move(curve), {}};
}

// For callers that need no reason: any failure becomes an empty optional.
std::optional<MicCalibrationCurve> MicCalibrationFile::parse(std::string_view text) { return decode(text).curve; }

float MicCalibrationFile::magnitudeDb(const MicCalibrationCurve& curve, float frequency) {
    // An empty curve means no correction, 0 dB. Beyond either end the nearest end value holds;
    // nothing is extrapolated.
    if (curve.empty()) return 0.0f;
    if (frequency <= curve.front().frequency) return curve.front().magDb;
    if (frequency >= curve.back().frequency) return curve.back().magDb;
    // The first point from the second on at or above `frequency`, and the one before it.
    auto upper = std::lower_bound(curve.begin() + 1, curve.end(), frequency,
                                  [](const MicCalibrationPoint& p, float f) { return p.frequency < f; });
    if (upper == curve.end()) --upper;
    const MicCalibrationPoint& p0 = *(upper - 1);
    const MicCalibrationPoint& p1 = *upper;
    // The floor keeps the divisor above zero should both points share a frequency.
    const float width = std::max(p1.frequency - p0.frequency, 0.000001f);
    // Linear in Hz and dB: between 100 Hz at 0 dB and 200 Hz at 2 dB, 150 Hz gives 0 + 2 * 50 /
    // 100 = 1 dB.
    return p0.magDb + (p1.magDb - p0.magDb) * (frequency - p0.frequency) / width;
}

}  // namespace veltro
