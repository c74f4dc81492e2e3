#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Files/StoredFile.hpp"
#include "Profiles/ProfileManager.hpp"

// File helpers the profile store and its folder import share. Main thread.
namespace veltro::profilefiles {

inline constexpr std::string_view kExtension = ".json";

// The system's English text for an errno value, whatever the locale.
std::string errnoText(int error);

// Everything before and after the last '.' of a file name; no '.' means no extension.
std::pair<std::string, std::string> splitExtension(const std::string& fileName);

std::string lowerCased(const std::string& text);

// True when a C1 control character (U+0080 to U+009F) starts at byte `i` of UTF-8 text.
bool isC1ControlAt(std::string_view text, std::size_t i);

// A name as it may appear in a log line: control characters escaped, long names cut.
std::string printable(std::string_view name);

// Entry names of a folder in the order the file system lists them (hidden ones
// included); nullopt when the folder cannot be listed, with why in `error` (left
// alone for a folder that is not there).
std::optional<std::vector<std::string>> listFolder(const std::filesystem::path& folder, std::string* error = nullptr);

ProfileManager::TimePoint timePointOf(const struct timespec& ts);

// Modification time through symbolic links; the distant past when unreadable.
ProfileManager::TimePoint modificationTime(const std::filesystem::path& path);

// True when anything, a dangling symbolic link included, is at the path.
bool entryExists(const std::filesystem::path& path);

using FileContents = storedfile::Contents;

// Reads a regular file whole, refusing anything else (folders, pipes, devices,
// dangling links) and files larger than `limit` without reading them; gives up
// once the program is asked to end (storedfile::readRegular).
inline std::optional<FileContents> readRegularFile(const std::filesystem::path& path, std::uintmax_t limit,
                                                   std::string* error) {
    return storedfile::readRegular(path, limit, error);
}

// The SHA-256 digest of the bytes, as lower-case hexadecimal text: what identifies a file's
// contents however often the same bytes are written again.
std::string contentDigest(std::string_view bytes);

// Symbolic links and "." / ".." resolved as far as the path exists.
std::filesystem::path resolved(const std::filesystem::path& path);

}  // namespace veltro::profilefiles
