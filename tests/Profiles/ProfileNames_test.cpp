#include <gtest/gtest.h>

#include "ProfileTestSupport.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::profileText;
using testing::writeText;

TEST(ProfileNames, OnlySafeNamesReachTheFileSystem) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Desk", true},
        {"Living room (2) copy 3", true},
        {".hidden", true},
        {"...", true},
        {"Küche ♪", true},
        {"a\\b", true},
        {std::string(250, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/abs", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"del\x7F", false},
        {"c1\xC2\x85", false},  // U+0085, a C1 control
        {std::string(251, 'x'), false},
        {std::string(125, 'x') + "\xC3\xA9" + std::string(124, 'x'), false},  // 251 bytes, 250 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileManager::isValidProfileName(c.name), c.valid) << '"' << c.name << '"';
        EXPECT_EQ(ProfileManager::profileNameProblem(c.name).empty(), c.valid);
    }
}

class ProfileNameSafetyTest : public testing::ProfileStoreTest {};

TEST_F(ProfileNameSafetyTest, TraversalNamesAreRefusedByEveryOperation) {
    // A profile-looking file beside the profiles folder, one level up.
    writeText(tmp.path() / "outside.json", profileText("outside"));
    fs::create_directory(tmp.path() / "elsewhere");
    writeText(tmp.path() / "elsewhere" / "victim.json", profileText("victim"));
    put("A", profileText("A"));
    const auto before = testing::snapshot(tmp.path());

    Profile evil("../outside");
    EXPECT_FALSE(store->save(evil));
    evil.name = "../elsewhere/new";
    EXPECT_FALSE(store->save(evil));
    EXPECT_FALSE(store->load("../outside"));
    EXPECT_FALSE(store->load("../elsewhere/victim"));
    store->deleteProfile("../outside");
    store->deleteProfile("../elsewhere/victim");
    EXPECT_FALSE(store->rename("A", "../outside2"));
    EXPECT_FALSE(store->rename("../outside", "Stolen"));
    EXPECT_FALSE(store->duplicate("../outside"));
    EXPECT_FALSE(store->exportProfile("../outside", tmp.path() / "exported.json"));

    // An imported file's "name" member is checked before the free-name search.
    writeText(tmp.path() / "elsewhere" / "evil.json", profileText("../../outside"));
    auto afterSetup = testing::snapshot(tmp.path());
    EXPECT_FALSE(store->importProfile(tmp.path() / "elsewhere" / "evil.json"));
    EXPECT_EQ(testing::snapshot(tmp.path()), afterSetup);

    afterSetup.erase((tmp.path() / "elsewhere" / "evil.json").string());
    fs::remove(tmp.path() / "elsewhere" / "evil.json");
    EXPECT_EQ(testing::snapshot(tmp.path()), before);
    EXPECT_FALSE(settings.contains(ProfileManager::kLastUsedKey));

    // A refused name gives one log line naming it (control characters shown escaped).
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Refused profile name '../outside': "));
    EXPECT_FALSE(loggedPrefix(LogLevel::Info, "Deleted profile: ../"));
    store->deleteProfile("bad\nname");
    EXPECT_TRUE(logged(LogLevel::Error, "Refused profile name 'bad\\x0aname': the name contains a control character"));
}

TEST_F(ProfileNameSafetyTest, GeneratedNamesMustFitTooAndNameClashesAreAvoided) {
    // 247 bytes is a valid name, but " copy" or " (2)" would make it too long.
    const std::string longName(247, 'L');
    put(longName, profileText(longName));
    EXPECT_FALSE(store->duplicate(longName));
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Refused profile name '" + longName + " copy': "));
    writeText(tmp.path() / "in.json", profileText(longName));
    EXPECT_FALSE(store->importProfile(tmp.path() / "in.json"));
    EXPECT_EQ(store->listProfiles(), std::vector<std::string>{longName});
}

