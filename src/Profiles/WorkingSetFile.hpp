#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/Decoded.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

// The working set's file: the buses as they are now, kept apart from the
// profiles in the bus encoding the profiles use ({"outputBuses": [...]}), and
// beside them the active profile's name ({"activeProfile": "Night"}, or null for
// none), so that one write says what a start restores. Writes are atomic. Main thread.
class WorkingSetFile {
public:
    static constexpr const char* kFileName = "working-set.json";
    static constexpr const char* kActiveProfileKey = "activeProfile";
    // What one write holds.
    struct Record {
        std::vector<OutputBusConfig> buses;
        // The active profile when the file was written (none: nothing). Nothing at all for a file
        // written before the name was kept in it: the settings' last-used name stands for it.
        std::optional<std::optional<std::string>> activeProfile;
    };
    // What an unusable file is moved aside to: its own name, this and a number, one above the
    // highest kept ("working-set.json.unreadable-3"). An earlier run's copy without a number stays.
    static constexpr const char* kUnreadableSuffix = ".unreadable";
    // The newest copies kept; older numbered copies go when another is kept.
    static constexpr int kKeptUnreadableCopies = 5;

    explicit WorkingSetFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_; }
    // The stored buses; nothing when there is no file; a failure says why the
    // file cannot be used.
    Decoded<std::optional<std::vector<OutputBusConfig>>> read() const;
    // The same with the active profile's name.
    Decoded<std::optional<Record>> readRecord() const;
    // The file's text for these buses (fails for a number that is not finite); without a name, as
    // files were written before the active profile was kept in them.
    static Decoded<std::string> encode(const std::vector<OutputBusConfig>& buses);
    // The same with the active profile's name (none: no profile is active).
    static Decoded<std::string> encode(const std::vector<OutputBusConfig>& buses,
                                       const std::optional<std::string>& activeProfile);
    // The record in a file's text; a name that is neither text nor null fails the whole document.
    static Decoded<Record> decode(std::string_view text);
    // Writes encode()'s text; false (with the reason) when the file was left as it was.
    bool write(std::string_view document, std::string* error) const;
    // Moves an unusable file out of the way, under a number no kept copy has, so that no write
    // replaces it and no later copy either; where it went, or nothing (with the reason) when it stays.
    std::optional<std::filesystem::path> moveAside(std::string* error = nullptr) const;
    // The numbered copies kept, oldest first.
    std::vector<std::filesystem::path> unreadableCopies() const;

private:
    std::filesystem::path file_;
};

}  // namespace veltro
