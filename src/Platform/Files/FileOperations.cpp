/*
 * Carries out a store's file steps on the real file system, turning failures into error codes or a
 * message instead of throwing file system errors. One stateless object, created on first use,
 * serves all callers.
 */
#include "Platform/Files/FileOperations.hpp"

#include "Platform/Files/Paths.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

class SystemFileOperations final : public FileOperations {
public:
    std::error_code move(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        // Does not fall back to copying, so moving to another file system fails.
        fs::rename(from, to, ec);
        return ec;
    }
    std::error_code remove(const fs::path& entry) override {
        std::error_code ec;
        // Removes a single file or an empty folder; a folder with contents is an error.
        fs::remove(entry, ec);
        if (ec == std::errc::no_such_file_or_directory) ec.clear();
        return ec;
    }
    std::error_code link(const fs::path& existing, const fs::path& link) override {
        std::error_code ec;
        fs::create_hard_link(existing, link, ec);
        return ec;
    }
    std::error_code createFolder(const fs::path& folder) override {
        std::error_code ec;
        fs::create_directory(folder, ec);
        // Also runs for a folder that already existed, resetting its mode to 0700.
        if (!ec) fs::permissions(folder, fs::perms::owner_all, ec);
        return ec;
    }
    bool write(const fs::path& file, std::string_view contents, std::string* error) override {
        return writeFileAtomically(file, contents, error);
    }
};

}  // namespace

FileOperations& FileOperations::system() {
    static SystemFileOperations operations;
    return operations;
}

}  // namespace veltro