// "Café" with U+00E9 and with "e" and a combining acute are one name: a save under either finds the
// same file (also one stored earlier under the decomposed form), and every operation takes either.
TEST_F(ProfileNameSafetyTest, NamesDifferingOnlyInCompositionAreOneProfile) {
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    EXPECT_EQ(ProfileManager::canonicalName(decomposed), composed);
    EXPECT_EQ(ProfileManager::canonicalName(composed), composed);
    EXPECT_EQ(ProfileManager::canonicalName("\xFF"), "\xFF") << "no UTF-8: left as it is";

    struct Row {
        const char* what;
        std::string first;
        std::string second;
        bool storedDecomposedBefore;
    };
    const Row rows[] = {
        {"composed, then decomposed", composed, decomposed, false},
        {"decomposed, then composed", decomposed, composed, false},
        {"decomposed file of an earlier version, saved again composed", decomposed, composed, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (row.storedDecomposedBefore) {
            put(row.first, profileText(row.first));
        } else {
            Profile first(row.first);
            first.masterVolumeDb = -3.0f;
            ASSERT_TRUE(store->save(first));
        }
        Profile second(row.second);
        second.masterVolumeDb = -9.0f;
        ASSERT_TRUE(store->save(second));
        ASSERT_EQ(store->listProfiles().size(), 1u) << "one profile";
        for (const std::string& name : {composed, decomposed}) {
            const auto loaded = store->load(name);
            ASSERT_TRUE(loaded.has_value()) << name;
            EXPECT_FLOAT_EQ(loaded->masterVolumeDb, -9.0f);
            EXPECT_EQ(loaded->name, composed);
        }
        EXPECT_EQ(store->lastUsedName(), composed);
        EXPECT_FALSE(store->rename(decomposed, composed)) << "the same name";
        store->deleteProfile(row.first == composed ? decomposed : composed);
        EXPECT_TRUE(store->listProfiles().empty());
        EXPECT_EQ(store->lastUsedName(), std::nullopt);
    }
}


// "Base", "Base " and " Base" look alike in every list: a second is refused with the reason by every
// operation that stores a name, while files an earlier version stored that way still read.
TEST_F(ProfileNameSafetyTest, NamesDifferingOnlyInSurroundingSpacesAreRefused) {
    EXPECT_EQ(ProfileManager::comparisonKey(" Cafe\xCC\x81 "), "Caf\xC3\xA9");
    ASSERT_TRUE(store->save(Profile("Base")));
    put("Other", profileText("Other"));
    const std::string reason = "the name differs from the profile 'Base' only in surrounding spaces or invisible characters";
    for (const std::string name : {"Base ", " Base", "\xC2\xA0" "Base\xE3\x80\x80"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store->save(Profile(name)));
        EXPECT_EQ(store->lastFailure(), reason);
        EXPECT_FALSE(store->rename("Other", name));
        EXPECT_EQ(store->lastFailure(), reason);
        EXPECT_EQ(ProfileManager::clashIn({"Base", "Other"}, name), "Base");
    }
    EXPECT_TRUE(store->save(Profile("Base"))) << "the same name replaces its file";
    writeText(tmp.path() / "in.json", profileText("  Base "));
    EXPECT_EQ(store->importProfile(tmp.path() / "in.json"), "Base (2)") << "an import enters trimmed";
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{"Base", "Base (2)", "Other"}));

    // Stored earlier: each reads apart from the others (the file named by the rule keeps the name),
    // while running under a listed name, and from the next start under its own file name, renamed once.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string name : {"Base", "Base ", " Base"}) put(name, profileText(name));
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{"Base", "Base (2)", "Base (3)"}));
    const std::pair<const char*, const char*> files[] = {{"Base", "Base"}, {"Base (2)", " Base"}, {"Base (3)", "Base "}};
    for (const auto& [listed, stored] : files) {
        const auto loaded = store->load(listed);
        ASSERT_TRUE(loaded) << listed;
        EXPECT_EQ(loaded->name, stored) << listed;
    }
    EXPECT_FALSE(store->load("Base ")) << "a look-alike of a listed name names no file";
    store = std::make_unique<ProfileManager>(settings, dir);
    EXPECT_EQ(store->settledLookAlikes().size(), 2u);
    EXPECT_EQ(veltro::testing::readText(file("Base (2)")), profileText(" Base"));
    EXPECT_EQ(veltro::testing::readText(file("Base (3)")), profileText("Base "));
    EXPECT_EQ(store->duplicate("Base (3)"), "Base (3) copy");
    EXPECT_FALSE(store->rename("Base (3)", "Base"));
    store->deleteProfile("Base");
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{"Base (2)", "Base (3)", "Base (3) copy"}));
    EXPECT_TRUE(store->rename("Base (3)", "Base"));
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{"Base", "Base (2)", "Base (3) copy"}));

}


