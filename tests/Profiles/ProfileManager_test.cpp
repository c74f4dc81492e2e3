#include "Profiles/ProfileManager.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "ProfileTestSupport.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::profileText;
using testing::readText;
using testing::setModificationTime;
using testing::unixTime;
using testing::writeText;

class ProfileManagerTest : public testing::ProfileStoreTest {};

TEST_F(ProfileManagerTest, ListsJsonEntriesByFileNameInCodePointOrder) {
    EXPECT_TRUE(store->listProfiles().empty());
    EXPECT_TRUE(store->listProfileSummaries().empty());

    put("a", profileText("zzz"));  // the "name" member plays no part
    put("B", "not json");
    put(".hidden", profileText("h"));
    put("f", profileText("f"));
    put("e\xCC\x81", profileText("e"));  // e + combining acute: canonically U+00E9, after "f"
    fs::create_directory(file("Box"));
    writeText(dir / "Desk.JSON", profileText("Desk"));
    writeText(dir / "notes.txt", "x");
    // The decomposed file is listed under its name in canonical composition.
    EXPECT_EQ(store->listProfiles(), (std::vector<std::string>{".hidden", "B", "Box", "a", "f", "\xC3\xA9"}));

    // A folder that does not exist lists nothing.
    InMemorySettings other;
    ProfileManager missing(other, tmp.path() / "nowhere");
    fs::remove(tmp.path() / "nowhere");
    EXPECT_TRUE(missing.listProfiles().empty());
    EXPECT_TRUE(missing.listProfileSummaries().empty());
    EXPECT_EQ(missing.listingProblem(), std::nullopt) << "nothing there yet is no fault";
    EXPECT_EQ(store->listingProblem(), std::nullopt);

    // One that cannot be read lists as empty too, but says why.
    fs::create_symlink("loop", tmp.path() / "loop");
    ProfileManager looped(other, tmp.path() / "loop");
    EXPECT_TRUE(looped.listProfiles().empty());
    ASSERT_TRUE(looped.listingProblem().has_value());
    EXPECT_EQ(*looped.listingProblem(), "the profiles folder " + (tmp.path() / "loop").string() +
                                            " cannot be read: Too many levels of symbolic links");
}

// A file whose name no profile name can be is listed, marked with why: it is never found by its name.
TEST_F(ProfileManagerTest, FileNamesNoProfileCanHaveAreMarkedUnreadable) {
    put("Good", profileText("Good"));
    put("Two\nLines", profileText("Two"));
    put("Latin\xE9", profileText("Latin"));
    std::map<std::string, std::string> reasons;
    for (const auto& summary : store->listProfileSummaries()) reasons[summary.name] = summary.unreadable;
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                           {"Good", ""},
                           {"Latin\xE9", "its file name is no profile name: the name is not valid UTF-8"},
                           {"Two\nLines", "its file name is no profile name: the name contains a control character"}}));
    std::string why;
    EXPECT_FALSE(store->load("Latin\xE9", &why));
    EXPECT_EQ(why, "the name is not valid UTF-8");
}

