#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sys/stat.h>

#include "ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Simulated/SimulatedAudioInput.hpp"
#include "Profiles/Profile.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

namespace Key = UserPreferences::Key;
using Access = DspAppStateTestAccess;

void writeProfileFile(const std::filesystem::path& file, const Profile& profile) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << encodeProfile(profile).value();
}

int countSettingWrites(Settings& settings, int& counter) {
    return static_cast<int>(settings.changed.connect([&counter](const std::string&) { ++counter; }));
}

}  // namespace

TEST(ControllerLaunch, OfflineControllerLeavesTheStandardSettingsAndProfilesAlone) {
    ControllerFixture f;
    f.addDevice("sim:a");
    int writes = 0;
    countSettingWrites(f.settings, writes);
    f.state = std::make_unique<DspAppState>(f.environment(), true);
    DspAppState& s = *f.state;
    const auto folder = s.profileManager().profilesDirectoryURL();
    EXPECT_TRUE(s.isOffline());
    EXPECT_NE(folder, f.profilesDirectory());
    EXPECT_EQ(folder.filename().string().rfind("veltro-v2-offline-profiles-", 0), 0u) << folder;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    s.outputBusConfigs.set({ControllerFixture::bus("A", "sim:a")});
    s.setMasterVolume(-3.0f);
    ASSERT_TRUE(s.saveProfile("Trial"));
    s.loadProfile("Trial");
    s.startProcessing();
    EXPECT_TRUE(s.isProcessing.get());
    s.stopProcessing();
    s.handleWillTerminate();

    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "Trial.json"));
    EXPECT_FALSE(std::filesystem::exists(f.profilesDirectory() / "Trial.json"));
    EXPECT_EQ(s.profileManager().lastUsedName(), "Trial");
    f.state.reset();
    std::filesystem::remove_all(folder);
}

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
        EXPECT_EQ(f.makeController().isReviewMode(), expected) << variables.size();
    }
}

TEST(ControllerLaunch, ReviewModeShowsTheReviewProfileWithSimulatedMeters) {
    ControllerFixture f;
    const AudioObjectID device = f.addDevice("sim:a");
    f.environmentVariables = {{"VELTRO_OPERATOR_PREVIEW_DIR", ""}};
    Profile review("Ravore Davo v2");
    review.masterVolumeDb = -4.5f;
    review.outputBuses = {ControllerFixture::bus("L", "sim:a"), ControllerFixture::bus("R", "sim:a"),
                          ControllerFixture::bus("Sub", "sim:gone")};
    review.outputBuses[2].isEnabled = false;
    writeProfileFile(f.profilesDirectory() / "Ravore Davo v2.json", review);
    DspAppState& s = f.makeController();
    int writes = 0;
    countSettingWrites(f.settings, writes);

    // The first reading falls where 3t is a whole multiple of 2π.
    const double firstReading = f.clock.wallSeconds() - kReferenceDateUnixSeconds + 0.05;
    const double target = std::ceil(3.0 * firstReading / (2.0 * std::numbers::pi)) * 2.0 * std::numbers::pi / 3.0;
    f.clock.stepWall(target - firstReading);

    Access::enterReviewMode(s);
    EXPECT_EQ(s.keyboardVolumeStatus.get(), "Review mode • audio disabled • simulated meters");
    ASSERT_EQ(s.outputBusConfigs.get().size(), 3u);
    EXPECT_EQ(s.masterVolumeDb.get(), -4.5f);
    EXPECT_EQ(s.activeProfileName.get(), "Ravore Davo v2");
    EXPECT_EQ(s.selectedBusId.get(), review.outputBuses[0].id);
    EXPECT_EQ(s.outputBusConfigs.get()[0].deviceID, device);
    EXPECT_TRUE(s.peakLevels.empty());

    f.executor.advance(50ms);
    const double expectedLeft[] = {0.2, 0.2 + 0.15 * std::sin(1.0), 0.2 + 0.15 * std::sin(2.0)};
    ASSERT_EQ(s.peakLevels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [left, right] = s.peakLevels.at(review.outputBuses[i].id);
        EXPECT_NEAR(left, expectedLeft[i], 1e-5) << i;
        EXPECT_EQ(right, 0.8f * left) << i;
    }
    EXPECT_NEAR(s.peakLevels.at(review.outputBuses[1].id).first, 0.326, 5e-4);
    EXPECT_NEAR(s.peakLevels.at(review.outputBuses[2].id).first, 0.336, 5e-4);

    // The meters keep moving; nothing else runs.
    f.executor.advance(50ms);
    EXPECT_NEAR(s.peakLevels.at(review.outputBuses[0].id).first, 0.2 + 0.15 * std::sin(0.15), 1e-5);
    EXPECT_FALSE(s.isProcessing.get());
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, 0);
    EXPECT_EQ(writes, 0);
}

