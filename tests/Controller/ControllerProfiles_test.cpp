/*
 * Exercises the controller's handling of profiles from end to end: saving, loading, applying,
 * renaming, deleting, importing folders, and putting back what an import or a deletion took away.
 * Tests build their own ControllerFixture, take a controller from it, act through s.profiles() or
 * s.profileManager(), and then check the observables, the router and the bytes on disk. Time and
 * deferred work belong to the fixture: a folder import finishes once f.executor.runPending() runs,
 * and undo time passes through f.executor.advance(). A second makeController() on one fixture
 * finds the same profile folder, so after handleWillTerminate() it stands for the next program
 * start. Import tests write incoming files with chosen modification times and hand their folder
 * over through FakeChooser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Text/NumberText.hpp"
#include "support/HostileProfileFiles.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Computed in float and only then widened, because the result is compared exactly with the
// router's gain; a power taken in double would differ in its low digits. 0 dB gives 1.0 and -12 dB
// gives about 0.251.
double gainOf(float db) { return static_cast<double>(std::pow(10.0f, db / 20.0f)); }

// Reads in binary so that two results can be compared byte for byte. A file that cannot be opened
// gives an empty string, so a caller that must tell missing from empty has to check that itself.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Decodes the file on disk instead of asking the controller, so a test sees what was really
// written. A function that returns a value cannot use ASSERT, so a decoding failure is recorded
// and a bare profile of that name is returned; the checks that follow still run.
Profile storedProfile(const ControllerFixture& f, const std::string& name) {
    auto decoded = decodeProfileText(readText(f.profilesDirectory() / (name + ".json")));
    EXPECT_TRUE(decoded.ok()) << name;
    return decoded.ok() ? decoded.value() : Profile(name);
}

// Every file below the fixture's folders, profiles included.
std::set<fs::path> filesBelow(const fs::path& root) {
    // A set, because the order in which the iterator visits entries is unspecified; two snapshots
    // then compare equal whenever the same paths exist. Folders are included, file contents are
    // not.
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) files.insert(entry.path());
    return files;
}

// Answers with the paths it was given, on the executor, and keeps the request.
class FakeChooser final : public ProfileImportChooser {
public:
    // An answer of nullopt plays the user cancelling; a list plays the paths chosen. The executor
    // and the vector behind seen are borrowed, so both must still exist when choose() runs.
    FakeChooser(Executor& executor, std::optional<std::vector<fs::path>> answer, std::vector<ProfileImportRequest>* seen)
        : executor_(executor), answer_(std::move(answer)), seen_(seen) {}
    // The request is recorded at once but the answer is posted, so a test can look at the state
    // between asking and answering. Nothing is imported until the test runs the executor.
    void choose(const ProfileImportRequest& request, Completion completion) override {
        seen_->push_back(request);
        // The answer is copied into the task and the completion moved into it, so the task does
        // not touch this object and still works if another chooser has replaced it by then.
        executor_.post([completion = std::move(completion), answer = answer_] { completion(answer); });
    }

private:
    Executor& executor_;
    std::optional<std::vector<fs::path>> answer_;
    std::vector<ProfileImportRequest>* seen_;
};

// Writes a complete, valid profile whose inner name equals its file name, replacing a file already
// there. Returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper but
// not the calling test.
void writeProfileFile(const fs::path& folder, const std::string& name, float level, fs::file_time_type when) {
    fs::create_directories(folder);
    Profile profile(name);
    profile.masterVolumeDb = level;
    const auto text = encodeProfile(profile);
    ASSERT_TRUE(text.ok());
    const fs::path file = folder / (name + ".json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement. That
    // has to come before the time is set below, or the late write would move the modification time
    // again.
    std::ofstream(file, std::ios::binary) << text.value();
    // Imports are told apart as older or newer by this time, so it is what decides whether a
    // test's incoming file replaces the stored one.
    fs::last_write_time(file, when);
}

}  // namespace

// Saves one name twice with a changed level and clock in between, reading the file back after each
// save. The second save must give one file with a new identity, not a second entry and not an
// edited copy of the first.
TEST(ControllerProfiles, SavingReplacesTheFileWithAFreshIdAndDate) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l"), ControllerFixture::bus("Right", "sim:r")});
    s.master().setMasterVolume(-4.0f);
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    const Profile first = storedProfile(f, "Desk");
    EXPECT_EQ(first.name, "Desk");
    EXPECT_EQ(first.masterVolumeDb, -4.0f);
    ASSERT_EQ(first.outputBuses.size(), 2u);
    EXPECT_EQ(first.outputBuses[1].name, "Right");
    EXPECT_EQ(first.machine, "Test Machine");  // the environment's host name
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Desk");
    EXPECT_EQ(s.profileManager().lastUsedName(), "Desk");

    // Only the wall clock moves, by 60 seconds, so the creation dates of the two files must lie 60
    // seconds apart. The small tolerance allows for the rounding of a date kept as text and
    // floating point.
    f.clock.stepWall(60.0);
    s.master().setMasterVolume(-9.0f);
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    const Profile second = storedProfile(f, "Desk");
    EXPECT_NE(second.id, first.id);
    EXPECT_NEAR(second.createdAt - first.createdAt, 60.0, 1e-3);
    EXPECT_EQ(second.masterVolumeDb, -9.0f);
    // Still one row after two saves under the same name.
    EXPECT_EQ(s.profiles().availableProfiles(), std::vector<std::string>{"Desk"});
    EXPECT_FALSE(s.status().errorMessage.get());

    // A machine without a name is "Unknown".
    ControllerEnvironment nameless = f.environment();
    // The host name is cleared before the environment is handed over, since the new controller
    // takes it by move. It saves into the same folder, so the file read back below is the one it
    // wrote over the earlier Desk.
    nameless.hostName.clear();
    DspAppState& other = f.makeController(std::move(nameless));
    ASSERT_TRUE(other.profiles().saveProfile("Desk"));
    EXPECT_EQ(storedProfile(f, "Desk").machine, "Unknown");
}

// A load that raises the master level by more than a few dB says so in its notice; a smaller
// raise, or a lower level, says nothing.
// A knob steps in single precision: brought back to where a stored delay shows, the bus is as
// stored.
TEST(ControllerProfiles, ADelayBroughtBackByAKnobLeavesTheProfileUnmodified) {
    // Values go in as double, while a knob delivers a float: 2.37f widened is about 2.36999989,
    // roughly 1e-7 away from the stored 2.37. The comparison with the stored profile has to
    // overlook that difference and still notice 2.38, which is 0.01 away.
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l"), ControllerFixture::bus("Right", "sim:r")});
    // The bus is addressed by its id, not by its place in the list. Loading the profile below must
    // therefore bring back the same id, or the later updates would miss the bus.
    const Uuid id = s.buses().outputBusConfigs.get()[0].id;
    s.buses().updateBusDelay(id, 2.37);
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    // The load straight after the save makes the file the state that later edits are compared
    // with.
    ASSERT_TRUE(s.profiles().loadProfile("Desk"));
    s.buses().updateBusDelay(id, 5.0);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    s.buses().updateBusDelay(id, static_cast<double>(2.37f));
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    s.buses().updateBusDelay(id, 2.38);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    // A bus without a delay, stepped to 1 ms and back to 0, is as stored.
    const Uuid other = s.buses().outputBusConfigs.get()[1].id;
    // The first bus goes back to its stored delay first, so that the second bus is the only
    // possible difference in the checks that follow.
    s.buses().updateBusDelay(id, static_cast<double>(2.37f));
    s.buses().updateBusDelay(other, 1.0);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    s.buses().updateBusDelay(other, 0.0);
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
}

TEST(ControllerProfiles, ALoadThatRaisesTheMasterMuchSaysSo) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    // Three profiles that differ in level, named with one decimal: "At 0.0", "At -4.0" and "At
    // -6.5". The table below refers to them by those names.
    for (const float level : {0.0f, -4.0f, -6.5f}) {
        s.master().setMasterVolume(level);
        ASSERT_TRUE(s.profiles().saveProfile("At " + numtext::fixed(level, 1)));
    }
    // From -6.5 to 0.0 is a raise of 6.5 dB and is announced; from -6.5 to -4.0 is 2.5 dB and
    // stays silent; from 0.0 to -6.5 lowers the level. The silent rows come after the announced
    // one, so they also show that its notice is gone by then.
    const struct {
        float before;
        const char* profile;
        std::optional<std::string> notice;
    } cases[] = {
        {-6.5f, "At 0.0", "Profile 'At 0.0' raised the master level by 6.5 dB, from -6.5 dB to 0.0 dB"},
        {-6.5f, "At -4.0", std::nullopt},  // 2.5 dB
        {0.0f, "At -6.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        // The level in force just before the load is what the raise is measured from, so it is set
        // anew for each row.
        s.master().setMasterVolume(c.before);
        ASSERT_TRUE(s.profiles().loadProfile(c.profile));
        EXPECT_EQ(s.status().noticeMessage.get(), c.notice);
    }
}

// The write failure is simulated for a name that exists and for a new one. In both cases the error
// carries the reason, and the active name, the list and the old file's bytes stay as they were.
TEST(ControllerProfiles, AFailedSaveIsReportedAndChangesNothing) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    // Kept as bytes, because a rewritten file could decode to similar values and still differ, for
    // example in its id or date.
    const std::string before = readText(f.profilesDirectory() / "Desk.json");

    f.failProfileWrites = true;
    s.master().setMasterVolume(-20.0f);
    for (const std::string name : {"Desk", "Other"}) {
        // Clears the message of the previous pass, so that the text checked below must come from
        // this save.
        s.status().dismissError();
        EXPECT_FALSE(s.profiles().saveProfile(name));
        EXPECT_EQ(s.status().errorMessage.get(), "Profile '" + name + "' could not be saved: simulated write failure");
        EXPECT_EQ(s.profiles().activeProfileName.get(), "Desk");
    }
    EXPECT_EQ(readText(f.profilesDirectory() / "Desk.json"), before);
    EXPECT_EQ(s.profiles().availableProfiles(), std::vector<std::string>{"Desk"});

    // A name the store refuses is such a failure too, and nothing is written.
    f.failProfileWrites = false;
    // Without an active name beforehand, the last check can show that a refused save does not make
    // its name active.
    TestWrite::set(s.profiles().activeProfileName, std::nullopt);
    EXPECT_FALSE(s.profiles().saveProfile("../x"));
    EXPECT_EQ(s.status().errorMessage.get(), "Profile '../x' could not be saved: the name contains \"/\"");
    EXPECT_FALSE(s.profiles().activeProfileName.get());
}

// Follows one running controller through three loads: a good profile, a missing one and one
// without buses. The good load must swap the buses and start again without looking like a stop by
// the user, the missing one must leave playback alone, and the empty one must end it with an
// explanation.
TEST(ControllerProfiles, LoadingWhileProcessingRestartsOnTheProfilesBuses) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // The devices are added first so that the buses' uids can be matched to something; the loaded
    // bus is later expected to have a nonzero device id.
    for (const char* uid : {"sim:l", "sim:r", "sim:old"}) f.addDevice(uid);
    const auto left = ControllerFixture::bus("Left", "sim:l"), right = ControllerFixture::bus("Right", "sim:r");
    Profile profile("Stage");
    profile.masterVolumeDb = -12.0f;
    profile.outputBuses = {left, right};
    // Stored through the manager, which leaves the controller's buses and level alone. The load
    // further down is then what brings them in.
    ASSERT_TRUE(s.profileManager().save(profile));

    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Old", "sim:old")});
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    // Playback starts at unity gain, so the later gain can only come from the loaded profile's
    // level.
    ASSERT_EQ(s.router().masterGain(), 1.0);

    s.profiles().loadProfile("Stage");
    EXPECT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.processing().lastStopReason.get(), "none");  // not a user stop
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 2u);
    // The ids are those of the stored buses, and the selection moves to the first of them; the old
    // bus's id would no longer name anything in the list.
    EXPECT_EQ(s.buses().outputBusConfigs.get()[0].id, left.id);
    EXPECT_NE(s.buses().outputBusConfigs.get()[0].deviceID, 0u);
    EXPECT_EQ(s.buses().selectedBusId.get(), left.id);
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Stage");
    ASSERT_EQ(s.router().outputBuses().size(), 2u);
    EXPECT_EQ(s.router().outputBuses()[1]->config().name, "Right");
    EXPECT_EQ(s.master().masterVolumeDb.get(), -12.0f);
    // A load stores the level as the last one used, and the setting holds it as a double.
    // applyProfile() called with false does not do this, as a later test shows.
    EXPECT_EQ(f.settings.value(UserPreferences::Key::lastMasterVolumeDb), SettingValue{-12.0});
    // The level shown changes at once, but the gain is checked only after the executor has moved
    // on by 300 ms. For -12 dB it is then about 0.251.
    f.executor.advance(300ms);
    EXPECT_EQ(s.router().masterGain(), gainOf(-12.0f));
    EXPECT_EQ(f.controllerLog(LogLevel::Info, "Applied profile: Stage (2 buses)").size(), 1u);

    // A missing profile only says so.
    s.profiles().loadProfile("Nope");
    EXPECT_EQ(s.status().errorMessage.get(), "Profile 'Nope' not found");
    EXPECT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Stage");

    // A profile without buses clears the selection; the restart finds nothing to play, and says so.
    ASSERT_TRUE(s.profileManager().save(Profile("Empty")));
    s.profiles().loadProfile("Empty");
    EXPECT_FALSE(s.buses().selectedBusId.get());
    EXPECT_FALSE(s.status().isProcessing.get());
    EXPECT_EQ(s.status().errorMessage.get(), "Processing is off: it could not start again after loading the profile 'Empty': "
                                             "No enabled output devices found. Add and enable at least one output bus.");
}

// Each file is refused with its name and reason; what plays keeps playing, untouched.
TEST(ControllerProfiles, HostileProfileFilesAreRefusedWithTheirReasonAndTheRunningBusesStay) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    for (const char* uid : {"sim:l", "sim:r"}) f.addDevice(uid);
    // The hostile files are derived from a valid profile whose bus is named "Other". If one of
    // them were applied after all, that bus would show up beside the expected Left and Right.
    Profile valid("Valid");
    valid.outputBuses = {ControllerFixture::bus("Other", "sim:l")};
    // Saving makes "Running" the active and last used name. The refusals below are measured
    // against it, so it has to be set before the loop.
    ASSERT_TRUE(s.profiles().saveProfile("Running"));
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l"), ControllerFixture::bus("Right", "sim:r")});
    s.master().setMasterVolume(-9.0f);
    f.play();
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    ASSERT_TRUE(f.runUntilPublished());
    // Snapshots of the buses and of the live outputs, taken once playback has really published.
    // Each refused file must leave both equal to these.
    const auto buses = s.buses().outputBusConfigs.get();
    const auto outputs = s.router().outputBuses();
    ASSERT_EQ(outputs.size(), 2u);
    // A folder outside the profile store, so that one and the same file can be tried as a stored
    // profile and as one to import.
    const auto elsewhere = f.folders.path() / "elsewhere";
    fs::create_directories(elsewhere);

    // Each row goes through four readers: the load, the listing, the import of a single file and
    // the import of a folder. All four must give the row's reason, so that a user gets one
    // explanation whichever way the file is met.
    for (const auto& row : hostileProfileFiles(valid)) {
        SCOPED_TRACE(row.what);
        const fs::path file = f.profilesDirectory() / "Hostile.json";
        // What the previous row left at this path must go first, since the next row builds its own
        // entry there. The entry need not be a regular file, which is why the test asks for that
        // before comparing bytes below.
        fs::remove(file);
        row.make(file);
        s.status().dismissError();

        std::string why;
        EXPECT_FALSE(s.profiles().loadProfile("Hostile", &why));
        const std::string said = s.status().errorMessage.get().value_or("");
        // The caller's text and the one shown to the user must be the same sentence.
        EXPECT_EQ(why, said);
        EXPECT_TRUE(said.starts_with("Profile 'Hostile' could not be loaded: ")) << said;
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(row.reason), std::string::npos) << said;
        EXPECT_LT(said.size(), 1000u);  // nothing of the file's contents is repeated at length

        EXPECT_EQ(s.buses().outputBusConfigs.get(), buses);
        EXPECT_TRUE(s.status().isProcessing.get());
        EXPECT_EQ(s.router().outputBuses(), outputs);  // the same running outputs, not rebuilt
        EXPECT_EQ(s.master().masterVolumeDb.get(), -9.0f);
        EXPECT_EQ(s.profiles().activeProfileName.get(), "Running");
        EXPECT_EQ(s.profileManager().lastUsedName(), "Running");

        // Listed all the same, marked with the same reason.
        const auto summaries = s.profileManager().listProfileSummaries();
        const auto hostile = std::find_if(summaries.begin(), summaries.end(),
                                          [](const auto& summary) { return summary.name == "Hostile"; });
        // Fatal, because the iterator is dereferenced on the next line.
        ASSERT_NE(hostile, summaries.end());
        EXPECT_NE(hostile->unreadable.find(row.reason), std::string::npos) << hostile->unreadable;

        // Imported from elsewhere: refused with the same reason, nothing stored.
        const fs::path outside = elsewhere / "Hostile.json";
        fs::remove(outside);
        row.make(outside);
        // Taken while the hostile file is already stored and listed, so "Hostile" may well be
        // among these names; the imports must neither add nor remove one.
        const auto before = s.profiles().availableProfiles();
        std::string importWhy;
        EXPECT_FALSE(s.profileManager().importProfile(outside, &importWhy));
        EXPECT_NE(importWhy.find(outside.string()), std::string::npos) << importWhy;
        EXPECT_NE(importWhy.find(row.reason), std::string::npos) << importWhy;
        EXPECT_EQ(s.profiles().availableProfiles(), before);

        // The folder import (Profiles and Settings) reads it alike: failed with that reason,
        // and the stored file of its name stays as it was.
        const std::string stored = fs::is_regular_file(file) ? readText(file) : std::string();
        std::vector<ProfileImportRequest> requests;
        // A fresh chooser for each row, pointing at this row's own request list. It answers with
        // the folder, not with the file, which sends the import down the folder path.
        s.profiles().setProfileImportChooser(
            std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{elsewhere}, &requests));
        s.profiles().importProfilesFromUserSelectedFolder();
        f.executor.runPending();
        // With a failed file in it, the summary arrives as an error; an import without failures
        // reports the same counts as a notice.
        const std::string summary = s.status().errorMessage.get().value_or("");
        EXPECT_TRUE(summary.starts_with("Profiles: imported 0, replaced 0 older, kept 0 newer, failed 1 ('Hostile': "))
            << summary;
        EXPECT_NE(summary.find(outside.string()), std::string::npos) << summary;
        EXPECT_NE(summary.find(row.reason), std::string::npos) << summary;
        EXPECT_EQ(s.profiles().availableProfiles(), before);
        if (fs::is_regular_file(file)) {
            EXPECT_EQ(readText(file), stored);
        }
        // Nothing was replaced, so nothing may have been put aside for an undo.
        EXPECT_TRUE(s.profileManager().setAsideFiles().empty());
    }
    // Half a second more of playback, so that damage which shows only later, such as a delayed
    // restart, would be caught by the two checks below.
    f.run(0.5);
    EXPECT_TRUE(s.status().isProcessing.get());
    EXPECT_EQ(s.router().outputBuses(), outputs);
}

// With false as the second argument the level becomes visible, but neither the stored preference
// nor the router's gain follows it.
TEST(ControllerProfiles, ApplyingWithoutPersistingLeavesTheSavedLevelAndTheGain) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    Profile profile("Startup");
    profile.masterVolumeDb = -7.0f;
    s.profiles().applyProfile(profile, false);
    // Well beyond the 300 ms after which other tests expect the gain to have settled, so a delayed
    // write or ramp would have shown by now.
    f.executor.advance(1s);
    EXPECT_EQ(s.master().masterVolumeDb.get(), -7.0f);
    EXPECT_FALSE(f.settings.value(UserPreferences::Key::lastMasterVolumeDb));
    EXPECT_EQ(s.router().masterGain(), 1.0);

    // A level that is not finite (only a profile built in code can hold one) is taken as 0 dB.
    profile.masterVolumeDb = std::numeric_limits<float>::infinity();
    // Applied with true this time, so the level does travel on to the router. The gain of 1.0 is
    // then what 0 dB stands for, and infinity has not leaked into it.
    s.profiles().applyProfile(profile, true);
    f.executor.advance(300ms);
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);
    EXPECT_EQ(s.router().masterGain(), 1.0);
}

// Desk is saved last and is therefore the active one. Operations on the other profile must leave
// the active name alone, while a rename or deletion of the active profile must take the name along
// or clear it.
TEST(ControllerProfiles, RenameDeleteAndDuplicateFollowTheActiveName) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    ASSERT_TRUE(s.profiles().saveProfile("Other"));
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));

    EXPECT_TRUE(s.profiles().renameProfile("Other", "Spare"));
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Desk");
    EXPECT_TRUE(s.profiles().renameProfile("Desk", "Studio"));
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Studio");
    // The target exists, so the rename is refused instead of overwriting Spare, and the active
    // name stays Studio.
    EXPECT_FALSE(s.profiles().renameProfile("Studio", "Spare"));  // existing target
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Studio");

    // The copy's name is chosen by the controller and returned, so the test compares against that
    // result instead of spelling it out. The active name stays with the original.
    const auto copy = s.profiles().duplicateProfile("Studio");
    ASSERT_TRUE(copy);
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Studio");
    EXPECT_EQ(s.profiles().availableProfiles(), (std::vector<std::string>{"Spare", "Studio", *copy}));

    s.profiles().deleteProfile("Spare");
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Studio");
    s.profiles().deleteProfile("Studio");
    EXPECT_FALSE(s.profiles().activeProfileName.get());
    // The deleted active profile is no longer the last used; a copy never became it.
    EXPECT_EQ(s.profileManager().lastUsedName(), std::nullopt);
    EXPECT_EQ(s.profiles().availableProfiles(), std::vector<std::string>{*copy});
}

TEST(ControllerProfiles, UnsafeNamesAreRefusedByEveryOperation) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    // Taken after Desk is saved, and over the fixture's whole folder. A name such as "../x" could
    // otherwise create a file outside the profile folder without the test seeing it.
    const auto before = filesBelow(f.folders.path());
    for (const std::string name : {"../x", "a/b", "..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(s.profiles().saveProfile(name));
        // The expected reason comes from the same function that judges names, so the test checks
        // that the save passes it on, without fixing its wording for each name.
        EXPECT_EQ(s.status().errorMessage.get(), "Profile '" + name + "' could not be saved: " + ProfileManager::profileNameProblem(name));
        s.profiles().loadProfile(name);
        // For a load, a name that cannot be stored is simply one that is not found, so the message
        // differs from that of the save.
        EXPECT_EQ(s.status().errorMessage.get(), "Profile '" + name + "' not found");
        // The bad name is tried both as the new name and as the old one, because either could lead
        // to a path outside the folder.
        EXPECT_FALSE(s.profiles().renameProfile("Desk", name));
        EXPECT_FALSE(s.profiles().renameProfile(name, "Fine"));
        EXPECT_FALSE(s.profiles().duplicateProfile(name));
        s.profiles().deleteProfile(name);
        EXPECT_EQ(s.profiles().activeProfileName.get(), "Desk");
    }
    EXPECT_EQ(filesBelow(f.folders.path()), before);
    // Adds one for each log record that mentions the refusal. At least one is required, and the
    // exact number is left open.
    int refusals = 0;
    for (const auto& r : f.log.sink().records()) refusals += r.message.find("Refused profile name") != std::string::npos;
    EXPECT_GT(refusals, 0);
}

TEST(ControllerProfiles, DeletingTheActiveNameClearsItEvenWhenTheStoreRefusesTheName) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // A profile built in code may carry a name no file could have.
    s.profiles().applyProfile(Profile("a/b"), false);
    ASSERT_EQ(s.profiles().activeProfileName.get(), "a/b");
    s.profiles().deleteProfile("a/b");
    EXPECT_FALSE(s.profiles().activeProfileName.get()) << "the name no longer stands for what was applied";
}

TEST(ControllerProfiles, DismissingTheImportOffer) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.profiles().showProfileImportOffer, true);
    s.profiles().dismissProfileImportOffer(false);
    EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
    // Dismissing for now writes nothing at all, so the setting is absent rather than false. The
    // second half shows that dismissing for good stores true.
    EXPECT_FALSE(f.settings.value(ProfileManager::kNeverAskImportKey));
    TestWrite::set(s.profiles().showProfileImportOffer, true);
    s.profiles().dismissProfileImportOffer(true);
    EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
    EXPECT_EQ(f.settings.value(ProfileManager::kNeverAskImportKey), SettingValue{true});
}

// Five profiles cover the three harmless outcomes. A and B arrive an hour newer than the stored
// ones and replace them, C and D arrive an hour older and are kept out, and E is new. That gives
// the counts 1, 2, 2 and 0 in one summary over both folders.
TEST(ControllerProfiles, AnImportOfTwoFoldersIsSummedIntoOneText) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    // One time for all the files, so the gaps of one hour are exact and do not depend on how long
    // the writing takes.
    const auto now = fs::file_time_type::clock::now();
    const fs::path incomingNewer = f.folders.path() / "newer", incomingOlder = f.folders.path() / "older";
    for (const std::string name : {"A", "B"}) {
        writeProfileFile(f.profilesDirectory(), name, -1.0f, now - 2h);
        writeProfileFile(incomingNewer, name, -2.0f, now - 1h);
    }
    for (const std::string name : {"C", "D"}) {
        writeProfileFile(f.profilesDirectory(), name, -3.0f, now - 1h);
        writeProfileFile(incomingOlder, name, -4.0f, now - 2h);
    }
    writeProfileFile(incomingOlder, "E", -5.0f, now - 2h);
    // C is one of the profiles whose stored copy is newer, so its bytes must be the same after the
    // import.
    const std::string storedC = readText(f.profilesDirectory() / "C.json");
    int finished = 0;
    std::optional<std::string> textWhenFinished;
    // The slot copies the notice at the moment of the signal. If the signal came before the
    // summary was written, the copy would be missing or old and the comparison below would fail.
    auto connection = s.profiles().profileFolderImportFinished.connect([&] {
        ++finished;
        textWhenFinished = s.status().noticeMessage.get();
    });

    std::vector<ProfileImportRequest> requests;
    s.profiles().setProfileImportChooser(
        std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{incomingNewer, incomingOlder}, &requests));
    TestWrite::set(s.profiles().showProfileImportOffer, true);
    s.profiles().importProfilesFromUserSelectedFolder();
    // Checked before the executor runs: the offer disappears and the request goes out as soon as
    // the import is asked for, without waiting for an answer.
    EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Import Veltro DSP profiles");
    EXPECT_EQ(requests[0].message,
              "Choose the Profiles folder from another Veltro DSP build (on a Mac: ~/Library/Application "
              "Support/Veltro DSP/Profiles).");
    EXPECT_TRUE(requests[0].filesAndFolders && requests[0].several && requests[0].jsonFilesAndFolders);
    const fs::path legacy = ProfileManager::legacyProfilesDirectory();
    // Depends on the machine that runs the test: the dialog opens in the legacy folder if there is
    // one, otherwise in the home folder.
    EXPECT_EQ(requests[0].startFolder, fs::is_directory(legacy) ? legacy : paths::home());
    EXPECT_FALSE(s.status().errorMessage.get());

    f.executor.runPending();
    // A full success is a notice, no error.
    EXPECT_EQ(s.status().noticeMessage.get(), "Profiles: imported 1, replaced 2 older, kept 2 newer, failed 0");
    EXPECT_FALSE(s.status().errorMessage.get());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(textWhenFinished, s.status().noticeMessage.get()) << "told after the summary is set";
    EXPECT_EQ(storedProfile(f, "A").masterVolumeDb, -2.0f);
    EXPECT_EQ(readText(f.profilesDirectory() / "C.json"), storedC);
    EXPECT_EQ(s.profiles().availableProfiles(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

    // Importing a folder that is gone writes an equal text, which notifies nobody; the signal still tells.
    s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(
        f.executor, std::vector<fs::path>{f.folders.path() / "gone"}, &requests));
    // Run twice, so that the second summary equals the first and the observable does not change.
    // Together with the earlier import the signal has then fired three times.
    s.profiles().importProfilesFromUserSelectedFolder();
    f.executor.runPending();
    s.profiles().importProfilesFromUserSelectedFolder();
    f.executor.runPending();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(textWhenFinished, s.status().noticeMessage.get());
}

// Each stored profile a folder import replaces is kept for the deletion's undo time: its undo (the
// view's, or the API's restore of what it lists) puts the old file back and the active profile
// follows it again.
TEST(ControllerProfiles, AFolderImportKeepsEachReplacedProfileForItsUndoTime) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    // Club first and Desk last, so that Desk is active when the import arrives. Its replacement
    // concerns what is running, that of Club does not.
    for (const auto& [name, level] : {std::pair{"Club", -1.0f}, std::pair{"Desk", -3.0f}}) {
        s.master().setMasterVolume(level);
        ASSERT_TRUE(s.profiles().saveProfile(name));
    }
    const std::string storedClub = readText(f.profilesDirectory() / "Club.json");
    const std::string storedDesk = readText(f.profilesDirectory() / "Desk.json");
    const fs::path incoming = f.folders.path() / "incoming";
    // An hour ahead of now, so that the incoming files count as newer than profiles saved a moment
    // ago.
    const auto later = fs::file_time_type::clock::now() + 1h;
    // Writes both incoming files again and imports them, returning the names passed to the
    // callback. The optional stays empty if the callback never ran, which is not the same as a run
    // that replaced nothing.
    const auto importAll = [&] {
        writeProfileFile(incoming, "Club", -8.0f, later);
        writeProfileFile(incoming, "Desk", -9.0f, later);
        std::vector<ProfileImportRequest> requests;
        s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{incoming}, &requests));
        std::optional<std::vector<std::string>> replaced;
        s.profiles().importProfilesFromUserSelectedFolder([&](const std::vector<std::string>& names) { replaced = names; });
        // Runs the answer while the request list and the result are still in scope, since the
        // chooser and the callback refer to them.
        f.executor.runPending();
        return replaced;
    };
    ASSERT_EQ(s.profiles().activeProfileName.get(), "Desk");
    EXPECT_EQ(importAll(), (std::vector<std::string>{"Club", "Desk"}));
    EXPECT_EQ(s.status().noticeMessage.get(), "Profiles: imported 0, replaced 2 older, kept 0 newer, failed 0");
    EXPECT_FALSE(s.status().errorMessage.get());
    EXPECT_EQ(storedProfile(f, "Desk").masterVolumeDb, -9.0f);
    const auto kept = s.profiles().keptDeletions();
    ASSERT_EQ(kept.size(), 2u);
    // These two flags tell the cases apart: replaced by an import, and in this run of the program
    // rather than before a quit.
    for (const auto& replaced : kept) EXPECT_TRUE(replaced.replacedByImport && !replaced.beforeLastQuit) << replaced.name;
    std::string why;
    // The restore meant for deletions also accepts a replaced profile. It uses up what was kept,
    // so both kinds of restore fail for Club afterwards.
    EXPECT_TRUE(s.profiles().restoreDeletedProfile("Club", &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / "Club.json"), storedClub);
    EXPECT_FALSE(s.profiles().restoreReplacedProfile("Club", &why));
    EXPECT_FALSE(s.profiles().restoreDeletedProfile("Club", &why));

    // The imported Desk loaded, then its undo: what runs follows the old file again.
    ASSERT_TRUE(s.profiles().loadProfile("Desk"));
    EXPECT_EQ(s.master().masterVolumeDb.get(), -9.0f);
    // The level goes from the imported -9 back to the old -3 because nothing was changed since the
    // load. The next part repeats this with a change in between.
    EXPECT_TRUE(s.profiles().restoreReplacedProfile("Desk", &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / "Desk.json"), storedDesk);
    EXPECT_EQ(s.master().masterVolumeDb.get(), -3.0f);
    EXPECT_FALSE(s.profiles().activeProfileModified.get());

    // Loaded and changed since: the change stays, and the mark says it differs from the file.
    ASSERT_TRUE(importAll());
    ASSERT_TRUE(s.profiles().loadProfile("Desk"));
    s.master().setMasterVolume(-12.0f);
    EXPECT_TRUE(s.profiles().restoreReplacedProfile("Desk", &why)) << why;
    // The user's -12 wins over the restored file's -3 and is marked as modified. The load that
    // follows shows that the file itself did come back.
    EXPECT_EQ(s.master().masterVolumeDb.get(), -12.0f);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    ASSERT_TRUE(s.profiles().loadProfile("Desk"));
    EXPECT_EQ(s.master().masterVolumeDb.get(), -3.0f);

    // Past its time the old file goes for good.
    f.executor.advance(ProfileControl::kDeletedProfileKept + 1s);
    EXPECT_FALSE(s.profiles().restoreReplacedProfile("Club", &why));
    EXPECT_EQ(why, "The profile 'Club' the import replaced could not be put back: it is no longer kept");
    EXPECT_TRUE(s.profileManager().setAsideFiles().empty());
    EXPECT_EQ(storedProfile(f, "Club").masterVolumeDb, -8.0f);
}

// A program that ends within the undo time of a folder import's replacement offers the replaced
// profile back at the next start, as it does a deletion: listed, said, and put back byte for byte
// by the deletion's own restore. A copy written over since is the user's: nothing is offered then.
TEST(ControllerProfiles, AProfileAnImportReplacedIsOfferedBackAfterAQuit) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    for (const char* name : {"Club", "Desk"}) ASSERT_TRUE(s.profiles().saveProfile(name));
    // The bytes of the user's own Club, which the restore after the restart has to reproduce.
    const std::string storedClub = readText(f.profilesDirectory() / "Club.json");
    const fs::path incoming = f.folders.path() / "incoming";
    const auto later = fs::file_time_type::clock::now() + 1h;
    writeProfileFile(incoming, "Club", -8.0f, later);
    writeProfileFile(incoming, "Desk", -9.0f, later);
    std::vector<ProfileImportRequest> requests;
    s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{incoming}, &requests));
    s.profiles().importProfilesFromUserSelectedFolder();
    f.executor.runPending();
    ASSERT_EQ(storedProfile(f, "Club").masterVolumeDb, -8.0f);
    // Desk's imported copy is the user's once saved over.
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    // Ten seconds of the undo time are used up before the quit. The next start nevertheless grants
    // a full 30 seconds, not the remaining 20.
    f.executor.advance(10s);
    s.handleWillTerminate();

    // The next start, on the same folders. It can learn of the replaced profile only from what the
    // first controller left on disk.
    DspAppState& again = f.makeController();
    const auto kept = again.profiles().keptDeletions();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "Club");
    EXPECT_TRUE(kept[0].beforeLastQuit && kept[0].replacedByImport);
    EXPECT_EQ(kept[0].secondsLeft, 30);
    EXPECT_EQ(again.status().noticeMessage.get(),
              std::optional<std::string>(ProfileControl::replacedBeforeLastQuitText("'Club'", 1)));
    std::string why;
    ASSERT_TRUE(again.profiles().restoreDeletedProfile("Club", &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / "Club.json"), storedClub);
    EXPECT_TRUE(again.profiles().keptDeletions().empty());
    EXPECT_TRUE(again.profileManager().setAsideFiles().empty());
    EXPECT_EQ(again.profiles().availableProfiles(), (std::vector<std::string>{"Club", "Desk"}));
    const fs::path aside = f.profilesDirectory() / ".deleted";
    EXPECT_TRUE(!fs::exists(aside) || fs::is_empty(aside)) << "nothing left behind";

    // Its time runs out at the next start as a deletion's does, and the imported copy stays.
    writeProfileFile(incoming, "Club", -8.0f, later + 1h);
    again.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{incoming}, &requests));
    again.profiles().importProfilesFromUserSelectedFolder();
    f.executor.runPending();
    again.handleWillTerminate();
    DspAppState& third = f.makeController();
    ASSERT_EQ(third.profiles().keptDeletions().size(), 2u) << "Club and Desk, both replaced again";
    // The imported Desk deleted meanwhile: the Desk it replaced stays kept, as the deletion's.
    std::string replacedDesk;
    // The kept file may be stored under a name of its own, so its path is taken from the manager's
    // list. Its bytes are needed later to show which Desk comes back.
    for (const auto& keptFile : third.profileManager().setAsideFiles())
        if (keptFile.name == "Desk") replacedDesk = readText(f.profilesDirectory() / ".deleted" / keptFile.file);
    ASSERT_FALSE(replacedDesk.empty());
    // 30 seconds at the start less these 10 leave 20. Deleting the imported Desk must not begin a
    // new period.
    f.executor.advance(10s);
    third.profiles().deleteProfile("Desk");
    EXPECT_FALSE(fs::exists(f.profilesDirectory() / "Desk.json"));
    EXPECT_EQ(third.profiles().deletedProfileKeptSeconds("Desk"), 20) << "the rest of its time";
    // Two versions of Desk could come back here, the imported copy just deleted and the one it had
    // replaced. The one that had been replaced must win.
    ASSERT_TRUE(third.profiles().restoreDeletedProfile("Desk", &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / "Desk.json"), replacedDesk);
    // Now past the limit for Club as well, which was not restored this time and so keeps its
    // imported level.
    f.executor.advance(ProfileControl::kDeletedProfileKept + 1s);
    EXPECT_TRUE(third.profiles().keptDeletions().empty());
    EXPECT_FALSE(third.profiles().restoreDeletedProfile("Club", &why));
    EXPECT_EQ(storedProfile(f, "Club").masterVolumeDb, -8.0f);
    EXPECT_TRUE(third.profileManager().setAsideFiles().empty());
}

TEST(ControllerProfiles, ACancelledImportOnlyHidesTheOffer) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    int finished = 0;
    auto connection2 = s.profiles().profileFolderImportFinished.connect([&] { ++finished; });
    // Two ways to end without a choice: a chooser that answers nullopt, and no chooser at all.
    // Both hide the offer, report no error, do not signal a finished import and do not store a
    // wish never to be asked again.
    for (const bool fake : {true, false}) {
        std::vector<ProfileImportRequest> requests;
        if (fake) s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::nullopt, &requests));
        else s.profiles().setProfileImportChooser(nullptr);  // the null chooser
        TestWrite::set(s.profiles().showProfileImportOffer, true);
        s.profiles().importProfilesFromUserSelectedFolder();
        f.executor.runPending();
        EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
        EXPECT_FALSE(s.status().errorMessage.get());
        EXPECT_FALSE(f.settings.value(ProfileManager::kNeverAskImportKey));
        // Shows that the two passes really differ: the fake was asked once, while without a
        // chooser there is nobody to ask.
        EXPECT_EQ(requests.size(), fake ? 1u : 0u);
        EXPECT_EQ(finished, 0);
    }
}

TEST(ControllerProfiles, AnImportAskedForOffTheMainThreadRunsOnIt) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    std::vector<ProfileImportRequest> requests;
    s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::nullopt, &requests));
    TestWrite::set(s.profiles().showProfileImportOffer, true);
    // Joined at once, so the checks below cannot race with that thread. What it leaves behind is
    // work posted to the executor, which runPending() then carries out on the test's own thread.
    std::thread([&] { s.profiles().importProfilesFromUserSelectedFolder(); }).join();
    EXPECT_TRUE(requests.empty());  // nothing touched from that thread
    EXPECT_TRUE(s.profiles().showProfileImportOffer.get());
    f.executor.runPending();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(s.profiles().showProfileImportOffer.get());
}

// A folder holding "Café" under its decomposed file name, imported while "Café" is stored and
// active: the one profile of that name is replaced (no second file, no second row), and the
// replaced file comes back byte-equal.
TEST(ControllerProfiles, AFolderImportOfADecomposedNameReplacesTheProfileOfThatName) {
    // The same word in two spellings, 5 bytes against 6. A plain string comparison would take them
    // for two profiles, so the bytes are written out to keep an editor from merging them.
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    ASSERT_TRUE(s.profiles().saveProfile(composed));
    const std::string stored = readText(f.profilesDirectory() / (composed + ".json"));
    const fs::path incoming = f.folders.path() / "incoming";
    writeProfileFile(incoming, decomposed, -8.0f, fs::file_time_type::clock::now() + 1h);
    std::vector<ProfileImportRequest> requests;
    s.profiles().setProfileImportChooser(std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{incoming}, &requests));
    std::vector<std::string> replaced;
    s.profiles().importProfilesFromUserSelectedFolder([&](const std::vector<std::string>& names) { replaced = names; });
    f.executor.runPending();

    // The callback reports the name as it is stored, not as the incoming file spells it.
    EXPECT_EQ(replaced, std::vector<std::string>{composed});
    EXPECT_EQ(s.profiles().availableProfiles(), std::vector<std::string>{composed}) << "one row";
    std::vector<std::string> onDisk;
    // Looks at the folder itself, because a second file under the other spelling might be hidden
    // by a list that merges the two. Subfolders, such as the one for kept files, are skipped.
    for (const auto& entry : fs::directory_iterator(f.profilesDirectory()))
        if (entry.is_regular_file()) onDisk.push_back(entry.path().stem().string());
    EXPECT_EQ(onDisk, std::vector<std::string>{composed}) << "the files and the rows agree";
    EXPECT_EQ(s.profiles().activeProfileName.get(), std::optional<std::string>(composed));
    std::string why;
    // Asked for in the other spelling, so the restore too has to treat both as one name.
    ASSERT_TRUE(s.profiles().restoreReplacedProfile(decomposed, &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / (composed + ".json")), stored);
}

// A delete the profiles folder does not take (here its kept-files folder cannot be made, which
// stops root too): an error with its reason, and nothing changed, the active profile included.
TEST(ControllerProfiles, ADeleteThatFailsChangesNothing) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    // A plain file where the folder for kept files should be. The deleted profile has nowhere to
    // go, so the deletion must fail instead of removing the file for good.
    std::ofstream(f.profilesDirectory() / ".deleted") << "in the way";
    const std::string desk = readText(f.profilesDirectory() / "Desk.json");
    EXPECT_FALSE(s.profiles().deleteProfile("Desk"));
    EXPECT_NE(s.profiles().lastProfileFailure().find("cannot move"), std::string::npos) << s.profiles().lastProfileFailure();
    EXPECT_EQ(s.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    EXPECT_EQ(readText(f.profilesDirectory() / "Desk.json"), desk);
    // A failed deletion must not offer an undo, since Desk is still in its place.
    EXPECT_FALSE(s.profiles().isDeletedProfileKept("Desk"));
    EXPECT_EQ(s.profileManager().lastUsedName(), std::optional<std::string>("Desk"));
}

// Two folder imports of one name within the undo time, and a third of the stored bytes: the user's
// own file is kept once, offered once, and put back byte for byte by the view's Undo, or by the
// restore the next start offers; an import of the bytes already stored writes and offers nothing.
TEST(ControllerProfiles, ImportsOfOneNameAgainKeepTheUsersOwnFileAndOfferItOnce) {
    const std::string cafe = "Caf\xC3\xA9";
    struct Case {
        const char* what;
        bool anotherFolder;  // the second import comes from another folder holding the name
        bool quit;           // the program ends before the Undo: the next start offers it
    };
    // Each case imports twice and restores once. The combinations differ in whether the second
    // import brings new bytes and in whether the restore takes place after a restart.
    for (const Case& c : {Case{"the same folder twice", false, false}, Case{"two folders", true, false},
                          Case{"the same folder twice, then a quit", false, true},
                          Case{"two folders, then a quit", true, true}}) {
        SCOPED_TRACE(c.what);
        ControllerFixture f;
        // A pointer, because the cases with a quit go on with a second controller. The lambda
        // below captures it by reference and so uses whichever controller is current.
        DspAppState* s = &f.makeController();
        TestWrite::set(s->buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
        s->master().setMasterVolume(-4.0f);
        ASSERT_TRUE(s->profiles().saveProfile(cafe));
        const fs::path file = f.profilesDirectory() / (cafe + ".json");
        const std::string users = readText(file);
        const auto later = fs::file_time_type::clock::now() + 1h;
        writeProfileFile(f.folders.path() / "first", cafe, -8.0f, later);
        // An hour newer than the first folder's file, so that it counts as newer than the copy
        // just imported and really replaces it.
        writeProfileFile(f.folders.path() / "second", cafe, -9.0f, later + 1h);
        std::vector<ProfileImportRequest> requests;
        const auto importFrom = [&](const std::string& folder) {
            s->profiles().setProfileImportChooser(
                std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{f.folders.path() / folder}, &requests));
            // Stays empty until the callback runs, so an import that offers an empty list can be
            // told from one that never finished.
            std::optional<std::vector<std::string>> offered;
            s->profiles().importProfilesFromUserSelectedFolder([&](const std::vector<std::string>& names) { offered = names; });
            f.executor.runPending();
            return offered;
        };
        EXPECT_EQ(importFrom("first"), std::vector<std::string>{cafe});
        f.executor.advance(10s);
        // Empty in both cases, for different reasons. The same folder brings the bytes already
        // stored and replaces nothing; the other folder does replace the file, but the name is
        // already on offer.
        EXPECT_EQ(importFrom(c.anotherFolder ? "second" : "first"), std::vector<std::string>{}) << "one offer of the name";
        EXPECT_EQ(s->status().noticeMessage.get(),
                  c.anotherFolder ? "Profiles: imported 0, replaced 1 older, kept 0 newer, failed 0"
                                  : "Profiles: imported 0, replaced 0 older, kept 0 newer, failed 0");
        EXPECT_FALSE(s->status().errorMessage.get());
        ASSERT_EQ(s->profiles().keptDeletions().size(), 1u);
        // The first import gave 30 seconds and 10 have passed. The second import must not extend
        // that time.
        EXPECT_EQ(s->profiles().deletedProfileKeptSeconds(cafe), 20) << "the first offer's time";
        std::string why;
        if (c.quit) {
            s->handleWillTerminate();
            s = &f.makeController();
            const auto kept = s->profiles().keptDeletions();
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_TRUE(kept[0].beforeLastQuit && kept[0].replacedByImport);
            // After a restart the period starts afresh at 30 seconds, whatever was left at the
            // quit.
            EXPECT_EQ(kept[0].secondsLeft, 30);
            ASSERT_TRUE(s->profiles().restoreDeletedProfile(cafe, &why)) << why;
        } else {
            ASSERT_TRUE(s->profiles().restoreReplacedProfile(cafe, &why)) << why;
        }
        // These are the bytes from before the first import. Had the second import put aside what
        // it replaced, the first folder's copy would come back here instead.
        EXPECT_EQ(readText(file), users);
        EXPECT_TRUE(s->profiles().keptDeletions().empty());
        EXPECT_TRUE(s->profileManager().setAsideFiles().empty());

        // The stored bytes arriving again: nothing written, nothing offered.
        const fs::path equal = f.folders.path() / "equal";
        fs::create_directories(equal);
        fs::copy_file(file, equal / file.filename());
        // Dated later than the other files, so age alone would call for a replacement. Only the
        // comparison of contents can stop it.
        fs::last_write_time(equal / file.filename(), later + 2h);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        EXPECT_EQ(importFrom("equal"), std::vector<std::string>{});
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // The inode shows that no new file was moved into place, and the nanoseconds of the
        // modification time that the old one was not written again. Equal contents alone would
        // prove neither.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(s->profiles().keptDeletions().empty());
        EXPECT_EQ(s->status().noticeMessage.get(), "Profiles: imported 0, replaced 0 older, kept 0 newer, failed 0");
    }
}

// A folder import that writes the active profile's file: unchanged since its load, what runs
// follows the new file; changed since, the change stays and the mark says it differs.
TEST(ControllerProfiles, AnImportOverTheActiveProfileIsFollowedOrMarked) {
    // The saved level is -4 and the incoming one -8. Left alone, the running level follows to -8;
    // changed to -12 beforehand, it stays there and the profile counts as modified and unsaved.
    for (const bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "changed since its load" : "as loaded");
        ControllerFixture f;
        DspAppState& s = f.makeController();
        TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
        s.master().setMasterVolume(-4.0f);
        ASSERT_TRUE(s.profiles().saveProfile("Desk"));
        if (changedSince) s.master().setMasterVolume(-12.0f);
        writeProfileFile(f.folders.path() / "incoming", "Desk", -8.0f, fs::file_time_type::clock::now() + 1h);
        std::vector<ProfileImportRequest> requests;
        s.profiles().setProfileImportChooser(
            std::make_unique<FakeChooser>(f.executor, std::vector<fs::path>{f.folders.path() / "incoming"}, &requests));
        s.profiles().importProfilesFromUserSelectedFolder();
        f.executor.runPending();
        EXPECT_EQ(s.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
        EXPECT_EQ(s.master().masterVolumeDb.get(), changedSince ? -12.0f : -8.0f);
        EXPECT_TRUE(s.profiles().activeMasterChanged() == changedSince);
        EXPECT_EQ(s.profiles().activeProfileModified.get(), changedSince);
        EXPECT_EQ(s.profiles().holdsUnsavedSetup(), changedSince);
    }
}

// Kept files as earlier versions wrote them (flat in the kept-files folder, an import's record
// naming its copy's file version) are offered at the next start and put back byte for byte.
TEST(ControllerProfiles, KeptFilesOfEarlierVersionsAreOfferedAndPutBack) {
    ControllerFixture f;
    const fs::path aside = f.profilesDirectory() / ".deleted";
    fs::create_directories(aside);
    // These files are laid out before a controller exists, because kept files are looked for at
    // its start.
    writeProfileFile(f.profilesDirectory(), "Club", -8.0f, fs::file_time_type::clock::now());  // the import's copy
    writeProfileFile(aside, "Club", -1.0f, fs::file_time_type::clock::now());                 // the user's
    writeProfileFile(aside, "Desk", -3.0f, fs::file_time_type::clock::now());                 // a deletion's
    // Read after the copy is complete and its time set, since the record below has to match the
    // file exactly as the controller will find it.
    struct stat copy {};
    ASSERT_EQ(::stat((f.profilesDirectory() / "Club.json").c_str(), &copy), 0);
    // The record holds device, inode and modification time in nanoseconds, separated by spaces. A
    // time of 2 seconds and 5 nanoseconds becomes 2000000005; the LL constant makes the product 64
    // bits wide.
    std::ofstream(aside / "Club.json.over") << copy.st_dev << " " << copy.st_ino << " "
                                             << copy.st_mtim.tv_sec * 1'000'000'000LL + copy.st_mtim.tv_nsec << "\n";
    const std::string club = readText(aside / "Club.json");
    const std::string desk = readText(aside / "Desk.json");

    DspAppState& s = f.makeController();
    const auto kept = s.profiles().keptDeletions();
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& entry : kept) {
        EXPECT_TRUE(entry.beforeLastQuit) << entry.name;
        // Only Club has a record beside it, and that is what marks it as replaced by an import.
        // Desk, without one, counts as deleted.
        EXPECT_EQ(entry.replacedByImport, entry.name == "Club") << entry.name;
    }
    std::string why;
    // Club's restore has to replace the import's copy, while Desk's finds its place empty. Both
    // must succeed with the same call.
    ASSERT_TRUE(s.profiles().restoreDeletedProfile("Club", &why)) << why;
    ASSERT_TRUE(s.profiles().restoreDeletedProfile("Desk", &why)) << why;
    EXPECT_EQ(readText(f.profilesDirectory() / "Club.json"), club);
    EXPECT_EQ(readText(f.profilesDirectory() / "Desk.json"), desk);
    EXPECT_TRUE(s.profileManager().setAsideFiles().empty());
    // The record goes together with the file it described, so that it cannot be matched to a later
    // Club.
    EXPECT_FALSE(fs::exists(aside / "Club.json.over"));
}
