// The working set kept between runs (written again until stored, never with a
// safety mute), the modified mark of the active profile, and the last-used
// profile found again whatever its stored name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/Profiles/WorkingSetKeeper.hpp"
#include "Controller/ProcessingLifecycle.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Profiles/WorkingSetFile.hpp"
#include "support/HostileProfileFiles.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WorkingSetRig : public ControllerFixture {
public:
    WorkingSetRig() { addDevice("sim:a"); }
    fs::path workingSetFile() const { return folders.path() / "config" / WorkingSetFile::kFileName; }
    // A start of the program with its working-set file (written on `pool` where one is given).
    DspAppState& start(WorkerPool* pool = nullptr) {
        ControllerEnvironment env = environment();
        env.workingSetFile = workingSetFile();
        env.workerPool = pool;
        return makeController(std::move(env));
    }
    void storeProfile(const std::string& fileName, const std::string& storedName, int buses, float masterDb = -6.0f) {
        Profile profile(storedName);
        profile.masterVolumeDb = masterDb;
        for (int i = 0; i < buses; ++i) profile.outputBuses.push_back(bus("B" + std::to_string(i), "sim:a"));
        fs::create_directories(profilesDirectory());
        std::ofstream(profilesDirectory() / (fileName + ".json"), std::ios::binary) << encodeProfile(profile).value();
    }
    std::vector<OutputBusConfig> stored() const {
        auto read = WorkingSetFile(workingSetFile()).read();
        return read && read->has_value() ? **read : std::vector<OutputBusConfig>{};
    }
    AudioOutputDevice device() {
        state->deviceManager().refresh();
        const auto& devices = state->deviceManager().devices();
        return *std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.uid == "sim:a"; });
    }
};

TEST(ControllerWorkingSet, EditsAreSavedAfterTheDelayAndComeBackAtTheNextStart) {
    WorkingSetRig f;
    f.storeProfile("Living", "Living", 1);
    f.settings.setString(ProfileManager::kLastUsedKey, "Living");
    DspAppState& s = f.start();
    // A start without a working set is a start of today: the last-used profile's buses.
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 1u);
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Living");
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    f.executor.advance(2s);
    EXPECT_FALSE(fs::exists(f.workingSetFile()));  // resolving the devices changed nothing stored

    s.buses().addBus(f.device());
    const Uuid added = s.buses().outputBusConfigs.get()[1].id;
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    f.executor.advance(300ms);
    // Later edits of the burst go with the first one's write.
    s.buses().updateBusVolume(added, -7.5f);
    s.buses().updateBusDelay(added, 3.25);
    ASSERT_TRUE(s.buses().updateBusPEQ(added, PEQBandText(R"([{"type":"peaking","freq":250,"q":1.5,"gain":-4}])")));
    f.executor.advance(199ms);
    EXPECT_FALSE(fs::exists(f.workingSetFile()));
    f.executor.advance(1ms);
    ASSERT_EQ(f.stored().size(), 2u);
    EXPECT_EQ(f.stored()[1].volumeDb, -7.5f);
    EXPECT_EQ(f.stored()[1].delayMs, 3.25);
    // The next edit waits its own delay.
    s.buses().updateBusVolume(added, -8.0f);
    f.executor.advance(499ms);
    EXPECT_EQ(f.stored()[1].volumeDb, -7.5f);
    f.executor.advance(1ms);
    EXPECT_EQ(f.stored()[1].volumeDb, -8.0f);
    const std::vector<OutputBusConfig> before = s.buses().outputBusConfigs.get();

    // The next start: the working set, with the profile still the active one and marked as changed.
    DspAppState& again = f.start();
    ASSERT_EQ(again.buses().outputBusConfigs.get().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        OutputBusConfig expected = before[i];
        expected.deviceID = again.buses().outputBusConfigs.get()[i].deviceID;
        EXPECT_EQ(again.buses().outputBusConfigs.get()[i], expected) << i;
        EXPECT_NE(again.buses().outputBusConfigs.get()[i].deviceID, 0u) << i;
    }
    EXPECT_EQ(again.buses().selectedBusId.get(), before[0].id);
    EXPECT_EQ(again.profiles().activeProfileName.get(), "Living");
    EXPECT_TRUE(again.profiles().activeProfileModified.get());
    EXPECT_EQ(again.master().masterVolumeDb.get(), -6.0f);
    EXPECT_FALSE(again.status().errorMessage.get().has_value());
    EXPECT_EQ(f.controllerLog(LogLevel::Info, "Restored the working set (2 buses)").size(), 1u);

    // "Save Current" makes the profile what the buses are.
    ASSERT_TRUE(again.profiles().saveProfile("Living"));
    EXPECT_FALSE(again.profiles().activeProfileModified.get());
}

TEST(ControllerWorkingSet, TheModifiedMarkFollowsTheBusesAgainstTheActiveProfile) {
    WorkingSetRig f;
    f.storeProfile("Desk", "Desk", 1);
    DspAppState& s = f.start();
    EXPECT_FALSE(s.profiles().activeProfileModified.get());  // no profile active
    s.buses().addBus(f.device());
    EXPECT_FALSE(s.profiles().activeProfileModified.get());

    s.profiles().loadProfile("Desk");
    const Uuid id = s.buses().outputBusConfigs.get()[0].id;
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    s.buses().updateBusVolume(id, -2.0f);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    s.buses().updateBusVolume(id, 0.0f);  // back as stored
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    s.buses().toggleBusMute(id);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    // A rename keeps what the profile holds; a delete leaves no profile to differ from.
    ASSERT_TRUE(s.profiles().renameProfile("Desk", "Study"));
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Study");
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    ASSERT_TRUE(s.profiles().saveProfile("Study"));
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    // The master level is part of what a profile holds: changed alone, it marks the profile too.
    s.master().setMasterVolume(-1.0f);
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    EXPECT_TRUE(s.profiles().activeMasterChanged());
    EXPECT_FALSE(s.profiles().activeBusesChanged());
    EXPECT_TRUE(s.profiles().holdsUnsavedSetup());
    s.master().setMasterVolume(-6.0f);  // back as stored
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    s.buses().toggleBusMute(id);
    s.profiles().deleteProfile("Study");
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    EXPECT_FALSE(s.profileManager().lastUsedName().has_value());
}

