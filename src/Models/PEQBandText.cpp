/*
 * Converts equaliser bands to and from JSON text. Writing builds the text by hand, which fixes the
 * key order and the spelling of numbers. Reading comes in two kinds: the strict one parses the
 * whole document and refuses it for a single bad band, while the lenient one cuts out objects by
 * their braces, searches them for keys and skips what it cannot use. The counter walks the text
 * without building a document, so a caller can refuse an overlong list before reading it.
 */
#include "Models/PEQBandText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "Models/TextTrimming.hpp"
#include "Models/UnicodeNumeric.hpp"
#include "Platform/Text/JsonText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::peqtext {

// Finite values keep a decimal point or an exponent: 60 is first spelled "6e+01", lies in the
// plain range, becomes "60" in fixed form and ends as "60.0". 20000000 is above the range and
// stays "2e+07".
void appendNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += numtext::floatShortest(value);
        return;
    }
    // The shortest digits first; the form follows from the value they spell, so 0.0001f (a binary
    // value just below 0.0001) still counts as 0.0001.
    char buf[48];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    double spelled = 0.0;
    std::from_chars(buf, res.ptr, spelled);
    const double magnitude = std::fabs(spelled);
    // Zero is let through to the fixed form and gives "0.0". Both bounds are strict, so 16777216
    // itself is still written in fixed form.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude > 16777216.0)) {
        out.append(buf, res.ptr);
        return;
    }
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    const std::string_view fixed(buf, static_cast<std::size_t>(res.ptr - buf));
    out += fixed;
    if (fixed.find('.') == std::string_view::npos) out += ".0";
}

