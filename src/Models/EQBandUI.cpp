/*
 * Turns editable EQ bands into band text and reads such text back. Writing hands each band to
 * peqtext and joins the results into an array. Reading goes the other way in steps: fromJSON cuts
 * the array into brace-delimited objects, readBand takes one object, and textValue and numberValue
 * search it for a quoted key instead of parsing it as JSON, so the order of the keys is free. The
 * two lookup tables are built from kEQBandTypes on their first call and shared from then on.
 */
#include "Models/EQBandUI.hpp"

#include <cstdint>
#include <optional>

#include <unicode/utf8.h>

#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/TextTrimming.hpp"
#include "Models/UnicodeNumeric.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Spaces, tabs and line breaks alike: pretty-printed band text must read like compact text.
std::string_view trimBlanks(std::string_view s) { return texttrim::whitespaceAndNewlines(s); }

// The text after `"key"` and the first ':' that follows it, trimmed.
std::optional<std::string_view> valueText(std::string_view body, std::string_view key) {
    // The quotes belong to the search text: with them the key q matches "q" but not the end of
    // "freq".
    std::string quotedKey = "\"";
    quotedKey += key;
    quotedKey += '"';
    const auto at = body.find(quotedKey);
    if (at == std::string_view::npos) return std::nullopt;
    const auto colon = body.find(':', at + quotedKey.size());
    if (colon == std::string_view::npos) return std::nullopt;
    // The view runs to the end of the object, not to the end of the value: for "freq":80,"q":2 the
    // key freq gives 80,"q":2. The callers decide where their value stops.
    return trimBlanks(body.substr(colon + 1));
}

// Writes one code point as one to four UTF-8 bytes, for example 0xE9 as 0xC3 0xA9. It checks
// nothing itself: the caller must have replaced surrogates, and a decoded pair reaches 0x10FFFF at
// most, which still fits four bytes.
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

// Needs exactly four hex digits from `at` on, in either case, and shifts them in from the left:
// "00e9" gives 0xE9. Too few characters or another character gives nothing.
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
    // A number, null or object in place of a text counts as absent, just like a missing key.
    if (!rest || rest->empty() || rest->front() != '"') return std::nullopt;
    const std::string_view s = rest->substr(1);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return out;
        // A backslash at the very end has nothing to escape. Taking it as plain text keeps s[++i]
        // in range; the loop then ends without a closing quote, so the value is absent anyway.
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
                // i stands on the 'u', so the digits start one further. If they are not four hex
                // digits, only the 'u' is kept and what follows is read as ordinary text.
                auto cp = hex4(s, i + 1);
                if (!cp) {
                    out.push_back(e);
                    break;
                }
                // Leaves i on the last digit; the loop's own ++i then moves to the next character.
                i += 4;
                // Characters above 0xFFFF come as two escapes, a high and a low half. D83D and
                // DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the second escape
                // is no low half it is not consumed, and the next round decodes it by itself.
                if (*cp >= 0xD800 && *cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
                    if (const auto low = hex4(s, i + 3); low && *low >= 0xDC00 && *low < 0xE000) {
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                        i += 6;
                    }
                }
                // Also catches a low half with no high half before it. Surrogates have no valid
                // UTF-8 form, so the replacement character is written.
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
    // `end` moves only past a whole accepted character, so the cut never splits a UTF-8 sequence.
    // For -3.5,"q":1 it stops at the comma and -3.5 is parsed; a quoted number stops at once and
    // counts as absent.
    while (end < length) {
        std::int32_t next = end;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        const bool accepted = c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' || isUnicodeNumeric(c);
        if (!accepted) break;
        end = next;
    }
    if (end == 0) return std::nullopt;
    return numtext::parseFloat(rest->substr(0, static_cast<std::size_t>(end)));
}

std::optional<EQBandUI> readBand(std::string_view object) {
    // The braces must be the first and last characters, so an object with stray text before its
    // '{' is dropped.
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') return std::nullopt;
    const std::string_view body = object.substr(1, object.size() - 2);
    auto type = textValue(body, "type");
    if (!type) return std::nullopt;
    return EQBandUI(std::move(*type), numberValue(body, "freq").value_or(1000.0f), numberValue(body, "q").value_or(1.0f),
                    numberValue(body, "gain").value_or(0.0f));
}

}  // namespace

// The loop runs over the whole of kEQBandTypes but the array has eight slots, so both sizes must
// change together; a shorter table would leave empty texts at the end.
const std::array<std::string_view, 8>& EQBandUI::types() {
    static const std::array<std::string_view, 8> kTypes = [] {
        std::array<std::string_view, 8> texts{};
        for (std::size_t i = 0; i < kEQBandTypes.size(); ++i) texts[i] = kEQBandTypes[i].text;
        return texts;
    }();
    return kTypes;
}

// The map is sorted by type text, so iterating it does not give the picker order; types() does.
// std::less<> allows a lookup by string_view without building a string.
const std::map<std::string, std::string, std::less<>>& EQBandUI::typeLabels() {
    static const std::map<std::string, std::string, std::less<>> kLabels = [] {
        std::map<std::string, std::string, std::less<>> labels;
        for (const EQBandTypeInfo& info : kEQBandTypes) labels.emplace(info.text, info.label);
        return labels;
    }();
    return kLabels;
}

std::string EQBandUI::toJSON() const { return peqtext::bandObject(type, frequency, q, gainDb); }

std::string EQBandUI::toJSON(const std::vector<EQBandUI>& bands) {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) out += ',';
        peqtext::appendBandObject(out, bands[i].type, bands[i].frequency, bands[i].q, bands[i].gainDb);
    }
    out += ']';
    return out;
}

// The constructor takes three floats in a row, so frequency, q and gain must stay in this order: a
// swap would still compile.
std::vector<EQBandUI> EQBandUI::fromBands(std::span<const EQBand> bands) {
    std::vector<EQBandUI> out;
    out.reserve(bands.size());
    for (const EQBand& band : bands)
        out.emplace_back(std::string(eqBandTypeText(band.type)), band.frequency, band.q, band.gain);
    return out;
}

std::vector<EQBandUI> EQBandUI::fromJSON(std::string_view text) {
    std::vector<EQBandUI> bands;
    text = trimBlanks(text);
    // A single object without the surrounding brackets gives no bands.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return bands;
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (trimBlanks(inner).empty()) return bands;

    std::string collected;
    int depth = 0;
    for (const char c : inner) {
        collected.push_back(c);
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
            // Only the brace that brings the depth back to 0 ends a band; inner objects stay part
            // of the collected text. An object readBand refuses is left out and the loop goes on.
            if (depth == 0) {
                if (auto band = readBand(trimBlanks(collected))) bands.push_back(std::move(*band));
                collected.clear();
            }
        } else if (depth == 0 && c == ',') {
            // Drops the comma between two objects, so that the next collected text starts with its
            // '{' as readBand requires. Commas inside an object have a depth above 0 and are kept.
            collected.clear();
        }
    }
    // An object still open at the end of the text never reached readBand and is left out.
    return bands;
}

}  // namespace veltro