TEST(ControllerWorkingSet, BandsBackAtTheStoredValuesLeaveTheProfileUnmodified) {
    WorkingSetRig f;
    // Stored in another writer's text: spaces, other key order, fractions on whole numbers.
    Profile profile("Desk");
    profile.masterVolumeDb = -6.0f;
    OutputBusConfig stored = ControllerFixture::bus("B0", "sim:a");
    stored.userBands = PEQBandText(R"([ {"gain": -4.0, "freq": 250.0, "type": "peaking", "q": 0.707} ])");
    profile.outputBuses.push_back(stored);
    fs::create_directories(f.profilesDirectory());
    std::ofstream(f.profilesDirectory() / "Desk.json", std::ios::binary) << encodeProfile(profile).value();
    DspAppState& s = f.start();
    s.profiles().loadProfile("Desk");
    ASSERT_FALSE(s.profiles().activeProfileModified.get());
    const Uuid id = s.buses().outputBusConfigs.get()[0].id;
    const EQBands original = *s.buses().outputBusConfigs.get()[0].userBands->bands();

    // A wheel notch up and one back, each applied as the editor applies its bands.
    EQBands raised = original;
    raised[0].q += 0.25f;
    ASSERT_TRUE(s.buses().updateBusPEQ(id, PEQBandText(raised)));
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    ASSERT_TRUE(s.buses().updateBusPEQ(id, PEQBandText(original)));
    EXPECT_NE(s.buses().outputBusConfigs.get()[0].userBands->text(), stored.userBands->text());
    EXPECT_FALSE(s.profiles().activeProfileModified.get()) << "every value is back as stored";
}

TEST(ControllerWorkingSet, TerminationWritesTheEditStillWaiting) {
    WorkingSetRig f;
    DspAppState& s = f.start();
    s.buses().addBus(f.device());
    s.handleWillTerminate();
    EXPECT_EQ(f.stored().size(), 1u);
    // Nothing is written twice.
    const auto written = fs::last_write_time(f.workingSetFile());
    fs::last_write_time(f.workingSetFile(), written - 1h);
    f.executor.advance(1s);
    s.handleWillTerminate();
    EXPECT_EQ(fs::last_write_time(f.workingSetFile()), written - 1h);
    // An empty list is a working set too: the next start has no bus, not the profile's.
    f.storeProfile("Living", "Living", 2);
    ASSERT_TRUE(s.profiles().loadProfile("Living"));
    while (!s.buses().outputBusConfigs.get().empty()) s.buses().removeBus(s.buses().outputBusConfigs.get()[0].id);
    f.executor.advance(500ms);
    DspAppState& again = f.start();
    EXPECT_TRUE(again.buses().outputBusConfigs.get().empty());
    EXPECT_EQ(again.profiles().activeProfileName.get(), "Living");
    EXPECT_TRUE(again.profiles().activeProfileModified.get());
}

// A worker pool whose jobs wait until the test runs them: a write handed over and not yet done.
class HeldWorkerPool final : public WorkerPool {
public:
    void submit(Job job) override { jobs.push_back(std::move(job)); }
    void runAll() {
        std::vector<Job> taken = std::move(jobs);
        jobs.clear();
        for (Job& job : taken) job();
    }
    std::vector<Job> jobs;
};

TEST(ControllerWorkingSet, TerminationCompletesAWriteStillOnTheWorkerPool) {
    // The write handed over alone, and with a later change still waiting for its delay.
    for (const bool changeWaiting : {false, true}) {
        SCOPED_TRACE(changeWaiting ? "and a change waiting" : "alone");
        WorkingSetRig f;
        HeldWorkerPool pool;
        DspAppState& s = f.start(&pool);
        const Uuid id = *s.buses().addBusByDeviceUID("sim:a");
        f.executor.advance(500ms);
        ASSERT_FALSE(pool.jobs.empty());
        EXPECT_FALSE(fs::exists(f.workingSetFile())) << "written on the worker pool, not on the main thread";
        s.buses().updateBusVolume(id, -7.0f);
        if (!changeWaiting) f.executor.advance(500ms);
        s.handleWillTerminate();
        ASSERT_EQ(f.stored().size(), 1u);
        EXPECT_EQ(f.stored()[0].volumeDb, -7.0f);
        // The held job finds nothing left to write: no older text comes back over the newer.
        const auto written = fs::last_write_time(f.workingSetFile());
        fs::last_write_time(f.workingSetFile(), written - 1h);
        pool.runAll();
        f.executor.advance(1s);
        EXPECT_EQ(fs::last_write_time(f.workingSetFile()), written - 1h);
        EXPECT_EQ(f.stored()[0].volumeDb, -7.0f);
        EXPECT_FALSE(s.status().errorMessage.get().has_value());
    }
}