std::string number(float value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

// Escapes what JSON requires and adds the surrounding quotes. Bytes from 0x80 up are copied
// unchanged, so UTF-8 sequences stay whole; the unsigned cast keeps them from being taken for
// control characters.
std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

void appendBandObject(std::string& out, std::string_view type, float frequency, float q, float gain) {
    out += "{\"type\":";
    out += quoted(type);
    out += ",\"freq\":";
    appendNumber(out, frequency);
    out += ",\"q\":";
    appendNumber(out, q);
    out += ",\"gain\":";
    appendNumber(out, gain);
    out += '}';
}

std::string bandObject(std::string_view type, float frequency, float q, float gain) {
    std::string out;
    appendBandObject(out, type, frequency, q, gain);
    return out;
}

namespace {

// A present field must be a finite number (not a boolean); its value as a 32-bit float.
std::optional<float> finiteNumber(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    // The check for a finite value has to follow the narrowing: 1e39 is finite as a double but
    // infinite as a float, and is refused.
    const auto f = static_cast<float>(value.get<double>());
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

// Type and freq are required. An absent q becomes 1 and an absent gain 0, but a field that is
// present with a wrong value, null included, refuses the band instead of taking the default.
std::optional<EQBand> readBand(const nlohmann::json& object) {
    if (!object.is_object() || object.empty()) return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) return std::nullopt;
    const auto code = eqBandTypeFromText(type->get_ref<const std::string&>());
    if (!code) return std::nullopt;
    const auto freq = object.find("freq");
    if (freq == object.end()) return std::nullopt;
    const auto frequency = finiteNumber(*freq);
    if (!frequency) return std::nullopt;
    float q = 1.0f;
    if (const auto field = object.find("q"); field != object.end()) {
        const auto value = finiteNumber(*field);
        if (!value) return std::nullopt;
        q = *value;
    }
    float gain = 0.0f;
    if (const auto field = object.find("gain"); field != object.end()) {
        const auto value = finiteNumber(*field);
        if (!value) return std::nullopt;
        gain = *value;
    }
    return makeEQBand(*code, *frequency, q, gain);
}

// One bad element refuses the whole list, so no caller gets part of an equaliser. An empty array
// is a valid list of zero bands, distinct from nullopt.
std::optional<EQBands> readBands(std::string_view text) {
    const auto doc = jsontext::parse(text);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    EQBands bands;
    bands.reserve(doc.size());
    for (const auto& object : doc) {
        auto band = readBand(object);
        if (!band) return std::nullopt;
        bands.push_back(*band);
    }
    return bands;
}

}  // namespace

std::optional<EQBands> read(std::string_view text) {
    try {
        return readBands(text);
    } catch (...) {  // only allocation can throw here; refuse rather than let it out
        return std::nullopt;
    }
}

namespace {

// Counts the elements of a top-level array and stops past the limit.
class ElementCounter {
public:
    using json = nlohmann::json;
    explicit ElementCounter(std::size_t limit) : limit_(limit) {}

    // The handlers below answer the parser: returning false stops it at once, which is how
    // counting ends early.
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(false); }
    bool key(json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }
    // Returning false reports malformed text through the result of sax_parse rather than by an
    // exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool isArray() const { return topIsArray_; }
    bool overLimit() const { return count_ > limit_; }
    std::size_t count() const { return count_; }

private:
    bool value() {
        // Depth 1 means directly inside the outermost container. In [{"q":1},2] the outer array
        // counts nothing, the object counts as 1, its q lies at depth 2 and is ignored, and the
        // last number brings the count to 2.
        if (depth_ == 1) ++count_;
        return !overLimit();
    }
    bool open(bool array) {
        if (depth_ == 0) topIsArray_ = array;
        // A container is counted before the depth rises, so it counts as an element of its parent
        // and not of itself.
        if (!value()) return false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t limit_;
    std::size_t count_ = 0;
    std::size_t depth_ = 0;
    bool topIsArray_ = false;
};

}  // namespace

std::optional<std::size_t> countBands(std::string_view text, std::size_t limit) {
    ElementCounter counter(limit);
    try {
        const bool whole = nlohmann::json::sax_parse(text, &counter);
        if (!counter.isArray()) return std::nullopt;
        // This test must come before the one for whole, because stopping past the limit also makes
        // sax_parse return false. With a limit of 3, a longer list gives 4 however many elements
        // follow; the rest of its text is never checked.
        if (counter.overLimit()) return counter.count();
        if (!whole) return std::nullopt;
        return counter.count();
    } catch (...) {  // only allocation can throw here
        return std::nullopt;
    }
}

namespace {

// The lenient reader's pieces: it finds keys by text search, not by parsing.

// Spaces, tabs and line breaks alike: pretty-printed band text must read like compact text.
std::string_view trimBlanks(std::string_view s) { return texttrim::whitespaceAndNewlines(s); }

// The text after `"key"` and the first ':' that follows it, trimmed.
std::optional<std::string_view> valueText(std::string_view body, std::string_view key) {
    // The quotes are part of the search, so looking for q does not stop inside "freq".
    std::string quotedKey = "\"";
    quotedKey += key;
    quotedKey += '"';
    const auto at = body.find(quotedKey);
    if (at == std::string_view::npos) return std::nullopt;
    const auto colon = body.find(':', at + quotedKey.size());
    if (colon == std::string_view::npos) return std::nullopt;
    // The view runs on to the end of the body, past the value itself; textValue and numberValue
    // each decide where their value ends.
    return trimBlanks(body.substr(colon + 1));
}

// Splits a code point into UTF-8 bytes: 0xE9 takes the two-byte branch and gives 0xC3 0xA9.
// Surrogates are not filtered here, so the caller replaces them first.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Needs exactly four hex digits of either case inside the text, and gives nothing if one is
// missing, so the caller can fall back.
std::optional<std::uint32_t> hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return v;
}

// A quoted text value up to its closing quote. JSON escapes are decoded, so
// that the texts the writer escapes read back as written; an escape that is
// not JSON keeps the escaped character.
std::optional<std::string> textValue(std::string_view body, std::string_view key) {
    const auto rest = valueText(body, key);
    if (!rest || rest->empty() || rest->front() != '"') return std::nullopt;
    const std::string_view s = rest->substr(1);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return out;
        // A backslash at the very end has nothing to escape and is copied; the loop then ends
        // without a closing quote and the value is absent.
        if (c != '\\' || i + 1 >= s.size()) {
            out.push_back(c);
            continue;
        }
        const char e = s[++i];
        switch (e) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                auto cp = hex4(s, i + 1);
                // Without four hex digits the u is kept as an ordinary letter and i stays on it,
                // so the characters after it are read normally.
                if (!cp) {
                    out.push_back(e);
                    break;
                }
                // Moves i to the last hex digit; the loop's own increment then steps past it.
                i += 4;
                if (*cp >= 0xD800 && *cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
                    // A high half followed by an escaped low half forms one code point: D83D and
                    // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. Six more characters are then
                    // skipped, the backslash, the u and four digits.
                    if (const auto low = hex4(s, i + 3); low && *low >= 0xDC00 && *low < 0xE000) {
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                        i += 6;
                    }
                }
                if (*cp >= 0xD800 && *cp < 0xE000) *cp = 0xFFFD;  // lone surrogate
                appendUtf8(out, *cp);
                break;
            }
            default: out.push_back(e);  // \" \\ \/ and anything else
        }
    }
    return std::nullopt;  // no closing quote
}

