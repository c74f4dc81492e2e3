/*
 * Appends JSON tokens to a string the caller owns, with one piece of state deciding the
 * punctuation: needComma_ says whether the next token must be preceded by a comma. Each value
 * writer calls separate(), which writes a pending comma and clears the flag, then adds its token
 * and sets the flag again. Nesting is not tracked, so the caller has to pair begin and end calls
 * and follow a key with exactly one value.
 */
#include "Platform/Text/JsonWriter.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace veltro {

void JsonWriter::key(std::string_view name) {
    value(name);
    out_.push_back(':');
    // value(name) has just set the flag; left set, the member would come out as "a":,1.
    needComma_ = false;
}

void JsonWriter::null() {
    separate();
    out_.append("null");
    needComma_ = true;
}

void JsonWriter::value(bool v) {
    separate();
    out_.append(v ? "true" : "false");
    needComma_ = true;
}

void JsonWriter::value(double v) {
    if (!std::isfinite(v)) {
        ok_ = false;
        null();
        return;
    }
    separate();
    // The library's own shortest round-trip form ("1.0", "0.1", "1e+300"), as its dump() writes.
    std::array<char, 64> buffer{};
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    needComma_ = true;
}

void JsonWriter::value(std::string_view v) {
    separate();
    bool plain = true;
    for (const char c : v) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up leave the fast path because they may not form valid UTF-8, which is
        // for the library to check.
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out_.push_back('"');
        out_.append(v);
        out_.push_back('"');
    } else {
        // Escapes and UTF-8 (invalid sequences replaced) as the library writes them.
        out_.append(nlohmann::json(std::string(v)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    needComma_ = true;
}

void JsonWriter::raw(std::string_view json) {
    separate();
    out_.append(json);
    needComma_ = true;
}

void JsonWriter::writeWhole(std::uint64_t magnitude, bool negative) {
    separate();
    if (negative) out_.push_back('-');
    std::array<char, 24> buffer{};
    // A 64-bit magnitude has at most 20 digits, so the buffer cannot run out.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude);
    out_.append(buffer.data(), result.ptr);
    needComma_ = true;
}

}  // namespace veltro