TEST(ControllerWorkingSet, AnUnusableOrUnwritableFileIsSaid) {
    WorkingSetRig f;
    f.storeProfile("Living", "Living", 2);
    f.settings.setString(ProfileManager::kLastUsedKey, "Living");
    fs::create_directories(f.workingSetFile().parent_path());
    std::ofstream(f.workingSetFile()) << R"({"outputBuses": 3})";
    DspAppState& s = f.start();
    // The profile's buses, the file kept aside, and the user told.
    EXPECT_EQ(s.buses().outputBusConfigs.get().size(), 2u);
    ASSERT_TRUE(s.status().errorMessage.get().has_value());
    EXPECT_TRUE(s.status().errorMessage.get()->starts_with(WorkingSetKeeper::kUnreadablePrefix)) << *s.status().errorMessage.get();
    EXPECT_NE(s.status().errorMessage.get()->find("(kept as working-set.json.unreadable-1)"), std::string::npos);
    const fs::path copy(f.workingSetFile().string() + ".unreadable-1");
    EXPECT_EQ(fileText(copy), R"({"outputBuses": 3})");
    // Said until dismissed, whatever replaces the error: what, where, and what came instead.
    s.status().dismissError();
    ASSERT_TRUE(s.status().unreadableWorkingSet.get().has_value());
    const std::string& report = *s.status().unreadableWorkingSet.get();
    EXPECT_TRUE(report.starts_with(WorkingSetKeeper::kUnreadablePrefix)) << report;
    EXPECT_NE(report.find("The file was kept as " + copy.string() + "."), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("Loaded instead: the last-used profile 'Living' (2 buses).")) << report;
    // The status document says it as the windows do, until it is dismissed.
    EXPECT_EQ(ReadDocuments::build(s.apiGroups().readings).status["unreadableWorkingSet"], report);
    s.status().dismissUnreadableWorkingSet();
    EXPECT_TRUE(ReadDocuments::build(s.apiGroups().readings).status["unreadableWorkingSet"].is_null());

    // A folder that cannot be made: the write fails and says so, until a write succeeds.
    fs::remove_all(f.workingSetFile().parent_path());
    std::ofstream(f.workingSetFile().parent_path()) << "a file where the folder goes";
    s.buses().updateBusVolume(s.buses().outputBusConfigs.get()[0].id, -1.0f);
    f.executor.advance(500ms);
    ASSERT_TRUE(s.status().errorMessage.get().has_value());
    EXPECT_TRUE(s.status().errorMessage.get()->starts_with(WorkingSetKeeper::kWriteFailurePrefix)) << *s.status().errorMessage.get();
    EXPECT_EQ(f.controllerLog(LogLevel::Error, "Working set not saved: ").size(), 1u);
    fs::remove(f.workingSetFile().parent_path());
    s.buses().updateBusVolume(s.buses().outputBusConfigs.get()[0].id, -2.0f);
    f.executor.advance(500ms);
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    EXPECT_EQ(f.stored()[0].volumeDb, -2.0f);
}

TEST(ControllerWorkingSet, AProfileIsActiveUnderItsFileNameAndFoundAgainAtTheNextStart) {
    WorkingSetRig f;
    f.storeProfile("Imported", "Living room", 2, -4.0f);
    f.storeProfile("Living room", "Living room", 1);  // the name the other file holds
    DspAppState& s = f.start();
    s.profiles().loadProfile("Imported");
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Imported");
    EXPECT_EQ(s.buses().outputBusConfigs.get().size(), 2u);
    EXPECT_EQ(s.profileManager().lastUsedName(), "Imported");
    // Saving the active profile writes the file it came from.
    ASSERT_TRUE(s.profiles().saveProfile(*s.profiles().activeProfileName.get()));
    EXPECT_EQ(decodeProfileText(fileText(f.profilesDirectory() / "Imported.json"))->name, "Imported");
    EXPECT_EQ(decodeProfileText(fileText(f.profilesDirectory() / "Living room.json"))->outputBuses.size(), 1u);

    // Earlier versions recorded the stored name (in the settings alone, with no working set): it
    // still finds its file.
    f.storeProfile("Renamed on disk", "Kitchen", 3, -2.0f);
    f.settings.setString(ProfileManager::kLastUsedKey, "Kitchen");
    fs::remove(f.workingSetFile());
    DspAppState& again = f.start();
    EXPECT_EQ(again.profiles().activeProfileName.get(), "Renamed on disk");
    EXPECT_EQ(again.buses().outputBusConfigs.get().size(), 3u);
    EXPECT_EQ(again.master().masterVolumeDb.get(), -4.0f);  // the session's level, saved by the load, wins
    EXPECT_EQ(again.profileManager().lastUsedName(), "Renamed on disk");
    EXPECT_FALSE(again.status().errorMessage.get().has_value());
}

