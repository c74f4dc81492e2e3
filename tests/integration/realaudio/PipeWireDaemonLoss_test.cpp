// The daemon of the session going away under a running capture (its own
// program: the session does not survive it).
#include "PipeWireTestSession.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

// Kills the session's daemon with SIGKILL while a capture runs, then checks what the program still
// sees through the listeners, the dead device and the settings. The crash record must exist before
// the kill, since its survival is what the last line checks. Listener callbacks run while the
// executor is pumped, so the losses show up inside pumpUntil().
TEST(PipeWireDaemonLoss, DevicesDieListenersFireAndTheCrashRecordStays) {
    VELTRO_REQUIRE_PIPEWIRE_SESSION();
    VirtualClock clock;
    ManualExecutor executor(clock);
    InMemorySettings settings;
    PipeWireAudioHardware::Options options;
    options.settings = &settings;
    auto hw = PipeWireAudioHardware::connect(executor, options);
    ASSERT_NE(hw, nullptr);
    const AudioObjectID left = *hw->deviceWithUID(kLeftSpeaker);
    SystemAudioCapture capture(*hw);
    capture.start(true, 256, false);
    ASSERT_TRUE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));

    int listChanges = 0;
    bool leftDied = false;
    ASSERT_TRUE(hw->addDeviceListListener([&] { ++listChanges; }).ok());
    ASSERT_TRUE(hw->addAliveListener(left, [&] { leftDied = true; }).ok());
    std::ifstream pidFile(std::string(std::getenv("VELTRO_PW_SESSION")) + "/pipewire.pid");
    pid_t daemon = 0;
    pidFile >> daemon;
    // kill() with pid 0 would signal the whole process group, this test included, so an unread pid
    // file has to end the test here.
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);

    ASSERT_TRUE(pumpUntil(executor, [&] { return leftDied && listChanges > 0; }));
    EXPECT_EQ(hw->readUInt(left, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_FALSE(hw->devices().ok());
    capture.stop();  // returns at once; nothing could be put back
    EXPECT_TRUE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
}