// Digits (any Unicode numeric character), '.', '-', '+', 'e', 'E' from the
// start; a run that is no valid decimal number makes the value absent.
std::optional<float> numberValue(std::string_view body, std::string_view key) {
    const auto rest = valueText(body, key);
    if (!rest) return std::nullopt;
    const auto* s = reinterpret_cast<const std::uint8_t*>(rest->data());
    const auto length = static_cast<std::int32_t>(rest->size());
    std::int32_t end = 0;
    while (end < length) {
        std::int32_t next = end;
        UChar32 c;
        // U8_NEXT moves next past a whole character and sets c negative for malformed bytes, which
        // ends the run. Since end moves only after an accepted character, the cut never falls
        // inside a UTF-8 sequence.
        U8_NEXT(s, next, length, c);
        const bool accepted = c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' || isUnicodeNumeric(c);
        if (!accepted) break;
        end = next;
    }
    // A value that starts with some other character, such as a quoted number, counts as absent,
    // and readLenientBand then uses its default.
    if (end == 0) return std::nullopt;
    return numtext::parseFloat(rest->substr(0, static_cast<std::size_t>(end)));
}

// Only the braces and a readable type text are required. Unlike in readBand, a missing or
// malformed freq, q or gain falls back to 1000, 1 or 0.
std::optional<EQBand> readLenientBand(std::string_view object) {
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') return std::nullopt;
    const std::string_view body = object.substr(1, object.size() - 2);
    const auto type = textValue(body, "type");
    if (!type) return std::nullopt;
    EQBand band;
    band.type = eqBandTypeCode(*type);
    band.frequency = numberValue(body, "freq").value_or(1000.0f);
    band.q = numberValue(body, "q").value_or(1.0f);
    band.gain = numberValue(body, "gain").value_or(0.0f);
    return band;
}

}  // namespace

// Returns the bands it could read, in text order; an empty result may mean an empty list or a text
// without outer brackets.
EQBands readLenient(std::string_view text) {
    EQBands bands;
    text = trimBlanks(text);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return bands;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (trimBlanks(inner).empty()) return bands;

    // Objects by brace counting; quotes are not considered. What lies between two objects
    // (after a comma at the outer level) must be blank for the next object to count.
    int depth = 0;
    std::size_t from = 0;  // where the text collected for the next object starts
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                // The piece starts at from, not at the brace, so stray text before an object makes
                // readLenientBand refuse it. In {A}, x {B} only A can count, while in {A} x, {B}
                // the comma moves from past the x and both can.
                if (auto band = readLenientBand(trimBlanks(inner.substr(from, i + 1 - from)))) bands.push_back(*band);
                from = i + 1;
            }
        } else if (depth == 0 && c == ',') {
            from = i + 1;
        }
    }
    return bands;
}

std::string write(std::span<const EQBand> bands) {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) out += ',';
        appendBandObject(out, eqBandTypeText(bands[i].type), bands[i].frequency, bands[i].q, bands[i].gain);
    }
    out += ']';
    return out;
}

namespace {

void appendSortedNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    constexpr float kInt64Bound = 9223372036854775808.0f;  // 2^63
    // Whole values are written without a decimal point, so 60 gives "60" where appendNumber gives
    // "60.0", and negative zero gives "0". The upper bound is exclusive because 2^63 does not fit
    // a signed 64-bit integer, while -2^63 does.
    if (std::trunc(value) == value && value >= -kInt64Bound && value < kInt64Bound) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        out.append(buf, res.ptr);
        return;
    }
    appendNumber(out, value);
}

}  // namespace

// The alphabetical key order is written out by hand, so a new key must be inserted at its sorted
// place. A value that is not finite becomes null, and the strict reader refuses such a band.
std::string writeSortedKeys(std::span<const EQBand> bands) {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"freq\":";
        appendSortedNumber(out, bands[i].frequency);
        out += ",\"gain\":";
        appendSortedNumber(out, bands[i].gain);
        out += ",\"q\":";
        appendSortedNumber(out, bands[i].q);
        out += ",\"type\":";
        out += quoted(eqBandTypeText(bands[i].type));
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace veltro::peqtext
