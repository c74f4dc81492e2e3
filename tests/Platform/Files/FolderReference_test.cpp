/*
 * Exercises references by which a chosen folder is found again from stored text. The tests use
 * real folders in a temporary directory: make builds a reference, stored gives its text, and
 * resolve turns that text into a folder, marks it stale, or throws PlatformFailure. startAccessing
 * then answers whether a path can be used as an output folder right now.
 */
#include "Platform/Files/FolderReference.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Files/Paths.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

TEST(FolderReference, StoredFormReadsBackAndResolvesFresh) {
    TemporaryDirectory temp;
    fs::create_directory(temp.path() / "out");
    fs::create_directory_symlink(temp.path() / "out", temp.path() / "link");
    // make follows the link, so the reference holds the canonical path of "out" and not that of
    // "link".
    const FolderReference reference = FolderReference::make(temp.path() / "link");
    EXPECT_EQ(reference.path(), fs::canonical(temp.path() / "out").string());
    EXPECT_EQ(FolderReference::parse(reference.stored()), reference);

    const auto resolved = FolderReference::resolve(reference.stored());
    EXPECT_EQ(resolved.folder, fs::canonical(temp.path() / "out"));
    EXPECT_FALSE(resolved.stale);
    EXPECT_TRUE(FolderReference::startAccessing(resolved.folder));
}

TEST(FolderReference, FolderReplacedAtTheSamePathIsStaleAndRenewedFromThePath) {
    TemporaryDirectory temp;
    const fs::path folder = temp.path() / "out";
    fs::create_directory(folder);
    const std::string stored = FolderReference::make(folder).stored();
    // Renamed and not deleted: while the first folder exists, its inode number cannot be given to
    // the new one, so the two are sure to differ.
    fs::rename(folder, temp.path() / "old");
    fs::create_directory(folder);

    const auto resolved = FolderReference::resolve(stored);
    EXPECT_TRUE(resolved.stale);
    // A stale result still carries the folder at the stored path, which is what a renewal is made
    // from.
    const FolderReference renewed = FolderReference::make(resolved.folder);
    EXPECT_FALSE(FolderReference::resolve(renewed.stored()).stale);
    EXPECT_NE(renewed.stored(), stored);
}

TEST(FolderReference, MissingFolderAndDamagedTextAreErrors) {
    TemporaryDirectory temp;
    const fs::path folder = temp.path() / "gone";
    fs::create_directory(folder);
    const std::string stored = FolderReference::make(folder).stored();
    fs::remove(folder);
    try {
        FolderReference::resolve(stored);
        FAIL() << "resolved a missing folder";
    } catch (const PlatformFailure& failure) {
        EXPECT_NE(failure.error().description.find(folder.string()), std::string::npos);
    }
    // In turn: empty text, no JSON, a relative path, no device or inode, and a negative device.
    // parse answers with no value where resolve throws.
    for (const char* text : {"", "/tmp", "{\"path\":\"x\",\"device\":1,\"inode\":2}", "{\"path\":\"/tmp\"}",
                             "{\"path\":\"/tmp\",\"device\":-1,\"inode\":2}"}) {
        EXPECT_FALSE(FolderReference::parse(text).has_value()) << text;
        EXPECT_THROW(FolderReference::resolve(text), PlatformFailure) << text;
    }
    EXPECT_THROW(FolderReference::make(temp.path() / "gone"), PlatformFailure);
}

TEST(FolderReference, AccessNeedsAWritableFolder) {
    TemporaryDirectory temp;
    const fs::path file = temp.path() / "file";
    ASSERT_TRUE(writeFileAtomically(file, "x"));
    EXPECT_FALSE(FolderReference::startAccessing(file));
    EXPECT_FALSE(FolderReference::startAccessing(temp.path() / "missing"));
    // Root may write whatever the mode says, so 0500 refuses only other users.
    if (::geteuid() != 0) {
        const fs::path locked = temp.path() / "locked";
        fs::create_directory(locked);
        ::chmod(locked.c_str(), 0500);
        EXPECT_FALSE(FolderReference::startAccessing(locked));
        ::chmod(locked.c_str(), 0700);
    }
}

}  // namespace
}  // namespace veltro
