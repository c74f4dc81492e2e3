// Settings files that nest too deeply, write failures as values, private
// folders and files, and the temporary files of interrupted writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

// nested(3) gives "[[[]]]", so the argument is the exact depth; 0 gives empty text, which is no
// JSON.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the start of the name is compared, since the ending of a moved file is not fixed here.
// rfind with position 0 matches at the first character or not at all.
std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) out.push_back(entry.path());
    return out;
}

// lstat reports on a link itself and not on its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits, so the result compares directly with values such as
// 0600.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateFiles, DeeplyNestedSettingsAreMovedAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    const std::size_t limit = jsontext::kMaxNesting;
    // The enclosing object counts as a level: nested(99) inside it makes 100, and nested(limit -
    // 1) makes exactly the limit, which is still accepted. The row with the unknown key reaches
    // 502, two objects around 500 lists.
    const Case cases[] = {
        {"100 levels", R"({"k":)" + nested(99) + R"(,"ioBufferFrames":256})", true},
        {"1,000 levels", R"({"k":)" + nested(999) + R"(,"ioBufferFrames":256})", true},
        {"100,000 levels", R"({"k":)" + nested(99'999) + R"(,"ioBufferFrames":256})", true},
        {"a whole document of lists", nested(100'000), true},
        {"inside a kept unknown key", R"({"ioBufferFrames":256,"unknown":{"a":)" + nested(500) + "}}", true},
        {"at the limit, kept", R"({"ioBufferFrames":256,"unknown":)" + nested(limit - 1) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto file = dir.path() / "settings.json";
        writeText(file, c.text);
        JsonFileSettings settings(file);
        if (c.refused) {
            // A refusal covers the whole document: ioBufferFrames is not rescued, though it sits
            // at the top level beside the deep value.
            EXPECT_FALSE(settings.contains("ioBufferFrames"));
            const auto aside = asideFiles(dir.path());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(settings.movedAsideTo(), aside[0]);
            EXPECT_EQ(readText(aside[0]), c.text);  // kept as it was
        } else {
            EXPECT_EQ(settings.getInt("ioBufferFrames"), 256);
            EXPECT_TRUE(asideFiles(dir.path()).empty());
        }
        // Saving works, and a kept value is written back unchanged.
        settings.setInt("latencyMarginMs", 3);
        ASSERT_TRUE(settings.flush());
        const auto saved = jsontext::parse(readText(file));
        ASSERT_TRUE(saved.is_object());
        // After a refusal the new file starts from nothing, so the unknown key lives on only in
        // the file moved aside.
        EXPECT_EQ(saved.contains("unknown"), !c.refused);
        if (!c.refused) {
            // One less than the limit, because the outer object that took the last level is not
            // part of this value.
            EXPECT_EQ(jsontext::nestingDepth(saved["unknown"].dump()), limit - 1);
        }
    }
}

TEST(PrivateFiles, AFailedSettingsWriteIsAValueUntilALaterWriteSucceeds) {
    TemporaryDirectory dir;
    const auto folder = dir.path() / "veltro-dsp";
    writeText(folder, "a file where the folder should be");  // no one can write below it, not even root
    JsonFileSettings settings(folder / "settings.json");
    std::vector<std::optional<std::string>> told;
    auto connection = settings.writeFailure.changed.connect([&](const std::optional<std::string>& f) { told.push_back(f); });

    // Without an executor the change is written at once, so the failure exists before flush is
    // called; flush then reports that the value is still not stored.
    settings.setInt("ioBufferFrames", 256);
    EXPECT_FALSE(settings.flush());
    ASSERT_TRUE(settings.writeFailure.get().has_value());
    EXPECT_NE(settings.writeFailure.get()->find(folder.string()), std::string::npos) << *settings.writeFailure.get();
    settings.setInt("ioBufferFrames", 512);  // still failing: told once
    EXPECT_EQ(told.size(), 1u);

    // With the obstacle gone the next write can create the folder. The failure goes back to empty,
    // which is the second and last notification: one for the failure, one for the recovery.
    fs::remove(folder);
    settings.setInt("ioBufferFrames", 1024);
    EXPECT_TRUE(settings.flush());
    EXPECT_FALSE(settings.writeFailure.get().has_value());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told.back().has_value());
}

TEST(PrivateFiles, FoldersAndFilesArePrivateExceptWhereTheUserChoseTheFolder) {
    TemporaryDirectory dir;
    // Under 022 a new file would ordinarily get 0666 & ~022 = 0644 and a folder 0755, so 0600 and
    // 0700 below show that the mode was narrowed on purpose. The umask belongs to the whole
    // process, hence the old one is put back at the end.
    const auto umaskBefore = ::umask(022);
    // Settings: missing folders made 0700, the file 0600.
    const auto settingsFile = dir.path() / "config" / "veltro-dsp" / "settings.json";
    {
        JsonFileSettings settings(settingsFile);
        settings.setInt("ioBufferFrames", 256);
        ASSERT_TRUE(settings.flush());
    }
    // Both missing levels are created, and the outer one is as private as the one that holds the
    // file.
    EXPECT_EQ(modeOf(dir.path() / "config"), 0700u);
    EXPECT_EQ(modeOf(settingsFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(settingsFile), 0600u);

    // An existing file of 0644 becomes 0600 when rewritten.
    const auto old = dir.path() / "old.json";
    writeText(old, "{}");
    ::chmod(old.c_str(), 0644);
    ASSERT_TRUE(writeFileAtomically(old, "{\"a\":1}"));
    EXPECT_EQ(modeOf(old), 0600u);

    // An export into a folder the user chose follows the umask.
    ASSERT_TRUE(writeFileAtomically(dir.path() / "export.json", "{}", nullptr, FileAccess::UserUmask));
    EXPECT_EQ(modeOf(dir.path() / "export.json"), 0644u);

    // The program's own folder is narrowed when it is wider.
    const auto own = dir.path() / "own";
    fs::create_directory(own);
    ::chmod(own.c_str(), 0755);
    ASSERT_TRUE(makeOwnFolderPrivate(own));
    EXPECT_EQ(modeOf(own), 0700u);
    ::umask(umaskBefore);
}

// A file another library writes: made 0600 before it is written, narrowed when it exists; what is
// no file of this user's is left as it is, and a FIFO in its place does not block.
TEST(PrivateFiles, AFileOfAnotherLibraryIsMadePrivateWhereItIsAPlainFile) {
    TemporaryDirectory dir;
    const auto umaskBefore = ::umask(022);
    // Neither the folder nor the file exists yet. An empty file is created, so a library that
    // opens it later finds the narrow mode already in place.
    const auto missing = dir.path() / "config" / "QtProject.conf";
    ASSERT_TRUE(makeOwnFilePrivate(missing));
    EXPECT_EQ(modeOf(missing), 0600u);
    EXPECT_EQ(modeOf(missing.parent_path()), 0700u);
    EXPECT_EQ(readText(missing), "");

    struct Case {
        const char* what;
        mode_t before, after;
    };
    // Each expected mode is before & 0600: bits are taken away and none is added. So 0755 becomes
    // 0600, while 0400 stays 0400 and does not gain the right to write.
    const Case cases[] = {{"readable by all", 0644, 0600}, {"writable by all", 0666, 0600}, {"read-only", 0400, 0400},
                          {"already private", 0600, 0600}, {"executable", 0755, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir.path() / c.what;
        writeText(file, "[FileDialog]\n");
        ::chmod(file.c_str(), c.before);
        EXPECT_TRUE(makeOwnFilePrivate(file));
        EXPECT_EQ(modeOf(file), c.after);
        EXPECT_EQ(readText(file), "[FileDialog]\n");
    }

    // A link keeps pointing where it did, its target untouched.
    const auto target = dir.path() / "target.conf";
    writeText(target, "x");
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, dir.path() / "link.conf");
    // A link counts as success although nothing was narrowed; changing the mode through it would
    // have reached the target.
    EXPECT_TRUE(makeOwnFilePrivate(dir.path() / "link.conf"));
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.conf"));

    const auto fifo = dir.path() / "fifo.conf";
    // Nothing has the other end open, so an ordinary blocking open would wait here for ever and
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_TRUE(makeOwnFilePrivate(fifo));
    EXPECT_EQ(modeOf(fifo), 0644u);

    std::string why;
    fs::create_directory(dir.path() / "folder.conf");
    // A folder where the file belongs is a failure, unlike the link and the FIFO, and the reason
    // has to name the path.
    EXPECT_FALSE(makeOwnFilePrivate(dir.path() / "folder.conf", &why));
    EXPECT_NE(why.find("folder.conf"), std::string::npos) << why;
    ::umask(umaskBefore);
}

TEST(PrivateFiles, OnlyTheProgramsOwnLeftoverTemporaryFilesAreRemoved) {
    TemporaryDirectory dir;
    const auto& d = dir.path();
    // A leftover has the prefix ".veltro-write-" and exactly six characters after it. "folder" and
    // "link01" are six long as well, so those two are spared for what they are and not for their
    // names.
    writeText(d / ".veltro-write-a1B2c3", "left by a killed write");
    writeText(d / ".veltro-write-Zz9900", "another");
    writeText(d / ".veltro-write-toolong1", "not the pattern");
    writeText(d / "veltro-write-abcdef", "not the pattern");
    writeText(d / "settings.json", "{}");
    fs::create_directory(d / ".veltro-write-folder");
    fs::create_symlink(d / "settings.json", d / ".veltro-write-link01");

    EXPECT_EQ(removeStaleAtomicWriteFiles(d), 2u);
    EXPECT_FALSE(fs::exists(d / ".veltro-write-a1B2c3"));
    EXPECT_FALSE(fs::exists(d / ".veltro-write-Zz9900"));
    for (const char* kept : {".veltro-write-toolong1", "veltro-write-abcdef", "settings.json", ".veltro-write-folder"})
        EXPECT_TRUE(fs::exists(d / kept)) << kept;
    // symlink_status looks at the link itself, where exists would follow it to settings.json and
    // miss that the link had gone.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / ".veltro-write-link01")));
    // A folder that does not exist has nothing to remove; it is not an error.
    EXPECT_EQ(removeStaleAtomicWriteFiles(d / "missing"), 0u);

    // Everything above has already been checked when this skips; only the case of a foreign owner
    // is left out.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user needs root to make";
    }
    // "other1" fits the pattern and the file is a regular one, so its owner is the only reason it
    // is kept.
    writeText(d / ".veltro-write-other1", "someone else's");
    ASSERT_EQ(::chown((d / ".veltro-write-other1").c_str(), 65534, 65534), 0);
    EXPECT_EQ(removeStaleAtomicWriteFiles(d), 0u);
    EXPECT_TRUE(fs::exists(d / ".veltro-write-other1"));
}

}  // namespace
}  // namespace veltro
