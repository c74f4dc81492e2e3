/*
 * Reads files in chunks and parses JSON, checking between steps whether the program was asked to
 * end. readRegular collects a whole file through ChunkedFile and turns each failure into a text.
 * parseJson first rewrites values JSON cannot hold, such as NaN or 1e999, into specially marked
 * strings, parses the result through StoppableBuilder, and then turns the marked strings into
 * nulls listed with their paths. Marking and collecting depend on each other: the collector
 * recognises a mark only by the leading null character that the marking step put there.
 */
#include "Platform/Files/StoredFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "Platform/Core/StopRequest.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro::storedfile {

namespace {

std::string errnoText(int error) {
    const char* text = ::strerrordesc_np(error);  // English, whatever the locale
    return text ? std::string(text) : "error " + std::to_string(error);
}

}  // namespace

ChunkedFile::ChunkedFile(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; a regular file reads as it would without.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // 0 means "open" in openError_, so EIO stands in should errno be 0 after a failure. When only
    // fstat fails, fd_ is still valid and the destructor closes it.
    if (fd_ < 0 || ::fstat(fd_, &info_) != 0) openError_ = errno ? errno : EIO;
}

ChunkedFile::~ChunkedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t ChunkedFile::read(void* destination, std::int64_t count) {
    if (openError_ != 0) {
        // Other calls may have changed errno since the constructor ran, so the open's own error is
        // put back for callers that look at errno after -1.
        errno = openError_;
        return -1;
    }
    auto* to = static_cast<char*>(destination);
    std::int64_t done = 0;
    while (done < count) {
        // Asked before each chunk, so at most one more chunk of 65536 bytes is read after a stop
        // request. The result is then -1 even when earlier chunks were already copied to the
        // destination.
        if (stoprequest::requested()) {
            stopped_ = true;
            errno = ECANCELED;
            return -1;
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, kChunkBytes));
        const ssize_t n = ::read(fd_, to + done, want);
        if (n < 0) {
            // An interrupted read moved no data. Going back to the top of the loop also asks again
            // whether to stop.
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t ChunkedFile::seek(std::int64_t offset, int whence) {
    if (openError_ != 0) return -1;
    return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

std::optional<Contents> readRegular(const std::filesystem::path& path, std::uintmax_t limit, std::string* error) {
    ChunkedFile source(path);
    if (source.openError() != 0) {
        *error = "cannot open " + path.string() + ": " + errnoText(source.openError());
        return std::nullopt;
    }
    const std::string tooLarge = path.string() + " is larger than " + std::to_string(limit) + " bytes";
    if (!source.regular()) {
        *error = path.string() + " is not a regular file";
        return std::nullopt;
    }
    Contents file;
    file.info = source.info();
    if (static_cast<std::uintmax_t>(file.info.st_size) > limit) {
        *error = tooLarge;
        return std::nullopt;
    }
    file.bytes.reserve(static_cast<std::size_t>(file.info.st_size));
    std::array<char, ChunkedFile::kChunkBytes> chunk;
    for (;;) {  // until end of file, which may have moved since it was opened
        const std::int64_t n = source.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        // Tested before n < 0, because a stopped read returns -1 as well and would otherwise be
        // reported as a read error.
        if (source.stopped()) {
            *error = stoprequest::kStoppedText;
            return std::nullopt;
        }
        if (n < 0) {
            *error = "cannot read " + path.string() + ": " + errnoText(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        // The size check above used the size at opening; this one holds the limit for a file that
        // has grown since. It comes before the append, so bytes never exceeds the limit.
        if (file.bytes.size() + static_cast<std::size_t>(n) > limit) {
            *error = tooLarge;
            return std::nullopt;
        }
        file.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return file;
}

bool NonNumber::tooLarge() const {
    // The character after an optional minus decides: "-1e999" has a digit there and is a number,
    // "-Infinity" has a letter and is a word.
    const std::size_t first = !token.empty() && token.front() == '-' ? 1 : 0;
    return first < token.size() && token[first] >= '0' && token[first] <= '9';
}

std::string NonNumber::reason() const {
    return path + " is " + token +
           (tooLarge() ? ", which is larger than any number the program can hold" : ", which is no number JSON can hold");
}

std::string nonNumberReasons(const std::vector<NonNumber>& nonNumbers) {
    constexpr std::size_t kNamed = 3;
    std::string text;
    // With five values, the first three reasons are joined by "; " and " (and 2 more)" follows.
    for (std::size_t i = 0; i < nonNumbers.size() && i < kNamed; ++i) text += (i ? "; " : "") + nonNumbers[i].reason();
    if (nonNumbers.size() > kNamed) text += " (and " + std::to_string(nonNumbers.size() - kNamed) + " more)";
    return text;
}

namespace {

// What other programs write for a number JSON cannot hold, longest first where one begins another.
constexpr std::array<std::string_view, 15> kNonNumbers = {
    "-Infinity", "+Infinity", "Infinity", "-infinity", "+infinity", "infinity", "-NaN", "+NaN",
    "NaN",       "-nan",      "+nan",     "nan",       "-inf",      "+inf",     "inf",
};

// A non-number is read as a text beginning with this escape, which none of the program's writers
// ever produce; a text that already holds it is parsed as it is.
constexpr std::string_view kMarkEscape = "\\u0000";
// What the parser makes of the escape above, and so the first character of every marked text after
// parsing.
constexpr char kMark = '\0';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number `text` begins with, 0 when it begins with none.
std::size_t numberLength(std::string_view text) {
    // Follows the JSON grammar: "1.5e3" gives 5, while "-", "1." and "1e" give 0 because digits
    // must follow. A leading 0 ends the whole part, so "012" gives 1.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') ++i;
    else if (digits() == 0) return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0) return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return 0;
    }
    return i;
}

// Whether a JSON number is larger than any double (as 1e999 or -1e999); one too near zero is no
// such number, it reads as zero.
bool beyondDouble(std::string_view number) {
    const bool exponent = number.find_first_of("eE") != std::string_view::npos;
    // Fewer than 300 characters without an exponent stay below 1e300, which a double holds, so the
    // conversion can be skipped.
    if (!exponent && number.size() < 300) return false;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports this same error for numbers too large and for numbers too near zero, so
    // the error alone does not settle the answer.
    if (error != std::errc::result_out_of_range) return false;
    (void)end;
    // Out of range either way: the magnitude's decimal order tells which.
    const std::size_t mark = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, mark);
    long long order = 0;
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::size_t leading = whole.find_first_not_of("-0");
    if (leading != std::string_view::npos) {
        // The order is the power of ten of the first digit that is not zero. "1e999" gives 0 here
        // and 999 with its exponent, so it is too large; "0.001e-400" gives -3 and then -403, so
        // it is not.
        order = static_cast<long long>(whole.size() - leading) - 1;
    } else if (point != std::string_view::npos) {
        const std::string_view fraction = mantissa.substr(point + 1);
        const std::size_t firstDigit = fraction.find_first_not_of('0');
        // A mantissa of zeros only is zero, whatever its exponent.
        if (firstDigit == std::string_view::npos) return false;
        order = -static_cast<long long>(firstDigit) - 1;
    }
    if (mark != std::string_view::npos) {
        std::string_view power = number.substr(mark + 1);
        const bool negative = !power.empty() && power.front() == '-';
        if (!power.empty() && (power.front() == '-' || power.front() == '+')) power.remove_prefix(1);
        long long e = 0;
        // The cap keeps a very long exponent from overflowing: the largest intermediate value is
        // about ten times the cap, which a long long holds.
        for (const char c : power) e = std::min(e * 10 + (c - '0'), 1'000'000'000LL);
        order += negative ? -e : e;
    }
    // The sign of the order is enough, since the number is already known to be out of range and so
    // lies far from 1 on either side.
    return order > 0;
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The text with every non-number where a value begins replaced by a marked text; nothing when
// it holds none.
std::optional<std::string> markedNonNumbers(std::string_view text) {
    std::optional<std::string> marked;
    std::size_t copied = 0;
    bool inString = false;
    bool escaped = false;
    char previous = '\0';  // the last character outside strings that is no white space
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A character after a backslash is passed over, so an escaped quote does not end the
            // string and words inside strings are never replaced.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') {
            inString = true;
            previous = c;
            continue;
        }
        const bool valueStarts = previous == '\0' || previous == ':' || previous == '[' || previous == ',';
        previous = c;
        if (!valueStarts) continue;
        std::size_t length = 0;
        if (c == '-' || c == '+' || c == 'N' || c == 'n' || c == 'I' || c == 'i') {
            for (const std::string_view token : kNonNumbers) {
                if (text.substr(i, token.size()) != token) continue;
                // The token must end where the word ends, so "nan" is not taken from the front of
                // "nano".
                if (i + token.size() < text.size() && isWordCharacter(text[i + token.size()])) continue;
                length = token.size();
                break;
            }
        }
        if (length == 0 && (c == '-' || isDigit(c))) {
            const std::size_t number = numberLength(text.substr(i));
            if (number > 0 && beyondDouble(text.substr(i, number))) length = number;
            // The rest of the number is no place where a value begins.
            if (length == 0 && number > 1) {
                i += number - 1;
                previous = text[i];
            }
        }
        if (length == 0) continue;
        if (!marked) marked.emplace().reserve(text.size() + 64);
        // copied is the end of the source already dealt with. The untouched stretch up to the
        // token goes in first, then the token as a quoted string; the tail is added after the
        // loop.
        marked->append(text.substr(copied, i - copied));
        marked->append("\"").append(kMarkEscape).append(text.substr(i, length)).append("\"");
        copied = i + length;
        // Stops on the token's last character, as the loop's increment moves past it.
        i = copied - 1;
        previous = text[i];
    }
    if (marked) marked->append(text.substr(copied));
    return marked;
}

// Every marked text in `value` made null and listed with its path.
void collectMarks(nlohmann::json& value, const std::string& path, const std::string& topKey,
                  std::vector<NonNumber>& found) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.empty() && text.front() == kMark) {
            // text refers into value, so its copy has to be taken before value is overwritten with
            // null.
            found.push_back({path.empty() ? std::string("the value") : path, topKey, text.substr(1)});
            value = nullptr;
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string member = path.empty() ? it.key() : path + "." + it.key();
            // The top key is fixed at the first level and handed down unchanged: NaN in {"buses":
            // [{"v": NaN}]} is listed with path "buses[0].v" and top key "buses". Below a top
            // array it stays empty.
            collectMarks(it.value(), member, path.empty() ? it.key() : topKey, found);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            collectMarks(value[i], path + "[" + std::to_string(i) + "]", topKey, found);
    }
}

// The parser's own document builder, asked before every value whether the program is ending.
class StoppableBuilder {
public:
    using json = nlohmann::json;
    // Without exceptions, a syntax error makes the builder return false, which ends the parse,
    // instead of throwing.
    explicit StoppableBuilder(json& root) : builder_(root, /*allow_exceptions=*/false) {}

    bool stopped() const { return stopped_; }
    const std::string& failure() const { return failure_; }
    std::size_t failureByte() const { return failureByte_; }

    bool null() { return go() && builder_.null(); }
    bool boolean(bool v) { return go() && builder_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return go() && builder_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return go() && builder_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return go() && builder_.number_float(v, s); }
    bool string(json::string_t& v) { return go() && builder_.string(v); }
    bool binary(json::binary_t& v) { return go() && builder_.binary(v); }
    bool start_object(std::size_t n) { return go() && builder_.start_object(n); }
    bool key(json::string_t& v) { return go() && builder_.key(v); }
    // Closing an object or array begins no value and is passed on unasked; a stop request is
    // noticed at the next key or value.
    bool end_object() { return builder_.end_object(); }
    bool start_array(std::size_t n) { return go() && builder_.start_array(n); }
    bool end_array() { return builder_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last, const Exception& error) {
        failure_ = error.what();
        failureByte_ = position;
        return builder_.parse_error(position, last, error);
    }

private:
    // Once set, stopped_ stays set. The false returned here makes sax_parse give up and return
    // false itself.
    bool go() {
        if (stoprequest::requested()) stopped_ = true;
        return !stopped_;
    }
    nlohmann::detail::json_sax_dom_parser<json> builder_;
    bool stopped_ = false;
    std::string failure_;
    std::size_t failureByte_ = 0;
};

}  // namespace

JsonReading parseJson(std::string_view text) {
    JsonReading reading;
    // Starts out discarded so that each early return below leaves no usable value; only the last
    // step replaces it.
    reading.value = nlohmann::json(nlohmann::json::value_t::discarded);
    // This limit also bounds collectMarks, which calls itself once for each level.
    if (!jsontext::nestedWithin(text)) {
        reading.failure = "JSON nested deeper than " + std::to_string(jsontext::kMaxNesting) + " levels";
        return reading;
    }
    std::optional<std::string> marked;
    // With the escape already in the text, a string of its own could pass for a mark, so nothing
    // is marked. A NaN in such a text then fails the parse.
    if (text.find(kMarkEscape) == std::string_view::npos) marked = markedNonNumbers(text);
    const std::string_view parsed = marked ? std::string_view(*marked) : text;
    nlohmann::json value;
    StoppableBuilder builder(value);
    const bool ok = nlohmann::json::sax_parse(parsed.begin(), parsed.end(), &builder);
    // Tested before ok: a stop also makes the parse return false, but without an error text, and
    // would be reported as malformed JSON.
    if (builder.stopped()) {
        reading.stopped = true;
        reading.failure = stoprequest::kStoppedText;
        return reading;
    }
    if (!ok) {
        reading.failure = builder.failure().empty() ? std::string("malformed JSON") : builder.failure();
        reading.failureByte = builder.failureByte();
        return reading;
    }
    if (marked) collectMarks(value, "", "", reading.nonNumbers);
    reading.value = std::move(value);
    return reading;
}

}  // namespace veltro::storedfile
