#include "Platform/Files/StoredFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

std::optional<Contents> readRegular(const std::filesystem::path& path, std::uintmax_t limit, std::string* error) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    const Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    Contents file;
    if (d.fd < 0 || ::fstat(d.fd, &file.info) != 0) {
        *error = "cannot open " + path.string() + ": " + errnoText(errno);
        return std::nullopt;
    }
    const std::string tooLarge = path.string() + " is larger than " + std::to_string(limit) + " bytes";
    if (!S_ISREG(file.info.st_mode)) {
        *error = path.string() + " is not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(file.info.st_size) > limit) {
        *error = tooLarge;
        return std::nullopt;
    }
    file.bytes.reserve(static_cast<std::size_t>(file.info.st_size));
    std::array<char, 65536> chunk;
    for (;;) {  // until end of file, which may have moved since fstat
        if (stoprequest::requested()) {
            *error = stoprequest::kStoppedText;
            return std::nullopt;
        }
        const ssize_t n = ::read(d.fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = "cannot read " + path.string() + ": " + errnoText(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        if (file.bytes.size() + static_cast<std::size_t>(n) > limit) {
            *error = tooLarge;
            return std::nullopt;
        }
        file.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return file;
}

std::string NonNumber::reason() const { return path + " is " + token + ", which is no number JSON can hold"; }

std::string nonNumberReasons(const std::vector<NonNumber>& nonNumbers) {
    constexpr std::size_t kNamed = 3;
    std::string text;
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
constexpr char kMark = '\0';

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
        if (valueStarts && (c == '-' || c == '+' || c == 'N' || c == 'n' || c == 'I' || c == 'i')) {
            for (const std::string_view token : kNonNumbers) {
                if (text.substr(i, token.size()) != token) continue;
                if (i + token.size() < text.size() && isWordCharacter(text[i + token.size()])) continue;
                if (!marked) marked.emplace().reserve(text.size() + 64);
                marked->append(text.substr(copied, i - copied));
                marked->append("\"").append(kMarkEscape).append(token).append("\"");
                copied = i + token.size();
                i = copied - 1;
                break;
            }
        }
        previous = c;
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
            found.push_back({path.empty() ? std::string("the value") : path, topKey, text.substr(1)});
            value = nullptr;
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string member = path.empty() ? it.key() : path + "." + it.key();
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
    reading.value = nlohmann::json(nlohmann::json::value_t::discarded);
    if (!jsontext::nestedWithin(text)) {
        reading.failure = "JSON nested deeper than " + std::to_string(jsontext::kMaxNesting) + " levels";
        return reading;
    }
    std::optional<std::string> marked;
    if (text.find(kMarkEscape) == std::string_view::npos) marked = markedNonNumbers(text);
    const std::string_view parsed = marked ? std::string_view(*marked) : text;
    nlohmann::json value;
    StoppableBuilder builder(value);
    const bool ok = nlohmann::json::sax_parse(parsed.begin(), parsed.end(), &builder);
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
