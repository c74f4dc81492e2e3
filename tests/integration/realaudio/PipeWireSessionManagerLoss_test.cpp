// The session manager gone: the default sink can neither be switched nor put
// back (its own program: the session does not get its manager back).
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "PipeWireTestSession.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Returns once hw reports no default sink name. A failed ASSERT here leaves only this helper, so
// the calling test still goes on.
void killSessionManager(PipeWireAudioHardware& hw) {
    std::ifstream pidFile(std::string(std::getenv("VELTRO_PW_SESSION")) + "/wireplumber.pid");
    pid_t manager = 0;
    pidFile >> manager;
    // An unreadable pid file leaves manager at 0, and kill with pid 0 would signal the test's own
    // process group.
    ASSERT_GT(manager, 0);
    ASSERT_EQ(::kill(manager, SIGKILL), 0);
    // Its objects (the "default" metadata among them) go with it.
    ASSERT_TRUE(waitFor([&] { return !hw.currentDefaultSinkName().has_value(); }));
}

}  // namespace

TEST(PipeWireSessionManagerLoss, MutedCaptureIsRefusedAndItsSinkAndRecordAreGone) {
    VELTRO_REQUIRE_PIPEWIRE_SESSION();
    VirtualClock clock;
    ManualExecutor executor(clock);
    InMemorySettings settings;
    auto hw = connectToSession(executor, settings);
    ASSERT_NE(hw, nullptr);
    // Killed after hw has connected, so a running connection loses the manager; the next test
    // connects again without one.
    killSessionManager(*hw);

    const auto tap = hw->createSystemTap(SystemTapDescription{});
    ASSERT_TRUE(tap.ok());
    CaptureDeviceDescription d;
    d.uid = std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "5E550000-0000-4000-8000-000000000000";
    d.name = "Capture";
    d.clockDeviceUID = "veltro-test-speaker-left";
    d.taps = {{hw->tapUID(tap.value).value, false}};
    EXPECT_EQ(hw->createCaptureDevice(d).status, audiostatus::kIO);
    // Polled, since the sink's removal may reach hw's view after the refused call has returned.
    EXPECT_TRUE(waitFor([&] { return !hw->deviceWithUID(d.uid).has_value(); }));
    // A refused capture must leave neither key behind, or the next connection would find a crash
    // record for a takeover that never held.
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));
    // The hardware still works on the sinks the daemon has.
    EXPECT_TRUE(hw->deviceWithUID("veltro-test-speaker-left").has_value());
}

TEST(PipeWireSessionManagerLoss, CrashRecordStaysUntilTheDefaultCanBePutBack) {
    VELTRO_REQUIRE_PIPEWIRE_SESSION();
    VirtualClock clock;
    ManualExecutor executor(clock);
    InMemorySettings settings;
    // The temporary connection is destroyed at the end of this statement, before the record is
    // written, so only the connection made below can act on it.
    killSessionManager(*connectToSession(executor, settings));
    const std::string leftover = std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "0C0FFEE0-0000-4000-8000-000000000001";
    settings.setString(PipeWireAudioHardware::kCaptureSinkKey, leftover);
    settings.setString(PipeWireAudioHardware::kPreviousDefaultKey, "{\"name\":\"veltro-test-speaker-right\"}");
    auto hw = connectToSession(executor, settings);
    ASSERT_NE(hw, nullptr);
    // Connecting must keep both keys: the sink name alone does not tell a later start which
    // default to restore.
    EXPECT_EQ(settings.getString(PipeWireAudioHardware::kCaptureSinkKey), leftover);
    EXPECT_TRUE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));
}
