// Now playing end to end: a track announced on a private session bus reaches
// the real controller through the session-bus centre and its receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Platform/Desktop/DBusNotificationCenter.hpp"
#include "support/PrivateSessionBus.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Runs the main queue until `done` holds; false after 10 s of real time (the bus delivers in real time).
bool runUntil(ControllerFixture& f, const std::function<bool()>& done) {
    // A monotonic clock, so adjusting the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The condition is tested first, so one that already holds returns true without running
        // the queue.
        if (std::chrono::steady_clock::now() > deadline) return false;
        f.executor.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(NowPlayingOverDBus, AKnownGenreGivesTheSelectedBusItsPresetOnlyWithAdaptiveEQ) {
    for (const bool adaptive : {true, false}) {
        SCOPED_TRACE(adaptive ? "adaptive EQ on" : "adaptive EQ off");
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.ready());
        ControllerFixture f;
        f.addDevice("sim:a");
        f.addDevice("sim:b");
        // Set before the controller is made, so it is already in place when the controller starts.
        f.settings.setBool(UserPreferences::Key::adaptiveDspEnabled, adaptive);
        DBusNotificationCenter listening;
        ASSERT_TRUE(listening.isConnected());
        ControllerEnvironment env = f.environment();
        env.notificationCenter = &listening;
        DspAppState& s = f.makeController(env);
        ASSERT_NE(s.nowPlayingFollower().metadataReceiver(), nullptr);
        // B, the second bus, gets selected, so a preset that wrongly went to the first bus would
        // show up.
        TestWrite::set(s.buses().outputBusConfigs, {ControllerFixture::bus("A", "sim:a"), ControllerFixture::bus("B", "sim:b")});
        const Uuid selected = s.buses().outputBusConfigs.get()[1].id;
        s.buses().selectBus(selected);
        // A copy, unlike the reference taken after the announcement, so it keeps the bands as they
        // were.
        const auto before = s.buses().outputBusConfigs.get();

        // Another program of the user's announces its track.
        DBusNotificationCenter player;
        player.post(MetadataReceiver::kNotificationName,
                    NotificationUserInfo{{"title", std::string("So What")},
                                         {"artist", std::string("The Quintet")},
                                         {"genre", std::string("Modern Jazz")},
                                         {"bpm", 136.0}});
        // The bands are compared without running the queue again, so the preset has to be in place
        // by the time the record is visible.
        ASSERT_TRUE(runUntil(f, [&] { return s.nowPlayingFollower().nowPlaying.get().has_value(); }));
        const NowPlayingMetadata& record = *s.nowPlayingFollower().nowPlaying.get();
        EXPECT_EQ(record.title, "So What");
        EXPECT_EQ(record.genre, std::optional<std::string>("Modern Jazz"));
        // Required in both rounds: with adaptive EQ off, unchanged bands then mean the preset was
        // withheld, not that the genre had none.
        const auto preset = record.suggestedEQPreset();
        ASSERT_TRUE(preset.has_value());

        const auto& after = s.buses().outputBusConfigs.get();
        // The unselected bus keeps its bands whichever way the setting stands.
        EXPECT_EQ(after[0].userBands, before[0].userBands);
        if (adaptive) {
            EXPECT_EQ(after[1].userBands, preset);
        } else {
            EXPECT_EQ(after[1].userBands, before[1].userBands);
        }
        // The controller was given a plain pointer to the listening centre, which is declared
        // after the fixture and so destroyed before it. Releasing the controller here ends its use
        // of the centre while that still exists.
        f.state.reset();
    }
}