TEST_F(ProfileManagerTest, SummariesAreNewestFirstAndNeverDropAnEntry) {
    put("Two", profileText("Two", testing::kBusId, "", 2));
    put("Broken", "{ not json");
    put("NotObjects", R"({"outputBuses":[1,2]})");
    put("Same1", profileText("Same1"));
    put("Same2", profileText("Same2"));
    ::mkfifo(file("Pipe").c_str(), 0600);  // never opened, so never waited on
    setModificationTime(file("Two"), 1'700'000'300);
    setModificationTime(file("Broken"), 1'700'000'200);
    setModificationTime(file("NotObjects"), 1'700'000'100);
    setModificationTime(file("Same1"), 1'600'000'000);
    setModificationTime(file("Same2"), 1'600'000'000);
    setModificationTime(file("Pipe"), 1'500'000'000);

    const auto summaries = store->listProfileSummaries();
    ASSERT_EQ(summaries.size(), 6u);
    EXPECT_EQ(summaries[0].name, "Two");
    EXPECT_EQ(summaries[0].busCount, 2);
    EXPECT_EQ(summaries[0].fileSizeBytes, static_cast<std::int64_t>(fs::file_size(file("Two"))));
    EXPECT_EQ(summaries[0].lastModified, unixTime(1'700'000'300));
    EXPECT_EQ(summaries[1].name, "Broken");
    EXPECT_EQ(summaries[1].busCount, 0);
    EXPECT_EQ(summaries[1].fileSizeBytes, 10);
    EXPECT_EQ(summaries[2].name, "NotObjects");
    EXPECT_EQ(summaries[2].busCount, 0);
    // Equal times keep the order in which the folder lists them.
    std::vector<std::string> listingOrder;
    for (const auto& e : fs::directory_iterator(dir)) {
        const auto n = e.path().stem().string();
        if (n.starts_with("Same")) listingOrder.push_back(n);
    }
    EXPECT_EQ((std::vector<std::string>{summaries[3].name, summaries[4].name}), listingOrder);
    EXPECT_EQ(summaries[5].name, "Pipe");
    EXPECT_EQ(summaries[5].busCount, 0);
}

TEST_F(ProfileManagerTest, OversizedFileIsListedButNotRead) {
    std::string big = R"({"outputBuses":[{}],"pad":")";
    big.append(ProfileManager::kMaxImportBytes, ' ');
    big += "\"}";
    put("Big", big);
    const auto summaries = store->listProfileSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].busCount, 0);
    EXPECT_EQ(summaries[0].fileSizeBytes, static_cast<std::int64_t>(big.size()));
}

TEST_F(ProfileManagerTest, SaveWritesLoadReadsAndLastUsedFollows) {
    Profile p("Desk");
    p.masterVolumeDb = -4.5f;
    ASSERT_TRUE(store->save(p));
    EXPECT_TRUE(logged(LogLevel::Info, "Saved profile: Desk"));
    EXPECT_EQ(store->lastUsedName(), "Desk");

    p.masterVolumeDb = -1.0f;  // saving again replaces the file
    ASSERT_TRUE(store->save(p));
    auto back = store->load("Desk");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->masterVolumeDb, -1.0f);
    EXPECT_EQ(back->id, p.id);

    // The file name locates the profile and is what is recorded: the "name"
    // member would not find the file again.
    put("Other", profileText("Nearfield"));
    back = store->load("Other");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Nearfield");
    EXPECT_EQ(store->lastUsedName(), "Other");

    // A failed load leaves the key alone and logs.
    put("NoMachine", R"({"id":"5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C","name":"x","createdAt":0,"masterVolumeDb":0,"outputBuses":[]})");
    EXPECT_FALSE(store->load("NoMachine"));
    EXPECT_FALSE(store->load("Absent"));
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to load profile 'NoMachine': "));
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to load profile 'Absent': "));
    EXPECT_EQ(store->lastUsedName(), "Other");
    std::string why;
    EXPECT_FALSE(store->load("NoMachine", &why));
    EXPECT_NE(why.find("machine: required value is missing"), std::string::npos) << why;

    settings.setString(ProfileManager::kLastUsedKey, "Desk");
    auto last = store->loadLastUsed();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->masterVolumeDb, -1.0f);
    settings.remove(ProfileManager::kLastUsedKey);
    EXPECT_FALSE(store->loadLastUsed());
}

// The key as this version records it (the file name) and as earlier versions
// did (the "name" member), which must still find the file.
TEST_F(ProfileManagerTest, LastUsedIsFoundByFileNameOrElseByStoredName) {
    put("Imported", profileText("Living room"));
    put("Living room", profileText("Desk"));  // a file name that is another file's stored name
    put("Broken", "{");
    struct Case {
        const char* key;
        std::optional<std::string> found;  // the file name, which becomes the profile's name and the key
        std::string storedName;
    };
    const Case cases[] = {
        {"Imported", "Imported", "Living room"},
        {"Living room", "Living room", "Desk"},  // the file name wins
        {"Desk", "Living room", "Desk"},         // found by the stored name
        {"Nowhere", std::nullopt, ""},
        {"Broken", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        settings.setString(ProfileManager::kLastUsedKey, c.key);
        std::string why;
        const auto profile = store->loadLastUsed(&why);
        ASSERT_EQ(profile.has_value(), c.found.has_value());
        if (profile) {
            EXPECT_EQ(profile->name, *c.found);
            EXPECT_EQ(store->lastUsedName(), *c.found);
            EXPECT_EQ(store->load(*c.found)->name, c.storedName);
        } else {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(store->lastUsedName(), c.key);
        }
    }
}

TEST_F(ProfileManagerTest, ExtraMemberAndLowerCaseIdAreNotKeptOnResave) {
    put("Desk", profileText("Desk", "5e2b9c1a-7d3f-4b8e-9a6c-1d2e3f4a5b6c", R"(,"notes":"hi")"));
    auto p = store->load("Desk");
    ASSERT_TRUE(p);
    ASSERT_TRUE(store->save(*p));
    const auto doc = nlohmann::json::parse(readText(file("Desk")));
    EXPECT_FALSE(doc.contains("notes"));
    EXPECT_EQ(doc["id"], "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
}

TEST_F(ProfileManagerTest, FailedSaveReportsFailureAndKeepsTheOldFile) {
    put("Desk", profileText("Desk"));
    const std::string before = readText(file("Desk"));
    settings.setString(ProfileManager::kLastUsedKey, "Earlier");
    failWrites = true;
    EXPECT_FALSE(store->save(Profile("Desk")));
    EXPECT_EQ(readText(file("Desk")), before);
    EXPECT_EQ(store->lastUsedName(), "Earlier");
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to save profile: simulated write failure"));
    EXPECT_FALSE(logged(LogLevel::Info, "Saved profile: Desk"));
    EXPECT_EQ(store->lastFailure(), "simulated write failure");
    EXPECT_FALSE(store->duplicate("Desk"));
    EXPECT_EQ(store->lastFailure(), "simulated write failure");
    failWrites = false;
    EXPECT_TRUE(store->save(Profile("Desk")));
    EXPECT_EQ(store->lastFailure(), "") << "a success leaves no reason behind";
}

// JSON holds no NaN or infinity: such a profile is not written (it would read
// back as null and make the file unreadable), and the old file stays.
TEST_F(ProfileManagerTest, NonFiniteNumbersFailTheSave) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* path;
        std::function<void(Profile&)> change;
    };
    const Case cases[] = {
        {"masterVolumeDb", [](Profile& p) { p.masterVolumeDb = kNaN; }},
        {"createdAt", [](Profile& p) { p.createdAt = -std::numeric_limits<double>::infinity(); }},
        {"outputBuses[0].volumeDb", [](Profile& p) { p.outputBuses[0].volumeDb = -kInf; }},
        {"outputBuses[1].delayMs", [](Profile& p) { p.outputBuses[1].delayMs = std::numeric_limits<double>::quiet_NaN(); }},
        {"outputBuses[1].crossover.frequency",
         [](Profile& p) { p.outputBuses[1].crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, kInf, 4}; }},
    };
    put("Desk", profileText("Desk"));
    const std::string before = readText(file("Desk"));
    for (const auto& c : cases) {
        log.sink().clear();
        settings.setString(ProfileManager::kLastUsedKey, "Earlier");
        Profile p("Desk");
        p.outputBuses = {OutputBusConfig("A", "a"), OutputBusConfig("B", "b")};
        c.change(p);
        EXPECT_FALSE(store->save(p)) << c.path;
        EXPECT_TRUE(logged(LogLevel::Error,
                           std::string("Failed to save profile: cannot encode ") + c.path + ": the number is not finite"))
            << c.path;
        EXPECT_EQ(readText(file("Desk")), before) << c.path;
        EXPECT_EQ(store->lastUsedName(), "Earlier") << c.path;
    }
    EXPECT_TRUE(store->save(Profile("Desk")));
}

TEST_F(ProfileManagerTest, SaveFailsForRealWhenTheFolderCannotExist) {
    writeText(tmp.path() / "plain", "a regular file");
    ProfileManager broken(settings, tmp.path() / "plain" / "Profiles");  // construction never fails
    EXPECT_FALSE(broken.save(Profile("Desk")));
    EXPECT_TRUE(loggedPrefix(LogLevel::Error, "Failed to save profile: "));
    EXPECT_FALSE(settings.contains(ProfileManager::kLastUsedKey));
    EXPECT_TRUE(broken.listProfiles().empty());
}

TEST_F(ProfileManagerTest, DeleteRemovesOnlyTheFileAndAlwaysLogs) {
    put("Desk", profileText("Desk"));
    put("Keep", profileText("Keep"));
    settings.setString(ProfileManager::kLastUsedKey, "Desk");
    store->deleteProfile("Desk");
    store->deleteProfile("Never");
    EXPECT_FALSE(fs::exists(file("Desk")));
    EXPECT_TRUE(fs::exists(file("Keep")));
    EXPECT_TRUE(logged(LogLevel::Info, "Deleted profile: Desk"));
    EXPECT_TRUE(logged(LogLevel::Info, "Deleted profile: Never"));
    // The next start does not look for it (and report it missing).
    EXPECT_FALSE(store->lastUsedName());
    settings.setString(ProfileManager::kLastUsedKey, "Keep");
    store->deleteProfile("Desk");
    EXPECT_EQ(store->lastUsedName(), "Keep");
}

TEST_F(ProfileManagerTest, RenameRefusalsTouchNothing) {
    put("A", profileText("A"));
    put("B", profileText("B"));
    const auto before = testing::snapshot(dir);

    settings.setString(ProfileManager::kLastUsedKey, "Earlier");
    EXPECT_FALSE(store->rename("A", "A"));
    EXPECT_FALSE(store->rename("A", ""));
    EXPECT_TRUE(log.sink().records().empty());
    EXPECT_EQ(store->lastUsedName(), "Earlier");

    EXPECT_FALSE(store->rename("Missing", "C"));
    const auto records = log.sink().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.starts_with("Failed to load profile 'Missing': "));
    EXPECT_EQ(records[1].message, "Cannot rename missing profile: Missing");
    EXPECT_EQ(store->lastUsedName(), "Earlier");

    // Onto an existing name: refused, and a rename that fails changes nothing, the last-used name included.
    EXPECT_FALSE(store->rename("A", "B"));
    EXPECT_TRUE(logged(LogLevel::Error, "Cannot rename: a profile named 'B' already exists"));
    EXPECT_EQ(store->lastUsedName(), "Earlier");

    // A failed write keeps the old file.
    failWrites = true;
    EXPECT_FALSE(store->rename("A", "C"));
    EXPECT_EQ(testing::snapshot(dir), before);
}

TEST_F(ProfileManagerTest, RenameKeepsEverythingButTheName) {
    put("A", profileText("A"));
    ASSERT_TRUE(store->rename("A", "Living room"));
    EXPECT_FALSE(fs::exists(file("A")));
    auto p = store->load("Living room");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Living room");
    EXPECT_EQ(p->id.text(), "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
    EXPECT_EQ(p->createdAt, 12.25);
    EXPECT_EQ(p->machine, "studio");
    EXPECT_TRUE(logged(LogLevel::Info, "Renamed profile: 'A' -> 'Living room'"));
    EXPECT_EQ(store->lastUsedName(), "Living room");
}

TEST_F(ProfileManagerTest, DuplicateTakesTheNextFreeCopyName) {
    put("A", profileText("A"));
    put("A copy", profileText("A copy"));
    put("A copy 2", profileText("A copy 2"));
    auto name = store->duplicate("A");
    ASSERT_EQ(name, "A copy 3");
    EXPECT_TRUE(logged(LogLevel::Info, "Duplicated profile: 'A' -> 'A copy 3')"));
    EXPECT_EQ(store->lastUsedName(), "A copy 3");
    auto copy = store->load("A copy 3");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id.text(), "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
    EXPECT_EQ(copy->createdAt, 800'000'000.5);  // now, on the virtual clock
    EXPECT_EQ(copy->machine, "studio");
    EXPECT_EQ(copy->masterVolumeDb, -6.0f);
    EXPECT_EQ(copy->outputBuses.size(), 1u);

    put("B", profileText("B"));
    EXPECT_EQ(store->duplicate("B"), "B copy");
    EXPECT_FALSE(store->duplicate("Missing"));
}

TEST_F(ProfileManagerTest, DuplicateWithFailedWriteReturnsNothing) {
    put("A", profileText("Stored A"));
    failWrites = true;
    EXPECT_FALSE(store->duplicate("A"));
    EXPECT_TRUE(logged(LogLevel::Error, "Failed to save profile: simulated write failure"));
    EXPECT_FALSE(loggedPrefix(LogLevel::Info, "Duplicated profile"));
    EXPECT_EQ(store->lastUsedName(), std::nullopt) << "a duplicate that fails changes nothing";
    EXPECT_FALSE(fs::exists(file("A copy")));
}

// The copy keeps how the name is written: a joiner between two visible characters is part of it
// (an emoji family stays one family); an invisible character no new name may hold is left out.
TEST_F(ProfileManagerTest, DuplicateKeepsTheJoinersANameIsWrittenWith) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string persian = "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85";
    const std::pair<std::string, std::string> cases[] = {
        {family, family + " copy"},
        {persian, persian + " copy"},
        {"Ba\xE2\x80\x8Dse", "Ba\xE2\x80\x8Dse copy"},
        {"Desk\xE2\x80\x8B", "Desk copy"},                // a zero-width space is no part of the name
        {"Ba \xE2\x80\x8D" "se", "Ba se copy"},            // a joiner after a space joins nothing
    };
    for (const auto& [stored, copy] : cases) {
        SCOPED_TRACE(stored);
        put(stored, profileText(stored));
        EXPECT_EQ(store->duplicate(stored), copy) << store->lastFailure();
        EXPECT_TRUE(fs::exists(file(copy)));
    }
}

// A look-alike listed as "<name> (n)" where the whole would pass the longest name is listed under
// the name cut short at a character's end, and is loaded, renamed and
// deleted by it, placed while running and after a start alike.
TEST_F(ProfileManagerTest, ALookAlikeWhoseNumberedNamePassesTheLimitIsListedShortenedAndFoundByIt) {
    const std::string e = "\xC3\xA9";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const auto times = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        const char* what;
        std::string name;    // the profile that keeps the name
        std::string listed;  // its twin with a space after it, as listed
    };
    const Case cases[] = {
        {"fits", std::string(200, 'n'), std::string(200, 'n') + " (2)"},
        {"one byte over", std::string(247, 'n'), std::string(246, 'n') + " (2)"},
        {"two-byte characters", times(e, 124), times(e, 123) + " (2)"},
        {"cut inside a character", "x" + times(e, 123), "x" + times(e, 122) + " (2)"},
        {"cut inside a four-byte character", std::string(245, 'n') + "\xF0\x9F\x91\xA8", std::string(245, 'n') + " (2)"},
        // Listed without its joiners, as every look-alike is: short enough as it is.
        {"joined", std::string(231, 'n') + family, std::string(231, 'n') + "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7 (2)"},
    };
    for (const bool afterStart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterStart ? ", after a start" : ", while running"));
            fs::remove_all(dir);
            fs::create_directories(dir);
            put(c.name, profileText("kept"));
            put(c.name + " ", profileText("twin"));
            if (afterStart) store = std::make_unique<ProfileManager>(settings, dir);
            ASSERT_LE(c.listed.size(), ProfileManager::kMaxNameBytes);
            std::vector<std::string> both{c.name, c.listed};
            std::sort(both.begin(), both.end());  // in code-point order, as listed
            EXPECT_EQ(store->listProfiles(), both);
            const auto twin = store->load(c.listed);
            ASSERT_TRUE(twin);
            EXPECT_EQ(twin->name, "twin");
            ASSERT_TRUE(store->rename(c.listed, "Twin")) << store->lastFailure();
            ASSERT_TRUE(store->rename("Twin", c.listed)) << store->lastFailure();
            EXPECT_TRUE(store->deleteProfile(c.listed)) << store->lastFailure();
            EXPECT_EQ(store->listProfiles(), std::vector<std::string>{c.name});
            EXPECT_EQ(store->load(c.name)->name, "kept");
        }
    }
}

TEST(ProfileManagerFolders, DefaultFolderIsUnderTheXdgDataFolder) {
    TemporaryDirectory tmp;
    ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    InMemorySettings settings;
    ProfileManager store(settings);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(store.profilesDirectoryURL(), tmp.path() / "Veltro DSP" / "Profiles");
    EXPECT_EQ(store.profilesDirectoryPath(), (tmp.path() / "Veltro DSP" / "Profiles").string());
    EXPECT_TRUE(fs::is_directory(store.profilesDirectoryURL()));

    auto offline = ProfileManager::makeOfflineProfilesDirectory();
    ASSERT_TRUE(offline);
    struct stat st {};
    ASSERT_EQ(::stat(offline->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(*offline);
}

}  // namespace
}  // namespace veltro
