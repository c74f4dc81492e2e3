#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Logger.hpp"

namespace veltro {

class Settings;

// What a run keeps while its capture sink is the default output, so that the
// next start can put the user's default back after a crash: the sink's name and
// the default it replaced. Kept twice: in a small file in the session's runtime
// folder (written atomically, there as long as the session is) and in Settings
// (there after a new login too). Reading prefers the runtime file.
//
// Stored names are checked when read: a name is 1 to 255 bytes of printable
// text without spaces, quotes or backslashes. A previous default in the form the
// session keeps it (a JSON object with a "name" string, as earlier records held
// it) gives that name; any other JSON, or text that is no name, is ignored.
class PipeWireCrashRecord {
public:
    struct Entry {
        std::string sink;
        std::optional<std::string> previousDefault;  // absent: none to put back
        bool operator==(const Entry&) const = default;
    };

    // Settings keys of the copy in Settings.
    static constexpr const char* kSinkKey = "pipewireCaptureSink";
    static constexpr const char* kPreviousDefaultKey = "pipewirePreviousDefaultSink";

    // $XDG_RUNTIME_DIR/veltro-dsp-capture-sink.json; empty without that folder.
    static std::filesystem::path defaultRuntimeFile();

    // `settings` and `runtimeFile` may be null or empty: that copy is then not kept.
    PipeWireCrashRecord(Settings* settings, std::filesystem::path runtimeFile)
        : settings_(settings), runtimeFile_(std::move(runtimeFile)) {}

    bool enabled() const { return settings_ != nullptr || !runtimeFile_.empty(); }

    // The record, when either copy holds one with a valid sink name.
    std::optional<Entry> read() const;
    // Writes both copies; true when at least one of them was written.
    bool write(const Entry& entry);
    // Removes both copies.
    void forget();

    // `text` when it is a valid sink name.
    static std::optional<std::string> sinkName(std::string_view text);
    // A stored previous default: a valid sink name, or a JSON object with a "name"
    // string holding one; anything else is none.
    static std::optional<std::string> previousDefault(std::string_view text);

private:
    std::optional<Entry> readRuntimeFile() const;
    Settings* settings_;
    std::filesystem::path runtimeFile_;
    Logger logger_{"PipeWireAudioHardware"};
};

}  // namespace veltro
