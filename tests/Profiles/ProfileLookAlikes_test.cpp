/*
 * Drives a ProfileManager over small folders where two file names look alike but differ in bytes,
 * and checks that an operation given a listed name touches the file behind it and not its
 * neighbour. A Case describes a folder, the fixture lays it out, and paths() maps member names of
 * the store to checks run against it. One test compares the keys of that map with the public
 * header, one runs the full grid of cases and checks, and one covers the renaming done when a
 * store starts. The files on disk and the store inherited from the fixture are shared state, so
 * the folder has to be laid out again before a check runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ProfileTestSupport.hpp"
#include "Profiles/ProfileFiles.hpp"
#include "Profiles/ProfileManager.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::profileText;
using testing::readText;
using testing::writeText;

// The folder each case starts from: the case's own file (stem), listed under `listed`, beside a
// plain namesake by the rule or alone. Every file holds its own stem as its "name" member.
struct Case {
    // Goes into the failure trace only; no check depends on it.
    const char* what;
    // File name without ".json", and also the value of the "name" member inside the file, so
    // reading that member back tells which file an operation really reached.
    std::string stem;
    // The name the store shows for the file and the one the checks pass in. It differs from the
    // stem when the file has a twin or is spelled in decomposed form.
    std::string listed;
    std::optional<std::string> twinOf;  // the plain file beside it
};

// UTF-8 for the single code point U+00E9. It renders like the next constant but takes 5 bytes
// where that one takes 6, a plain e followed by the combining accent U+0301, so a byte comparison
// sees two names.
const std::string kComposed = "Caf\xC3\xA9";
const std::string kDecomposed = "Cafe\xCC\x81";

// With a twin present, the plain file keeps the bare name and the look-alike gets " (2)"; a
// decomposed file without a twin is listed in composed form with no number. The bytes E2 80 8B in
// the last row are a zero-width space, and the hex escape ends there because the following s is
// not a hex digit.
std::vector<Case> cases() {
    return {
        {"plain name", "Base", "Base", std::nullopt},
        {"decomposed file alone", kDecomposed, kComposed, std::nullopt},
        {"decomposed twin", kDecomposed, kComposed + " (2)", kComposed},
        {"trailing-space twin", "Base ", "Base (2)", "Base"},
        {"invisible-character twin", "Ba\xE2\x80\x8Bse", "Base (2)", "Base"},
    };
}

// Declared ahead because Check names the fixture in its signature, while the fixture in turn
// befriends a function that returns a map of Checks.
class ProfileLookAlikesTest;
using Check = std::function<void(ProfileLookAlikesTest&, const Case&)>;
std::map<std::string, Check> paths(ProfileLookAlikesTest& t);

class ProfileLookAlikesTest : public testing::ProfileStoreTest {
    // The lambdas built inside paths() share its access rights, which is how they reach the
    // protected helpers below through their fixture reference.
    friend std::map<std::string, Check> paths(ProfileLookAlikesTest& t);

protected:
    void place(const Case& c) {
        // Besides the profile folder, this clears the source folders that the importFolder and
        // shouldOfferLegacyImport rows create, so files from an earlier case cannot be picked up
        // by a later one. Removing a folder that does not exist is not an error.
        for (const fs::path& folder : {dir, tmp.path() / "incoming", tmp.path() / "legacy"}) fs::remove_all(folder);
        fs::create_directories(dir);
        put(c.stem, profileText(c.stem));
        if (c.twinOf) put(*c.twinOf, profileText(*c.twinOf));
        // A bystander unrelated to the look-alikes. It shows up in the untouched-files comparisons
        // and in the row counts: three names with a twin, two without.
        put("Other", profileText("Other"));
        // Rows such as loadLastUsed store a choice in the settings, which outlive the folder;
        // without this the next row would start with it.
        settings.remove(ProfileManager::kLastUsedKey);
    }
    fs::path own(const Case& c) const { return file(c.stem); }
    // Every file but the case's own one, with its bytes.
    std::map<std::string, std::string> others(const Case& c) const {
        auto files = testing::snapshot(dir);
        // Erasing a missing key does nothing, so this also works after a check has renamed,
        // deleted or set aside the case's own file.
        files.erase(own(c).string());
        return files;
    }
};

// Each path that turns a name into a file or a file into a name, acting on the case's own file.
std::map<std::string, Check> paths(ProfileLookAlikesTest& t) {
    (void)t;
    // Keys must match the member names in the header exactly, since EveryPathHasARow looks them
    // up. An empty lambda marks a member that is exercised inside another row, named beside it.
    return {
        {"listProfiles", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto names = f.store->listProfiles();
             EXPECT_EQ(std::count(names.begin(), names.end(), c.listed), 1);
             // A set drops repeats, so equal sizes mean that no two rows show the same name.
             EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "rows read apart";
         }},
        {"listProfileSummaries", [](ProfileLookAlikesTest& f, const Case& c) {
             // Size is enough to tell the twins apart, because the stems stored inside them differ
             // in length: "Base " makes its file one byte longer than "Base".
             for (const auto& summary : f.store->listProfileSummaries())
                 if (summary.name == c.listed) { EXPECT_EQ(summary.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(f.own(c)))); }
         }},
        {"load", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto loaded = f.store->load(c.listed);
             ASSERT_TRUE(loaded);
             // load hands back the "name" member as stored, so getting the stem proves that the
             // case's own file was read and not the twin. loadLastUsed and loadForStart return the
             // listed name instead.
             EXPECT_EQ(loaded->name, c.stem);
         }},
        {"save", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto before = f.others(c);
             Profile profile(c.listed);
             profile.masterVolumeDb = -21.0f;
             ASSERT_TRUE(f.store->save(profile)) << f.store->lastFailure();
             EXPECT_EQ(f.others(c), before);
             // The changed volume has to land in the existing file under its original spelling;
             // the comparison above already rules out a new file or an altered twin.
             EXPECT_NE(readText(f.own(c)).find("-21"), std::string::npos);
         }},
        {"rename", [](ProfileLookAlikesTest& f, const Case& c) {
             auto before = f.others(c);
             ASSERT_TRUE(f.store->rename(c.listed, "Renamed")) << f.store->lastFailure();
             EXPECT_FALSE(fs::exists(f.own(c)));
             auto after = f.others(c);
             // The new file is the one expected addition, so it is taken out before the rest is
             // compared with the earlier snapshot.
             after.erase(f.file("Renamed").string());
             EXPECT_EQ(after, before);
         }},
        {"duplicate", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto copy = f.store->duplicate(c.listed);
             ASSERT_TRUE(copy);
             const auto loaded = f.store->load(*copy);
             ASSERT_TRUE(loaded);
             EXPECT_NE(readText(f.file(*copy)).find("studio"), std::string::npos);
         }},
        {"deleteProfile", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto before = f.others(c);
             EXPECT_TRUE(f.store->deleteProfile(c.listed));
             EXPECT_FALSE(fs::exists(f.own(c)));
             EXPECT_EQ(f.others(c), before);
         }},
        {"setAside", [](ProfileLookAlikesTest& f, const Case& c) {
             const std::string bytes = readText(f.own(c));
             const auto before = f.others(c);
             const auto kept = f.store->setAside(c.listed);
             ASSERT_TRUE(kept);
             EXPECT_EQ(ProfileManager::fileNameOf(*kept), f.own(c).filename().string());
             // The own file is left out of both counts, so the growth comes purely from what
             // setting aside creates; the snapshot counts folders as well as files.
             EXPECT_EQ(f.others(c).size(), before.size() + 3) << "the kept folder, the file's slot and the file";
             std::string why;
             ASSERT_TRUE(f.store->restoreSetAside(*kept, &why)) << why;
             EXPECT_EQ(readText(f.own(c)), bytes);
         }},
        {"restoreSetAside", [](ProfileLookAlikesTest& f, const Case& c) {
             const std::string bytes = readText(f.own(c));
             const auto kept = f.store->setAside(c.listed);
             ASSERT_TRUE(kept);
             // From the next start: found again by its own file.
             f.store = std::make_unique<ProfileManager>(f.settings, f.dir);
             const auto files = f.store->setAsideFiles();
             ASSERT_EQ(files.size(), 1u);
             EXPECT_EQ(files.front().file, *kept);
             // The kept file does not count as a stored profile, so asking for its stored version
             // yields nothing.
             EXPECT_FALSE(f.store->storedVersionOf(*kept));
             std::string why;
             ASSERT_TRUE(f.store->restoreSetAside(files.front().file, &why)) << why;
             EXPECT_EQ(readText(f.own(c)), bytes);
         }},
        {"discardSetAside", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto kept = f.store->setAside(c.listed);
             ASSERT_TRUE(kept);
             f.store->discardSetAside(*kept);
             EXPECT_TRUE(f.store->setAsideFiles().empty());
         }},
        {"setAsideOver", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto kept = f.store->setAside(c.listed);
             ASSERT_TRUE(kept);
             EXPECT_FALSE(f.store->setAsideOver(*kept)) << "a deletion's, no import's";
             // Marking it as deleted must not drop it: it is still offered among the set-aside
             // files afterwards.
             f.store->keepSetAsideAsDeleted(*kept);
             EXPECT_EQ(f.store->setAsideFiles().size(), 1u);
         }},
        {"keepSetAsideAsDeleted", [](ProfileLookAlikesTest&, const Case&) {}},  // with setAsideOver
        {"fileNameOf", [](ProfileLookAlikesTest&, const Case&) {}},             // with setAside
        {"holdsImportedCopy", [](ProfileLookAlikesTest& f, const Case& c) {
             // Its own file's bytes, whatever look-alike is stored beside it.
             const ProfileManager::ImportedCopies own{{profilefiles::contentDigest(readText(f.own(c)))}, std::nullopt};
             EXPECT_TRUE(f.store->holdsImportedCopy(f.own(c).filename().string(), own));
             // A digest of other content has to fail for the same file name, which shows that the
             // answer depends on the bytes and not on the name alone.
             EXPECT_FALSE(f.store->holdsImportedCopy(f.own(c).filename().string(), {{profilefiles::contentDigest("other")}, std::nullopt}));
         }},
        {"storedVersion", [](ProfileLookAlikesTest& f, const Case& c) {
             EXPECT_EQ(f.store->storedFileOf(c.listed), f.own(c).filename().string());
             EXPECT_EQ(f.store->storedVersion(c.listed), f.store->storedVersionOf(f.own(c).filename().string()));
             // Closes the round trip: listed name to file name above, and file name back to listed
             // name here.
             EXPECT_EQ(f.store->listedNameOf(f.own(c).filename().string()), c.listed);
         }},
        {"storedVersionOf", [](ProfileLookAlikesTest&, const Case&) {}},  // with storedVersion
        {"storedFileOf", [](ProfileLookAlikesTest&, const Case&) {}},     // with storedVersion
        {"listedNameOf", [](ProfileLookAlikesTest&, const Case&) {}},     // with storedVersion
        {"setAsideFiles", [](ProfileLookAlikesTest&, const Case&) {}},    // with restoreSetAside
        {"clashingName", [](ProfileLookAlikesTest& f, const Case& c) {
             EXPECT_EQ(f.store->clashingName(c.listed), std::nullopt) << "its own name clashes with nothing";
         }},
        {"loadLastUsed", [](ProfileLookAlikesTest& f, const Case& c) {
             f.store->rememberLastUsed(c.listed);
             const auto loaded = f.store->loadLastUsed();
             ASSERT_TRUE(loaded);
             EXPECT_EQ(loaded->name, c.listed);
             // The listed name is applied to the loaded profile only; the file still carries its
             // stem, in the compact form the fixture wrote. Exported text has a space after the
             // colon, hence the different search string in exportProfile.
             EXPECT_NE(readText(f.own(c)).find("\"name\":\"" + c.stem + "\""), std::string::npos);
             EXPECT_EQ(f.store->load(c.listed)->name, c.stem);
         }},
        {"loadForStart", [](ProfileLookAlikesTest& f, const Case& c) {
             const auto loaded = f.store->loadForStart(c.listed);
             ASSERT_TRUE(loaded);
             EXPECT_EQ(loaded->name, c.listed);
             // place() removed the remembered choice, so this value can only come from
             // loadForStart recording it.
             EXPECT_EQ(f.store->lastUsedName(), c.listed);
             EXPECT_EQ(f.store->load(c.listed)->name, c.stem);
         }},
        {"rememberLastUsed", [](ProfileLookAlikesTest&, const Case&) {}},  // with loadLastUsed
        {"exportProfile", [](ProfileLookAlikesTest& f, const Case& c) {
             const fs::path target = f.tmp.path() / "exported.json";
             ASSERT_TRUE(f.store->exportProfile(c.listed, target));
             EXPECT_NE(readText(target).find("\"name\": \"" + c.stem + "\""), std::string::npos) << readText(target);
         }},
        {"importProfile", [](ProfileLookAlikesTest& f, const Case& c) {
             // A file whose "name" member is the case's: stored apart under a free name.
             writeText(f.tmp.path() / "one.json", profileText(c.stem));
             const auto before = testing::snapshot(f.dir);
             // (A name an invisible character makes look like another is refused, and nothing is written.)
             if (!f.store->importProfile(f.tmp.path() / "one.json")) {
                 EXPECT_EQ(testing::snapshot(f.dir), before);
                 return;
             }
             const auto names = f.store->listProfiles();
             EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
             auto after = testing::snapshot(f.dir);
             // Indexing the map yields an empty string for a path that has vanished, so a lost
             // file fails here just like a changed one.
             for (const auto& [path, bytes] : before) EXPECT_EQ(after[path], bytes) << path;
         }},
        {"importFolder", [](ProfileLookAlikesTest& f, const Case& c) {
             // The case's file name arriving again is the profile of its name by the rule.
             const fs::path source = f.tmp.path() / "incoming";
             fs::create_directories(source);
             // The content names itself "incoming" while the file name carries the stem, so a
             // match can come only from the file name.
             writeText(source / (c.stem + ".json"), profileText("incoming"));
             // The stored files get the same fixed older time, so the file just written counts as
             // newer and the result belongs in replacedOlder, with neither twin favoured by age.
             testing::setModificationTime(f.own(c), 1'500'000'000);
             if (c.twinOf) testing::setModificationTime(f.file(*c.twinOf), 1'500'000'000);
             const auto before = testing::snapshot(f.dir);
             const auto report = f.store->importFolder(source, {});
             // (A name an invisible character makes look like another is refused, and nothing is written.)
             if (!ProfileManager::newNameProblem(c.stem).empty()) {
                 EXPECT_EQ(report.failed.size(), 1u);
                 EXPECT_EQ(testing::snapshot(f.dir), before);
                 return;
             }
             ASSERT_EQ(report.replacedOlder.size(), 1u) << ::testing::PrintToString(report.failedReasons);
             const std::string byRule = ProfileManager::comparisonKey(c.stem);
             const auto names = f.store->listProfiles();
             EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "one row each";
             EXPECT_EQ(names.size(), c.twinOf ? 3u : 2u) << "no file was added";
             // The replaced file is the one listed under the rule's name, and comes back byte-equal.
             const fs::path replaced = f.dir / *f.store->storedFileOf(report.replacedOlder.front());
             EXPECT_EQ(readText(replaced), profileText("incoming"));
             ASSERT_EQ(report.setAside.size(), 1u);
             ASSERT_TRUE(f.store->restoreSetAside(report.setAside.front().file, nullptr, report.setAside.front().imported));
             // The replaced profile may be spelled differently from the stem, as when the plain
             // twin is the match, so the comparison goes through the key and not the raw bytes.
             EXPECT_EQ(ProfileManager::comparisonKey(report.replacedOlder.front()), byRule);
         }},
        {"shouldOfferLegacyImport", [](ProfileLookAlikesTest& f, const Case& c) {
             const fs::path legacy = f.tmp.path() / "legacy";
             fs::create_directories(legacy);
             writeText(legacy / (c.stem + ".json"), profileText(c.stem));
             EXPECT_FALSE(f.store->shouldOfferLegacyImport(legacy)) << "the profile is stored by the rule";
         }},
    };
}

// Every member of the store that takes a name or a kept file, or lists names, has a row; the others
// are named here as no such path, so a new member fails until it is placed.
TEST_F(ProfileLookAlikesTest, EveryPathHasARow) {
    const std::set<std::string> noNamePath = {
        "makeOfflineProfilesDirectory", "legacyProfilesDirectory", "profileNameProblem", "isValidProfileName",
        "newNameProblem", "canonicalName", "sameName", "sameNameOrNone", "comparisonKey", "clashIn", "clashText", "listingProblem",
        "neverAskProfileImport", "profilesDirectoryURL", "profilesDirectoryPath", "forgetLastUsed", "lastFailure",
        "lastUsedName", "settledLookAlikes", "ProfileManager", "empty"};
    const std::string header = readText(test::sourceRoot() / "src/Profiles/ProfileManager.hpp");
    // Cuts the header at the first private section. If that marker were absent, find would return
    // npos and substr would keep the whole text.
    const std::string publicPart = header.substr(0, header.find("\nprivate:"));
    // Matches a line indented by four spaces, with an optional static and return type, and
    // captures the word before the parenthesis: "    bool save(" gives save. Constructors match
    // too, which is why the class name is in the list above.
    const std::regex declaration(R"(\n    (?:static )?(?:[\w:<>,&* ]+ )?[&*]?(\w+)\()");
    const auto rows = paths(*this);
    int members = 0;
    for (auto it = std::sregex_iterator(publicPart.begin(), publicPart.end(), declaration); it != std::sregex_iterator(); ++it) {
        const std::string member = (*it)[1];
        ++members;
        EXPECT_TRUE(noNamePath.contains(member) || rows.contains(member)) << member << " has no row";
    }
    // Guards against a pass with nothing checked: if the header's layout changed and the pattern
    // stopped matching, the loop above would find no member to complain about.
    EXPECT_GT(members, 30);
}

TEST_F(ProfileLookAlikesTest, EveryPathActsOnTheRowsOwnFileForEveryLookAlike) {
    for (const auto& c : cases()) {
        for (const auto& [path, check] : paths(*this)) {
            SCOPED_TRACE(std::string(c.what) + ", " + path);
            // A start renames look-alikes, so a store opened over "Base.json" and "Base .json"
            // turns the second into "Base (2).json". Laying the folder out again afterwards brings
            // the odd spelling back under a running store, which is the state the rows need.
            place(c);
            store = std::make_unique<ProfileManager>(settings, dir);
            // Placed while running: listed apart, the files as they are.
            place(c);
            // Precondition for the row: the listed name must lead to the case's own file. A fatal
            // failure here ends the whole test, while one inside a check leaves just that check
            // and the loop goes on.
            ASSERT_EQ(store->storedFileOf(c.listed), c.stem + ".json");
            check(*this, c);
        }
    }
}

// From a start, each look-alike file is renamed once to the name it was listed under, and its
// bytes stay; a lone file of another composition stays as it is.
TEST_F(ProfileLookAlikesTest, AStartRenamesEachTwinOnceToItsListedName) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        place(c);
        const std::string bytes = readText(own(c));
        store = std::make_unique<ProfileManager>(settings, dir);
        const auto names = store->listProfiles();
        EXPECT_EQ(std::count(names.begin(), names.end(), c.listed), 1);
        // With a twin the file moves, for example from "Base .json" to "Base (2).json"; alone it
        // stays put, even when its listed name is the composed spelling.
        const fs::path renamed = c.twinOf ? file(c.listed) : own(c);
        EXPECT_EQ(readText(renamed), bytes);
        EXPECT_EQ(store->settledLookAlikes().size(), c.twinOf ? 1u : 0u);
        if (c.twinOf) {
            EXPECT_FALSE(fs::exists(own(c)));
            // The report names the twin that kept its file name, extension included.
            EXPECT_EQ(store->settledLookAlikes().front().kept, *c.twinOf + ".json");
        }
    }
}

}  // namespace
}  // namespace veltro
