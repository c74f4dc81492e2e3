/*
 * Turns impulse responses into JSON text and back, makes their file names, and reads whole files
 * into memory. encode and decode agree on the fields and, through dateText and parseDate, on one
 * date form in whole UTC seconds. Failures take two routes: encode and readFile throw
 * PlatformFailure, while decode returns a failure sentence for text it refuses. Nothing here
 * writes a file.
 */
#include "Measurement/ImpulseResponseFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Platform/PlatformError.hpp"

namespace veltro {

namespace {

using TimePoint = ImpulseResponse::TimePoint;

PlatformFailure codingFailure(const std::string& what) { return PlatformFailure({"JSON", 1, what, {}}); }

PlatformFailure fileFailure(int error, const std::string& what) {
    return PlatformFailure({"POSIX", error, what + ": " + std::generic_category().message(error), {}});
}

// The caller makes sure that `from + count` lies within the text, as parseDate does by its length
// check. Signs and spaces are refused; after a false return `out` may hold a partial value.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Pads on the left and never cuts: 7 at width 2 gives "07", 12345 at width 4 keeps its five
// digits.
void appendDigits(std::string& out, long long value, int width) {
    std::string d = std::to_string(value);
    if (static_cast<int>(d.size()) < width) out.append(static_cast<std::size_t>(width) - d.size(), '0');
    out += d;
}

}  // namespace

std::string ImpulseResponseFiles::fileName(std::string_view label, const Uuid& positionID) {
    std::string part;
    part.reserve(std::min(label.size(), kMaxLabelBytes));
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        // Tested as an unsigned byte: where char is signed, the bytes of a UTF-8 character from
        // 0x80 up would be negative and count as control characters.
        if (c == ' ' || byte < 0x20 || byte == 0x7F)
            part += '_';
        else if (c == '/')
            part += '-';
        else
            part += c;
    }
    if (!part.empty() && part.front() == '.') part.front() = '_';
    if (part.size() > kMaxLabelBytes) {
        // part[cut] is the first byte to be dropped. While it is a continuation byte the cut moves
        // back, so a three-byte character across the limit goes as a whole.
        std::size_t cut = kMaxLabelBytes;
        while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        part.resize(cut);
    }
    // The eight characters of the id tell apart positions that share a label; an empty label
    // leaves a name that starts with the underscore.
    return part + "_" + positionID.text().substr(0, 8) + ".json";
}

std::string ImpulseResponseFiles::dateText(TimePoint time) {
    using namespace std::chrono;
    // Rounded down, not toward zero: half a second before 1970 becomes 23:59:59 of the day before,
    // and the clock below stays within one day.
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{secs - day};
    std::string out;
    appendDigits(out, static_cast<int>(date.year()), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.day()), 2);
    out += 'T';
    appendDigits(out, clock.hours().count(), 2);
    out += ':';
    appendDigits(out, clock.minutes().count(), 2);
    out += ':';
    appendDigits(out, clock.seconds().count(), 2);
    out += 'Z';
    return out;
}

std::optional<TimePoint> ImpulseResponseFiles::parseDate(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ok() knows month lengths and leap years, so 2023-02-29 is refused. A leap second written as
    // 60 is refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const auto at = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    return time_point_cast<TimePoint::duration>(at);
}

std::string ImpulseResponseFiles::encode(const ImpulseResponse& response) {
    nlohmann::json samples = nlohmann::json::array();
    samples.get_ref<nlohmann::json::array_t&>().reserve(response.samples().size());
    for (const float x : response.samples()) {
        // JSON has no number for NaN or infinity, so one such sample fails the whole response.
        if (!std::isfinite(x)) throw codingFailure("Impulse response \"" + response.label() + "\" has a sample that is not a finite number");
        samples.push_back(jsoncoding::floatNumber(x));
    }
    nlohmann::json document = nlohmann::json::object();
    document["id"] = response.id().text();
    document["label"] = response.label();
    document["measuredAt"] = dateText(response.measuredAt());
    document["sampleRate"] = response.sampleRate();
    document["samples"] = std::move(samples);
    return jsoncoding::dump(document, 2);
}

Decoded<ImpulseResponse> ImpulseResponseFiles::decode(std::string_view text) {
    using Result = Decoded<ImpulseResponse>;
    const Decoded<nlohmann::json> parsed = jsoncoding::parse(text);
    if (!parsed) return Result::failure(parsed.error());
    if (!parsed->is_object()) return Result::failure("impulse response is not a JSON object");
    JsonObjectReader reader(*parsed, "");
    Uuid id;
    std::string label;
    std::string measuredAt;
    double sampleRate = 0;
    reader.require("id", id);
    reader.require("label", label);
    reader.require("measuredAt", measuredAt);
    reader.require("sampleRate", sampleRate);
    const nlohmann::json* list = reader.requireArray("samples");
    // Covers the five fields above at once. `list` is not touched before this and points into
    // `parsed`, which has to outlive the loop below.
    if (!reader.ok()) return Result::failure(reader.error());
    const auto date = parseDate(measuredAt);
    if (!date) return Result::failure("measuredAt: not a UTC date-time in whole seconds");
    // NaN compares false with both limits and would pass them without the finite test.
    if (!std::isfinite(sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return Result::failure("sampleRate: outside 8000 to 192000 Hz");
    if (list->empty()) return Result::failure("samples: no samples");
    std::vector<float> samples;
    samples.reserve(list->size());
    for (const nlohmann::json& v : *list) {
        if (!v.is_number()) return Result::failure("samples: not a number");
        const auto x = static_cast<float>(v.get<double>());
        // Tested after the narrowing: 1e39 is finite as a double but beyond the largest float,
        // about 3.4e38.
        if (!std::isfinite(x)) return Result::failure("samples: not a finite 32-bit number");
        samples.push_back(x);
    }
    return ImpulseResponse(id, std::move(label), sampleRate, std::move(samples), *date);
}

std::string ImpulseResponseFiles::readFile(const std::filesystem::path& file) {
    // O_NONBLOCK: a pipe must not wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fileFailure(errno, "Cannot open " + file.string());
    // Closes the descriptor on the way out, also when a check below throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw fileFailure(errno, "Cannot read " + file.string());
    // A directory can be opened read-only, so it is caught here, on the open descriptor, and not
    // by open.
    if (S_ISDIR(info.st_mode)) throw fileFailure(EISDIR, "Cannot read " + file.string());
    if (!S_ISREG(info.st_mode)) throw fileFailure(EINVAL, "Cannot read " + file.string());
    std::string bytes;
    // The size only saves reallocations; reading goes on until read returns 0, so a file that
    // grows or shrinks meanwhile is still read to its end.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileFailure(errno, "Cannot read " + file.string());
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace veltro
