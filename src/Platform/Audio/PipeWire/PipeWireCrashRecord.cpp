/*
 * Keeps a small record, a sink name and optionally the default it replaced, in up to two places: a
 * JSON file in the runtime folder and the settings store. Writing tries both and succeeds when
 * either took it; reading prefers the file and falls back to the settings. Names are checked on
 * the way in from storage, not on the way out, so a damaged or edited record yields no entry or no
 * previous default rather than a malformed name.
 */
#include "Platform/Audio/PipeWire/PipeWireCrashRecord.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::uintmax_t kMaxRuntimeFileBytes = 4096;

}  // namespace

fs::path PipeWireCrashRecord::defaultRuntimeFile() {
    // A relative path counts as unset. The empty path returned then switches off the file half of
    // reading, writing and forgetting.
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/')
        return fs::path(v) / "veltro-dsp-capture-sink.json";
    return {};
}

std::optional<std::string> PipeWireCrashRecord::sinkName(std::string_view text) {
    if (text.empty() || text.size() > kMaxNameBytes) return std::nullopt;
    // Unsigned matters: as a signed char, a UTF-8 byte such as 0xC3 would be -61, fall under 0x20
    // and get the name refused.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\\') return std::nullopt;
    return std::string(text);
}

// Takes a bare name or a JSON object: both abc and {"name":"abc"} give abc. Text starting with [
// is parsed too, but yields none because it is no object.
std::optional<std::string> PipeWireCrashRecord::previousDefault(std::string_view text) {
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return sinkName(text);
    const auto doc = jsontext::parse(text);
    if (!doc.is_object()) return std::nullopt;
    const auto name = doc.find("name");
    if (name == doc.end() || !name->is_string()) return std::nullopt;
    return sinkName(name->get_ref<const std::string&>());
}

std::optional<PipeWireCrashRecord::Entry> PipeWireCrashRecord::readRuntimeFile() const {
    if (runtimeFile_.empty()) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(runtimeFile_, ec);
    // A missing file ends here without a log line, since having no record is normal.
    if (ec) return std::nullopt;
    if (size > kMaxRuntimeFileBytes) {
        logger_.error("Ignoring an oversized crash record: " + runtimeFile_.string());
        return std::nullopt;
    }
    std::ifstream in(runtimeFile_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = jsontext::parse(text);
    const auto sink = doc.is_object() ? doc.find("sink") : doc.end();
    if (!doc.is_object() || sink == doc.end() || !sink->is_string()) {
        logger_.error("Ignoring an unreadable crash record: " + runtimeFile_.string());
        return std::nullopt;
    }
    Entry entry;
    const auto name = sinkName(sink->get_ref<const std::string&>());
    if (!name) return std::nullopt;
    entry.sink = *name;
    // An unusable previous default does not discard the record; the sink is still returned, with
    // no default to go back to.
    if (const auto previous = doc.find("previousDefault"); previous != doc.end() && previous->is_string())
        entry.previousDefault = previousDefault(previous->get_ref<const std::string&>());
    return entry;
}

std::optional<PipeWireCrashRecord::Entry> PipeWireCrashRecord::read() const {
    if (auto entry = readRuntimeFile()) return entry;
    if (!settings_) return std::nullopt;
    const auto stored = settings_->getString(kSinkKey);
    if (!stored) return std::nullopt;
    const auto name = sinkName(*stored);
    if (!name) return std::nullopt;
    Entry entry;
    entry.sink = *name;
    if (const auto previous = settings_->getString(kPreviousDefaultKey)) entry.previousDefault = previousDefault(*previous);
    return entry;
}

bool PipeWireCrashRecord::write(const Entry& entry) {
    bool kept = false;
    std::string runtimeError = "no runtime folder";
    if (!runtimeFile_.empty()) {
        nlohmann::json doc = {{"sink", entry.sink}};
        if (entry.previousDefault) doc["previousDefault"] = *entry.previousDefault;
        // With the replace handler, invalid UTF-8 in a name is substituted instead of making
        // dump() throw.
        const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (writeFileAtomically(runtimeFile_, text, &runtimeError)) kept = true;
        else logger_.error("Could not write the crash record " + runtimeFile_.string() + ": " + runtimeError);
    }
    if (settings_) {
        // Removing the key keeps an older record's default from being paired with this sink.
        if (entry.previousDefault) settings_->setString(kPreviousDefaultKey, *entry.previousDefault);
        else settings_->remove(kPreviousDefaultKey);
        settings_->setString(kSinkKey, entry.sink);
        if (settings_->flush()) kept = true;
    }
    return kept;
}

void PipeWireCrashRecord::forget() {
    // ENOENT means the file is already gone, which is the wanted result.
    if (!runtimeFile_.empty() && ::unlink(runtimeFile_.c_str()) != 0 && errno != ENOENT)
        logger_.error("Could not remove the crash record " + runtimeFile_.string() + ": " + std::strerror(errno));
    if (settings_) {
        settings_->remove(kSinkKey);
        settings_->remove(kPreviousDefaultKey);
    }
}

}  // namespace veltro
