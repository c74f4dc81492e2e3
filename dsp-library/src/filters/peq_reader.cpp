/*
 * Turns band text into EqBand values by searching for delimiters and quoted keys rather than
 * building a document tree. parse_peq_json cuts the list into brace-delimited pieces, read_band
 * looks up each field by key, and extract_number_field checks and converts the numbers. Failures
 * act at two levels: broken list structure rejects the whole text, while an unusable band is
 * dropped and reading goes on.
 */
#include "filters/peq_reader.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "veltro_dsp/utf8.hpp"

namespace veltro::dsp {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_number_char(char c) noexcept {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Position just after `"key"` followed by optional white space and a colon and
// optional white space, or npos.
std::size_t value_start(std::string_view object, std::string_view key) noexcept {
    // Quoted keys are short; build the needle without allocating.
    char needle[64];
    // The two quotes count too, so keys of up to 62 characters fit; a longer one is reported as
    // not found.
    if (key.size() + 2 > sizeof needle) return std::string_view::npos;
    needle[0] = '"';
    key.copy(needle + 1, key.size());
    needle[key.size() + 1] = '"';
    const std::size_t at = object.find(std::string_view(needle, key.size() + 2));
    if (at == std::string_view::npos) return std::string_view::npos;

    std::string_view rest = trim_white_space_front(object.substr(at + key.size() + 2));
    if (rest.empty() || rest.front() != ':') return std::string_view::npos;
    rest = trim_white_space_front(rest.substr(1));
    // rest is a tail of object, so the size difference is its offset. It equals object.size() when
    // nothing follows the colon, which callers must allow for.
    return object.size() - rest.size();
}

// Checks [sign] digits-with-at-most-one-point (at least one digit) [e|E [sign] digits].
// Also reports where the exponent letter is (npos when there is none).
bool is_complete_decimal(std::string_view run, std::size_t& exponent_at) noexcept {
    std::size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < run.size(); ++i) {
        if (is_digit(run[i])) {
            ++digits;
        } else if (run[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Digits on either side of the point suffice, so "5." and ".5" pass while "." fails. A second
    // point ends the loop and is then rejected because it is no exponent letter.
    if (digits == 0) return false;
    exponent_at = std::string_view::npos;
    if (i == run.size()) return true;
    if (run[i] != 'e' && run[i] != 'E') return false;
    exponent_at = i++;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    for (; i < run.size() && is_digit(run[i]); ++i) ++exp_digits;
    return exp_digits > 0 && i == run.size();
}

// For a well-formed decimal whose value is outside the float range: true when it
// overflows (its magnitude is far above 1), false when it underflows.
bool overflows(std::string_view unsigned_run, std::size_t exponent_at) noexcept {
    const std::string_view mantissa = unsigned_run.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::size_t i = exponent_at + 1;
        bool negative = false;
        if (unsigned_run[i] == '+' || unsigned_run[i] == '-') negative = unsigned_run[i++] == '-';
        for (; i < unsigned_run.size(); ++i) {
            // Further digits are ignored once the exponent reaches a billion, which keeps a very
            // long digit run from overflowing long long while leaving its sign and huge size
            // intact.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (unsigned_run[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // Decimal exponent of the first significant digit.
    const std::size_t point = mantissa.find('.');
    const std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
    long long position = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        // "123" gives 2 and "0.001" gives -3. With an exponent added, "0.001e50" yields 47 and
        // counts as overflow, while "1e-60" yields -60 and counts as underflow.
        position = i < int_len ? static_cast<long long>(int_len - i - 1) : -static_cast<long long>(i - int_len);
        break;
    }
    return position + exponent > 0;
}

std::optional<EqBand> read_band(std::string_view object) {
    const std::size_t start = value_start(object, "type");
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view rest = object.substr(start);
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto type = band_type_from_name(rest.substr(1, close - 1));
    if (!type) return std::nullopt;

    // Frequency has no default, so its absence drops the band, unlike q and gain below.
    const auto frequency = extract_number_field(object, "freq");
    if (!frequency) return std::nullopt;

    EqBand band;
    band.type = *type;
    band.frequency = *frequency;
    band.q = extract_number_field(object, "q").value_or(1.0f);
    band.gain = extract_number_field(object, "gain").value_or(0.0f);
    return band;
}

}  // namespace

std::optional<float> extract_number_field(std::string_view object, std::string_view key) noexcept {
    const std::size_t start = value_start(object, key);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = start;
    while (end < object.size() && is_number_char(object[end])) ++end;
    std::string_view run = object.substr(start, end - start);

    std::size_t exponent_at = std::string_view::npos;
    if (!is_complete_decimal(run, exponent_at)) return std::nullopt;

    // from_chars takes no leading '+'.
    bool negative = false;
    if (run.front() == '+' || run.front() == '-') {
        negative = run.front() == '-';
        run.remove_prefix(1);
        // The index must follow the removed sign, or overflows() would split the number in the
        // wrong place: in "-1e50" the letter moves from 2 to 1.
        if (exponent_at != std::string_view::npos) --exponent_at;
    }
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged here and uses the same error for too large and too small,
    // so the text itself has to decide. "-1e50" ends as minus infinity.
    if (ec == std::errc::result_out_of_range) {
        // Nearest float of a value beyond the float range.
        value = overflows(run, exponent_at) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || ptr != run.data() + run.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::vector<EqBand>> parse_peq_json(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    // The size check comes first so that a lone "[" can't reach the substr below, where size minus
    // 2 would wrap around.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;

    std::vector<EqBand> bands;
    std::string_view rest = trim_white_space(trimmed.substr(1, trimmed.size() - 2));
    while (!rest.empty()) {
        const std::size_t open = rest.find('{');
        // Leftover text without an opening brace rejects everything, including bands already read.
        if (open == std::string_view::npos) return std::nullopt;
        // The first closing brace ends the object, so objects must be flat and their strings free
        // of braces.
        const std::size_t close = rest.find('}', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (auto band = read_band(rest.substr(open + 1, close - open - 1))) bands.push_back(*band);

        rest = trim_white_space_front(rest.substr(close + 1));
        // One comma is consumed if present, so separators are optional and a single trailing comma
        // is accepted. "[]" skips the loop and returns an empty list, which differs from nullopt.
        if (!rest.empty() && rest.front() == ',') rest = trim_white_space_front(rest.substr(1));
    }
    return bands;
}

}  // namespace veltro::dsp
