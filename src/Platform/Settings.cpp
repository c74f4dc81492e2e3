/*
 * Reads typed settings from a map behind a mutex and keeps a JSON copy of that map on disk. The
 * typed readers all go through the virtual value(), so they behave the same over any store. A
 * change runs in two stages: under the values lock the map is edited and changedValues() turns it
 * into text, then, with the lock released, afterChange() writes the newest text and the changed
 * signal goes out. Loading in the constructor fills the map directly and so sets off neither
 * stage.
 */
#include "Platform/Settings.hpp"

#include <cmath>
#include <algorithm>
#include <fstream>
#include <limits>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/Logger.hpp"
#include "Platform/Paths.hpp"

namespace veltro {

std::optional<bool> Settings::getBool(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

// A stored double counts only when it is finite and whole: 3.0 reads as 3, while 3.5 and infinity
// read as absent. A bool is not converted.
std::optional<std::int64_t> Settings::getInt(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    if (std::holds_alternative<double>(*v)) {
        const double d = std::get<double>(*v);
        // The bound lies just under 2^63 (about 9.22e18), because casting a double outside the
        // 64-bit range is undefined.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> Settings::getDouble(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<double>(*v)) return std::get<double>(*v);
    if (std::holds_alternative<std::int64_t>(*v)) return static_cast<double>(std::get<std::int64_t>(*v));
    return std::nullopt;
}

std::optional<std::string> Settings::getString(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<SettingBytes> Settings::getBytes(std::string_view key) const {
    auto v = value(key);
    if (v && std::holds_alternative<SettingBytes>(*v)) return std::get<SettingBytes>(*v);
    return std::nullopt;
}

double Settings::doubleReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0.0;
    // get_if gives null for another alternative, so the tests fall through in turn and text or
    // bytes end at the final 0.
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1.0 : 0.0;
    return 0.0;
}

std::int64_t Settings::integerReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&*v)) {
        // NaN has to be caught first: it compares false with both limits and would reach the cast,
        // which is undefined for it.
        if (std::isnan(*d)) return 0;
        // 2^63 is the first double above the range.
        if (*d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        // The cast drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*d);
    }
    return 0;
}

bool Settings::boolReading(std::string_view key) const {
    auto v = value(key);
    if (!v) return false;
    if (const auto* b = std::get_if<bool>(&*v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
    // NaN != 0.0 is true, hence the separate test that makes NaN read as false.
    if (const auto* d = std::get_if<double>(&*v)) return *d != 0.0 && !std::isnan(*d);
    return false;
}

// Returns a copy made under the lock, so the result stays valid when another thread changes or
// removes the key.
std::optional<SettingValue> InMemorySettings::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemorySettings::set(std::string_view key, SettingValue value) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // An equal value ends here, with no write and no signal. Variants compare their type
        // first, so replacing the double 1.0 by the integer 1 still counts as a change.
        if (it != values_.end() && it->second == value) return;
        values_.insert_or_assign(std::string(key), std::move(value));
        changedValues(values_);
    }
    // Both steps need the lock released: JsonFileSettings::afterChange() takes the same
    // non-recursive mutex, and so would a handler that reads a setting.
    afterChange();
    changed.emit(std::string(key));
}

void InMemorySettings::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // Removing an absent key changes nothing, so it returns before the snapshot and the
        // signal.
        if (it == values_.end()) return;
        values_.erase(it);
        changedValues(values_);
    }
    afterChange();
    changed.emit(std::string(key));
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kBytesMember = "base64";