// Settings that cannot be taken are reported whatever their form: a text where a number goes, one
// outside its range, and a record of whether processing was on that cannot be read. The report
// outlives the automatic start that clears the error banner, and goes only when it is dismissed.
TEST(ControllerWorkingSet, UnreadableSettingsAreReportedUntilDismissed) {
    WorkingSetRig f;
    f.storeProfile("Living", "Living", 1, -7.0f);
    f.settings.setString(ProfileManager::kLastUsedKey, "Living");
    f.settings.setBool(UserPreferences::Key::autoStartOnLaunch, true);
    f.settings.setBool(UserPreferences::Key::lastMasterVolumeIsSet, true);
    f.settings.setString(UserPreferences::Key::lastMasterVolumeDb, "NaN");
    f.settings.setDouble(UserPreferences::Key::latencyMarginMs, 50.0);
    f.settings.setString(ProcessingLifecycle::kKey, "{\"running\": tru");
    DspAppState& s = f.start();
    EXPECT_EQ(s.master().masterVolumeDb.get(), -7.0f) << "the profile's master, not 0 dB";
    const std::string expected = std::string(LaunchSequence::kUnreadableSettingsPrefix) +
                                 "\"lastMasterVolumeDb\" holds the text \"NaN\", not a number (-80 to 12 dB); it was not used. "
                                 "\"latencyMarginMs\" must be 0.5 to 20 ms, not 50; it was not used. "
                                 "\"processingLifecycle.v1\" cannot be read as the record of whether processing was on; "
                                 "if it was, it was not resumed.";
    EXPECT_EQ(s.status().unreadableSettings.get(), expected);
    f.executor.advance(1s);
    ASSERT_TRUE(s.status().isProcessing.get()) << "started as the settings say";
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    EXPECT_EQ(s.status().unreadableSettings.get(), expected);
    EXPECT_EQ(ReadDocuments::build(s.apiGroups().readings).status["unreadableSettings"], expected);
    s.status().dismissUnreadableSettings();
    EXPECT_TRUE(ReadDocuments::build(s.apiGroups().readings).status["unreadableSettings"].is_null());
}

TEST(ControllerWorkingSet, ALastUsedProfileThatCannotBeLoadedIsSaidAndNothingIsResumed) {
    Profile valid("Gone");
    valid.outputBuses = {ControllerFixture::bus("A", "sim:a")};
    std::vector<HostileProfileFile> cases = {
        {"missing", nullptr, "cannot open "},
        {"no profile", [](const fs::path& file) { writeProfileFile(file, R"({"name":"Gone"})"); },
         "is JSON but no profile: "},
    };
    for (auto& hostile : hostileProfileFiles(valid)) cases.push_back(std::move(hostile));
    for (const HostileProfileFile& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingSetRig f;
        if (c.make) {
            fs::create_directories(f.profilesDirectory());
            c.make(f.profilesDirectory() / "Gone.json");
        }
        f.settings.setString(ProfileManager::kLastUsedKey, "Gone");
        // The previous run was killed while processing.
        ProcessingLifecycle(f.settings).started();
        DspAppState& s = f.start();
        EXPECT_TRUE(s.buses().outputBusConfigs.get().empty());
        EXPECT_FALSE(s.profiles().activeProfileName.get().has_value());
        ASSERT_TRUE(s.status().errorMessage.get().has_value());
        EXPECT_TRUE(s.status().errorMessage.get()->starts_with("The last used profile 'Gone' could not be loaded: "))
            << *s.status().errorMessage.get();
        EXPECT_NE(s.status().errorMessage.get()->find(c.reason), std::string::npos) << *s.status().errorMessage.get();
        EXPECT_EQ(s.launch().launchSafetyWarning.get(), std::string(LaunchSequence::kLaunchSafetyWarningNoResume));
        f.executor.advance(1s);
        EXPECT_FALSE(s.status().isProcessing.get());
    }
}

}  // namespace

namespace {

// A folder in the way of the working-set file: each write fails until it goes.
void blockFolder(const fs::path& file) {
    fs::remove_all(file.parent_path());
    std::ofstream(file.parent_path()) << "a file where the folder goes";
}

}  // namespace

TEST(ControllerWorkingSet, AFailedWriteIsTriedAgainUntilStoredAndItsErrorStaysTillThen) {
    // Written here, and written on a worker pool with the outcome coming back to the main thread.
    for (const bool onWorkerPool : {false, true}) {
        SCOPED_TRACE(onWorkerPool ? "on a worker pool" : "here");
        WorkingSetRig f;
        ExecutorWorkerPool pool(f.executor);
        DspAppState& s = f.start(onWorkerPool ? &pool : nullptr);
        const Uuid id = *s.buses().addBusByDeviceUID("sim:a");
        f.executor.advance(500ms);
        ASSERT_EQ(f.stored().size(), 1u);

        blockFolder(f.workingSetFile());
        s.buses().updateBusVolume(id, -3.0f);
        f.executor.advance(500ms);
        const std::optional<std::string> failure = s.status().errorMessage.get();
        ASSERT_TRUE(failure && failure->starts_with(WorkingSetKeeper::kWriteFailurePrefix)) << failure.value_or("");
        // Nothing but the stored state takes it away: not a dismissal, not another error's end,
        // not a settings write that succeeds.
        s.status().dismissError();
        EXPECT_EQ(s.status().errorMessage.get(), failure);
        s.status().report("No enabled output devices found.");
        s.status().dismissError();
        EXPECT_EQ(s.status().errorMessage.get(), failure);
        f.settings.writeFailure.set(std::string("No space left on device"));
        f.settings.writeFailure.set(std::nullopt);
        EXPECT_EQ(s.status().errorMessage.get(), failure);

        // Tried again on its own, every few seconds, without a change.
        f.executor.advance(std::chrono::milliseconds(static_cast<int>(WorkingSetKeeper::kRetrySeconds * 1000)));
        EXPECT_EQ(f.controllerLog(LogLevel::Error, "Working set not saved: ").size(), 2u);
        EXPECT_EQ(s.status().errorMessage.get(), failure);
        fs::remove(f.workingSetFile().parent_path());
        f.executor.advance(std::chrono::milliseconds(static_cast<int>(WorkingSetKeeper::kRetrySeconds * 1000)));
        ASSERT_EQ(f.stored().size(), 1u);
        EXPECT_EQ(f.stored()[0].volumeDb, -3.0f);
        EXPECT_FALSE(s.status().errorMessage.get().has_value());

        // The next change does not wait for the retry.
        blockFolder(f.workingSetFile());
        s.buses().updateBusVolume(id, -4.0f);
        f.executor.advance(500ms);
        ASSERT_TRUE(s.status().errorMessage.get().has_value());
        fs::remove(f.workingSetFile().parent_path());
        s.buses().updateBusVolume(id, -5.0f);
        f.executor.advance(500ms);
        EXPECT_EQ(f.stored()[0].volumeDb, -5.0f);
        EXPECT_FALSE(s.status().errorMessage.get().has_value());
        EXPECT_EQ(f.start().buses().outputBusConfigs.get()[0].volumeDb, -5.0f);
    }
}

