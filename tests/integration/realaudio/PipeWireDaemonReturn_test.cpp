// The audio server killed and started again under a running capture and a
// playing stream: everything dies with it, the program connects again on its
// own, its capture sink comes back as the default, and the user's default is
// what it was once the capture stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Runs the main executor's work, its timers on a virtual clock that keeps up
// with real time, until `done` holds or `timeout` passes.
bool runUntil(ManualExecutor& executor, const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        executor.advance(now - last);
        last = now;
        if (done()) return true;
        if (now > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST(PipeWireDaemonReturn, ReturningServerIsFoundAgainWithTheCaptureSinkAsDefaultAndTheUserDefaultKept) {
    VELTRO_REQUIRE_PIPEWIRE_SESSION();
    VirtualClock clock;
    ManualExecutor executor(clock);
    InMemorySettings settings;
    auto hw = connectToSession(executor, settings);
    ASSERT_NE(hw, nullptr);
    setConfiguredDefaultSink(kRightSpeaker);
    ASSERT_TRUE(waitFor([&] { return hw->currentDefaultSinkName() == std::string(kRightSpeaker); }));
    const std::string userDefault = configuredDefaultSink();

    const AudioObjectID left = *hw->deviceWithUID(kLeftSpeaker);
    std::atomic<std::uint64_t> plays{0};
    const auto proc = hw->createIOProc(left, [&](const AudioIOCycle&) { plays.fetch_add(1); });
    ASSERT_TRUE(proc.ok());
    ASSERT_EQ(hw->startDevice(left, proc.value), audiostatus::kOK);
    SystemAudioCapture capture(*hw);
    std::atomic<std::uint64_t> captured{0};
    capture.onAudioCaptured = [&](float*, std::uint32_t, std::uint32_t, const AudioTimeStamp&,
                                  const CaptureChunkTiming&) { captured.fetch_add(1); };
    capture.start(true, 256, false);
    const auto ownSink = hw->currentDefaultSinkName();
    ASSERT_TRUE(ownSink && ownSink->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) == 0);
    ASSERT_TRUE(waitFor([&] { return captured.load() > 3 && plays.load() > 3; }));

    int listChanges = 0;
    ASSERT_TRUE(hw->addDeviceListListener([&] { ++listChanges; }).ok());
    ASSERT_EQ(::kill(sessionDaemonPid("pipewire"), SIGKILL), 0);
    ASSERT_TRUE(runUntil(executor, [&] { return !hw->devices().ok(); }));
    EXPECT_EQ(hw->readUInt(left, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_EQ(hw->readUInt(capture.aggregateDeviceID(), AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_EQ(settings.getString(PipeWireAudioHardware::kCaptureSinkKey), *ownSink);  // nothing else is touched

    listChanges = 0;
    restartSessionPart("daemon");
    ASSERT_TRUE(runUntil(executor, [&] { return listChanges > 0 && hw->deviceWithUID(kLeftSpeaker).has_value(); }));
    const AudioObjectID returned = *hw->deviceWithUID(kLeftSpeaker);
    EXPECT_NE(returned, left);  // a new device with the same UID
    EXPECT_EQ(hw->deviceUID(returned).value, kLeftSpeaker);
    EXPECT_EQ(hw->readUInt(left, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_EQ(hw->startDevice(left, proc.value), audiostatus::kNoDevice);  // never a silent success
    EXPECT_EQ(hw->destroyIOProc(left, proc.value), audiostatus::kOK);

    // The capture sink is made again under its number, becomes the default once
    // the session manager is back, and the capture runs on.
    ASSERT_TRUE(runUntil(executor, [&] { return hw->currentDefaultSinkName() == ownSink; }));
    EXPECT_EQ(hw->readUInt(capture.aggregateDeviceID(), AudioUIntProperty::IsAlive, AudioScope::Global).value, 1u);
    const auto before = captured.load();
    EXPECT_TRUE(runUntil(executor, [&] { return captured.load() > before + 10; }));
    const auto shownDefault = hw->defaultOutputDevice();
    ASSERT_TRUE(shownDefault.ok());
    EXPECT_EQ(hw->deviceUID(shownDefault.value).value, kRightSpeaker);
    EXPECT_EQ(settings.getString(PipeWireAudioHardware::kCaptureSinkKey), *ownSink);

    capture.stop();
    EXPECT_EQ(configuredDefaultSink(), userDefault);
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
    EXPECT_TRUE(waitFor([&] { return hw->currentDefaultSinkName() == std::string(kRightSpeaker); }));
}