// One rule for every name a profile is stored under: nothing visible, or an invisible character
// (format characters, Hangul fillers), is refused with the reason by save, rename, the copy of a
// duplicate, the single import and the folder import; files stored earlier under such names stay
// listed and loadable, and a rename mends them.
TEST_F(ProfileNameSafetyTest, InvisibleAndEmptyLookingNamesAreRefusedOnEveryPathAndOldFilesStillRead) {
    const std::string nothing = "the name has nothing visible in it";
    const auto invisible = [](const char* code) {
        return "the name contains an invisible character (" + std::string(code) + "), which would make it look like another name";
    };
    const struct {
        std::string name;
        std::string reason;  // empty: taken
    } rows[] = {
        {"   ", nothing},
        {"\xC2\xA0\xE3\x80\x80", nothing},         // no-break and ideographic spaces
        {"\xE2\x80\x8B", nothing},                   // U+200B alone
        {"\xE3\x85\xA4", nothing},                   // U+3164, a Hangul filler
        {"Base\xE2\x80\x8B", invisible("U+200B")},   // zero-width space
        {"\xE2\x80\x8D" "Base", invisible("U+200D")},  // a joiner before anything
        {"Base\xE2\x80\x8C", invisible("U+200C")},      // a non-joiner after everything
        {"Ba\xE2\x80\x8D\xE2\x80\x8Dse", invisible("U+200D")},  // two joiners
        {"Ba \xE2\x80\x8Dse", invisible("U+200D")},     // a joiner after a space
        {"\xE2\x80\x8E" "Base", invisible("U+200E")},  // left-to-right mark
        {"Base\xE2\x80\xAE", invisible("U+202E")},   // right-to-left override
        {"Base\xEF\xBB\xBF", invisible("U+FEFF")},   // byte-order mark
        {"Base\xC2\xAD", invisible("U+00AD")},        // soft hyphen
        {"Base\xF3\xA0\x80\x81", invisible("U+E0001")},  // language tag
        {"Caf\xC3\xA9", ""},
        {"\xE2\x9D\xA4\xEF\xB8\x8F Room", ""},       // a heart with its emoji selector
        {" Den ", ""},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", ""},  // a family: joined emoji
        {"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85", ""},  // a Persian word with its non-joiner
        {"Ba\xE2\x80\x8Dse", ""},                          // a joiner between two letters
    };
    const fs::path incoming = tmp.path() / "incoming";
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.name));
        fs::remove_all(dir);
        fs::remove_all(incoming);
        fs::create_directories(dir);
        fs::create_directories(incoming);
        EXPECT_EQ(ProfileManager::newNameProblem(row.name), row.reason);
        const bool taken = row.reason.empty();
        // What a refusal leaves as the store's reason: the row's; a success leaves none.
        const auto failure = [&] { return taken ? std::string() : row.reason; };
        put("Other", profileText("Other"));

        EXPECT_EQ(store->save(Profile(row.name)), taken) << "save";
        EXPECT_EQ(store->lastFailure(), failure());
        store->deleteProfile(row.name);

        EXPECT_EQ(store->rename("Other", row.name), taken) << "rename";
        EXPECT_EQ(store->lastFailure(), failure());
        EXPECT_EQ(store->rename(row.name, "Other"), taken);

        writeText(incoming / "one.json", profileText(row.name));
        std::string why;
        const auto imported = store->importProfile(incoming / "one.json", &why);
        EXPECT_EQ(imported.has_value(), taken) << "single import";
        EXPECT_EQ(why.find(row.reason) != std::string::npos, true) << why;
        store->deleteProfile(imported.value_or("none"));
        fs::remove(incoming / "one.json");

        writeText(incoming / (row.name + ".json"), profileText(row.name));
        const auto report = store->importFolder(incoming, {});
        EXPECT_EQ(report.copied.size(), taken ? 1u : 0u) << "folder import";
        EXPECT_EQ(report.failedReasons, taken ? std::vector<std::string>{} : std::vector<std::string>{row.reason});
        // Stored under the name by the rule: trimmed.
        for (const std::string& copied : report.copied) store->deleteProfile(copied);
        EXPECT_EQ(store->listProfiles(), std::vector<std::string>{"Other"}) << "nothing else stored";

        // Stored earlier under the name: listed, loaded, and mended by a rename; a copy of it
        // never takes on what the name holds.
        put(row.name, profileText(row.name));
        EXPECT_EQ(store->listProfiles().size(), 2u);
        EXPECT_TRUE(store->load(row.name));
        const auto copy = store->duplicate(row.name);
        ASSERT_TRUE(copy.has_value()) << store->lastFailure();
        EXPECT_EQ(ProfileManager::newNameProblem(*copy), "") << *copy;
        EXPECT_TRUE(store->rename(row.name, "Mended"));
    }
    EXPECT_EQ(ProfileManager::comparisonKey(" Ba\xE2\x80\x8Bse\xE2\x80\x8E "), "Base");
    EXPECT_EQ(ProfileManager::clashIn({"Base\xE2\x80\x8B"}, "Base"), "Base\xE2\x80\x8B") << "an old lookalike blocks a new one";
}

// A joiner between two letters is kept, but names compare without it: beside "Base",
// "Ba<ZWJ>se" is the same name, refused by every path that stores one, as "Base " is.
TEST_F(ProfileNameSafetyTest, AJoinedNameBesideItsPlainTwinIsRefusedAsTheSameName) {
    const std::string joined = "Ba\xE2\x80\x8Dse";
    ASSERT_TRUE(store->save(Profile("Base")));
    put("Other", profileText("Other"));
    const std::string reason = ProfileManager::clashText("Base");
    EXPECT_FALSE(store->save(Profile(joined)));
    EXPECT_EQ(store->lastFailure(), reason);
    EXPECT_FALSE(store->rename("Other", joined));
    EXPECT_EQ(store->lastFailure(), reason);
    writeText(tmp.path() / "in.json", profileText(joined));
    EXPECT_EQ(store->importProfile(tmp.path() / "in.json"), joined + " (2)") << "an import takes a free name";
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{"Base", joined + " (2)", "Other"}));
}

}  // namespace
}  // namespace veltro
