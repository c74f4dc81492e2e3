/*
 * Tests how profiles leave and enter the store: export to a file, import of a single file, import
 * of a folder, and the offer to import a legacy folder. A single import stores under the name
 * inside the file and adds a suffix when it is taken; a folder import goes by the file name and,
 * when the bytes differ, by which copy is newer. The tests lay out files under `source`, call the
 * store, then compare its report, log and settings with the bytes on disk. Setting a replaced file
 * aside and putting it back is covered as well.
 */
#include "ProfileTestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Profiles/WorkingSetFile.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::profileText;
using testing::readText;
using testing::setModificationTime;
using testing::unixTime;
using testing::writeText;
using Report = ProfileManager::FolderImportReport;
using Names = std::vector<std::string>;

// Gives each test an empty folder to import from, next to the store that the base fixture sets up.
class ProfileImportTest : public testing::ProfileStoreTest {
protected:
    ProfileImportTest() {
        source = tmp.path() / "incoming";
        fs::create_directory(source);
    }
    fs::path source;
};

TEST_F(ProfileImportTest, ExportWritesAFreshSortedEncoding) {
    // The file is called Desk while its name member says Nearfield, which shows which of the two
    // each check uses. The lower-case id and the "notes" member are there to be normalised and
    // dropped by the export.
    put("Desk", profileText("Nearfield", "5e2b9c1a-7d3f-4b8e-9a6c-1d2e3f4a5b6c", R"(,"notes":"x")"));
    const fs::path target = tmp.path() / "out.json";
    writeText(target, "old");
    ASSERT_TRUE(store->exportProfile("Desk", target));
    EXPECT_TRUE(logged(LogLevel::Info, "Exported profile 'Nearfield' to out.json"));
    EXPECT_EQ(store->lastUsedName(), "Desk");  // the file name the export loaded

    // ordered_json keeps the members in the order of the text; plain json would sort them itself
    // and hide a wrong order.
    const auto doc = nlohmann::ordered_json::parse(readText(target));
    Names keys;
    for (const auto& [k, v] : doc.items()) keys.push_back(k);
    EXPECT_EQ(keys, (Names{"createdAt", "id", "machine", "masterVolumeDb", "name", "outputBuses"}));
    EXPECT_EQ(doc["id"], "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
    EXPECT_EQ(doc["createdAt"], 12.25);
    EXPECT_EQ(doc["machine"], "studio");
}

TEST_F(ProfileImportTest, ExportFailuresReturnFalse) {
    EXPECT_FALSE(store->exportProfile("Missing", tmp.path() / "out.json"));
    EXPECT_FALSE(fs::exists(tmp.path() / "out.json"));
    // Two lines are logged: the load gives its reason, then the export says what it could not do.
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to load profile 'Missing': "));
    EXPECT_TRUE(logged(LogLevel::Error, "Cannot export missing profile: Missing"));

    put("Desk", profileText("Desk"));
    writeText(tmp.path() / "plain", "x");
    EXPECT_FALSE(store->exportProfile("Desk", tmp.path() / "plain" / "out.json"));  // parent is a file
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to export profile: "));
}

TEST_F(ProfileImportTest, ImportStoresUnderTheNameMemberWithAFreeSuffix) {
    put("Desk", profileText("Desk"));
    put("Desk (2)", profileText("Desk (2)"));
    // The file's own name plays no part. Desk and Desk (2) are taken, so the first free name is
    // Desk (3).
    writeText(source / "Anything.json", profileText("Desk"));
    auto name = store->importProfile(source / "Anything.json");
    ASSERT_EQ(name, "Desk (3)");
    EXPECT_EQ(store->lastUsedName(), "Desk (3)");
    auto p = store->load("Desk (3)");
    ASSERT_TRUE(p);
    // The name member is rewritten to match the suffixed name, not left as Desk.
    EXPECT_EQ(p->name, "Desk (3)");
    // The copy gets an id of its own, so it does not share one with the profile it came from;
    // createdAt and machine are carried over.
    EXPECT_NE(p->id.text(), "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
    EXPECT_EQ(p->createdAt, 12.25);
    EXPECT_EQ(p->machine, "studio");

    writeText(source / "Other.json", profileText("Fresh"));
    EXPECT_EQ(store->importProfile(source / "Other.json"), "Fresh");
    EXPECT_TRUE(fs::exists(file("Fresh")));
}

TEST_F(ProfileImportTest, ImportRefusesUnreadableOversizedAndUnwrittenFiles) {
    writeText(source / "bad.json", "{");
    std::string big = profileText("Big");
    // Inserted right after the opening brace, so the text stays valid JSON and only its size can
    // be the reason to refuse it. The padding alone equals the limit, and the rest takes the file
    // over it.
    big.insert(1, R"("pad":")" + std::string(ProfileManager::kMaxImportBytes, ' ') + "\",");
    writeText(source / "big.json", big);
    ::mkfifo((source / "pipe.json").c_str(), 0600);
    writeText(source / "ok.json", profileText("Ok"));

    // Opening a pipe that has no writer for ordinary reading would block, so the import has to
    // refuse it without waiting.
    for (const char* f : {"bad.json", "big.json", "pipe.json", "missing.json"}) {
        // Cleared so that each file has to log a failure itself and cannot pass on the line of the
        // one before.
        log.sink().clear();
        EXPECT_FALSE(store->importProfile(source / f)) << f;
        EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to import profile: ")) << f;
    }
    fs::create_directory(source / "dir.json");
    EXPECT_FALSE(store->importProfile(source / "dir.json"));

    // This file is good, so only the write can fail. No profile may be listed afterwards, and no
    // last-used name stored.
    failWrites = true;
    EXPECT_FALSE(store->importProfile(source / "ok.json"));
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to save profile: simulated write failure"));
    EXPECT_TRUE(store->listProfiles().empty());
    EXPECT_FALSE(settings.contains(ProfileManager::kLastUsedKey));
}

// A bus holds at most 64 bands wherever it is read from, refused with the control API's reason.
TEST_F(ProfileImportTest, ABusOfMoreBandsThanABusTakesIsRefusedWhereverItIsRead) {
    // Gives the text of a JSON array, because peqJSON is a string that holds JSON; dumping the
    // profile then escapes its quotes.
    const auto bandText = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += std::string(i ? "," : "") + R"({"type":"peaking","freq":1000})";
        return text + "]";
    };
    const auto withBands = [&](const std::string& name, std::size_t count) {
        nlohmann::json profile = nlohmann::json::parse(profileText(name));
        profile["outputBuses"][0]["peqJSON"] = bandText(count);
        return profile;
    };
    const std::string reason = "outputBuses[0] (bus 'Main').peqJSON: Too many bands (at most 64)";
    writeText(source / "huge.json", withBands("Huge", 100'000).dump());
    writeText(source / "most.json", withBands("Most", 64).dump());
    // Put straight into the store without an import, so load() has to do the refusing. 65 is the
    // first count over the limit, 100,000 is far past it.
    put("Huge", withBands("Huge", 100'000).dump());
    put("Over", withBands("Over", 65).dump());

    for (const char* name : {"Huge", "Over"}) {
        std::string why;
        EXPECT_FALSE(store->load(name, &why)) << name;
        // Searched for inside the message, so the caller may add words of its own around the
        // reason.
        EXPECT_NE(why.find(reason), std::string::npos) << why;
    }
    std::string why;
    EXPECT_FALSE(store->importProfile(source / "huge.json", &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    // Exactly 64 bands is still allowed, and all of them must survive the import and the load.
    EXPECT_EQ(store->importProfile(source / "most.json"), "Most");
    ASSERT_TRUE(store->load("Most"));
    EXPECT_EQ(store->load("Most")->outputBuses[0].userBands->bands()->size(), 64u);

    // Starts from a valid document made by the encoder and changes only the bands, so nothing else
    // in it can cause the refusal.
    nlohmann::json workingSet = nlohmann::json::parse(*encodeBusListDocument(store->load("Most")->outputBuses));
    workingSet["outputBuses"][0]["peqJSON"] = bandText(100'000);
    writeText(tmp.path() / "working-set.json", workingSet.dump());
    const auto stored = WorkingSetFile(tmp.path() / "working-set.json").read();
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find(reason), std::string::npos) << stored.error();
}

// Adds a ready-made set of stored and incoming files, and a decision callback that records when
// the import asks about a newer stored file.
class FolderImportTest : public ProfileImportTest {
protected:
    // A.json is new; the stored B is older than B.JSON; the stored C is newer than C.json.
    void layOut() {
        writeText(source / "A.json", profileText("A"));
        writeText(source / "B.JSON", profileText("incoming B"));
        writeText(source / "C.json", profileText("incoming C"));
        // This file and the text file below must show up in no list of the report: the import
        // passes over hidden names and other extensions.
        writeText(source / ".hidden.json", profileText("hidden"));
        writeText(source / "readme.txt", "x");
        put("B", profileText("stored B"));
        put("C", profileText("stored C"));
        // Times are set after all the writing, since a write would reset them to the present.
        setModificationTime(source / "B.JSON", 1'700'000'000);
        setModificationTime(file("B"), 1'600'000'000);
        setModificationTime(source / "C.json", 1'600'000'000);
        setModificationTime(file("C"), 1'700'000'000);
    }
    struct Call {
        std::string name;
        ProfileManager::TimePoint existing, incoming;
    };
    // Gives the same answer every time and notes each question. The callback holds a pointer to
    // the fixture, so it must not outlive the test.
    ProfileManager::OverwriteDecision answer(bool overwrite) {
        return [this, overwrite](const std::string& name, auto existing, auto incoming) {
            calls.push_back({name, existing, incoming});
            return overwrite;
        };
    }
    std::vector<Call> calls;
};

TEST_F(FolderImportTest, KeepsNewerProfilesWhenTheDecisionSaysNo) {
    layOut();
    const Report r = store->importFolder(source, answer(false));
    EXPECT_EQ(r.copied, Names{"A"});
    EXPECT_EQ(r.replacedOlder, Names{"B"});
    EXPECT_EQ(r.skippedNewer, Names{"C"});
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(store->listProfiles(), (Names{"A", "B", "C"}));
    EXPECT_EQ(readText(file("B")), profileText("incoming B"));  // copied byte for byte
    EXPECT_EQ(readText(file("C")), profileText("stored C"));
    // The copy keeps the modification time of its source as well as its bytes.
    EXPECT_EQ(fs::last_write_time(file("B")), fs::last_write_time(source / "B.JSON"));
    // Unlike a single import, a folder import does not change the last-used profile.
    EXPECT_FALSE(settings.contains(ProfileManager::kLastUsedKey));
    // Only C is asked about: A is new, and the stored B is older, so it is replaced without a
    // question.
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(FolderImportTest, OverwritesNewerProfilesWhenTheDecisionSaysYes) {
    layOut();
    const Report r = store->importFolder(source, answer(true));
    // C counts as copied, not as replacedOlder, because the file it replaced was the newer one.
    // Sets are compared so the order of the report does not matter.
    EXPECT_EQ(std::set<std::string>(r.copied.begin(), r.copied.end()), (std::set<std::string>{"A", "C"}));
    EXPECT_EQ(r.replacedOlder, Names{"B"});
    EXPECT_TRUE(r.skippedNewer.empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "C");
    // The stored time comes first and the incoming one second; swapped, the caller would be told
    // the wrong file is newer.
    EXPECT_EQ(calls[0].existing, unixTime(1'700'000'000));
    EXPECT_EQ(calls[0].incoming, unixTime(1'600'000'000));
    EXPECT_EQ(readText(file("C")), profileText("incoming C"));

    // The same import again finds the same bytes: nothing is asked, written or counted as replaced.
    calls.clear();
    const auto stored = testing::snapshot(dir);
    const auto storedTime = fs::last_write_time(file("B"));
    // Answering no here shows that equal bytes are recognised before the decision is reached: C
    // still counts as unchanged, not as skipped.
    const Report again = store->importFolder(source, answer(false));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(again.replacedOlder.empty() && again.copied.empty() && again.setAside.empty());
    EXPECT_EQ(std::set<std::string>(again.unchanged.begin(), again.unchanged.end()), (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(testing::snapshot(dir), stored);
    EXPECT_EQ(fs::last_write_time(file("B")), storedTime);
}

// A stored file the import replaces is kept aside as a deleted one is, unless it held the same
// bytes (then nothing is written); it goes back byte for byte over its imported copy, but never
// over a later write.
TEST_F(FolderImportTest, AReplacedStoredFileIsKeptAsideAndPutBackOnlyOverItsUnchangedCopy) {
    layOut();
    const std::string storedB = readText(file("B"));
    writeText(source / "D.json", profileText("same D"));
    put("D", profileText("same D"));
    // The stored D is older than the incoming one, so by time alone it would be replaced; the
    // equal bytes are what prevent it.
    setModificationTime(file("D"), 1'600'000'000);
    setModificationTime(source / "D.json", 1'700'000'000);
    const auto storedDTime = fs::last_write_time(file("D"));
    const Report r = store->importFolder(source, answer(true));
    EXPECT_EQ(std::set<std::string>(r.replacedOlder.begin(), r.replacedOlder.end()), (std::set<std::string>{"B"}));
    EXPECT_EQ(r.unchanged, Names{"D"});
    EXPECT_EQ(fs::last_write_time(file("D")), storedDTime) << "D held the same bytes: not written";
    // C, newer, replaced on request, is kept too.
    std::set<std::string> keptNames;
    for (const auto& replaced : r.setAside) keptNames.insert(replaced.name);
    EXPECT_EQ(keptNames, (std::set<std::string>{"B", "C"}));
    Names keptFiles;
    // The kept path leads through a slot folder, so only its last part is compared here.
    for (const auto& kept : store->setAsideFiles()) keptFiles.push_back(kept.name + " in " + ProfileManager::fileNameOf(kept.file));
    EXPECT_EQ(keptFiles, (Names{"B in B.json", "C in C.json"}));
    EXPECT_EQ(store->listProfiles(), (Names{"A", "B", "C", "D"}));

    const auto replacedOf = [&r](const std::string& name) {
        for (const auto& replaced : r.setAside)
            if (replaced.name == name) return replaced;
        return ProfileManager::ReplacedProfile{};
    };
    // The reported path is relative to the .deleted folder.
    EXPECT_EQ(readText(dir / ".deleted" / replacedOf("B").file), storedB);
    EXPECT_NE(replacedOf("B").file, replacedOf("C").file);
    EXPECT_NE(fs::path(replacedOf("B").file).parent_path(), fs::path(replacedOf("C").file).parent_path())
        << "each kept file in a slot of its own";
    // Without the copies, the stored copy refuses it as a deletion's restore does.
    std::string why;
    EXPECT_FALSE(store->restoreSetAside(replacedOf("B").file, &why));
    EXPECT_EQ(why, "a profile named 'B' is stored again");
    // The third argument identifies the bytes the import wrote. B still holds exactly those, so
    // the restore may replace it.
    ASSERT_TRUE(store->restoreSetAside(replacedOf("B").file, &why, replacedOf("B").imported)) << why;
    EXPECT_EQ(readText(file("B")), storedB);
    // Restoring uses the kept file up, so it cannot be put back a second time.
    EXPECT_FALSE(fs::exists(dir / ".deleted" / replacedOf("B").file));

    // C's copy was written over since the import: that write stays.
    ASSERT_TRUE(store->save(Profile("C")));
    const std::string savedC = readText(file("C"));
    // The same kind of call as for B, but C no longer holds the imported bytes, so the restore is
    // refused and the later save stays.
    EXPECT_FALSE(store->restoreSetAside(replacedOf("C").file, &why, replacedOf("C").imported));
    EXPECT_EQ(why, "'C' was changed since it was imported");
    EXPECT_EQ(readText(file("C")), savedC);
}

// One import of two locations holding the same name keeps the stored file, not its own first copy.
TEST_F(FolderImportTest, AnImportRunKeepsTheStoredFileNotItsOwnEarlierCopy) {
    put("B", profileText("stored B"));
    // The three times rise from the stored file to the first and then the second copy, so each
    // copy replaces the one before it without a question.
    setModificationTime(file("B"), 1'500'000'000);
    const fs::path second = tmp.path() / "second";
    fs::create_directories(second);
    writeText(source / "B.json", profileText("first B"));
    writeText(second / "B.json", profileText("second B"));
    setModificationTime(source / "B.json", 1'600'000'000);
    setModificationTime(second / "B.json", 1'700'000'000);
    // Shared by both calls. It tells the second one that the B it finds is the first one's copy,
    // so that copy is not set aside as if it were the user's file.
    ProfileManager::ImportRun run;
    const Report first = store->importFolder(source, answer(false), &run);
    const Report again = store->importFolder(second, answer(false), &run);
    ASSERT_EQ(first.setAside.size(), 1u);
    EXPECT_TRUE(again.setAside.empty());
    EXPECT_EQ(readText(file("B")), profileText("second B"));
    // Still names the file kept by the first call, which is the one an undo has to bring back.
    ASSERT_EQ(run.at("B").kept, first.setAside.front().file);
    EXPECT_EQ(readText(dir / ".deleted" / first.setAside.front().file), profileText("stored B"));
    EXPECT_EQ(run.at("B").copies.digests.size(), 2u) << "it goes back over either copy";
    // The store now holds the second copy, and its digest is among those in the run, so the
    // restore goes through.
    ASSERT_TRUE(store->restoreSetAside(*run.at("B").kept, nullptr, run.at("B").copies));
    EXPECT_EQ(readText(file("B")), profileText("stored B"));
}

TEST_F(FolderImportTest, SingleFilesAndInvalidProfiles) {
    writeText(source / "notes.txt", "x");
    Report r = store->importFolder(source / "notes.txt", answer(false));
    // Named directly, a file of another type is a failure with a reason; inside a folder it would
    // be passed over in silence.
    EXPECT_EQ(r.failed, Names{"notes.txt"});
    EXPECT_EQ(r.failedReasons, Names{"it is no profile file (a profile file's name ends in .json)"});
    EXPECT_TRUE(r.copied.empty() && r.replacedOlder.empty() && r.skippedNewer.empty());

    r = store->importFolder(tmp.path() / "no such folder", answer(false));
    // A location that does not exist is reported under the last part of its path.
    EXPECT_EQ(r.failed, Names{"no such folder"});
}

// Every file is read as the single import reads it: one it would refuse fails with that reason and
// nothing is written for it, also over a stored profile of its name; the good ones are copied.
TEST_F(FolderImportTest, FilesThatAreNoProfileFailWithTheirReasonAndNothingIsWritten) {
    // The quotes are escaped because the band list is a JSON string inside the profile. A gain of
    // 60 is outside the -30 to 30 dB a band may have.
    const std::string loudBand = R"(,"peqJSON":"[{\"type\":\"peaking\",\"freq\":1000,\"q\":1,\"gain\":60}]")";
    std::string loud = profileText("Loud");
    // Moves the comma from the front of the member to its end, so it fits in before isMuted. That
    // exact text has to be in the profile, or insert() throws.
    loud.insert(loud.find(R"("isMuted":false)"), loudBand.substr(1) + ",");
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } bad[] = {
        {"Junk", "not a profile", "is not JSON"},
        {"Loud", loud, "band 0 'gain' must be -30 to 30 dB"},
        {"Empty", "", "is empty"},
        {"Array", "[1, 2]", "is JSON but no profile"},
    };
    writeText(source / "Good.json", profileText("Good"));
    for (const auto& file : bad) writeText(source / (std::string(file.name) + ".json"), file.bytes);
    put("Loud", profileText("stored Loud"));
    // Older than the incoming Loud, so a valid file would have replaced it; only the refusal keeps
    // the stored one.
    setModificationTime(file("Loud"), 1'500'000'000);
    const auto before = testing::snapshot(dir);

    const Report r = store->importFolder(source, answer(true));
    EXPECT_EQ(r.copied, Names{"Good"});
    EXPECT_TRUE(r.replacedOlder.empty() && r.setAside.empty());
    ASSERT_EQ(r.failed.size(), std::size(bad));
    // The two lists run in parallel: the reason for failed[i] is failedReasons[i], which the
    // lookup below depends on.
    ASSERT_EQ(r.failedReasons.size(), std::size(bad));
    for (const auto& file : bad) {
        SCOPED_TRACE(file.name);
        const auto at = std::find(r.failed.begin(), r.failed.end(), file.name);
        ASSERT_NE(at, r.failed.end());
        const std::string& why = r.failedReasons[static_cast<std::size_t>(at - r.failed.begin())];
        EXPECT_NE(why.find(file.reason), std::string::npos) << why;
        // Runs the same file through the single import. That must be refused in the same words,
        // and the snapshot below shows that it wrote nothing either.
        std::string single;
        EXPECT_FALSE(store->importProfile(source / (std::string(file.name) + ".json"), &single));
        EXPECT_EQ(why, single) << "the single import's own reason";
    }
    auto after = testing::snapshot(dir);
    // Good is the one file allowed to be new; with it removed, the folder must match the earlier
    // snapshot exactly.
    after.erase(file("Good").string());
    EXPECT_EQ(after, before) << "nothing written for the bad files";
    EXPECT_EQ(readText(file("Good")), profileText("Good"));
    EXPECT_EQ(store->listProfiles(), (Names{"Good", "Loud"}));
}

TEST_F(FolderImportTest, FailedCopiesKeepTheExistingProfile) {
    put("B", profileText("stored B"));
    put("D", profileText("stored D"));
    put("E", profileText("stored E"));
    // A snapshot holds paths and bytes, not times, so setting E's time further down does not
    // disturb the comparison.
    const auto before = testing::snapshot(dir);
    // B: a dangling symbolic link as the source; D: a folder; E: the write fails.
    fs::create_symlink(tmp.path() / "gone.json", source / "B.json");
    fs::create_directory(source / "D.json");
    writeText(source / "E.json", profileText("incoming E"));
    setModificationTime(file("E"), 1'600'000'000);

    int writes = 0;
    // A second manager over the same folder and settings whose writer fails every time and counts
    // how often it is asked.
    ProfileManager failing(settings, dir, [&](const fs::path&, std::string_view, std::string* error) {
        ++writes;
        *error = "simulated write failure";
        return false;
    });
    const Report r = failing.importFolder(source, answer(true));
    EXPECT_EQ(std::set<std::string>(r.failed.begin(), r.failed.end()), (std::set<std::string>{"B", "D", "E"}));
    EXPECT_TRUE(r.copied.empty() && r.replacedOlder.empty());
    // B and D fail while their sources are read, so only E gets as far as a write.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(testing::snapshot(dir), before);
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Profile import failed for B: "));
    // E's copy goes over a kept file whose record is written first: that write fails.
    EXPECT_TRUE(logged(LogLevel::Error, "Profile import failed for E: cannot keep " + file("E").string() +
                                            " aside: simulated write failure"));
}

TEST_F(FolderImportTest, RefusesTheProfilesFolderItself) {
    put("A", profileText("A"));
    fs::create_directory_symlink(dir, tmp.path() / "link");
    const auto before = testing::snapshot(dir);
    // The folder itself, a link that leads to it and a file inside it: the link shows that
    // comparing the paths as text would not be enough.
    for (const fs::path& location : {dir, tmp.path() / "link", dir / "A.json"}) {
        const Report r = store->importFolder(location, answer(true));
        EXPECT_EQ(r.failed.size(), 1u) << location;
        EXPECT_TRUE(r.copied.empty() && r.replacedOlder.empty()) << location;
    }
    EXPECT_EQ(testing::snapshot(dir), before);
    // The refusal comes before any file is compared, so even a decision that says yes is never
    // consulted.
    EXPECT_TRUE(calls.empty());
}

TEST_F(FolderImportTest, OversizedSourceIsSkipped) {
    std::string big = profileText("Big");
    // The same padding as in the single import's test: valid JSON that is too large only because
    // of the spaces.
    big.insert(1, R"("pad":")" + std::string(ProfileManager::kMaxImportBytes, ' ') + "\",");
    writeText(source / "Big.json", big);
    const Report r = store->importFolder(source, answer(false));
    // Reported by its name without the extension, as other files found in a folder are.
    EXPECT_EQ(r.failed, Names{"Big"});
    EXPECT_FALSE(fs::exists(file("Big")));
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Profile import failed for Big: "));
}

TEST_F(ProfileImportTest, LegacyOffer) {
    const fs::path legacy = tmp.path() / "legacy";
    fs::create_directory(legacy);
    put("B", profileText("B"));

    EXPECT_FALSE(store->shouldOfferLegacyImport(tmp.path() / "missing"));
    EXPECT_FALSE(store->shouldOfferLegacyImport(dir));  // the profiles folder itself
    // The folder exists but is still empty, so there is nothing to offer.
    EXPECT_FALSE(store->shouldOfferLegacyImport(legacy));
    writeText(legacy / "B.JSON", "x");  // counts as B, which is stored
    writeText(legacy / "notes.txt", "x");
    fs::create_directory(legacy / "X.json");  // a folder never counts
    fs::create_symlink(legacy / "B.JSON", legacy / "Y.json");  // nor a link
    EXPECT_FALSE(store->shouldOfferLegacyImport(legacy));

    // Only what the folder import would take counts, or the offer would come back at every start.
    const std::pair<std::string, std::string> notTaken[] = {
        {".Z.json", profileText("Z")},                  // hidden: the import passes over it
        {"Notes.json", "x"},                            // no JSON
        {"Shopping.json", R"({"items":[]})"},           // JSON, but no profile
        {"Tab\tName.json", profileText("Tab")},          // a name no profile may have
        {"Desk\xE2\x80\x8B.json", profileText("Desk")},  // an invisible character in it
    };
    for (const auto& [entry, text] : notTaken) {
        // The entries stay in the folder from one turn to the next, so the last check covers all
        // of them together.
        writeText(legacy / entry, text);
        EXPECT_FALSE(store->shouldOfferLegacyImport(legacy)) << entry;
        // Runs the real import on the same folder, to hold the offer and the import to the same
        // answer.
        EXPECT_TRUE(store->importFolder(legacy, {}).copied.empty()) << entry;
    }
    // The same text as in .Z.json under a name that is not hidden; one file the import would take
    // is enough for an offer.
    writeText(legacy / "Z.json", profileText("Z"));
    EXPECT_TRUE(store->shouldOfferLegacyImport(legacy));
    store->neverAskProfileImport();
    EXPECT_EQ(settings.getBool(ProfileManager::kNeverAskImportKey), true);
    // Z.json is still there to import, so only the stored setting can be what silences the offer.
    EXPECT_FALSE(store->shouldOfferLegacyImport(legacy));
}

TEST_F(ProfileImportTest, LegacyOfferLooksUnderHomeByDefault) {
    const char* oldHome = std::getenv("HOME");
    // Copied before HOME is changed, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", tmp.path().c_str(), 1);
    EXPECT_EQ(ProfileManager::legacyProfilesDirectory(),
              tmp.path() / "Library" / "Application Support" / "Veltro DSP" / "Profiles");
    // The default folder does not exist yet under the temporary home, which means no offer and no
    // error.
    EXPECT_FALSE(store->shouldOfferLegacyImport());
    fs::create_directories(ProfileManager::legacyProfilesDirectory());
    writeText(ProfileManager::legacyProfilesDirectory() / "Old.json", profileText("Old"));
    EXPECT_TRUE(store->shouldOfferLegacyImport());
    // HOME belongs to the whole process, so it is put back for later tests, or removed if there
    // was none. The checks above are EXPECTs, which do not return early and skip this.
    if (oldHome) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
}  // namespace veltro
