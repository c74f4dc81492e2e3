#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

namespace Key = UserPreferences::Key;

double gainOf(float db) { return static_cast<double>(std::pow(10.0f, db / 20.0f)); }

template <typename T>
int countNotifications(Observable<T>& field, const std::function<void()>& change) {
    int count = 0;
    const auto id = field.changed.connect([&](const T&) { ++count; });
    change();
    field.changed.disconnect(id);
    return count;
}

struct Rig : ControllerFixture {
    Rig() { addDevice("sim:a"); }
    DspAppState& running() {
        DspAppState& s = makeController();
        s.outputBusConfigs.set({bus("A", "sim:a")});
        s.startProcessing();
        EXPECT_TRUE(s.isProcessing.get());
        return s;
    }
};

}  // namespace

TEST(ControllerMaster, LevelsAreStoredUnclampedSavedAndPushed) {
    Rig f;
    DspAppState& s = f.makeController();
    s.router().setMasterVolume(0.3f);
    EXPECT_EQ(countNotifications(s.masterVolumeDb, [&] { s.setMasterVolume(0.0f); }), 0);
    EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), 0.0);
    EXPECT_EQ(f.settings.getBool(Key::lastMasterVolumeIsSet), true);
    EXPECT_EQ(s.router().masterGain(), 1.0);

    for (float db : {-200.0f, 30.0f, -6.0f}) {
        s.setMasterVolume(db);
        EXPECT_EQ(s.masterVolumeDb.get(), db);
        EXPECT_EQ(s.router().masterGain(), gainOf(db));
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(db));
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        s.setMasterVolume(bad);
        EXPECT_EQ(s.masterVolumeDb.get(), -6.0f);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), -6.0);
        EXPECT_EQ(s.router().masterGain(), gainOf(-6.0f));
    }
}

TEST(ControllerMaster, MuteAndPanic) {
    Rig f;
    DspAppState& s = f.makeController();
    s.setMasterVolume(-6.0f);
    f.settings.remove(Key::lastMasterVolumeDb);
    s.toggleMasterMute();
    EXPECT_EQ(s.router().masterGain(), 0.0);
    s.toggleMasterMute();
    EXPECT_NEAR(s.router().masterGain(), 0.501, 0.001);
    EXPECT_FALSE(f.settings.contains(Key::lastMasterVolumeDb));  // mute saves nothing

    s.toggleMasterMute();  // a mute set before panic is gone after it
    s.triggerPanic();
    EXPECT_EQ(countNotifications(s.isPanicActive, [&] { s.triggerPanic(); }), 0);
    EXPECT_EQ(f.controllerLog(LogLevel::Error, "PANIC triggered — master muted immediately").size(), 2u);
    EXPECT_EQ(countNotifications(s.isMasterMuted, [&] { s.toggleMasterMute(); }), 1);
    EXPECT_FALSE(s.isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), 0.0);  // panic still holds it
    s.toggleMasterMute();
    s.clearPanic();
    EXPECT_FALSE(s.isPanicActive.get());
    EXPECT_FALSE(s.isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), gainOf(-6.0f));
    EXPECT_EQ(f.controllerLog(LogLevel::Info, "Panic cleared").size(), 1u);
}

TEST(ControllerMaster, SystemVolumeAndMute) {
    struct Case {
        float volume;
        float db;
    };
    const Case cases[] = {{1.0f, 0.0f}, {0.5f, 20.0f * std::log10(0.5f)}, {0.001f, -80.0f}, {0.0f, -80.0f},
                          {std::numeric_limits<float>::quiet_NaN(), -80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        Rig f;
        DspAppState& s = f.makeController();
        s.handleSystemVolumeChange(c.volume);  // processing or not
        EXPECT_EQ(s.masterVolumeDb.get(), c.db);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(c.db));
        EXPECT_EQ(s.router().masterGain(), gainOf(c.db));
    }
    Rig f;
    DspAppState& s = f.makeController();
    s.handleSystemVolumeChange(0.5f);
    s.handleSystemVolumeChange(std::numeric_limits<float>::infinity());
    EXPECT_NEAR(s.masterVolumeDb.get(), -6.02f, 0.01f);
    s.triggerPanic();
    s.handleSystemMuteChange(false);
    EXPECT_TRUE(s.isPanicActive.get());
    EXPECT_FALSE(s.isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), 0.0);
    s.clearPanic();
    s.handleSystemMuteChange(true);
    EXPECT_EQ(s.router().masterGain(), 0.0);
}

