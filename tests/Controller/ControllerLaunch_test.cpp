/*
 * Builds a simulated world in a ControllerFixture, creates a DspAppState in it, and checks what
 * the launch restores, starts, logs and leaves pending. A test first prepares settings, profile
 * files, devices, arguments or environment variables, because creating the controller reads them;
 * it then moves the fixture's executor forward by hand so that posted work and timers run at known
 * instants. The helpers store a profile for the next launch, count settings writes, serve update
 * checks on the loopback and record the start-up order. That order is gathered in one list in the
 * fixture, which the recording control server and the recording notification centre both append
 * to. Where an object made inside a test is used by the controller, the order of destruction
 * matters, so several tests drop f.state explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sys/stat.h>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "ControllerTestFixture.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Controller/SharedUpdateChecker.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Desktop/NotificationCenter.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Profiles/Profile.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

namespace Key = UserPreferences::Key;
using Access = DspAppStateTestAccess;

// Writes the encoded profile straight to disk without a ProfileManager, so the settings are not
// touched and the profile does not become the last-used one.
void saveProfileFile(const std::filesystem::path& file, const Profile& profile) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << encodeProfile(profile).value();
}

// The slot holds `counter` by reference, so the integer must outlive the returned connection;
// callers declare it first and keep the connection in a local for as long as they count.
Connection countSettingWrites(Settings& settings, int& counter) {
    return settings.changed.connect([&counter](const std::string&) { ++counter; });
}

// Stores a last-used profile of `buses` on "sim:a" for the next launch.
void storeLastUsedProfile(ControllerFixture& f, int buses, float masterDb = -6.0f) {
    // Every bus sits on the same device and is named by its index, so two buses give "B0" and
    // "B1", both on "sim:a". Saving through a ProfileManager over the fixture's settings also
    // marks the profile as last used, which a direct file write would not do. A failed ASSERT here
    // leaves only this helper, not the calling test.
    Profile living("Living");
    living.masterVolumeDb = masterDb;
    for (int i = 0; i < buses; ++i) living.outputBuses.push_back(ControllerFixture::bus("B" + std::to_string(i), "sim:a"));
    ProfileManager store(f.settings, f.profilesDirectory());
    ASSERT_TRUE(store.save(living));
}

// The process's update checker for one test, asking a server on the loopback that counts requests.
struct LoopbackUpdates {
    // The server's address goes into the installation in the initialiser list, while the canned
    // answer is set in the body. That is early enough, since no check runs until a test creates a
    // controller and advances the executor.
    explicit LoopbackUpdates(ControllerFixture& f)
        : installation({&f.settings, &f.executor, &f.clock, nullptr, server.baseURL()}) {
        server.respondJSON(R"({"version":"0.0.1","build":"1","releaseNotes":"","downloadURL":"https://example.org",)"
                           R"("releaseDate":"2027-01-01"})");
    }
    // Whether the server saw `count` requests within a bound.
    bool saw(int count) {
        // The bound is real time, not the fixture's clock, because requests reach the loopback
        // server independently of simulated time. The loop returns as soon as at least `count`
        // requests have arrived, and false after 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (server.requests() < count)
            if (std::chrono::steady_clock::now() > deadline) return false;
        return true;
    }
    // Declared before `installation` because members are built in declaration order: the server
    // must exist when its baseURL() is taken. Destruction runs in reverse, so the installation
    // goes while the server still stands.
    LoopbackHttpServer server;
    UpdateCheckerInstallation installation;
};

// The in-process centre, noting in the start-up record when the receiver
// starts listening and whether the ready line was logged by then.
class RecordingCenter final : public NotificationCenter {
public:
    RecordingCenter(ControllerFixture& f) : f_(f) {}
    // Registering an observer is taken as the sign that the metadata receiver has started. The
    // entry goes into the same list the control server writes to, so the relative order of the two
    // can be compared. The log is looked at before forwarding, which fixes the state at the moment
    // of registration.
    Token observe(const std::string& name, Callback callback) override {
        f_.serverCalls->startup.push_back("receiver started");
        readyBeforeReceiver = !f_.controllerLog(LogLevel::Info, "DspAppState ready").empty();
        return inner.observe(name, std::move(callback));
    }
    void remove(Token token) override { inner.remove(token); }
    void post(const std::string& name, const std::optional<NotificationUserInfo>& userInfo) override {
        inner.post(name, userInfo);
    }
    // Does the real work of the centre; it is public so that tests can ask it how many observers
    // remain after the controller is gone.
    InProcessNotificationCenter inner;
    bool readyBeforeReceiver = false;

private:
    ControllerFixture& f_;
};

// Nothing of the launch beyond the owned objects: no handler, callback, server, receiver or tick.
void expectNothingRegistered(ControllerFixture& f, DspAppState& s) {
    // Shared by the offline and review mode tests. It must run before the test itself starts
    // anything, and it looks at both sides: the controller's own handlers and pointers, and the
    // fixture's start-up list and log, which would show a server or receiver that was started and
    // then dropped.
    VolumeMonitor& monitor = s.volumeMonitor();
    EXPECT_FALSE(monitor.onVolumeChanged || monitor.onMuteChanged || monitor.onKeyboardStatusChanged ||
                 monitor.onMediaKey);
    EXPECT_FALSE(s.deviceManager().onDevicesChanged);
    EXPECT_TRUE(f.serverCalls->startup.empty());
    EXPECT_EQ(s.controlServer(), nullptr);
    EXPECT_EQ(s.nowPlayingFollower().metadataReceiver(), nullptr);
    EXPECT_TRUE(f.controllerLog(LogLevel::Info, "DspAppState ready").empty());
}

}  // namespace


// Covers a launch with no stored profile, level or lifecycle record: each value must be its
// default, and the posted work must wait for the executor.
TEST(ControllerLaunch, FirstLaunchRestoresNothingAndStartsTheServerAndTheTick) {
    ControllerFixture f;
    std::mutex mutex;
    std::condition_variable ready;
    std::uint16_t port = 0;
    ControllerEnvironment env = f.environment();
    env.makeControlServer = nullptr;  // the HTTP server, on any free port
    // The real server may report its port from another thread, so the port is written under the
    // mutex and the condition variable wakes the wait further down.
    env.onAPIReady = [&](std::uint16_t bound) {
        std::lock_guard lock(mutex);
        port = bound;
        ready.notify_all();
    };
    LoopbackUpdates updates(f);
    DspAppState& s = f.makeController(env);

    EXPECT_FALSE(s.profiles().activeProfileName.get().has_value());
    EXPECT_TRUE(s.buses().outputBusConfigs.get().empty());
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);
    EXPECT_EQ(s.router().spectrumAnalyzer().smoothingAlpha(), 0.6f);
    EXPECT_EQ(s.processing().lastStopReason.get(), "none");
    EXPECT_FALSE(s.launch().launchSafetyWarning.get().has_value());
    EXPECT_EQ(f.controllerLog(LogLevel::Notice, "lastStopReason=none resumedFromUnclean=false").size(), 1u);
    // The ready line shows port 0, the request for any free port. The port really bound is known
    // only through onAPIReady.
    EXPECT_EQ(f.controllerLog(LogLevel::Info, "DspAppState ready: API on :0, metadata receiver active").size(), 1u);
    {
        // Waits in real time and does not advance the executor, so the server has to come up
        // without help from simulated timers. The predicate also covers a callback that arrived
        // before the wait began.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(ready.wait_for(lock, 10s, [&] { return port != 0; }));
    }
    UpdateChecker& checker = DspAppState::sharedUpdateChecker();
    EXPECT_FALSE(checker.isChecking.get());  // posted, not run in place
    EXPECT_EQ(updates.server.requests(), 0);

    // The id is kept so that the end of the test can tell a tick that went to sleep from one that
    // was merely rescheduled under another id.
    const Executor::TimerId firstTick = Access::levelTimer(s);
    EXPECT_NE(firstTick, 0u);
    f.executor.advance(1s);
    EXPECT_TRUE(updates.saw(1));
    EXPECT_EQ(&DspAppState::sharedUpdateChecker(), &checker);
    EXPECT_FALSE(s.status().isProcessing.get());
    EXPECT_FALSE(s.status().errorMessage.get().has_value());
    // Stopped with nothing moving, the tick has read the engine's first readings and sleeps.
    EXPECT_EQ(Access::levelTimer(s), 0u);
    // Cancelling returns false because the timer is no longer pending, which confirms that the
    // zero id above is not just a forgotten one.
    EXPECT_FALSE(f.executor.cancel(firstTick));
}

// The first block pins the exact order of the start-up duties; the loop then shows that neither an
// offline controller nor one in review mode performs them.
TEST(ControllerLaunch, CreationDutiesRunInTheirOrderAndNeverOfflineOrInReviewMode) {
    {
        ControllerFixture f;
        RecordingCenter center(f);
        ControllerEnvironment env = f.environment();
        env.notificationCenter = &center;
        DspAppState& s = f.makeController(env);
        EXPECT_EQ(f.serverCalls->startup,
                  (std::vector<std::string>{"server created", "input devices refreshed", "snapshots refreshed",
                                            "server started", "receiver started"}));
        // The receiver registers before the ready line is logged, so the line's claim of an active
        // receiver holds when it is written. The next check shows that the line does follow, once.
        EXPECT_FALSE(center.readyBeforeReceiver);
        EXPECT_EQ(f.controllerLog(LogLevel::Info, "DspAppState ready").size(), 1u);
        ASSERT_NE(s.nowPlayingFollower().metadataReceiver(), nullptr);
        EXPECT_EQ(s.nowPlayingFollower().metadataReceiver()->delegate(), s.apiGroups().nowPlaying);
        EXPECT_EQ(center.inner.observerCount(), 1u);
        // The controller must go while `center` is alive. The fixture is declared first and so
        // destroyed last, and without this reset its controller would outlive the centre it
        // unregisters from.
        f.state.reset();
        EXPECT_EQ(center.inner.observerCount(), 0u);
    }
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "review mode");
        ControllerFixture f;
        RecordingCenter center(f);
        ControllerEnvironment env = f.environment();
        env.notificationCenter = &center;
        LoopbackUpdates updates(f);
        // An empty value is enough to select review mode; the presence of the variable decides,
        // not its contents.
        if (!offline) env.environment = {{"VELTRO_OPERATOR_PREVIEW_DIR", ""}};
        // Constructed directly, not through makeController(), so that the offline flag can be
        // passed as the second argument.
        f.state = std::make_unique<DspAppState>(env, offline);
        expectNothingRegistered(f, *f.state);
        EXPECT_EQ(center.inner.observerCount(), 0u);
        // Gives a posted update check the time it would need to run; without the advance, the two
        // checks below would hold even if one had been queued.
        f.executor.advance(1s);
        EXPECT_FALSE(DspAppState::sharedUpdateChecker().isChecking.get());
        EXPECT_EQ(updates.server.requests(), 0);
        // Read before the reset, since the profile manager goes with the controller. Only the
        // offline controller makes a folder of its own, which the test then has to remove.
        const auto folder = f.state->profileManager().profilesDirectoryURL();
        f.state.reset();
        if (offline) std::filesystem::remove_all(folder);
    }
}

// Runs an offline controller through the operations that would normally persist something, then
// shows that the settings saw no write and that the saved profile landed only in the private
// folder.
TEST(ControllerLaunch, OfflineControllerLeavesTheStandardSettingsAndProfilesAlone) {
    ControllerFixture f;
    f.addDevice("sim:a");
    int writes = 0;
    // Connected before the controller is created, so writes made during construction count as
    // well.
    auto countingWrites = countSettingWrites(f.settings, writes);
    f.state = std::make_unique<DspAppState>(f.environment(), true);
    DspAppState& s = *f.state;
    const auto folder = s.profileManager().profilesDirectoryURL();
    EXPECT_TRUE(s.isOffline());
    EXPECT_NE(folder, f.profilesDirectory());
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the folder name is left open.
    EXPECT_EQ(folder.filename().string().rfind("veltro-v2-offline-profiles-", 0), 0u) << folder;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Owner-only permissions: the mask keeps the nine permission bits and drops the file type bits
    // that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    expectNothingRegistered(f, s);
    EXPECT_EQ(Access::levelTimer(s), 0u);

    // From here on come the actions with something to persist: a bus edit, a volume change, a
    // profile save and load, a start and stop of processing, and finally termination.
    TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("A", "sim:a")});
    s.master().setMasterVolume(-3.0f);
    ASSERT_TRUE(s.profiles().saveProfile("Trial"));
    s.profiles().loadProfile("Trial");
    s.processing().startProcessing();
    EXPECT_TRUE(s.status().isProcessing.get());
    s.processing().stopProcessing(true);
    s.handleWillTerminate();

    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "Trial.json"));
    EXPECT_FALSE(std::filesystem::exists(f.profilesDirectory() / "Trial.json"));
    // The last-used name is still remembered within the offline controller, even though the
    // standard settings received nothing.
    EXPECT_EQ(s.profileManager().lastUsedName(), "Trial");
    f.state.reset();
    std::filesystem::remove_all(folder);
}

// Runs from no variable at all to one whose name is only a prefix of the right one. The last case
// shows that the name must match in full, whatever its value.
TEST(ControllerLaunch, ReviewModeIsSelectedByThePresenceOfTheVariable) {
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
        {{}, false},
        {{{"VELTRO_OPERATOR_PREVIEW_DIR", ""}}, true},
        {{{"VELTRO_OPERATOR_PREVIEW_DIR", "/tmp/preview"}}, true},
        {{{"VELTRO_OPERATOR_PREVIEW", "1"}}, false},
    };
    for (const auto& [variables, expected] : cases) {
        ControllerFixture f;
        f.environmentVariables = variables;
        DspAppState& s = f.makeController();
        EXPECT_EQ(s.launch().isReviewMode(), expected) << variables.size();
        // Compares two truth values, so one line checks both directions: the review text is shown
        // in review mode and is absent otherwise.
        EXPECT_EQ(s.master().keyboardVolumeStatus.get() == "Review mode • audio disabled • simulated meters", expected);
    }
}

// Sets up everything that would start a normal session, then checks that review mode shows only
// its own profile, animates the meters and writes nothing.
TEST(ControllerLaunch, ReviewModeShowsTheReviewProfileWithSimulatedMeters) {
    ControllerFixture f;
    const AudioObjectID device = f.addDevice("sim:a");
    f.environmentVariables = {{"VELTRO_OPERATOR_PREVIEW_DIR", ""}};
    Profile review("Ravore Davo v2");
    review.masterVolumeDb = -4.5f;
    review.outputBuses = {ControllerFixture::bus("L", "sim:a"), ControllerFixture::bus("R", "sim:a"),
                          ControllerFixture::bus("Sub", "sim:gone")};
    // A disabled bus on a device that does not exist; it still has to appear in the configuration
    // and get a simulated meter.
    review.outputBuses[2].isEnabled = false;
    saveProfileFile(f.profilesDirectory() / "Ravore Davo v2.json", review);
    // A session that would otherwise come back, and a record that would start processing.
    storeLastUsedProfile(f, 1, -1.0f);
    f.settings.setBool(Key::autoStartOnLaunch, true);
    f.settings.setBool(Key::lastMasterVolumeIsSet, true);
    f.settings.setDouble(Key::lastMasterVolumeDb, -2.0);
    // Counting starts after the preparation above, so the final zero speaks for the controller
    // alone.
    int writes = 0;
    auto countingWrites = countSettingWrites(f.settings, writes);

    // The first reading falls where 3t is a whole multiple of 2π.
    const double firstReading = f.clock.wallSeconds() - kReferenceDateUnixSeconds + 0.05;
    const double target = std::ceil(3.0 * firstReading / (2.0 * std::numbers::pi)) * 2.0 * std::numbers::pi / 3.0;
    f.clock.stepWall(target - firstReading);

    DspAppState& s = f.makeController();
    EXPECT_EQ(s.master().keyboardVolumeStatus.get(), "Review mode • audio disabled • simulated meters");
    ASSERT_EQ(s.buses().outputBusConfigs.get().size(), 3u);
    EXPECT_EQ(s.master().masterVolumeDb.get(), -4.5f);
    EXPECT_EQ(s.profiles().activeProfileName.get(), "Ravore Davo v2");
    EXPECT_EQ(s.buses().selectedBusId.get(), review.outputBuses[0].id);
    // The stored bus names its device by the text "sim:a"; restoring resolves that to the numeric
    // id the simulated hardware gave it.
    EXPECT_EQ(s.buses().outputBusConfigs.get()[0].deviceID, device);
    EXPECT_TRUE(s.meters().peakLevels.empty());
    expectNothingRegistered(f, s);
    EXPECT_FALSE(s.processing().lastStopReason.get() != "none");
    EXPECT_TRUE(f.controllerLog(LogLevel::Notice, "lastStopReason").empty());

    f.executor.advance(50ms);
    // With the time term at zero, bus i reads 0.2 + 0.15·sin(i): 0.2 for the first, 0.2 +
    // 0.15·0.8415 ≈ 0.326 for the second and 0.2 + 0.15·0.9093 ≈ 0.336 for the third.
    const double expectedLeft[] = {0.2, 0.2 + 0.15 * std::sin(1.0), 0.2 + 0.15 * std::sin(2.0)};
    ASSERT_EQ(s.meters().peakLevels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [left, right] = s.meters().peakLevels.at(review.outputBuses[i].id);
        EXPECT_NEAR(left, expectedLeft[i], 1e-5) << i;
        // Compared exactly, since the right level is the same float product of the left one; the
        // left level needs a tolerance because its expected value is computed in double.
        EXPECT_EQ(right, 0.8f * left) << i;
    }
    EXPECT_NEAR(s.meters().peakLevels.at(review.outputBuses[1].id).first, 0.326, 5e-4);
    EXPECT_NEAR(s.meters().peakLevels.at(review.outputBuses[2].id).first, 0.336, 5e-4);

    // The meters keep moving; nothing else runs: no automatic start, no tick, no record.
    f.executor.advance(50ms);
    // Another 50 ms adds 3·0.05 = 0.15 to the angle, so the first bus moves from 0.2 to about
    // 0.222.
    EXPECT_NEAR(s.meters().peakLevels.at(review.outputBuses[0].id).first, 0.2 + 0.15 * std::sin(0.15), 1e-5);
    // Passes the 500 ms mark at which the stored autoStartOnLaunch would otherwise have started
    // processing.
    f.executor.advance(1s);
    EXPECT_FALSE(s.status().isProcessing.get());
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, 0);
    EXPECT_EQ(writes, 0);
}

// Runs once with no profile file and once with one whose name is a number. Both must leave buses,
// profile and meters empty, keep the status text and log no error.
TEST(ControllerLaunch, ReviewModeWithoutAReadableProfileStillSetsTheStatus) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would stop the loop's list type from being deduced.
    for (const char* contents : {static_cast<const char*>(nullptr), "{\"name\": 3}"}) {
        ControllerFixture f;
        f.environmentVariables = {{"VELTRO_OPERATOR_PREVIEW_DIR", "/elsewhere"}};
        if (contents) {
            std::filesystem::create_directories(f.profilesDirectory());
            std::ofstream(f.profilesDirectory() / "Ravore Davo v2.json") << contents;
        }
        DspAppState& s = f.makeController();
        f.executor.advance(100ms);
        EXPECT_EQ(s.master().keyboardVolumeStatus.get(), "Review mode • audio disabled • simulated meters");
        EXPECT_TRUE(s.buses().outputBusConfigs.get().empty());
        EXPECT_FALSE(s.profiles().activeProfileName.get().has_value());
        EXPECT_TRUE(s.meters().peakLevels.empty());
        EXPECT_TRUE(f.controllerLog(LogLevel::Error).empty());
    }
}

// Four combinations of a last-used profile and a saved level. The saved level wins over the
// profile's (-12.5 over -6) and applies without any profile (3.25); with no saved level the
// profile's -6 counts, and with neither the level is 0 dB.
TEST(ControllerLaunch, PreviousSessionComesBackWithTheSavedMasterWinning) {
    struct Case {
        bool lastUsed;
        std::optional<double> savedMaster;
        float expectedMaster;
    };
    for (const Case& c : {Case{true, -12.5, -12.5f}, Case{true, std::nullopt, -6.0f}, Case{false, 3.25, 3.25f},
                          Case{false, std::nullopt, 0.0f}}) {
        ControllerFixture f;
        f.addDevice("sim:a");
        storeLastUsedProfile(f, 1, -6.0f);
        // Only the pointer to the last-used profile is removed. The profile file stays on disk, so
        // the case shows that a launch does not pick up a profile merely because it exists.
        if (!c.lastUsed) f.settings.remove(ProfileManager::kLastUsedKey);
        if (c.savedMaster) {
            f.settings.setBool(Key::lastMasterVolumeIsSet, true);
            f.settings.setDouble(Key::lastMasterVolumeDb, *c.savedMaster);
        }
        DspAppState& s = f.makeController();
        EXPECT_EQ(s.master().masterVolumeDb.get(), c.expectedMaster);
        EXPECT_EQ(s.buses().outputBusConfigs.get().size(), c.lastUsed ? 1u : 0u);
        EXPECT_EQ(s.profiles().activeProfileName.get().has_value(), c.lastUsed);
        // Not persisted: the saved level stays as it was.
        EXPECT_EQ(f.settings.contains(Key::lastMasterVolumeDb), c.savedMaster.has_value());
        // Not pushed: the router's gain waits for the start.
        EXPECT_EQ(s.router().masterGain(), 1.0);
    }
}

// Numbers are clamped to the range 0 to 0.99, so 1.5 becomes 0.99 and -0.2 becomes 0. The text
// "0.3" is not parsed and leaves the default of 0.6.
TEST(ControllerLaunch, StoredSpectrumSmoothingIsLimitedAndOnlyANumberCounts) {
    const std::pair<std::function<void(Settings&)>, float> stored[] = {
        {[](Settings& s) { s.setDouble(Key::spectrumSmoothingAlpha, 1.5); }, 0.99f},
        {[](Settings& s) { s.setDouble(Key::spectrumSmoothingAlpha, -0.2); }, 0.0f},
        {[](Settings& s) { s.setString(Key::spectrumSmoothingAlpha, "0.3"); }, 0.6f},
    };
    for (const auto& [store, alpha] : stored) {
        ControllerFixture f;
        store(f.settings);
        EXPECT_EQ(f.makeController().router().spectrumAnalyzer().smoothingAlpha(), alpha);
    }
}

// Each case writes the record a previous session would have left, launches on the same settings,
// and checks the warning at once and the automatic start at 500 ms.
TEST(ControllerLaunch, TheLifecycleRecordDecidesTheWarningAndTheAutomaticStart) {
    enum class Before { firstLaunch, crashWhileProcessing, quitWhileProcessing, quitWhileStopped };
    struct Case {
        const char* what;
        Before before;
        bool autoStart;
        bool bus;
        bool warning;
        bool starts;
    };
    const Case cases[] = {
        {"first launch", Before::firstLaunch, false, true, false, false},
        {"crash with buses", Before::crashWhileProcessing, false, true, true, true},
        {"crash without buses", Before::crashWhileProcessing, false, false, true, false},
        {"clean quit while processing", Before::quitWhileProcessing, false, true, false, true},
        {"quit while stopped", Before::quitWhileStopped, false, true, false, false},
        {"autoStartOnLaunch with a bus", Before::quitWhileStopped, true, true, false, true},
        {"autoStartOnLaunch without buses", Before::firstLaunch, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerFixture f;
        f.addDevice("sim:a");
        if (c.before != Before::firstLaunch) {
            ProcessingLifecycle previous(f.settings);
            // Left at this point, the record still says that processing was running, which is how
            // a crash looks to the next launch. The two quit cases go on to close it.
            previous.started();
            if (c.before == Before::quitWhileProcessing) previous.terminated(true);
            if (c.before == Before::quitWhileStopped) {
                previous.stopped(true);
                previous.terminated(false);
            }
        }
        if (c.autoStart) f.settings.setBool(Key::autoStartOnLaunch, true);
        if (c.bus) storeLastUsedProfile(f, 1);
        DspAppState& s = f.makeController();

        // For later launches the reason is taken from the controller, so the log check below tests
        // that the logged text agrees with the state. The fixed values are checked only for the
        // first launch and for a quit while processing.
        const std::string reason = c.before == Before::firstLaunch ? "none" : s.processing().lastStopReason.get();
        if (c.before == Before::firstLaunch) {
            EXPECT_EQ(s.processing().lastStopReason.get(), "none");
        }
        if (c.before == Before::quitWhileProcessing) {
            EXPECT_EQ(s.processing().lastStopReason.get(), "user");
        }
        // The flag is false in the log even after a crash, because the line is written at creation
        // and the resume comes only with the automatic start; the check after 500 ms sees it turn
        // true.
        EXPECT_EQ(f.controllerLog(LogLevel::Notice, "lastStopReason=" + reason + " resumedFromUnclean=false").size(), 1u);
        if (c.warning) {
            // The resume is promised only where the automatic start follows.
            const std::string crashed =
                "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have "
                "played unprocessed — louder — while the app was down. ";
            EXPECT_EQ(s.launch().launchSafetyWarning.get(),
                      crashed + (c.starts ? "Processing will resume with the previous profile and master volume."
                                          : "Processing did not resume: no output bus is configured."));
        } else {
            EXPECT_FALSE(s.launch().launchSafetyWarning.get().has_value());
        }

        // Stopping one millisecond short and then adding it pins the delay to exactly 500 ms:
        // nothing may start earlier, and it must have started by then.
        f.executor.advance(499ms);
        EXPECT_FALSE(s.status().isProcessing.get());
        f.executor.advance(1ms);
        EXPECT_EQ(s.status().isProcessing.get(), c.starts);
        EXPECT_EQ(s.processing().resumedFromUnclean.get(), c.starts && c.warning);
        f.executor.advance(1s);
        // No timer at all: a start without buses would have said so.
        if (!c.starts) {
            EXPECT_FALSE(s.status().errorMessage.get().has_value());
        }
    }
}

// The argument may stand anywhere in the list but must be the whole word, so "--show-window=1"
// opens nothing.
TEST(ControllerLaunch, ShowWindowArgumentMustMatchExactly) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--show-window"}, 1},
        {{"--seconds", "5", "--show-window"}, 1},
        {{"--show-window=1"}, 0},
        {{}, 0},
    };
    for (const auto& [arguments, windows] : cases) {
        ControllerFixture f;
        f.arguments = arguments;
        DspAppState& s = f.makeController();
        int made = 0;
        // Installing the factory after creation is in time, because the window is made only 500 ms
        // after launch.
        s.operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(made));
        f.executor.advance(499ms);
        EXPECT_EQ(made, 0);
        f.executor.advance(1ms);
        EXPECT_EQ(made, windows) << arguments.size();
    }
}

// Follows an unplugged device from the simulated hardware through the device list callback to the
// router.
TEST(ControllerLaunch, ADeviceLostWhileProcessingIsHandledThroughTheDeviceListCallback) {
    ControllerFixture f;
    f.addDevice("sim:a");
    const AudioObjectID b = f.addDevice("sim:b");
    Profile two("Two");
    two.outputBuses = {ControllerFixture::bus("A", "sim:a"), ControllerFixture::bus("B", "sim:b")};
    {
        ProfileManager store(f.settings, f.profilesDirectory());
        ASSERT_TRUE(store.save(two));
    }
    DspAppState& s = f.makeController();
    s.processing().startProcessing();
    ASSERT_EQ(s.router().outputBuses().size(), 2u);
    f.hardware.unplug(b);
    f.executor.advance(100ms);
    EXPECT_EQ(s.router().outputBuses().size(), 1u);
    // The router drops the bus, but the configuration keeps its entry with device id 0, so the bus
    // is not lost from the operator's setup.
    EXPECT_EQ(s.buses().outputBusConfigs.get()[1].deviceID, 0u);
}

// Calls the monitor's handlers directly, as the monitor would, to show that the launch wired them
// to the master control.
TEST(ControllerLaunch, VolumeMonitorHandlersReachTheController) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    VolumeMonitor& monitor = s.volumeMonitor();
    // Asserted rather than expected, because calling an empty handler below would throw and hide
    // the cause.
    ASSERT_TRUE(monitor.onVolumeChanged && monitor.onMuteChanged && monitor.onKeyboardStatusChanged && monitor.onMediaKey);
    monitor.onKeyboardStatusChanged("Keyboard volume active");
    EXPECT_EQ(s.master().keyboardVolumeStatus.get(), "Keyboard volume active");
    monitor.onMuteChanged(true);
    EXPECT_TRUE(s.master().isMasterMuted.get());
}

// Destroys the controller with its start-up timers still pending and lets their due times pass;
// any callback that survived would show in the counts.
TEST(ControllerLaunch, TimersOfAGoneControllerRunNothing) {
    ControllerFixture f;
    f.addDevice("sim:a");
    f.settings.setBool(Key::autoStartOnLaunch, true);
    f.arguments = {"--show-window"};
    storeLastUsedProfile(f, 1);
    DspAppState& s = f.makeController();
    int made = 0;
    s.operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(made));
    f.executor.advance(150ms);
    // One tick every 50 ms gives three in 150 ms, well before the automatic start and the window
    // fall due at 500 ms.
    EXPECT_EQ(f.serverCalls->ticks(), 3);

    // Gone with the automatic start, the window and the tick pending.
    f.state.reset();
    f.executor.advance(2s);
    EXPECT_EQ(f.serverCalls->ticks(), 3);
    EXPECT_EQ(made, 0);
    // A fresh lifecycle over the same settings reads what was persisted: the automatic start never
    // ran, so no session is marked as running.
    EXPECT_FALSE(ProcessingLifecycle(f.settings).record().running);
}

namespace {

// One device and a stored bus, stopped, 2 s after the launch.
DspAppState& settledStoppedController(ControllerFixture& f) {
    // Two seconds cover the automatic start's 500 ms mark and the tick's settling, so callers
    // begin with a sleeping tick and one restored bus.
    f.addDevice("sim:a");
    storeLastUsedProfile(f, 1);
    DspAppState& s = f.makeController();
    f.executor.advance(2s);
    return s;
}

}  // namespace

// A tick that follows the last one with nothing else run on the main thread, processing stopped,
// polls only the router and reads again only what it says may have moved, until the router has
// read its timing windows empty after the stop; then the tick sleeps and reads nothing. Work run in
// between (the test's own code too) and a running engine make the next tick read everything.
TEST(ControllerLaunch, ATickThatFollowsTheLastOnAStoppedEngineReadsOnlyWhatTheRouterSaysMoved) {
    ControllerFixture f;
    DspAppState& s = settledStoppedController(f);
    // Sorts the refreshes of one step into full reads, engine-only reads and mere restamps, so
    // that each kind can be limited on its own.
    struct Reads {
        int all, engine, stamp;
        bool operator==(const Reads&) const = default;
    };
    const auto after = [&](auto step) {
        // A copy, not a reference, since the fixture's counters go on rising while the step runs.
        const RecordingControlServer::Calls before = *f.serverCalls;
        step();
        const int engine = f.serverCalls->engineRefreshes - before.engineRefreshes;
        // Engine refreshes are also counted as snapshot refreshes, so they are subtracted to leave
        // the full ones: 5 snapshot refreshes of which 3 were engine-only give 2 full reads.
        return Reads{f.serverCalls->snapshotRefreshes - before.snapshotRefreshes - engine, engine,
                     f.serverCalls->restamps - before.restamps};
    };
    EXPECT_EQ(after([&] { f.executor.advance(1s); }), (Reads{0, 0, 0})) << "settled after the launch: asleep";

    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    const Reads running = after([&] { f.executor.advance(1s); });
    EXPECT_EQ(running.engine + running.stamp, 0) << "processing";
    // One second holds 20 ticks of 50 ms; 19 allows for one falling on the edge of the interval.
    EXPECT_GE(running.all, 19);

    // Stopped again: the router says its readings may have moved until it has read a timing window
    // that began after the stop (within about a second); the ticks meanwhile read the router alone.
    s.processing().stopProcessing(true);
    const Reads settling = after([&] { f.executor.advance(2s); });
    EXPECT_LE(settling.all, 2) << "only the ticks after the test's own code and the stop's own work";
    EXPECT_GE(settling.engine, 1);
    EXPECT_FALSE(s.tick().running()) << "settled: asleep";
    EXPECT_EQ(after([&] { f.executor.advance(1s); }), (Reads{0, 0, 0}));
    // The tick may sleep only after the last readings have settled: the capture's timing window is
    // empty, and the meters carry the router's latest spectrum timestamp, so no final update was
    // missed.
    EXPECT_EQ(s.router().capture().captureLag(), RTMetricWindow::Summary::empty());
    EXPECT_EQ(s.meters().consoleSpectrum.ts, s.router().spectrumTimestamp());
}

// Stopped and settled, the launch leaves no timer: the tick sleeps; a processing run adds the tick,
// the device callbacks and the key check, and a stop takes them all away again.
TEST(ControllerLaunch, AStoppedControllerSchedulesNothingOnceSettled) {
    ControllerFixture f;
    f.addDevice("sim:a");
    storeLastUsedProfile(f, 1);
    DspAppState& s = f.makeController();
    f.executor.advance(2s);
    EXPECT_EQ(f.executor.pendingCount(), 0u);
    // Taken once the tick sleeps, and used twice: it must not move over ten idle seconds, and it
    // is the base for counting the ticks of the processing run.
    const int refreshes = f.serverCalls->snapshotRefreshes;
    f.executor.advance(10s);
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, refreshes) << "the tick sleeps";

    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    f.executor.advance(1s);
    EXPECT_GT(f.executor.pendingCount(), 2u);
    // Restamps are added because a tick may end in one instead of a snapshot refresh; together
    // they account for the 20 ticks of the second, less one at the edge.
    EXPECT_GE(f.serverCalls->snapshotRefreshes + f.serverCalls->restamps, refreshes + 19) << "20 times a second";
    s.processing().stopProcessing(true);
    f.executor.advance(10s);
    EXPECT_EQ(f.executor.pendingCount(), 0u);
}

// Uses the real diagnostics session on a simulated input to follow a microphone as it comes and
// goes, and then checks that the listener is removed with the controller.
TEST(ControllerLaunch, AMicrophoneAppearingShowsInTheDiagnosticsSessionsInputDevices) {
    ControllerFixture f;
    SimulatedAudioInput input(f.hardware);
    ControllerEnvironment env = f.environment();
    env.audioInput = &input;
    env.makeDiagnosticsSession = nullptr;  // the real session
    // Puts the session's background work on the fixture's executor, so a short advance is enough
    // to finish it and no real thread is involved.
    ExecutorWorkerPool pool(f.executor);
    env.workerPool = &pool;
    DspAppState& s = f.makeController(env);
    MeasurementSession* session = Access::diagnosticMeasurementSession(s);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(s.diagnosticSession(), nullptr);
    EXPECT_NE(session->controller(), nullptr);
    EXPECT_TRUE(session->inputDevices().get().empty());

    SimulatedInputDeviceSpec microphone;
    microphone.uid = "sim:mic";
    microphone.name = "Test Microphone";
    const AudioObjectID id = input.addDevice(microphone);
    f.executor.advance(10ms);
    ASSERT_EQ(session->inputDevices().get().size(), 1u);
    EXPECT_EQ(session->inputDevices().get()[0].name, "Test Microphone");

    input.removeDevice(id);
    f.executor.advance(10ms);
    EXPECT_TRUE(session->inputDevices().get().empty());

    // Gone with the controller: its listener with it, so a later change reaches nobody.
    EXPECT_GE(input.listenerCount(), 1u);
    f.state.reset();
    EXPECT_EQ(input.listenerCount(), 0u);
    // There is nothing to compare here; the step passes if the change runs through without
    // reaching the destroyed session.
    input.addDevice(microphone);
    f.executor.advance(10ms);
}

// The diagnostics session and any session made later must share one controller link, and that link
// must read as null once the controller is gone.
TEST(ControllerLaunch, SessionsAreBoundToTheControllerWhenTheyAreMade) {
    ControllerFixture f;
    SimulatedAudioInput input(f.hardware);
    ControllerEnvironment env = f.environment();
    env.audioInput = &input;
    env.makeDiagnosticsSession = nullptr;  // the real session
    ExecutorWorkerPool pool(f.executor);
    env.workerPool = &pool;
    DspAppState& s = f.makeController(env);
    // Only the raw address is kept, for comparison, so the test holds no ownership of its own that
    // could affect the null check after the reset.
    const MeasurementControllerDelegate* diagnostics = Access::diagnosticMeasurementSession(s)->controller().get();
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_EQ(&Access::diagnosticMeasurementSession(s)->controller()->router(), &s.router());

    // A session made later (the room wizard's) shares the controller the diagnostics session has.
    const std::shared_ptr<MeasurementSession> wizard = s.makeMeasurementSession();
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->controller().get(), diagnostics);
    EXPECT_NE(wizard.get(), Access::diagnosticMeasurementSession(s));
    EXPECT_EQ(&wizard->audioInput(), &input);

    // A session outliving the controller finds no controller.
    f.state.reset();
    EXPECT_EQ(wizard->controller(), nullptr);

    // Without microphones there is no session to make.
    ControllerFixture bare;
    // The plain fixture environment is used without an audio input, and the factory answers with
    // null, which callers have to expect.
    EXPECT_EQ(bare.makeController().makeMeasurementSession(), nullptr);
}