// Packs three bytes at a time into a 24-bit word and emits it as four 6-bit digits. The single
// byte 0x4D becomes the word 0x4D0000, whose first two digits are 19 and 16, giving "TQ==".
std::string base64Encode(const SettingBytes& bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t word = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) word |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) word |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 digits, so with n = 1 the positions 0 and 1 carry data and 2 and
            // 3 are padding.
            out.push_back(k <= n ? kBase64Alphabet[(word >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

// Strict inverse of base64Encode(): the length must be a multiple of 4, '=' may stand only in the
// last two places of the last group, and a line break or other foreign character fails the whole
// text. Empty text gives an empty array.
std::optional<SettingBytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    SettingBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t word = 0;
        std::size_t padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::uint32_t sextet = 0;
            if (c == '=' && k >= 2 && i + 4 == text.size()) {
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;  // data after padding
                // The length 64 leaves out the terminating NUL of the alphabet, so a NUL in the
                // text is not taken for a digit.
                const char* at = std::char_traits<char>::find(kBase64Alphabet, 64, c);
                if (!at) return std::nullopt;
                sextet = static_cast<std::uint32_t>(at - kBase64Alphabet);
            }
            // Padding shifts in six zero bits, which keeps the bytes at fixed places in the word.
            // "TQ==" gives 0x4D0000 with padding 2, so only 0x4D is output.
            word = (word << 6) | sextet;
        }
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    }
    return out;
}

// Only bytes need the wrapper object; fromJson() accepts no arrays, so a plain list of numbers
// would not read back.
nlohmann::json toJson(const SettingValue& v) {
    return std::visit(
        [](const auto& x) -> nlohmann::json {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, SettingBytes>) {
                return nlohmann::json::object({{kBytesMember, base64Encode(x)}});
            } else {
                return x;
            }
        },
        v);
}

// Integers are told from doubles by how the number is written: a stored 1.0 is dumped as "1.0" and
// comes back as a double. Null, arrays, other objects and bad base64 give no value.
std::optional<SettingValue> fromJson(const nlohmann::json& j) {
    if (j.is_boolean()) return SettingValue{j.get<bool>()};
    if (j.is_number_integer()) return SettingValue{j.get<std::int64_t>()};
    if (j.is_number_float()) return SettingValue{j.get<double>()};
    if (j.is_string()) return SettingValue{j.get<std::string>()};
    if (j.is_object() && j.size() == 1 && j.contains(kBytesMember) && j[kBytesMember].is_string()) {
        if (auto bytes = base64Decode(j[kBytesMember].get_ref<const std::string&>())) return SettingValue{std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace

JsonFileSettings::JsonFileSettings(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    // A missing file is the normal first start and leaves the map empty without a log entry.
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions off, broken text yields a discarded value that is not an object, so the
    // check below covers both bad syntax and a wrong root type.
    auto doc = nlohmann::json::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        Logger("Settings").error("Ignoring unreadable settings file " + file_.string());
        return;
    }
    // No lock is needed while the object is still being constructed, and the pending number stays
    // 0, so loading causes no write.
    Values& values = valuesForLoading();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // An entry that fromJson() does not accept is skipped on its own; the others still load.
        if (auto v = fromJson(it.value())) values.emplace(it.key(), std::move(*v));
    }
}

std::filesystem::path JsonFileSettings::defaultFile() { return paths::appConfigDir() / "settings.json"; }

// Runs under the values lock, so the text and its number change together. afterChange() compares
// the numbers to see whether this text still has to be written.
void JsonFileSettings::changedValues(const Values& values) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values) doc[k] = toJson(v);
    // Text that is not valid UTF-8 is written with replacement characters rather than throwing.
    pending_ = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    ++pendingNumber_;
}

// Takes the write lock first and the values lock inside it; set() and remove() have released the
// values lock by now, so the order is never reversed. If changes 5 and 6 arrive together,
// whichever thread enters first may write document 6, and the other then finds nothing left to do.
void JsonFileSettings::afterChange() {
    std::lock_guard write(writeMutex_);
    std::string text;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(valuesMutex());
        if (pendingNumber_ == writtenNumber_) return;  // a later change's write took it already
        // The text is copied so that readers and further changes are not held up during the file
        // write.
        text = pending_;
        number = pendingNumber_;
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    const bool ok = writeFileAtomically(file_, text, &error);
    // Recorded after a failed write too, so the same document is not tried again; the next change
    // writes the whole map anew.
    writtenNumber_ = number;
    lastWriteOk_ = ok;
    if (!ok) Logger("Settings").error("Could not save settings: " + error);
}

}  // namespace veltro