TEST(ControllerWorkingSet, ASafetyMuteIsNeverStoredAsTheUsersMute) {
    WorkingSetRig f;
    SimulatedAudioInput input(f.hardware);
    ControllerEnvironment env = f.environment();
    env.workingSetFile = f.workingSetFile();
    env.audioInput = &input;
    ExecutorWorkerPool pool(f.executor);
    env.workerPool = &pool;
    DspAppState& s = f.makeController(env);
    const Uuid id = *s.buses().addBusByDeviceUID("sim:a");
    ASSERT_TRUE(s.profiles().saveProfile("Room"));
    f.executor.advance(500ms);

    ASSERT_TRUE(s.buses().muteBusForSafety({id, ProgramMute::Cause::panic}));
    EXPECT_FALSE(s.buses().muteBusForSafety({id, ProgramMute::Cause::panic})) << "muted already";
    EXPECT_TRUE(s.buses().outputBusConfigs.get()[0].isMuted);
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    f.executor.advance(500ms);
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_FALSE(f.stored()[0].isMuted) << "stored as before the signal stopped";
    ASSERT_TRUE(s.profiles().saveProfile("Room"));
    EXPECT_FALSE(s.profileManager().load("Room")->outputBuses[0].isMuted);
    // A session made later (a wizard opened again) shows it with its note.
    const auto wizard = s.makeMeasurementSession();
    EXPECT_EQ(wizard->signalMutedBuses().get(), std::vector<Uuid>{id});

    // The user's own mute is the user's.
    s.buses().toggleBusMute(id);
    s.buses().toggleBusMute(id);
    EXPECT_TRUE(s.buses().programMutes.get().empty());
    f.executor.advance(500ms);
    EXPECT_TRUE(f.stored()[0].isMuted);
    EXPECT_TRUE(s.makeMeasurementSession()->signalMutedBuses().get().empty());

    // Safety-muted at the end of a run: the next start plays it as before.
    s.buses().toggleBusMute(id);
    ASSERT_TRUE(s.buses().muteBusForSafety({id, ProgramMute::Cause::panic}));
    s.handleWillTerminate();
    EXPECT_FALSE(f.start().buses().outputBusConfigs.get()[0].isMuted);
}

// The user mutes a bus the program holds muted (the API's {"muted": true}): the program's mute ends
// and the mute is the user's, kept as any mute.
TEST(ControllerWorkingSet, TheUsersMuteOfAHeldBusIsKeptAsTheirs) {
    WorkingSetRig f;
    DspAppState& s = f.start();
    const Uuid id = *s.buses().addBusByDeviceUID("sim:a");
    f.executor.advance(500ms);
    s.buses().keepBusMuted(id);
    EXPECT_FALSE(s.buses().outputBusConfigs.get()[0].isMuted) << "not held: nothing changes";

    ASSERT_TRUE(s.buses().muteBusForSafety({id, ProgramMute::Cause::panic}));
    f.executor.advance(500ms);
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_FALSE(f.stored()[0].isMuted);
    s.buses().keepBusMuted(id);
    EXPECT_TRUE(s.buses().programMutes.get().empty());
    EXPECT_TRUE(s.buses().outputBusConfigs.get()[0].isMuted);
    f.executor.advance(500ms);
    EXPECT_TRUE(f.stored()[0].isMuted) << "kept as the user's mute";
}

// A trial plays and shows on the bus while what is kept (the working set, a saved profile, the
// modified mark) holds what the user set, until it is kept; the user's own edit of the level or the
// EQ makes that part theirs, a discard puts back what the user set, and an end drops it.
TEST(ControllerWorkingSet, ATrialPlaysBesideWhatIsKeptUntilItIsKept) {
    WorkingSetRig f;
    DspAppState& s = f.start();
    ASSERT_TRUE(s.buses().addBusByDeviceUID("sim:a").has_value());
    const Uuid id = s.buses().outputBusConfigs.get()[0].id;
    const auto live = [&] { return s.buses().outputBusConfigs.get()[0]; };
    const PEQBandText cut(R"([{"type":"peaking","freq":60,"q":2,"gain":-3}])");
    ASSERT_TRUE(s.profiles().saveProfile("Room"));
    f.executor.advance(500ms);

    ASSERT_TRUE(s.buses().tryBusVolume(id, -4.0f));
    ASSERT_TRUE(s.buses().tryBusPEQ(id, cut));
    EXPECT_FALSE(s.buses().tryBusPEQ(id, PEQBandText(R"([{"type":"peaking","freq":60,"q":2,"gain":90}])")));
    EXPECT_EQ(live().volumeDb, -4.0f);
    EXPECT_EQ(live().userBands, cut) << "a refused EQ leaves the trial as it was";
    EXPECT_FALSE(s.profiles().activeProfileModified.get());
    ASSERT_TRUE(s.profiles().saveProfile("Room"));
    EXPECT_EQ(s.profileManager().load("Room")->outputBuses[0].volumeDb, 0.0f);
    f.executor.advance(500ms);
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_EQ(f.stored()[0].volumeDb, 0.0f);
    EXPECT_FALSE(f.stored()[0].userBands);

    s.buses().discardTrial();
    EXPECT_FALSE(s.buses().hasTrial());
    EXPECT_EQ(live().volumeDb, 0.0f);
    EXPECT_FALSE(live().userBands);

    // The user's own level is the user's; the EQ stays on trial until kept.
    ASSERT_TRUE(s.buses().tryBusVolume(id, -4.0f));
    ASSERT_TRUE(s.buses().tryBusPEQ(id, cut));
    s.buses().updateBusVolume(id, -2.0f);
    f.executor.advance(500ms);
    EXPECT_EQ(f.stored()[0].volumeDb, -2.0f);
    EXPECT_FALSE(f.stored()[0].userBands);
    EXPECT_TRUE(s.buses().hasTrial());
    s.buses().keepTrial();
    EXPECT_FALSE(s.buses().hasTrial());
    EXPECT_TRUE(s.profiles().activeProfileModified.get());
    f.executor.advance(500ms);
    EXPECT_EQ(f.stored()[0].userBands, cut);

    // A new bus list forgets a trial; one on at the end is never kept.
    ASSERT_TRUE(s.buses().tryBusVolume(id, -9.0f));
    s.buses().replaceBuses(s.buses().outputBusConfigs.get());
    EXPECT_FALSE(s.buses().hasTrial());
    s.buses().updateBusVolume(id, -2.0f);
    ASSERT_TRUE(s.buses().tryBusVolume(id, -9.0f));
    s.handleWillTerminate();
    EXPECT_EQ(f.start().buses().outputBusConfigs.get()[0].volumeDb, -2.0f);
}