TEST(ControllerLaunch, ReviewModeWithoutAReadableProfileStillSetsTheStatus) {
    for (const char* contents : {static_cast<const char*>(nullptr), "{\"name\": 3}"}) {
        ControllerFixture f;
        f.environmentVariables = {{"VELTRO_OPERATOR_PREVIEW_DIR", "/elsewhere"}};
        if (contents) {
            std::filesystem::create_directories(f.profilesDirectory());
            std::ofstream(f.profilesDirectory() / "Ravore Davo v2.json") << contents;
        }
        DspAppState& s = f.makeController();
        Access::enterReviewMode(s);
        f.executor.advance(100ms);
        EXPECT_EQ(s.keyboardVolumeStatus.get(), "Review mode • audio disabled • simulated meters");
        EXPECT_TRUE(s.outputBusConfigs.get().empty());
        EXPECT_FALSE(s.activeProfileName.get().has_value());
        EXPECT_TRUE(s.peakLevels.empty());
        EXPECT_TRUE(f.controllerLog(LogLevel::Error).empty());
    }
}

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
        Profile living("Living");
        living.masterVolumeDb = -6.0f;
        living.outputBuses = {ControllerFixture::bus("A", "sim:a")};
        {
            ProfileManager store(f.settings, f.profilesDirectory());
            ASSERT_TRUE(store.save(living));
            if (!c.lastUsed) f.settings.remove(ProfileManager::kLastUsedKey);
        }
        if (c.savedMaster) {
            f.settings.setBool(Key::lastMasterVolumeIsSet, true);
            f.settings.setDouble(Key::lastMasterVolumeDb, *c.savedMaster);
        }
        DspAppState& s = f.makeController();
        Access::restorePreviousSession(s);
        EXPECT_EQ(s.masterVolumeDb.get(), c.expectedMaster);
        EXPECT_EQ(s.outputBusConfigs.get().size(), c.lastUsed ? 1u : 0u);
        EXPECT_EQ(s.activeProfileName.get().has_value(), c.lastUsed);
        // Not persisted: the saved level stays as it was.
        EXPECT_EQ(f.settings.contains(Key::lastMasterVolumeDb), c.savedMaster.has_value());
    }
}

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
            previous.started();
            if (c.before == Before::quitWhileProcessing) previous.terminated(true);
            if (c.before == Before::quitWhileStopped) {
                previous.stopped(true);
                previous.terminated(false);
            }
        }
        if (c.autoStart) f.settings.setBool(Key::autoStartOnLaunch, true);
        DspAppState& s = f.makeController();
        if (c.bus) s.outputBusConfigs.set({ControllerFixture::bus("A", "sim:a")});

        Access::restoreLifecycleAtLaunch(s);
        const std::string reason = c.before == Before::firstLaunch ? "none" : s.lastStopReason.get();
        if (c.before == Before::firstLaunch) {
            EXPECT_EQ(s.lastStopReason.get(), "none");
        }
        if (c.before == Before::quitWhileProcessing) {
            EXPECT_EQ(s.lastStopReason.get(), "user");
        }
        EXPECT_EQ(f.controllerLog(LogLevel::Notice, "lastStopReason=" + reason + " resumedFromUnclean=false").size(), 1u);
        if (c.warning) {
            EXPECT_EQ(s.launchSafetyWarning.get(),
                      "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have "
                      "played unprocessed — louder — while the app was down. Processing will resume with the "
                      "previous profile and master volume.");
        } else {
            EXPECT_FALSE(s.launchSafetyWarning.get().has_value());
        }

        f.executor.advance(499ms);
        EXPECT_FALSE(s.isProcessing.get());
        f.executor.advance(1ms);
        EXPECT_EQ(s.isProcessing.get(), c.starts);
        EXPECT_EQ(s.resumedFromUnclean.get(), c.starts && c.warning);
        f.executor.advance(1s);
        // No timer at all: a start without buses would have said so.
        if (!c.starts) {
            EXPECT_FALSE(s.errorMessage.get().has_value());
        }
    }
}

TEST(ControllerLaunch, VolumeMonitorHandlersReachTheController) {
    ControllerFixture f;
    DspAppState& s = f.makeController();
    VolumeMonitor& monitor = s.volumeMonitor();
    Access::installVolumeMonitorHandlers(s);
    ASSERT_TRUE(monitor.onVolumeChanged && monitor.onMuteChanged && monitor.onKeyboardStatusChanged && monitor.onMediaKey);
    monitor.onKeyboardStatusChanged("Keyboard volume active");
    EXPECT_EQ(s.keyboardVolumeStatus.get(), "Keyboard volume active");
    monitor.onMuteChanged(true);
    EXPECT_TRUE(s.isMasterMuted.get());
}

TEST(ControllerLaunch, TimersOfAGoneControllerRunNothing) {
    ControllerFixture f;
    f.addDevice("sim:a");
    f.settings.setBool(Key::autoStartOnLaunch, true);
    DspAppState& s = f.makeController();
    s.outputBusConfigs.set({ControllerFixture::bus("A", "sim:a")});
    Access::restoreLifecycleAtLaunch(s);
    Access::startTick(s);
    f.executor.advance(150ms);
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, 3);

    f.state.reset();
    f.executor.advance(2s);
    EXPECT_EQ(f.serverCalls->snapshotRefreshes, 3);
    EXPECT_FALSE(ProcessingLifecycle(f.settings).record().running);
}

TEST(ControllerLaunch, AMicrophoneAppearingRefreshesTheDiagnosticsInputDevices) {
    ControllerFixture f;
    SimulatedAudioInput input(f.hardware);
    ControllerEnvironment env = f.environment();
    env.audioInput = &input;
    DspAppState& s = f.makeController(env);
    Access::followInputDevices(s);
    SimulatedInputDeviceSpec microphone;
    microphone.uid = "sim:mic";
    const AudioObjectID id = input.addDevice(microphone);
    f.executor.advance(10ms);
    EXPECT_GE(*f.inputDeviceRefreshes, 1);

    // Gone with the controller: a later change reaches nobody.
    const int before = *f.inputDeviceRefreshes;
    f.state.reset();
    input.removeDevice(id);
    f.executor.advance(10ms);
    EXPECT_EQ(*f.inputDeviceRefreshes, before);
}
