/*
 * Remembers a folder by its path together with its device and inode numbers, stored as a JSON
 * object. Making a reference records all three, and resolving one compares the stored numbers with
 * what the path leads to now. Resolving goes by the path alone and never searches for a folder
 * that was moved.
 */
#include "Platform/Files/FolderReference.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {

constexpr const char* kDomain = "VeltroDSP.FolderReference";

PlatformError folderError(int code, const std::string& text) { return {kDomain, code, text, {}}; }

}  // namespace

FolderReference FolderReference::make(const std::filesystem::path& folder) {
    std::error_code ec;
    // Resolves symbolic links and relative parts, so the stored path is absolute, as parse()
    // demands.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    struct stat st {};
    if (ec || ::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw PlatformFailure(folderError(ENOTDIR, "The folder \u201c" + folder.string() + "\u201d doesn\u2019t exist."));
    }
    FolderReference reference;
    reference.path_ = canonical.string();
    reference.device_ = static_cast<std::uint64_t>(st.st_dev);
    reference.inode_ = static_cast<std::uint64_t>(st.st_ino);
    return reference;
}

std::optional<FolderReference> FolderReference::parse(std::string_view stored) {
    const nlohmann::json document = jsontext::parse(stored);
    if (!document.is_object()) return std::nullopt;
    const auto path = document.find("path");
    const auto device = document.find("device");
    const auto inode = document.find("inode");
    // Negative, fractional or textual numbers are refused, as device and inode are kept as
    // unsigned 64-bit values.
    if (path == document.end() || !path->is_string() || device == document.end() ||
        !device->is_number_unsigned() || inode == document.end() || !inode->is_number_unsigned())
        return std::nullopt;
    FolderReference reference;
    reference.path_ = path->get<std::string>();
    reference.device_ = device->get<std::uint64_t>();
    reference.inode_ = inode->get<std::uint64_t>();
    if (reference.path_.empty() || reference.path_.front() != '/') return std::nullopt;
    return reference;
}

FolderReference::Resolved FolderReference::resolve(std::string_view stored) {
    const auto reference = parse(stored);
    if (!reference) throw PlatformFailure(folderError(EINVAL, "The folder reference is damaged."));
    struct stat st {};
    if (::stat(reference->path_.c_str(), &st) != 0) {
        throw PlatformFailure(
            folderError(ENOENT, "The folder \u201c" + reference->path_ + "\u201d doesn\u2019t exist."));
    }
    Resolved resolved;
    resolved.folder = reference->path_;
    // A different device or inode means the path now leads to something else, such as a folder
    // deleted and created again. The path is still returned, and the caller decides what stale
    // means.
    resolved.stale = static_cast<std::uint64_t>(st.st_dev) != reference->device_ ||
                     static_cast<std::uint64_t>(st.st_ino) != reference->inode_;
    return resolved;
}

// Write and search permission together are what creating entries in a folder takes; read
// permission is not checked.
bool FolderReference::startAccessing(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Nothing to release, since startAccessing() only checks and holds nothing open.
void FolderReference::stopAccessing(const std::filesystem::path&) {}

std::string FolderReference::stored() const {
    // The keys and unsigned types must match what parse() looks for, or stored references stop
    // resolving.
    return nlohmann::json{{"path", path_}, {"device", device_}, {"inode", inode_}}.dump();
}

}  // namespace veltro