// The profile examples of the control API's reference, then a start: the active profile is the one
// the buses still equal.
// The working set's file names the active profile beside the buses, in one write: whatever
// moment an end falls on, a start finds the name and the buses that were written together. A
// file written before it held the name leaves the settings' last-used name standing for it.
TEST(ControllerWorkingSet, AStartTakesTheActiveProfileWrittenWithTheBuses) {
    WorkingSetRig f;
    f.storeProfile("Day", "Day", 1);
    f.storeProfile("Night", "Night", 2);
    const auto busesOf = [&](const std::string& name) {
        return decodeProfileText(fileText(f.profilesDirectory() / (name + ".json")))->outputBuses;
    };
    struct Case {
        const char* what;
        std::string buses;                                      // the profile whose buses the file holds
        std::optional<std::optional<std::string>> written;      // its name member (none: left out)
        std::string lastUsed;
        std::optional<std::string> active;
        bool modified;
    };
    const Case cases[] = {
        {"the settings written, the working set not yet", "Day", std::optional<std::string>("Day"), "Night", "Day", false},
        {"both written", "Night", std::optional<std::string>("Night"), "Night", "Night", false},
        {"the working set written, the settings not yet", "Night", std::optional<std::string>("Night"), "Day", "Night", false},
        {"no profile active", "Day", std::optional<std::string>(), "Night", std::nullopt, false},
        {"a file of an earlier version", "Day", std::nullopt, "Night", "Night", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = c.written ? WorkingSetFile::encode(busesOf(c.buses), *c.written) : WorkingSetFile::encode(busesOf(c.buses));
        ASSERT_TRUE(WorkingSetFile(f.workingSetFile()).write(text.value(), nullptr));
        f.settings.setString(ProfileManager::kLastUsedKey, c.lastUsed);
        DspAppState& s = f.start();
        EXPECT_EQ(s.profiles().activeProfileName.get(), c.active);
        EXPECT_EQ(s.profiles().activeProfileModified.get(), c.modified);
        EXPECT_EQ(s.buses().outputBusConfigs.get().size(), busesOf(c.buses).size());
        EXPECT_FALSE(s.status().errorMessage.get().has_value()) << *s.status().errorMessage.get();
    }
    // A name no longer stored is said, and the buses stay.
    ASSERT_TRUE(WorkingSetFile(f.workingSetFile()).write(WorkingSetFile::encode(busesOf("Day"), "Gone").value(), nullptr));
    DspAppState& s = f.start();
    EXPECT_EQ(s.profiles().activeProfileName.get(), std::nullopt);
    EXPECT_EQ(s.buses().outputBusConfigs.get().size(), 1u);
    ASSERT_TRUE(s.status().errorMessage.get().has_value());
    EXPECT_TRUE(s.status().errorMessage.get()->starts_with("The last used profile 'Gone' could not be loaded")) << *s.status().errorMessage.get();
    // A name member of another kind makes the file unusable, as any field of another kind does.
    std::ofstream(f.workingSetFile()) << R"({"activeProfile": 5, "outputBuses": []})";
    DspAppState& refused = f.start();
    ASSERT_TRUE(refused.status().errorMessage.get().has_value());
    EXPECT_TRUE(refused.status().errorMessage.get()->starts_with(WorkingSetKeeper::kUnreadablePrefix));
}

// Every way the active profile changes, and every load, is in the file before the operation ends,
// with the buses as they are then: no delay lets an end part the name from its buses.
TEST(ControllerWorkingSet, EveryChangeOfTheActiveProfileIsWrittenAtOnce) {
    WorkingSetRig f;
    f.storeProfile("Day", "Day", 1);
    f.storeProfile("Night", "Night", 2);
    DspAppState& s = f.start();
    ASSERT_TRUE(s.profiles().loadProfile("Day"));
    f.executor.advance(1s);
    struct Step {
        const char* what;
        std::function<bool()> act;
    };
    const Step steps[] = {
        {"load another", [&] { return s.profiles().loadProfile("Night"); }},
        {"load again after an edit",
         [&] {
             s.buses().updateBusVolume(s.buses().outputBusConfigs.get()[0].id, -9.0f);
             return s.profiles().loadProfile("Night");
         }},
        {"save as", [&] { return s.profiles().saveProfile("Eve"); }},
        {"rename the active one", [&] { return s.profiles().renameProfile("Eve", "Dusk"); }},
        {"delete the active one", [&] { return s.profiles().deleteProfile("Dusk"); }},
        {"restore it", [&] { return s.profiles().restoreDeletedProfile("Dusk"); }},
        {"load from none", [&] {
             (void)s.profiles().deleteProfile("Dusk");
             return s.profiles().loadProfile("Day");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act());
        // No time has passed: what the file holds was written by the step itself.
        const auto record = WorkingSetFile(f.workingSetFile()).readRecord();
        ASSERT_TRUE(record && record->has_value());
        EXPECT_EQ((*record)->activeProfile, std::make_optional(s.profiles().activeProfileName.get()));
        EXPECT_EQ(WorkingSetFile::encode((*record)->buses).value(), WorkingSetFile::encode(s.buses().storedBuses()).value());
    }
}

TEST(ControllerWorkingSet, TheActiveProfileSurvivesRenameDuplicateAndDeleteOfOthers) {
    WorkingSetRig f;
    DspAppState& s = f.start();
    (void)s.buses().addBusByDeviceUID("sim:a");
    ASSERT_TRUE(s.profiles().saveProfile("Living room"));
    ASSERT_TRUE(s.profiles().loadProfile("Living room"));
    ASSERT_TRUE(s.profiles().renameProfile("Living room", "Lounge"));
    ASSERT_EQ(s.apiGroups().profiles->duplicateProfile("Lounge"), std::optional<std::string>("Lounge copy"));
    s.profiles().deleteProfile("Lounge copy");
    f.storeProfile("Other", "Other", 2);
    const fs::path exported = f.folders.path() / "exported.json";
    ASSERT_TRUE(s.profiles().exportProfile("Other", exported));
    ASSERT_TRUE(s.profiles().importProfile(exported).has_value());
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Lounge");
    EXPECT_EQ(s.profileManager().lastUsedName(), "Lounge");
    s.handleWillTerminate();

    DspAppState& again = f.start();
    EXPECT_EQ(again.profiles().activeProfileName.get(), "Lounge");
    EXPECT_FALSE(again.profiles().activeProfileModified.get());
    EXPECT_EQ(again.buses().outputBusConfigs.get().size(), 1u);
}

namespace {

// A correction filter taken off a bus is offered again after a restart, for as long as its file is
// there; an imported response kept as the bus's filter comes back with the working set too.
TEST(ControllerWorkingSet, ARemovedCorrectionFilterCanBeAttachedAgainAfterARestart) {
    WorkingSetRig f;
    f.play(0.5);
    DspAppState& s = f.start();
    s.buses().addBus(f.device());
    const Uuid id = s.buses().outputBusConfigs.get()[0].id;
    s.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    ASSERT_TRUE(s.buses().applyCorrectionFIR(id, "Room correction wizard", {0.5f, 0.0f}, 48000.0));
    s.buses().removeCorrectionFIR(id);
    ASSERT_TRUE(s.buses().removedCorrection(id));
    f.executor.advance(std::chrono::milliseconds(500));
    s.handleWillTerminate();

    DspAppState& again = f.start();
    const std::optional<BusCorrectionFIR> offered = again.buses().removedCorrection(id);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->source, "Room correction wizard");
    again.processing().startProcessing();
    ASSERT_TRUE(f.runUntilPublished());
    ASSERT_TRUE(again.buses().restoreCorrectionFIR(id));
    EXPECT_TRUE(again.buses().correctionPlaying(id));
    EXPECT_FALSE(again.buses().removedCorrection(id));

    // Removed again and its file deleted: nothing is offered after the next start.
    again.buses().removeCorrectionFIR(id);
    std::filesystem::remove(f.correctionFiltersDirectory() / again.buses().outputBusConfigs.get()[0].removedCorrectionFIR->file);
    f.executor.advance(std::chrono::milliseconds(500));
    again.handleWillTerminate();
    DspAppState& third = f.start();
    EXPECT_FALSE(third.buses().removedCorrection(id));
    // Named once, not dropped unsaid.
    EXPECT_EQ(third.status().noticeMessage.get(),
              std::optional<std::string>("The removed filter 'Room correction wizard' can no longer be attached: its file is gone"));
    EXPECT_FALSE(third.buses().outputBusConfigs.get()[0].removedCorrectionFIR);
    f.executor.advance(std::chrono::milliseconds(500));
    third.handleWillTerminate();
    DspAppState& fourth = f.start();
    EXPECT_EQ(fourth.status().noticeMessage.get(), std::nullopt);
}

// Profiles deleted just before the program ends keep their files: the next start keeps them for a
// whole undo time again, lists them and says so, and each can be put back byte for byte until then.
TEST(ControllerWorkingSet, ProfilesDeletedJustBeforeTheEndAreOfferedBackAtTheNextStart) {
    WorkingSetRig f;
    DspAppState& s = f.start();
    s.buses().addBus(f.device());
    ASSERT_TRUE(s.profiles().saveProfile("Night"));
    ASSERT_TRUE(s.profiles().saveProfile("Tuned"));
    const std::string night = fileText(f.profilesDirectory() / "Night.json");
    s.profiles().deleteProfile("Night");
    f.executor.advance(2s);
    s.profiles().deleteProfile("Tuned");
    const auto listed = [](DspAppState& state) {
        std::vector<std::string> names;
        for (const auto& kept : state.profiles().keptDeletions())
            names.push_back(kept.name + (kept.beforeLastQuit ? " before" : "") + " " + std::to_string(kept.secondsLeft));
        return names;
    };
    EXPECT_EQ(listed(s), (std::vector<std::string>{"Night 28", "Tuned 30"})) << "each with its own time";
    // Deleted and then stored again: nothing to offer back.
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    s.profiles().deleteProfile("Desk");
    ASSERT_TRUE(s.profiles().saveProfile("Desk"));
    f.executor.advance(1s);
    s.handleWillTerminate();

    DspAppState& again = f.start();
    EXPECT_EQ(listed(again), (std::vector<std::string>{"Night before 30", "Tuned before 30"}));
    EXPECT_EQ(again.status().noticeMessage.get(),
              std::optional<std::string>(ProfileControl::deletedBeforeLastQuitText("'Night', 'Tuned'", 2)));
    f.executor.advance(ProfileControl::kDeletedProfileKept - 1s);
    ASSERT_TRUE(again.profiles().restoreDeletedProfile("Night"));
    EXPECT_EQ(fileText(f.profilesDirectory() / "Night.json"), night);
    f.executor.advance(1s);
    EXPECT_TRUE(listed(again).empty()) << "Tuned's time is up";
    EXPECT_EQ(again.profiles().availableProfiles(), (std::vector<std::string>{"Desk", "Night"}));
    again.handleWillTerminate();
    DspAppState& third = f.start();
    EXPECT_TRUE(listed(third).empty());
    EXPECT_FALSE(third.profiles().restoreDeletedProfile("Tuned"));
}

// Every notice that says a state goes with it, or says what is now true; a notice of something done
// stays until dismissed. One row per subject: what makes the notice, each change of its state and
// the notice after it.
TEST(ControllerWorkingSet, ANoticeGoesWithTheStateItSays) {
    struct Step {
        const char* change;
        std::function<void(DspAppState&)> run;
        // What the notice holds after it: none, or a text it holds, and one it no longer holds.
        std::optional<std::string> holds;
        std::string lost;
    };
    struct Row {
        NoticeSubject subject;
        // Run on the second start; the first start stores what it needs.
        std::function<void(DspAppState&)> firstRun;
        std::function<void(DspAppState&)> report;
        std::vector<Step> steps;
    };
    const std::string soloLine = "Its solo keeps every other bus silent";
    const auto left = [](DspAppState& s) { return s.buses().outputBusConfigs.get()[0].id; };
    const std::vector<Row> rows = {
        {NoticeSubject::event, nullptr,
         [](DspAppState& s) { s.status().reportNotice("Loaded 1024 taps @ 48000Hz from good.wav"); },
         {{"the master level changes", [](DspAppState& s) { s.master().setMasterVolume(-12.0f); }, "Loaded 1024 taps", ""},
          {"the undo time passes", [](DspAppState&) {}, "Loaded 1024 taps", ""}}},
        {NoticeSubject::programMutesAfterPanic, nullptr,
         [&](DspAppState& s) {
             s.buses().updateBusSolo(left(s), true);
             ASSERT_TRUE(s.buses().muteBusForSafety({left(s), ProgramMute::Cause::panic}));
             s.master().triggerPanic();
             s.master().clearPanic();
         },
         {{"the solo is taken off", [&](DspAppState& s) { s.buses().updateBusSolo(left(s), false); },
           "\u201cB0\u201d was muted by the measurement", soloLine},
          {"the bus is unmuted", [&](DspAppState& s) { s.buses().toggleBusMute(left(s)); }, std::nullopt, ""}}},
        {NoticeSubject::masterRaisedByProfile, nullptr,
         [](DspAppState& s) {
             s.master().setMasterVolume(-20.0f);
             ASSERT_TRUE(s.profiles().loadProfile("Loud"));
         },
         {{"the master level changes", [](DspAppState& s) { s.master().setMasterVolume(-12.0f); }, std::nullopt, ""}}},
        {NoticeSubject::keptForUndo,
         [](DspAppState& s) { s.profiles().deleteProfile("Loud"); },
         [](DspAppState&) {},
         {{"the undo time passes", [](DspAppState&) {}, std::nullopt, ""}}},
    };
    std::set<int> covered;
    for (const Row& row : rows) covered.insert(static_cast<int>(row.subject));
    for (int subject = 0; subject < kNoticeSubjectCount; ++subject)
        EXPECT_TRUE(covered.contains(subject)) << "notice subject " << subject << " has no row";

    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.subject));
        WorkingSetRig f;
        f.storeProfile("Loud", "Loud", 1, 0.0f);
        DspAppState& first = f.start();
        ASSERT_TRUE(first.profiles().loadProfile("Loud"));
        if (row.firstRun) row.firstRun(first);
        f.executor.advance(1s);
        first.handleWillTerminate();
        DspAppState& s = f.start();
        row.report(s);
        ASSERT_TRUE(s.status().noticeMessage.get().has_value());
        EXPECT_TRUE(s.status().showsNotice(row.subject));
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.change);
            step.run(s);
            if (std::string(step.change) == "the undo time passes") f.executor.advance(ProfileControl::kDeletedProfileKept + 1s);
            const std::optional<std::string>& notice = s.status().noticeMessage.get();
            if (!step.holds) {
                EXPECT_EQ(notice, std::nullopt);
                continue;
            }
            ASSERT_TRUE(notice.has_value());
            EXPECT_NE(notice->find(*step.holds), std::string::npos) << *notice;
            if (!step.lost.empty()) {
                EXPECT_EQ(notice->find(step.lost), std::string::npos) << *notice;
            }
        }
    }
}

}  // namespace
