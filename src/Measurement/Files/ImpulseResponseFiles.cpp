/*
 * Converts impulse responses to indented JSON text and back, and supplies the file names, dates
 * and raw file contents that go with it. encode writes the text by hand, with dateText for the
 * time. decode streams the text through DocumentReader, which gathers the samples as floats and
 * the other known members as scalars; JsonObjectReader then checks the types, and decode itself
 * checks the ranges and the date with parseDate. The member names in encode, decode and isKnown
 * must agree. Bad text comes back from decode as a failure result, while encode and readFile throw
 * a PlatformFailure.
 */
#include "Measurement/Files/ImpulseResponseFiles.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Files/StoredFile.hpp"

namespace veltro {

namespace {

using TimePoint = ImpulseResponse::TimePoint;

PlatformFailure codingFailure(const std::string& what) { return PlatformFailure({"JSON", 1, what, {}}); }

PlatformFailure fileFailure(int error, const std::string& what) {
    return PlatformFailure({"POSIX", error, what + ": " + std::generic_category().message(error), {}});
}

// Takes plain digits alone, no sign or space. The caller must have checked that the range lies
// inside the text; on failure out may hold the digits read before the bad one.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Pads with zeros but never cuts: 7 at width 2 gives "07", 123 stays "123".
void appendDigits(std::string& out, long long value, int width) {
    std::string d = std::to_string(value);
    if (static_cast<int>(d.size()) < width) out.append(static_cast<std::size_t>(width) - d.size(), '0');
    out += d;
}

}  // namespace

// The label ".my room/left" becomes "_my_room-left", followed by an underscore and the first eight
// characters of the id. An empty label leaves just the underscore and those eight. The id part
// keeps equal labels at different positions apart as long as those characters differ.
std::string ImpulseResponseFiles::fileName(std::string_view label, const Uuid& positionID) {
    std::string part;
    part.reserve(std::min(label.size(), kMaxLabelBytes));
    for (const char c : label) {
        // A plain char may be signed, and the bytes of a UTF-8 character would then be negative
        // and count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || byte < 0x20 || byte == 0x7F)
            part += '_';
        else if (c == '/')
            part += '-';
        else
            part += c;
    }
    // A leading dot would make the file hidden on Unix-like systems.
    if (!part.empty() && part.front() == '.') part.front() = '_';
    if (part.size() > kMaxLabelBytes) {
        // part[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte
        // (10xxxxxx) the cut moves back, so a two-byte character astride the limit goes entirely.
        std::size_t cut = kMaxLabelBytes;
        while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        part.resize(cut);
    }
    return part + "_" + positionID.text().substr(0, 8) + ".json";
}

std::string ImpulseResponseFiles::dateText(TimePoint time) {
    using namespace std::chrono;
    // Rounds down rather than towards zero, so half a second before 1970 reads 23:59:59 on 31
    // December 1969. The fraction is lost in the text.
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day date{day};
    // Both values were rounded down, so the difference is between 0 and 86399 seconds.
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
    // The length is tested first; the fixed positions here and in the digits calls depend on it.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ok() refuses days the calendar lacks, such as 30 February. A leap second written as 60 is
    // refused too.
    if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const auto at = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    return time_point_cast<TimePoint::duration>(at);
}

// A measured top of 0 means there is none: the member is left out, and decode turns its absence
// back into 0.
std::string ImpulseResponseFiles::encode(const ImpulseResponse& response) {
    // Written by hand in the layout of an indented dump with sorted keys: the
    // samples go straight to their shortest text, without a JSON value each.
    std::string out = "{\n  \"id\": \"" + response.id().text() + "\",\n  \"label\": " +
                      jsoncoding::dump(nlohmann::json(response.label())) + ",\n  \"measuredAt\": \"" +
                      dateText(response.measuredAt()) + "\",\n  " +
                      (response.measuredTopHz() > 0.0f
                           ? "\"measuredUpToHz\": " + jsoncoding::dump(nlohmann::json(response.measuredTopHz())) + ",\n  "
                           : std::string()) +
                      "\"sampleRate\": " +
                      jsoncoding::dump(nlohmann::json(response.sampleRate())) + ",\n  \"samples\": [";
    const std::vector<float>& samples = response.samples();
    // A sample takes 6 bytes for comma, newline and indent, which leaves 14 for the number. This
    // is an estimate to spare reallocations, not a limit.
    out.reserve(out.size() + samples.size() * 20 + 8);
    char text[32];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        // JSON has no NaN or infinity; to_chars would write words that no JSON parser accepts.
        if (!std::isfinite(x))
            throw codingFailure("Impulse response \"" + response.label() + "\" has a sample that is not a finite number");
        out += i == 0 ? "\n    " : ",\n    ";
        const auto end = std::to_chars(text, text + sizeof text, x).ptr;
        out.append(text, end);
        // Keeps whole numbers recognisable as floating point: 1 becomes "1.0", while "0.5" and
        // "1e+10" stay as they are.
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) out += ".0";
    }
    out += samples.empty() ? "]\n}" : "\n  ]\n}";
    return out;
}

