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
// profiles in the bus encoding the profiles use ({"outputBuses": [...]}).
// Writes are atomic. Main thread.
class WorkingSetFile {
public:
    static constexpr const char* kFileName = "working-set.json";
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
    // The file's text for these buses (fails for a number that is not finite).
    static Decoded<std::string> encode(const std::vector<OutputBusConfig>& buses);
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
