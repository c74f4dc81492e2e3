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
    // What an unusable file is moved aside to, after its own name.
    static constexpr const char* kUnreadableSuffix = ".unreadable";

    explicit WorkingSetFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_; }
    // The stored buses; nothing when there is no file; a failure says why the
    // file cannot be used.
    Decoded<std::optional<std::vector<OutputBusConfig>>> read() const;
    // The file's text for these buses (fails for a number that is not finite).
    static Decoded<std::string> encode(const std::vector<OutputBusConfig>& buses);
    // Writes encode()'s text; false (with the reason) when the file was left as it was.
    bool write(std::string_view document, std::string* error) const;
    // Moves an unusable file out of the way so that no write replaces it; false when it stays.
    bool moveAside() const;

private:
    std::filesystem::path file_;
};

}  // namespace veltro
