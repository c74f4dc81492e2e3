/*
 * Checks the settings stores and the file helpers below them: typed access, what becomes of files
 * that cannot be read in full, and when changes reach the disk. Most tests put a file in place,
 * open a JsonFileSettings on it, change a value, and then parse the file or open a second store to
 * see what was saved. Without an executor a change is written at once. With one it waits for the
 * virtual clock, a flush or the destructor, so those tests move time by hand and never sleep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>

#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;

namespace {

// Works through the base class, so both stores must pass the same checks. The store has to be
// empty at the start, since the first check expects an absent key; three of the four values set
// are left in it.
void exerciseTypedAccess(Settings& s) {
    EXPECT_FALSE(s.contains("latencyTargetMs"));
    // An absent key gives an empty optional and not 0, so a caller can tell "never set" from a
    // stored zero.
    EXPECT_FALSE(s.getDouble("latencyTargetMs").has_value());
    s.setInt("ioBufferFrames", 256);
    s.setDouble("latencyMarginMs", 3.5);
    s.setBool("autoStartOnLaunch", false);
    s.setString("lastProfile", "Living Room");
    EXPECT_EQ(s.getInt("ioBufferFrames"), 256);
    EXPECT_EQ(s.getDouble("ioBufferFrames"), 256.0);  // integers read as doubles
    EXPECT_EQ(s.getDouble("latencyMarginMs"), 3.5);
    EXPECT_FALSE(s.getInt("latencyMarginMs").has_value());  // 3.5 is not an integer
    EXPECT_EQ(s.getBool("autoStartOnLaunch"), false);       // false is a value, not absence
    EXPECT_FALSE(s.getBool("ioBufferFrames").has_value());  // wrong type reads as absent
    EXPECT_EQ(s.getString("lastProfile"), "Living Room");
    s.remove("lastProfile");
    EXPECT_FALSE(s.contains("lastProfile"));
}

}  // namespace

TEST(Settings, TypedAccessInMemoryAndOnFile) {
    InMemorySettings mem;
    exerciseTypedAccess(mem);
    TemporaryDirectory dir;
    JsonFileSettings file(dir.path() / "settings.json");
    exerciseTypedAccess(file);
}

TEST(Settings, ChangeNotificationOnlyForRealChanges) {
    InMemorySettings s;
    std::vector<std::string> changed;
    auto connection = s.changed.connect([&](const std::string& k) { changed.push_back(k); });
    s.setDouble("a", 1.0);
    s.setDouble("a", 1.0);
    s.setDouble("a", 2.0);
    s.remove("a");
    s.remove("a");
    // Five calls, three notifications: the first set, the change to 2.0 and the first removal.
    // Setting 1.0 again and removing a key that is already gone are silent.
    EXPECT_EQ(changed, (std::vector<std::string>{"a", "a", "a"}));
}

TEST(Settings, FilePersistsAndSurvivesGarbage) {
    TemporaryDirectory dir;
    // "sub" does not exist, so the store has to create it before its first write.
    const auto path = dir.path() / "sub" / "settings.json";
    {
        // The block ends this store before the next one opens, so what the second reads can only
        // have come from the file.
        JsonFileSettings s(path);
        s.setDouble("latencyTargetMs", 40.0);
        s.setString("name", "Desk \"quoted\"");
        EXPECT_TRUE(s.lastWriteSucceeded());
    }
    {
        JsonFileSettings s(path);
        EXPECT_EQ(s.getDouble("latencyTargetMs"), 40.0);
        EXPECT_EQ(s.getString("name"), "Desk \"quoted\"");
    }
    // The temporary stream closes at the end of this statement. The broken text is therefore
    // complete on disk when the next store reads it, and it yields an empty store instead of an
    // exception.
    std::ofstream(path) << "{not json";
    JsonFileSettings broken(path);
    EXPECT_FALSE(broken.contains("latencyTargetMs"));
}

TEST(AtomicWrite, ReplacesWholeFileOrReportsFailure) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "profile.json";
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "second");

    // A path whose parent is a regular file cannot be written, even as root.
    std::string error;
    // The message is written through the pointer only when the caller passes one; the two calls
    // above do without it.
    EXPECT_FALSE(writeFileAtomically(file / "child.json", "x", &error));
    EXPECT_FALSE(error.empty());
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Paths, XdgVariablesAndPrivateTempDirs) {
    setenv("XDG_DATA_HOME", "/tmp/veltro-xdg-data", 1);
    EXPECT_EQ(paths::dataHome(), std::filesystem::path("/tmp/veltro-xdg-data"));
    // A relative value counts as if the variable were not set, so the result falls back to
    // .local/share in the home folder and does not depend on the working directory.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(paths::dataHome(), paths::home() / ".local" / "share");
    unsetenv("XDG_DATA_HOME");

    auto d = paths::makePrivateTempDir("veltro-paths-");
    ASSERT_TRUE(d.has_value());
    const auto perms = std::filesystem::status(*d).permissions();
    // perms::all covers the nine read, write and execute bits, so special bits are ignored and the
    // rest must be exactly 0700.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // Unlike TemporaryDirectory, the returned path does not clean up after itself; the folder is
    // empty, so remove is enough.
    std::filesystem::remove(*d);
}

TEST(AtomicWrite, NameNearTheFileNameLimit) {
    TemporaryDirectory dir;
    // Common Linux file systems allow 255 bytes for a name. A temporary name built by adding to
    // the target's own name would pass that limit, and the write would fail although the target
    // itself fits.
    const auto file = dir.path() / (std::string(250, 'n') + ".json");  // 255 bytes
    EXPECT_TRUE(writeFileAtomically(file, "{}"));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(Settings, TextThatIsNotUtf8IsStoredWithoutThrowing) {
    TemporaryDirectory dir;
    JsonFileSettings s(dir.path() / "settings.json");
    // The bytes 0xFF and 0xFE never occur in UTF-8, and nlohmann::json throws by default when it
    // has to write a string that holds them.
    s.setString("deviceName", std::string("Speaker \xff\xfe"));
    EXPECT_TRUE(s.lastWriteSucceeded());
    EXPECT_EQ(s.getString("deviceName"), std::string("Speaker \xff\xfe"));  // kept as given in memory
    JsonFileSettings reread(dir.path() / "settings.json");
    // Only presence is checked: JSON text is UTF-8 and cannot carry these two bytes as they are,
    // so the reread string may differ from the one in memory.
    EXPECT_TRUE(reread.getString("deviceName").has_value());
}

TEST(Settings, BytesSurviveTheFileAsBytesNeverAsText) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    // The lengths 0, 1, 2, 5 and 7 cover no bytes at all and both forms of base64 padding. Zero
    // bytes would cut a C string short, and the fourth sample spells {"a"}, which must not be
    // taken for JSON.
    const std::vector<SettingBytes> samples{{}, {0x00}, {0xFF, 0x00}, {'{', '"', 'a', '"', '}'}, {1, 2, 3, 4, 5, 6, 7}};
    {
        JsonFileSettings s(path);
        for (std::size_t i = 0; i < samples.size(); ++i) s.setBytes("b" + std::to_string(i), samples[i]);
        // This string spells the very object that stands for a single zero byte. Saved as a quoted
        // JSON string it has to come back as text, which the getBytes and getString checks below
        // confirm.
        s.setString("text", "{\"base64\":\"AA==\"}");
        ASSERT_TRUE(s.lastWriteSucceeded());
    }
    JsonFileSettings s(path);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(s.getBytes("b" + std::to_string(i)), samples[i]) << i;
        EXPECT_FALSE(s.getString("b" + std::to_string(i)).has_value());
    }
    EXPECT_FALSE(s.getBytes("text").has_value());
    EXPECT_EQ(s.getString("text"), "{\"base64\":\"AA==\"}");

    // A tagged object that is not valid base64 is no value at all.
    std::ofstream(path) << R"({"bad": {"base64": "A"}, "extra": {"base64": "AA==", "x": 1}, "ok": {"base64": "AQI="}})";
    // One character is no complete base64 group, so "bad" has no value, and a second key makes
    // "extra" something other than a tagged object. "AQI=" decodes to the bytes 1 and 2.
    JsonFileSettings reread(path);
    EXPECT_FALSE(reread.contains("bad"));
    EXPECT_FALSE(reread.contains("extra"));
    EXPECT_EQ(reread.getBytes("ok"), (SettingBytes{1, 2}));
}

TEST(Settings, LenientReadingsAsADefaultsStoreReads) {
    // One stored value with the three readings expected of it; nullopt leaves the key unset.
    struct Case {
        std::optional<SettingValue> stored;
        double asDouble;
        std::int64_t asInteger;
        bool asBool;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::int64_t maxI = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minI = std::numeric_limits<std::int64_t>::min();
    // Fractions are cut towards zero, so 2.75 reads as 2 and -2.75 as -2, and doubles beyond the
    // 64-bit range stop at its ends. The boolean comes from the stored number and not from the
    // integer reading: 0.25 is true although it reads as 0. Text and bytes read like an absent
    // key, even "40".
    const Case cases[] = {
        {std::nullopt, 0.0, 0, false},
        {SettingValue{true}, 1.0, 1, true},
        {SettingValue{false}, 0.0, 0, false},
        {SettingValue{std::int64_t{300}}, 300.0, 300, true},
        {SettingValue{2.75}, 2.75, 2, true},
        {SettingValue{-2.75}, -2.75, -2, true},
        {SettingValue{0.25}, 0.25, 0, true},
        {SettingValue{1e300}, 1e300, maxI, true},
        {SettingValue{-inf}, -inf, minI, true},
        {SettingValue{std::string("40")}, 0.0, 0, false},
        {SettingValue{SettingBytes{1}}, 0.0, 0, false},
    };
    for (const auto& c : cases) {
        InMemorySettings s;
        if (c.stored) s.set("k", *c.stored);
        EXPECT_EQ(s.doubleReading("k"), c.asDouble);
        EXPECT_EQ(s.integerReading("k"), c.asInteger);
        EXPECT_EQ(s.boolReading("k"), c.asBool);
        EXPECT_EQ(s.value("k"), c.stored);  // reading never rewrites
    }
    InMemorySettings s;
    // Kept out of the table because NaN is not equal to itself, so the comparison with the stored
    // value would fail. It reads as 0 and false, although NaN != 0 is true in C++.
    s.setDouble("nan", std::nan(""));
    EXPECT_EQ(s.integerReading("nan"), 0);
    EXPECT_FALSE(s.boolReading("nan"));
}

namespace {

// A file that cannot be opened gives empty text; parsing that as JSON throws, so a settings file
// that was never written fails the test.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The order of a directory listing is unspecified, so callers rely on there being exactly one
// match before they take the first.
std::vector<std::filesystem::path> movedAside(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(Settings, UnreadableFileIsMovedAsideWithItsBytesBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string contents;
    };
    // Otherwise valid JSON, so size alone is the reason to refuse it: the padding by itself is
    // kMaxFileBytes long and the keys come on top.
    std::string oversized = R"({"lastProfile": "Desk", "padding": ")" + std::string(JsonFileSettings::kMaxFileBytes, 'x') + "\"}";
    // The binary row states its length of 5 because its first byte is zero, which would end a C
    // string at once. The list is valid JSON, but settings need an object at the top.
    const Case cases[] = {
        {"truncated", R"({"lastProfile": "Desk", "volume)"},
        {"binary", std::string("\x00\xff\x10{\x80", 5)},
        {"not an object", R"(["lastProfile", "Desk"])"},
        {"oversized", oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        const auto path = dir.path() / "settings.json";
        std::ofstream(path, std::ios::binary) << c.contents;
        // In place before the store is opened, because the message about the moved file is logged
        // while loading.
        ScopedMemoryLog log;
        {
            JsonFileSettings s(path);
            EXPECT_FALSE(s.contains("lastProfile"));
            const auto aside = movedAside(dir.path());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(s.movedAsideTo(), aside[0]);
            EXPECT_EQ(fileText(aside[0]), c.contents);  // every byte kept
            EXPECT_TRUE(log.sink().containsSubstring(aside[0].string()));  // the log names the copy
            // The file is moved and not copied, so the path stays free until the first change
            // creates a new file there.
            EXPECT_FALSE(std::filesystem::exists(path));
            s.setInt("ioBufferFrames", 256);
        }
        // Looked up again after the store has written and closed: the new file must leave the
        // moved one as it was.
        EXPECT_EQ(fileText(movedAside(dir.path()).at(0)), c.contents);
        EXPECT_EQ(JsonFileSettings(path).getInt("ioBufferFrames"), 256);
    }
}

// A value no number can hold is left out with its reason; every other one is kept, the file stays
// where it is, and the value is gone once the file is written again.
TEST(Settings, AValueNoNumberCanHoldIsLeftOutAndEveryOtherKept) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    // NaN and -Infinity are not JSON and 1e999 overflows a double, so a strict parser would refuse
    // the whole text. One bad element takes its entire top-level value with it: d is left out
    // although d[0] is a plain 1.
    std::ofstream(path, std::ios::binary) << R"({"a": 1, "b": NaN, "c": "x", "d": [1, -Infinity], "e": true, "g": 1e999})";
    {
        JsonFileSettings s(path);
        EXPECT_EQ(s.getInt("a"), 1);
        EXPECT_EQ(s.getString("c"), "x");
        EXPECT_EQ(s.getBool("e"), true);
        EXPECT_FALSE(s.contains("b"));
        EXPECT_FALSE(s.contains("d"));
        EXPECT_FALSE(s.contains("g"));
        // The text names each dropped value by key, and inside a list by index as well, so the
        // user can find it in the file.
        EXPECT_EQ(s.loadProblem(), "The settings file " + path.string() +
                                       " holds a value that cannot be read as a number (b is NaN, which is no number "
                                       "JSON can hold; d[1] is -Infinity, which is no number JSON can hold; g is 1e999, "
                                       "which is larger than any number the program can hold); each reads as its "
                                       "default, and every other setting was kept");
        EXPECT_TRUE(movedAside(dir.path()).empty());
        s.setInt("f", 2);
    }
    const auto written = nlohmann::json::parse(fileText(path));
    EXPECT_EQ(written, nlohmann::json::parse(R"({"a": 1, "c": "x", "e": true, "f": 2})"));
    // The rewritten file holds only values that can be read, so a new store has nothing to report.
    EXPECT_EQ(JsonFileSettings(path).loadProblem(), std::nullopt);
}

TEST(Settings, ValuesTheStoreDoesNotUnderstandAreWrittenBackUnchanged) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    std::ofstream(path) << R"({"recent": ["Desk", "Sofa"], "window": {"x": 10, "y": [1, 2]}, "gone": null,
                               "bad": {"base64": "A"}, "replaced": [1], "volume": 0.5})";
    {
        JsonFileSettings s(path);
        // contains answers for values a setting can hold; a list is not one, yet the store keeps
        // it for the next write.
        EXPECT_FALSE(s.contains("recent"));
        s.setDouble("volume", 0.25);
        // A value set under the same key takes the place of the kept one; otherwise the old list
        // would return with the next write.
        s.setString("replaced", "now text");
    }
    const auto doc = nlohmann::json::parse(fileText(path));
    EXPECT_EQ(doc["recent"], nlohmann::json::parse(R"(["Desk", "Sofa"])"));
    EXPECT_EQ(doc["window"], nlohmann::json::parse(R"({"x": 10, "y": [1, 2]})"));
    // contains comes first because doc is const, and operator[] on a const object requires the key
    // to exist.
    EXPECT_TRUE(doc.contains("gone") && doc["gone"].is_null());
    EXPECT_EQ(doc["bad"], nlohmann::json::parse(R"({"base64": "A"})"));
    EXPECT_EQ(doc["replaced"], "now text");
    EXPECT_EQ(doc["volume"], 0.25);
    EXPECT_TRUE(movedAside(dir.path()).empty());

    // Once set and removed, a replaced value stays gone.
    {
        JsonFileSettings s(path);
        s.remove("replaced");
    }
    EXPECT_FALSE(nlohmann::json::parse(fileText(path)).contains("replaced"));
}

TEST(Settings, SymbolicLinkKeepsPointingAtTheRewrittenFile) {
    TemporaryDirectory dir;
    const auto dotfiles = dir.path() / "dotfiles";
    const auto config = dir.path() / "config";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(config);
    const auto target = dotfiles / "veltro.json";
    const auto link = config / "settings.json";
    std::ofstream(target) << R"({"lastProfile": "Desk"})";
    // The link text is relative and counts from the folder of the link, not from the working
    // directory. A rename onto the link's own path would replace the link with a plain file and
    // leave the target with its old contents, so the store has to write where the link points.
    std::filesystem::create_symlink("../dotfiles/veltro.json", link);
    {
        JsonFileSettings s(link);
        EXPECT_EQ(s.getString("lastProfile"), "Desk");
        s.setInt("ioBufferFrames", 512);
        EXPECT_TRUE(s.lastWriteSucceeded());
    }
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/veltro.json");
    const auto doc = nlohmann::json::parse(fileText(target));
    EXPECT_EQ(doc["lastProfile"], "Desk");
    EXPECT_EQ(doc["ioBufferFrames"], 512);

    // A dangling link gets its file created where it points.
    std::filesystem::remove(target);
    // The store is a temporary without an executor: the change is written at once, and the store
    // is gone before the next line reads the target.
    JsonFileSettings(link).setBool("autoStartOnLaunch", true);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(nlohmann::json::parse(fileText(target))["autoStartOnLaunch"], true);
}

TEST(Settings, BurstOfChangesIsWrittenOnceAfterTheDelayOrByFlush) {
    VirtualClock clock;
    ManualExecutor executor(clock);
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    {
        // The store takes a pointer to the executor, which is declared outside this block and so
        // outlives it.
        JsonFileSettings s(path, &executor);
        for (int i = 0; i < 100; ++i) s.setInt("volumeStep", i);
        // Runs only what is due now. The write is due after kWriteDelay, so the clock has to move
        // before the file appears.
        executor.runPending();
        EXPECT_FALSE(std::filesystem::exists(path));  // nothing written during the burst
        executor.advance(JsonFileSettings::kWriteDelay);
        // All 100 changes share one write, which saves the values as they are when it runs: the
        // last one, 99.
        EXPECT_EQ(nlohmann::json::parse(fileText(path))["volumeStep"], 99);

        s.setString("lastProfile", "Sofa");
        EXPECT_TRUE(s.flush());
        EXPECT_EQ(nlohmann::json::parse(fileText(path))["lastProfile"], "Sofa");
        s.setString("lastProfile", "Desk");
    }
    // Destroyed with a write pending: written then, and the timer finds nothing to do.
    EXPECT_EQ(nlohmann::json::parse(fileText(path))["lastProfile"], "Desk");
    // The executor may still hold the timer of the last change although the store is gone; running
    // it must not reach into the destroyed object.
    executor.advance(JsonFileSettings::kWriteDelay);
}

TEST(Settings, AFlushBetweenChangesKeepsTheScheduledWriteAndItsPace) {
    using namespace std::chrono_literals;
    VirtualClock clock;
    ManualExecutor executor(clock);
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    JsonFileSettings s(path, &executor);
    // Reads the file afresh on each call, so it shows what is on disk and not what the store holds
    // in memory.
    const auto step = [&] { return nlohmann::json::parse(fileText(path))["volumeStep"]; };
    s.setInt("volumeStep", 1);  // schedules the write due at 250 ms
    executor.advance(100ms);
    // The flush at 100 ms writes 1 but leaves the write due at 250 ms in place. The change at 110
    // ms joins it, so 2 is on disk at 250 ms and not only at 360. Were each flush to restart the
    // delay, regular flushes could put the write off again and again.
    EXPECT_TRUE(s.flush());
    EXPECT_EQ(step(), 1);
    executor.advance(10ms);
    s.setInt("volumeStep", 2);  // waits for the write already scheduled
    executor.advance(140ms);
    EXPECT_EQ(step(), 2);
    executor.advance(10ms);
    // Now at 260 ms, with no write scheduled any more: the new one is due at 510 ms, so the file
    // still says 2 at 460.
    s.setInt("volumeStep", 3);  // a new burst: written 250 ms later, not sooner
    executor.advance(200ms);
    EXPECT_EQ(step(), 2);
    executor.advance(50ms);
    EXPECT_EQ(step(), 3);
}

TEST(Settings, WritesAreBoundedAndFailuresReported) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "settings.json";
    JsonFileSettings s(path);
    s.setString("lastProfile", "Desk");
    // The limit applies to the text to be saved. This value alone fills it, and its quotes and key
    // go beyond.
    s.setString("huge", std::string(JsonFileSettings::kMaxFileBytes, 'x'));
    EXPECT_FALSE(s.lastWriteSucceeded());
    // The oversized value is still in memory and unsaved, so flush cannot report success.
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(nlohmann::json::parse(fileText(path))["lastProfile"], "Desk");  // the last good file stays
    // The removal brings the text below the limit and is itself a change, so it triggers the write
    // that succeeds.
    s.remove("huge");
    EXPECT_TRUE(s.lastWriteSucceeded());

    // A settings folder that is a file: every write reports failure.
    std::ofstream(dir.path() / "folder") << "x";
    JsonFileSettings blocked(dir.path() / "folder" / "settings.json");
    blocked.setInt("ioBufferFrames", 256);
    EXPECT_FALSE(blocked.lastWriteSucceeded());
    EXPECT_FALSE(blocked.flush());
}

// A write the file system refused (a full disk) is tried again, without another change, until the
// values are stored; the failure is told until then.
TEST(Settings, ARefusedWriteIsTriedAgainUntilItSucceeds) {
    VirtualClock clock;
    ManualExecutor executor(clock);
    TemporaryDirectory dir;
    const auto folder = dir.path() / "folder";
    std::ofstream(folder) << "a file where the folder goes";
    JsonFileSettings s(folder / "settings.json", &executor);
    s.setInt("ioBufferFrames", 256);
    executor.advance(JsonFileSettings::kWriteDelay);
    EXPECT_FALSE(s.lastWriteSucceeded());
    ASSERT_TRUE(s.writeFailure.get().has_value());
    // No value changes from here on, so a failed attempt has to schedule the next one itself. If
    // only the first failure did so, the advance after the folder is freed would find nothing to
    // run.
    executor.advance(JsonFileSettings::kRetryDelay);
    EXPECT_TRUE(s.writeFailure.get().has_value()) << "still refused";

    std::filesystem::remove(folder);
    executor.advance(JsonFileSettings::kRetryDelay);
    EXPECT_TRUE(s.lastWriteSucceeded());
    EXPECT_FALSE(s.writeFailure.get().has_value());
    EXPECT_EQ(nlohmann::json::parse(fileText(folder / "settings.json"))["ioBufferFrames"], 256);
}

// What is read is what can be saved back: a valid file near the limit comes back compact when the
// indented text would pass it, and one whose saved text would pass it even so (numbers written
// longer than they were read) is refused at read, moved aside like an unreadable one.
TEST(Settings, AFileThatIsReadCanBeSavedBack) {
    // 50,000 entries of 18 bytes: 900,000 compact, about 1.1 MB indented.
    std::string entries = "{";
    // Starting at 100000 keeps every key six digits long, so all entries have the same size.
    // Indenting adds a line break, two spaces and a space after the colon: 22 bytes for each entry
    // instead of 18, or 1,100,000 against a limit of 1,048,576.
    for (int i = 0; i < 50000; ++i) entries += (i ? "," : "") + ("\"" + std::to_string(100000 + i) + "\":12345678");
    entries += "}";
    // 80,000 of 14 bytes, each number written back as 100000.0: about 1.5 MB even compact.
    std::string longer = "{";
    // Each 1e5 is read as a double and grows from 3 characters to the 8 of 100000.0, which adds
    // 400,000 bytes over all entries.
    for (int i = 0; i < 80000; ++i) longer += (i ? "," : "") + ("\"" + std::to_string(100000 + i) + "\":1e5");
    longer += "}";
    // Both texts have to be within the limit as they are read; otherwise they would be refused for
    // their size on disk, and nothing would be shown about saving.
    ASSERT_LE(entries.size(), JsonFileSettings::kMaxFileBytes);
    ASSERT_LE(longer.size(), JsonFileSettings::kMaxFileBytes);

    {
        TemporaryDirectory dir;
        const auto path = dir.path() / "settings.json";
        std::ofstream(path, std::ios::binary) << entries;
        {
            JsonFileSettings s(path);
            // The last key, 100000 + 49999, shows that the file was read to its end.
            EXPECT_EQ(s.getInt("149999"), 12345678);
            s.setString("lastProfile", "Desk");
            EXPECT_TRUE(s.flush());
            EXPECT_TRUE(s.lastWriteSucceeded());
        }
        EXPECT_TRUE(movedAside(dir.path()).empty());
        EXPECT_LE(std::filesystem::file_size(path), JsonFileSettings::kMaxFileBytes);
        const auto doc = nlohmann::json::parse(fileText(path));
        // The 50,000 entries read plus lastProfile: the compact form saves space without dropping
        // anything.
        EXPECT_EQ(doc.size(), 50001u);
        EXPECT_EQ(doc["lastProfile"], "Desk");
        EXPECT_EQ(doc["100000"], 12345678);

        // Once small again, it is indented again (the removals written once, at the end).
        {
            VirtualClock clock;
            // Without an executor each of the 50,000 removals would rewrite the file. Here the
            // time never advances, so the destructor makes the single write.
            ManualExecutor executor(clock);
            JsonFileSettings s(path, &executor);
            for (int i = 0; i < 50000; ++i) s.remove(std::to_string(100000 + i));
        }
        // Pins the usual layout byte for byte: two spaces of indent, a space after the colon and a
        // line break at the end.
        EXPECT_EQ(fileText(path), "{\n  \"lastProfile\": \"Desk\"\n}\n");
    }
    {
        TemporaryDirectory dir;
        const auto path = dir.path() / "settings.json";
        std::ofstream(path, std::ios::binary) << longer;
        ScopedMemoryLog log;
        JsonFileSettings s(path);
        // The file was small enough to read, yet none of its values is offered, since no later
        // change could have been saved with them.
        EXPECT_FALSE(s.contains("100000"));
        const auto aside = movedAside(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileText(aside[0]), longer);
        EXPECT_TRUE(log.sink().containsSubstring("larger than 1 MiB when saved"));
        // Moving the file aside leaves an empty store that works as usual, so the next value is
        // saved at the original path.
        s.setString("lastProfile", "Desk");
        EXPECT_TRUE(s.flush());
    }
}
