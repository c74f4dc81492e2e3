/*
 * Reads typed fields out of a JSON object and converts between JSON text and documents. The
 * reading templates look a key up with member and pass the value to the convert overload for the
 * field's type; problems go through fail into error_, and once that is set further reads are
 * skipped. The jsoncoding functions work at the edges: parse supplies the document, floatNumber
 * prepares floats for writing and dump produces the text.
 */
#include "Models/JsonObjectReader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Files/StoredFile.hpp"

namespace veltro {

// Only a reference to `value` is kept, so the JSON must outlive the reader. A value that is no
// object is recorded as an error at once, which turns the field reads that follow into no-ops.
JsonObjectReader::JsonObjectReader(const nlohmann::json& value, std::string path)
    : object_(value), path_(std::move(path)) {
    if (!object_.is_object()) error_ = (path_.empty() ? std::string("document") : path_) + ": expected an object";
}

std::string JsonObjectReader::pathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void JsonObjectReader::fail(std::string_view key, std::string_view problem) {
    if (!ok()) return;
    error_ = pathOf(key) + ": " + std::string(problem);
}

const nlohmann::json* JsonObjectReader::member(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    const auto it = object_.find(std::string(key));
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json* JsonObjectReader::requireArray(std::string_view key) {
    if (!ok()) return nullptr;
    const nlohmann::json* v = member(key);
    // fail returns nothing, so the comma records the problem first and then yields the null
    // result.
    if (!v) return fail(key, "required value is missing"), nullptr;
    if (!v->is_array()) return fail(key, "expected an array"), nullptr;
    return v;
}

// Like the other overloads, writes `out` only on success, so a failed read leaves the caller's
// value as it was.
bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) return fail(key, "expected true or false"), false;
    out = v.get<bool>();
    return true;
}

bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, double& out) {
    if (!v.is_number()) return fail(key, "expected a number"), false;
    out = v.get<double>();
    return true;
}

bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, float& out) {
    double d = 0;
    if (!convert(key, v, d)) return false;
    // Converting a finite double beyond the float range is undefined, so 1e39 is refused first.
    // Infinity and NaN have float forms and pass this check.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return fail(key, "number does not fit a 32-bit float"), false;
    out = static_cast<float>(d);
    return true;
}

bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, std::int64_t& out) {
    // Must come before the is_number_integer test, which is also true for unsigned values:
    // 9223372036854775808 is one above the signed maximum and would otherwise be converted without
    // a range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(key, "integer out of range"), false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A whole number written as 1e3 passes and 2.5 does not. 1e300 has no fraction either, so
        // it is left to the range check that follows.
        if (!std::isfinite(d) || std::trunc(d) != d) return fail(key, "expected an integer"), false;
        // 2^63 is exactly representable; everything below it fits.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return fail(key, "integer out of range"), false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return fail(key, "expected an integer"), false;
}

bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return fail(key, "expected a text"), false;
    out = v.get<std::string>();
    return true;
}

bool JsonObjectReader::convert(std::string_view key, const nlohmann::json& v, Uuid& out) {
    if (!v.is_string()) return fail(key, "expected a UUID text"), false;
    const auto parsed = Uuid::parse(v.get_ref<const std::string&>());
    if (!parsed) return fail(key, "not a valid UUID"), false;
    out = *parsed;
    return true;
}

namespace jsoncoding {

nlohmann::json floatNumber(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    // Starts from the plain widened value, which stays in place should from_chars fail, since that
    // leaves its target unchanged on an error.
    double d = static_cast<double>(value);
    std::from_chars(buf, res.ptr, d);
    return d;
}

Decoded<nlohmann::json> parse(std::string_view text) {
    storedfile::JsonReading reading = storedfile::parseJson(text);
    // A value no number can hold refuses the whole document, with its reason.
    if (!reading.nonNumbers.empty()) return Decoded<nlohmann::json>::failure(storedfile::nonNumberReasons(reading.nonNumbers));
    if (!reading.value.is_discarded()) return std::move(reading.value);
    // These reasons are passed on as they are; the shortening below is only for syntax errors with
    // a known position.
    if (reading.stopped || reading.failureByte == 0) return Decoded<nlohmann::json>::failure(reading.failure);
    std::string_view why = reading.failure;
    // Removes the library's leading "[json.exception…] " tag, so that the message starts with the
    // actual reason.
    if (const auto end = why.find("] "); why.starts_with('[') && end != std::string_view::npos) why.remove_prefix(end + 2);
    // The text quotes what was last read, which may be a whole unterminated string: keep it short,
    // cut between characters.
    constexpr std::size_t kLongest = 200;
    // Cuts at 200 bytes, then looks at the first byte left out: while that is a UTF-8 continuation
    // byte, the cut lies inside a character and moves back. For a three-byte character starting at
    // index 199, one byte is removed and 199 remain.
    std::string cut(why.substr(0, kLongest));
    if (why.size() > kLongest) {
        while (!cut.empty() && (static_cast<unsigned char>(why[cut.size()]) & 0xC0) == 0x80) cut.pop_back();
        cut += "…";
    }
    return Decoded<nlohmann::json>::failure("malformed JSON: " + cut);
}

std::string dump(const nlohmann::json& value, int indent) {
    // A negative indent gives a single line, and `false` keeps non-ASCII characters as UTF-8
    // instead of escaping them. The library's default handler would throw on invalid UTF-8, hence
    // `replace`.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jsoncoding

}  // namespace veltro