namespace {

// Reads the document's members as they stream past: the samples straight into
// floats, the other top-level scalars into a small object for the strict reader.
class DocumentReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Holds known top-level members only; of a repeated one the last value stays.
    nlohmann::json scalars = nlohmann::json::object();
    std::vector<float> samples;
    bool samplesFound = false;
    std::string error;

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    // Passed in two forms: the double serves a sample, the integer keeps its own type for the
    // strict reader.
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v), v); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v), v); }
    bool number_float(number_float_t v, const string_t&) override { return number(v, v); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t&) override { return fail("unexpected binary value"); }
    bool key(string_t& k) override {
        // Keys inside nested objects are ignored, so a "samples" deeper down is not taken for the
        // real one.
        if (depth_ == 1) key_ = k;
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override {
        if (depth_ == 1 && key_ == "samples") {
            // A repeated samples array replaces the earlier one. The flag can be set before open()
            // because depth_ is still 1 there, and the test for nested structures applies at depth
            // 2.
            samples.clear();
            samplesFound = true;
            inSamples_ = true;
        }
        return open();
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

private:
    bool fail(std::string text) {
        // The first message is kept; returning false makes the parser stop.
        if (error.empty()) error = std::move(text);
        return false;
    }
    bool open() {
        if (depth_ == 0) {
            ++depth_;
            return rootIsObject_ = true;
        }
        if (inSamples_ && depth_ == 2) return fail("samples: not a number");
        // A known key holding a structure fails its type check.
        if (depth_ == 1 && key_ != "samples" && isKnown(key_)) scalars[key_] = nlohmann::json::array();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        // Back at depth 1 the member's structure has ended, so later numbers are no longer
        // samples.
        if (depth_ == 1) inSamples_ = false;
        return true;
    }
    template <typename T>
    bool value(T&& v) {
        if (depth_ == 0) return fail("impulse response is not a JSON object");
        if (inSamples_ && depth_ == 2) return fail("samples: not a number");
        if (depth_ != 1) return true;  // inside an unknown member
        if (key_ == "samples") {
            samplesFound = true;
            samples.clear();
            // Reached by a scalar where the array belongs; null is reported as a missing value,
            // anything else as a wrong type.
            return fail(std::is_same_v<std::decay_t<T>, std::nullptr_t> ? "samples: required value is missing"
                                                                        : "samples: expected an array");
        }
        if (isKnown(key_)) scalars[key_] = std::forward<T>(v);
        return true;
    }
    template <typename T>
    bool number(double asDouble, T v) {
        if (inSamples_ && depth_ == 2) {
            const auto x = static_cast<float>(asDouble);
            // Tested after narrowing: 1e39 is a finite double but too large for a float.
            if (!std::isfinite(x)) return fail("samples: not a finite 32-bit number");
            samples.push_back(x);
            return true;
        }
        return value(v);
    }
    static bool isKnown(const std::string& k) {
        // Must name each key that decode asks the strict reader for; one left out here would look
        // absent there.
        return k == "id" || k == "label" || k == "measuredAt" || k == "measuredUpToHz" || k == "sampleRate";
    }

    // Number of open structures. In {"samples": [1]} the object makes it 1, the array 2, and the
    // number is read at 2.
    int depth_ = 0;
    std::string key_;
    bool inSamples_ = false;
    bool rootIsObject_ = false;
};

}  // namespace

Decoded<ImpulseResponse> ImpulseResponseFiles::decode(std::string_view text) {
    using Result = Decoded<ImpulseResponse>;
    DocumentReader document;
    // False stands for a syntax error or a refusal by one of the callbacks.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &document))
        return Result::failure(document.error.empty() ? "malformed JSON" : document.error);
    JsonObjectReader reader(document.scalars, "");
    Uuid id;
    std::string label;
    std::string measuredAt;
    double sampleRate = 0;
    reader.require("id", id);
    reader.require("label", label);
    reader.require("measuredAt", measuredAt);
    reader.require("sampleRate", sampleRate);
    std::optional<float> measuredTop;
    reader.readOptional("measuredUpToHz", measuredTop);
    // Asked once after all the reads; until then the values above may not have been filled.
    if (!reader.ok()) return Result::failure(reader.error());
    if (measuredTop && !(std::isfinite(*measuredTop) && *measuredTop > 0.0f))
        return Result::failure("measuredUpToHz: not a positive frequency");
    if (!document.samplesFound) return Result::failure("samples: required value is missing");
    const auto date = parseDate(measuredAt);
    if (!date) return Result::failure("measuredAt: not a UTC date-time in whole seconds");
    if (!std::isfinite(sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return Result::failure("sampleRate: outside 8000 to 192000 Hz");
    if (document.samples.empty()) return Result::failure("samples: no samples");
    return ImpulseResponse(id, std::move(label), sampleRate, std::move(document.samples), *date,
                           measuredTop.value_or(0.0f));
}

std::string ImpulseResponseFiles::readFile(const std::filesystem::path& file) {
    storedfile::ChunkedFile source(file);
    if (const int error = source.openError()) throw fileFailure(error, "Cannot open " + file.string());
    // Tested before the general check so that a folder gets its own error code instead of EINVAL.
    if (S_ISDIR(source.info().st_mode)) throw fileFailure(EISDIR, "Cannot read " + file.string());
    if (!source.regular()) throw fileFailure(EINVAL, "Cannot read " + file.string());
    std::string bytes;
    // The size is only a hint: the loop reads until the end, even if the file has grown or shrunk
    // since.
    bytes.reserve(static_cast<std::size_t>(source.info().st_size));
    char chunk[storedfile::ChunkedFile::kChunkBytes];
    for (;;) {
        const std::int64_t n = source.read(chunk, sizeof chunk);
        // Comes before n is looked at, so a stop is reported as cancelled and not as an error or a
        // complete file.
        if (source.stopped()) throw fileFailure(ECANCELED, "Cannot read " + file.string());
        if (n < 0) throw fileFailure(errno, "Cannot read " + file.string());
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace veltro