TEST(ControllerMaster, MediaKeysWhileProcessing) {
    struct Case {
        MediaVolumeKey key;
        float db;
        bool muted, panic;
        float wantDb;
        bool wantMuted;
    };
    const Case cases[] = {
        {MediaVolumeKey::up, -1.0f, true, false, 0.0f, false},
        {MediaVolumeKey::up, 0.0f, true, false, 0.0f, false},
        {MediaVolumeKey::down, -79.0f, true, false, -80.0f, true},
        {MediaVolumeKey::down, -10.0f, false, false, -12.0f, false},
        {MediaVolumeKey::mute, -10.0f, false, false, -10.0f, true},
        {MediaVolumeKey::up, -10.0f, false, true, -10.0f, true},
        {MediaVolumeKey::mute, -10.0f, true, true, -10.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        Rig f;
        DspAppState& s = f.running();
        s.setMasterVolume(c.db);
        s.isMasterMuted.set(c.muted);
        s.isPanicActive.set(c.panic);
        s.handleMediaKey(c.key);
        EXPECT_EQ(s.masterVolumeDb.get(), c.wantDb);
        EXPECT_EQ(s.isMasterMuted.get(), c.wantMuted);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(c.wantDb));
        EXPECT_EQ(s.router().masterGain(), c.wantMuted || c.panic ? 0.0 : gainOf(c.wantDb));
    }
    Rig f;
    DspAppState& s = f.makeController();
    s.setMasterVolume(-10.0f);
    f.settings.remove(Key::lastMasterVolumeDb);
    s.handleMediaKey(MediaVolumeKey::up);  // stopped: nothing
    EXPECT_EQ(s.masterVolumeDb.get(), -10.0f);
    EXPECT_FALSE(f.settings.contains(Key::lastMasterVolumeDb));
}

TEST(ControllerMaster, RampStepsTheGainAndEndsOnTheTarget) {
    Rig f;
    DspAppState& s = f.running();
    s.setMasterVolume(-20.0f);
    s.rampMasterVolume(0.0f, 0.3);
    EXPECT_EQ(s.masterVolumeDb.get(), -20.0f);  // steps never write the level
    std::vector<double> gains;
    const std::int64_t start = f.executor.now();
    for (int i = 1; i <= 18; ++i) {
        f.executor.advanceTo(start + static_cast<std::int64_t>(std::llround(i * 1e9 / 60.0)) - 1);
        f.executor.advance(1ns);
        gains.push_back(s.router().masterGain());
    }
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(gains[static_cast<std::size_t>(i - 1)],
                  gainOf(-20.0f + 20.0f * (static_cast<float>(i) / 18.0f)))
            << i;
    EXPECT_EQ(s.masterVolumeDb.get(), 0.0f);  // the final action ran with the last step

    // Under 1/60 s nothing happens at all.
    s.setMasterVolume(-20.0f);
    s.rampMasterVolume(0.0f, 0.01);
    f.run(0.5);
    EXPECT_EQ(s.masterVolumeDb.get(), -20.0f);
    EXPECT_EQ(s.router().masterGain(), gainOf(-20.0f));
}

TEST(ControllerMaster, LaterChangesSurviveARamp) {
    Rig f;
    DspAppState& s = f.running();
    s.setMasterVolume(-20.0f);
    s.rampMasterVolume(0.0f, 0.3);
    f.executor.advance(100ms);
    s.setMasterVolume(-30.0f);
    f.run(0.5);
    EXPECT_EQ(s.masterVolumeDb.get(), -30.0f);
    EXPECT_EQ(s.router().masterGain(), gainOf(-30.0f));

    // A second ramp cancels the first.
    s.rampMasterVolume(0.0f, 0.3);
    f.executor.advance(100ms);
    s.rampMasterVolume(-10.0f, 0.3);
    f.run(0.5);
    EXPECT_EQ(s.masterVolumeDb.get(), -10.0f);
    EXPECT_EQ(s.router().masterGain(), gainOf(-10.0f));

    // A step under mute stores 0.
    s.toggleMasterMute();
    s.rampMasterVolume(0.0f, 0.3);
    f.executor.advance(50ms);
    EXPECT_EQ(s.router().masterGain(), 0.0);
}

TEST(ControllerMaster, ABCompareFlipsEveryRunningOutputAndSurvivesARestart) {
    Rig f;
    DspAppState& s = f.makeController();
    s.outputBusConfigs.set({Rig::bus("A", "sim:a")});
    EXPECT_TRUE(s.toggleABCompare());  // stopped: only the flag
    EXPECT_TRUE(s.isABComparing.get());
    s.startProcessing();
    ASSERT_EQ(s.router().outputBuses().size(), 1u);
    EXPECT_TRUE(s.router().outputBuses()[0]->bypassUserPEQ());
    EXPECT_TRUE(s.toggleABCompare());
    EXPECT_FALSE(s.isABComparing.get());
    EXPECT_FALSE(s.router().outputBuses()[0]->bypassUserPEQ());
    s.stopProcessing();
    EXPECT_FALSE(s.isABComparing.get());
}
