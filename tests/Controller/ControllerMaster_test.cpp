/*
 * Checks how the controller's master section turns level, mute, panic, system volume, media keys,
 * ramps and the A/B comparison into the gain that the router applies. Tests build a fresh rig,
 * call into s.master(), then compare the places where a change can land: the observable, the
 * stored setting and the router's gain. Ramps are driven by moving the fixture's executor forward,
 * so their steps can be counted and sampled one by one. The later A/B tests play a signal through
 * simulated devices and measure the recorded peaks, which shows what the engine really did as well
 * as what the flags say.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"
#include "veltro_dsp.h"

namespace veltro {

// A wrapper whose engine is gone: its loads fail after the text was found valid.
struct DspEngineWrapperTestAccess {
    // The hold is taken before the engine is destroyed and lasts until the function returns, so
    // the pointer is cleared under it too and the wrapper is not left holding a dangling engine.
    static void dropEngine(DspEngineWrapper& wrapper) {
        DspEngineWrapper::AccessHold hold(wrapper);
        veltro_dsp_destroy(wrapper.engine_);
        wrapper.engine_ = nullptr;
    }
};

}  // namespace veltro

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

namespace Key = UserPreferences::Key;

// Decibels to linear amplitude: -6 dB gives 10^(-0.3), about 0.501. The power is taken in float
// and only then widened, because the tests compare gains with EXPECT_EQ; the same sum done in
// double would differ in the low bits.
double gainOf(float db) { return static_cast<double>(std::pow(10.0f, db / 20.0f)); }

// Counts how often the field notifies while change runs. The connection must end before the
// return, since the handler holds a reference to the local count.
template <typename T>
int countNotifications(ReadOnlyObservable<T>& field, const std::function<void()>& change) {
    int count = 0;
    auto id = field.changed.connect([&](const T&) { ++count; });
    change();
    id.disconnect();
    return count;
}

// Registers two simulated devices before a test starts. Tests that call makeController() begin
// with processing stopped; those that call running() begin with one bus playing to device a.
struct MasterRig : ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    // The bus configuration has to be in place before startProcessing(). The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    DspAppState& running() {
        DspAppState& s = makeController();
        TestWrite::set(s.buses().outputBusConfigs, {bus("A", "sim:a")});
        s.processing().startProcessing();
        EXPECT_TRUE(s.status().isProcessing.get());
        return s;
    }
};

}  // namespace

TEST(ControllerMaster, LevelsAreBoundedSavedAndPushed) {
    MasterRig f;
    DspAppState& s = f.makeController();
    // Moves the router away from unity first, so the 1.0 read below proves a push. The level is
    // already 0 dB, so setting it again notifies nobody but must still save and push.
    s.router().setMasterVolume(0.3f);
    EXPECT_EQ(countNotifications(s.master().masterVolumeDb, [&] { s.master().setMasterVolume(0.0f); }), 0);
    EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), 0.0);
    EXPECT_EQ(f.settings.getBool(Key::lastMasterVolumeIsSet), true);
    EXPECT_EQ(s.router().masterGain(), 1.0);

    // Pairs of requested and expected level. The range is -80 to 12 dB, so -200 ends at -80 and 30
    // at 12. The -6 row comes last on purpose: the next loop expects to find that level still in
    // place.
    const std::pair<float, float> levels[] = {{-200.0f, -80.0f}, {30.0f, 12.0f}, {-6.0f, -6.0f}};
    for (const auto& [db, bounded] : levels) {
        s.master().setMasterVolume(db);
        EXPECT_EQ(s.master().masterVolumeDb.get(), bounded);
        EXPECT_EQ(s.router().masterGain(), gainOf(bounded));
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(bounded));
    }
    // Input that is not finite is dropped whole, not bounded: level, setting and gain all keep the
    // -6 dB of the last row above.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        s.master().setMasterVolume(bad);
        EXPECT_EQ(s.master().masterVolumeDb.get(), -6.0f);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), -6.0);
        EXPECT_EQ(s.router().masterGain(), gainOf(-6.0f));
    }
}

// A kept level (a profile's, the session's) is bounded as the user's is, one that is no number is
// 0 dB, and it is saved only when asked; the router's gain waits for the next start or ramp.
TEST(ControllerMaster, RestoredLevelsAreBoundedAndSavedOnlyWhenAsked) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Infinity becomes 0 dB here and is not pulled to the nearest bound, so +inf does not end at
    // 12 nor -inf at -80.
    const std::pair<float, float> levels[] = {{-200.0f, -80.0f}, {30.0f, 12.0f}, {-6.0f, -6.0f},
                                              {kNaN, 0.0f},      {kInf, 0.0f},   {-kInf, 0.0f}};
    for (const auto save : {MasterControl::SaveLevel::no, MasterControl::SaveLevel::yes}) {
        for (const auto& [db, bounded] : levels) {
            MasterRig f;
            DspAppState& s = f.makeController();
            // A baseline that is saved and pushed, and that no row expects as its result. A
            // setting still at -3 therefore means the restore did not save, and a router still at
            // -3 dB means it did not push.
            s.master().setMasterVolume(-3.0f);
            s.master().restoreMasterVolume(db, save);
            EXPECT_EQ(s.master().masterVolumeDb.get(), bounded) << db;
            EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb),
                      save == MasterControl::SaveLevel::yes ? static_cast<double>(bounded) : -3.0)
                << db;
            EXPECT_EQ(s.router().masterGain(), gainOf(-3.0f));
        }
    }
}

TEST(ControllerMaster, MuteAndPanic) {
    MasterRig f;
    DspAppState& s = f.makeController();
    s.master().setMasterVolume(-6.0f);
    // With the key gone, the contains() check further down can tell whether a mute toggle wrote
    // the level.
    f.settings.remove(Key::lastMasterVolumeDb);
    s.master().toggleMasterMute();
    EXPECT_EQ(s.router().masterGain(), 0.0);
    s.master().toggleMasterMute();
    EXPECT_NEAR(s.router().masterGain(), 0.501, 0.001);
    EXPECT_FALSE(f.settings.contains(Key::lastMasterVolumeDb));  // mute saves nothing

    s.master().toggleMasterMute();  // a mute set before panic is gone after it
    s.master().triggerPanic();
    // A repeated panic does not notify, as the flag is already true, yet it is still logged: hence
    // two error entries below.
    EXPECT_EQ(countNotifications(s.master().isPanicActive, [&] { s.master().triggerPanic(); }), 0);
    EXPECT_EQ(f.controllerLog(LogLevel::Error, "PANIC triggered — master muted immediately").size(), 2u);
    // The mute flag is still true under panic, so one toggle clears it with one notification. The
    // gain stays at zero because panic silences the output independently of mute.
    EXPECT_EQ(countNotifications(s.master().isMasterMuted, [&] { s.master().toggleMasterMute(); }), 1);
    EXPECT_FALSE(s.master().isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), 0.0);  // panic still holds it
    // Mute is set again so that clearPanic() is seen to lift both flags and bring back the -6 dB
    // gain.
    s.master().toggleMasterMute();
    s.master().clearPanic();
    EXPECT_FALSE(s.master().isPanicActive.get());
    EXPECT_FALSE(s.master().isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), gainOf(-6.0f));
    EXPECT_EQ(f.controllerLog(LogLevel::Info, "Panic cleared").size(), 1u);
}

TEST(ControllerMaster, SystemVolumeAndMute) {
    struct Case {
        float volume;
        float db;
    };
    // The level is 20 * log10(volume), so 0.5 gives about -6.02 dB. By that formula 0.001 would be
    // -60 dB, but it is already treated as silence and goes to the -80 dB floor, as do zero and
    // NaN.
    const Case cases[] = {{1.0f, 0.0f}, {0.5f, 20.0f * std::log10(0.5f)}, {0.001f, -80.0f}, {0.0f, -80.0f},
                          {std::numeric_limits<float>::quiet_NaN(), -80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        MasterRig f;
        DspAppState& s = f.makeController();
        s.master().handleSystemVolumeChange(c.volume);  // processing or not
        EXPECT_EQ(s.master().masterVolumeDb.get(), c.db);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(c.db));
        EXPECT_EQ(s.router().masterGain(), gainOf(c.db));
    }
    MasterRig f;
    DspAppState& s = f.makeController();
    s.master().handleSystemVolumeChange(0.5f);
    // Infinity is ignored, unlike NaN, so the level from 0.5 stays.
    s.master().handleSystemVolumeChange(std::numeric_limits<float>::infinity());
    EXPECT_NEAR(s.master().masterVolumeDb.get(), -6.02f, 0.01f);
    s.master().triggerPanic();
    // A system unmute clears only the mute flag. Panic is left active and keeps the gain at zero.
    s.master().handleSystemMuteChange(false);
    EXPECT_TRUE(s.master().isPanicActive.get());
    EXPECT_FALSE(s.master().isMasterMuted.get());
    EXPECT_EQ(s.router().masterGain(), 0.0);
    s.master().clearPanic();
    s.master().handleSystemMuteChange(true);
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
    // A key press moves the level by 2 dB, so -10 goes to -12. Up stops at 0 dB although the fader
    // reaches 12, and down stops at -80. Up also lifts mute, even when the level is already at 0;
    // down leaves mute as it was. Under panic the level does not move and mute is on afterwards.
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
        MasterRig f;
        DspAppState& s = f.running();
        s.master().setMasterVolume(c.db);
        // The flags are written directly, without toggleMasterMute() or triggerPanic(), so a row
        // can start from any pairing, such as panic without mute.
        TestWrite::set(s.master().isMasterMuted, c.muted);
        TestWrite::set(s.master().isPanicActive, c.panic);
        s.master().handleMediaKey(c.key);
        EXPECT_EQ(s.master().masterVolumeDb.get(), c.wantDb);
        EXPECT_EQ(s.master().isMasterMuted.get(), c.wantMuted);
        EXPECT_EQ(f.settings.getDouble(Key::lastMasterVolumeDb), static_cast<double>(c.wantDb));
        EXPECT_EQ(s.router().masterGain(), c.wantMuted || c.panic ? 0.0 : gainOf(c.wantDb));
    }
    MasterRig f;
    DspAppState& s = f.makeController();
    s.master().setMasterVolume(-10.0f);
    f.settings.remove(Key::lastMasterVolumeDb);
    s.master().handleMediaKey(MediaVolumeKey::up);  // stopped: nothing
    EXPECT_EQ(s.master().masterVolumeDb.get(), -10.0f);
    EXPECT_FALSE(f.settings.contains(Key::lastMasterVolumeDb));
}

TEST(ControllerMaster, RampStepsTheGainAndEndsOnTheTarget) {
    MasterRig f;
    DspAppState& s = f.running();
    s.master().setMasterVolume(-20.0f);
    // The running controller may have work of its own queued, so only the difference is checked:
    // 0.3 s at 60 steps a second is 18 steps, plus the final action.
    const std::size_t pendingBefore = f.executor.pendingCount();
    s.master().rampMasterVolume(0.0f, 0.3);
    EXPECT_EQ(f.executor.pendingCount() - pendingBefore, 19u);  // 18 steps and the final action
    EXPECT_EQ(s.master().masterVolumeDb.get(), -20.0f);  // steps never write the level
    std::vector<double> gains;
    const std::int64_t start = f.executor.now();
    for (int i = 1; i <= 18; ++i) {
        // Due times are worked out from the common start, so rounding does not build up: step 1
        // falls at 16,666,667 ns. Stopping 1 ns short and then advancing by 1 ns lands exactly on
        // it, so each sample holds one more step than the last.
        f.executor.advanceTo(start + static_cast<std::int64_t>(std::llround(i * 1e9 / 60.0)) - 1);
        f.executor.advance(1ns);
        gains.push_back(s.router().masterGain());
    }
    // The ramp is linear in decibels, not in gain: step 9 of 18 is at -10 dB, a gain of about
    // 0.316, not half of the way between the end gains.
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(gains[static_cast<std::size_t>(i - 1)],
                  gainOf(-20.0f + 20.0f * (static_cast<float>(i) / 18.0f)))
            << i;
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);  // the final action ran with the last step

    // Under 1/60 s nothing happens at all.
    s.master().setMasterVolume(-20.0f);
    // 0.01 s is 0.6 of a step, so nothing is queued, not even the final action, and the level
    // stays at -20 dB.
    const std::size_t pendingIdle = f.executor.pendingCount();
    s.master().rampMasterVolume(0.0f, 0.01);
    EXPECT_EQ(f.executor.pendingCount(), pendingIdle);
    f.run(0.5);
    EXPECT_EQ(s.master().masterVolumeDb.get(), -20.0f);
    EXPECT_EQ(s.router().masterGain(), gainOf(-20.0f));
}

TEST(ControllerMaster, LaterChangesSurviveARamp) {
    // Each write lands 0.1 s into a ramp from -20 dB to 0 dB; the ramp's end must not undo it.
    struct Case {
        const char* name;
        std::function<void(DspAppState&)> write;
        float level;
    };
    // Some rows write the level already stored, -20 dB, directly or as system volume 0.1; no value
    // changes, but the ramp must still be called off. The volume key counts from the stored level,
    // not from where the ramp has got to (about -13.3 dB after six steps), so it gives -22.
    const Case cases[] = {
        {"fader", [](DspAppState& s) { s.master().setMasterVolume(-30.0f); }, -30.0f},
        {"fader at the same level", [](DspAppState& s) { s.master().setMasterVolume(-20.0f); }, -20.0f},
        {"system volume", [](DspAppState& s) { s.master().handleSystemVolumeChange(0.1f); }, -20.0f},
        {"volume key", [](DspAppState& s) { s.master().handleMediaKey(MediaVolumeKey::down); }, -22.0f},
        {"a restored level", [](DspAppState& s) {
             s.master().restoreMasterVolume(-40.0f, MasterControl::SaveLevel::yes);
             // A restore leaves the router alone, so the gain is pushed by hand here.
             s.master().updateMasterGain();
         }, -40.0f},
        {"a restored level, unsaved", [](DspAppState& s) {
             s.master().restoreMasterVolume(-40.0f, MasterControl::SaveLevel::no);
             s.master().updateMasterGain();
         }, -40.0f},
        {"a second ramp", [](DspAppState& s) { s.master().rampMasterVolume(-10.0f, 0.3); }, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MasterRig f;
        DspAppState& s = f.running();
        s.master().setMasterVolume(-20.0f);
        s.master().rampMasterVolume(0.0f, 0.3);
        f.executor.advance(100ms);
        c.write(s);
        // Long enough for the 0.2 s left of the first ramp and for the whole 0.3 s of a second
        // one.
        f.run(0.5);
        EXPECT_EQ(s.master().masterVolumeDb.get(), c.level);
        EXPECT_EQ(s.router().masterGain(), gainOf(c.level));
    }

    MasterRig f;
    DspAppState& s = f.running();
    // A step under mute stores 0.
    s.master().setMasterVolume(-20.0f);
    s.master().toggleMasterMute();
    s.master().rampMasterVolume(0.0f, 0.3);
    f.executor.advance(50ms);
    EXPECT_EQ(s.router().masterGain(), 0.0);
    // The ramp runs to its end under mute: the level reaches 0 dB while the gain stays zero.
    f.run(0.5);
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);
    EXPECT_EQ(s.router().masterGain(), 0.0);

    // A target that is not finite schedules nothing.
    s.master().toggleMasterMute();
    const std::size_t pending = f.executor.pendingCount();
    s.master().rampMasterVolume(std::numeric_limits<float>::infinity(), 0.3);
    EXPECT_EQ(f.executor.pendingCount(), pending);
    f.run(0.5);
    EXPECT_EQ(s.master().masterVolumeDb.get(), 0.0f);
    EXPECT_EQ(s.router().masterGain(), 1.0);
}

TEST(ControllerMaster, ABCompareFlipsEveryRunningOutputAndSurvivesARestart) {
    MasterRig f;
    DspAppState& s = f.makeController();
    TestWrite::set(s.buses().outputBusConfigs, {MasterRig::bus("A", "sim:a")});
    // The result says that the switch was accepted, not which way it went: the second toggle also
    // returns true while the flag turns false.
    EXPECT_TRUE(s.master().toggleABCompare());  // stopped: only the flag
    EXPECT_TRUE(s.master().isABComparing.get());
    s.processing().startProcessing();
    // Fatal, because the lines below index the first output.
    ASSERT_EQ(s.router().outputBuses().size(), 1u);
    EXPECT_TRUE(s.router().outputBuses()[0]->bypassUserPEQ());
    EXPECT_TRUE(s.master().toggleABCompare());
    EXPECT_FALSE(s.master().isABComparing.get());
    EXPECT_FALSE(s.router().outputBuses()[0]->bypassUserPEQ());
    s.processing().stopProcessing(true);
    EXPECT_FALSE(s.master().isABComparing.get());
}

namespace {

// Two running buses playing a 0.5 sine, both recorded; bus A's output has a
// one-tap FIR of 0.25 on both channels, so it plays at 0.125 while the FIR runs.
struct ABRig : MasterRig {
    static constexpr float kProgramme = 0.5f;
    // 0.5 * 0.25: the programme after the single FIR tap.
    static constexpr float kWithFIR = 0.125f;

    DspAppState& started() {
        play(kProgramme);
        hardware.setRecording(a, 48000, true);
        hardware.setRecording(b, 48000, true);
        DspAppState& s = makeController();
        TestWrite::set(s.buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b")});
        s.processing().startProcessing();
        EXPECT_TRUE(runUntilPublished());
        auto& outputs = s.router().outputBuses();
        EXPECT_EQ(outputs.size(), 2u);
        // Only bus A gets the filters, one for each channel, so bus B serves as a reference that
        // plays 0.5 throughout.
        for (std::uint32_t channel : {0u, 1u}) EXPECT_TRUE(outputs[0]->dsp().loadFIR({0.25f}, channel));
        run(0.3);
        return s;
    }
    // Peak of the last 0.1 s the device played, after `seconds` more.
    float tailPeak(AudioObjectID device, double seconds = 0.3) {
        run(seconds);
        const SimulatedRecording r = hardware.recording(device);
        float p = 0.0f;
        // At 48000 Hz, 0.1 s is 4800 frames, times the channel count because samples are
        // interleaved; for stereo that is the last 9600 values. At least that much must have been
        // recorded, since the subtraction is unsigned. Reading only the tail keeps audio from
        // before a switch out of the peak.
        for (std::size_t i = r.samples.size() - 4800 * r.channels; i < r.samples.size(); ++i)
            p = std::max(p, std::fabs(r.samples[i]));
        return p;
    }
    // Bypass state of each output in bus order, A first.
    std::vector<bool> flags(DspAppState& s) {
        std::vector<bool> out;
        for (const auto& output : s.router().outputBuses()) out.push_back(output->bypassUserPEQ());
        return out;
    }
};

// Both ways of refusing, the check beforehand and the failed load, must publish exactly this text.
const char* const kABRefusal = "EQ comparison refused: invalid voicing settings. Active speaker controls were retained.";

}  // namespace

TEST(ControllerMaster, ABCompareTakesTheFIROutOfTheRunningEngineAndBack) {
    ABRig f;
    DspAppState& s = f.started();
    EXPECT_NEAR(f.tailPeak(f.a), ABRig::kWithFIR, 0.01f);

    EXPECT_TRUE(s.master().toggleABCompare());
    EXPECT_TRUE(s.master().isABComparing.get());
    // Every output is switched, including bus B, which has no FIR to leave out.
    EXPECT_EQ(f.flags(s), (std::vector<bool>{true, true}));
    EXPECT_NEAR(f.tailPeak(f.a), ABRig::kProgramme, 0.01f);
    EXPECT_EQ(s.router().outputBuses()[0]->dsp().firFilterCount(), 2u);  // kept, only left out

    EXPECT_TRUE(s.master().toggleABCompare());
    EXPECT_FALSE(s.master().isABComparing.get());
    EXPECT_EQ(f.flags(s), (std::vector<bool>{false, false}));
    EXPECT_NEAR(f.tailPeak(f.a), ABRig::kWithFIR, 0.01f);
    EXPECT_NEAR(f.tailPeak(f.b), ABRig::kProgramme, 0.01f);
    EXPECT_FALSE(s.status().errorMessage.get());
}

TEST(ControllerMaster, ABCompareIsRefusedBeforeAnyOutputChangesWhenACrossoverIsInvalidAtItsRate) {
    ABRig f;
    DspAppState& s = f.started();
    // Bus B's output keeps a crossover above its Nyquist frequency as its voicing
    // (its engine refused the load and runs on).
    OutputBusConfig voicing = s.router().outputBuses()[1]->voicingConfig();
    // 30000 Hz is above the 24000 Hz Nyquist limit of a device running at 48000 Hz.
    voicing.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 4};
    s.router().outputBuses()[1]->applyConfig(voicing);
    // The setup counts only if this check already says no, for that is what stops the toggle
    // before bus A is touched.
    ASSERT_FALSE(s.router().outputBuses()[1]->canSetUserVoicingBypassed(true));

    EXPECT_FALSE(s.master().toggleABCompare());
    EXPECT_EQ(s.status().errorMessage.get(), std::string(kABRefusal));
    EXPECT_FALSE(s.master().isABComparing.get());
    EXPECT_EQ(f.flags(s), (std::vector<bool>{false, false}));
    EXPECT_NEAR(f.tailPeak(f.a), ABRig::kWithFIR, 0.01f);  // bus A was never reloaded
}

TEST(ControllerMaster, AFailedLoadRestoresEveryOutputToItsPreviousState) {
    ABRig f;
    DspAppState& s = f.started();
    // Bus B's text is valid but its wrapper can load nothing: A is switched first,
    // then B fails and the restore pass puts A back.
    DspEngineWrapperTestAccess::dropEngine(s.router().outputBuses()[1]->dsp());
    // The check passes without an engine, so the toggle gets beyond it and fails only while
    // loading.
    ASSERT_TRUE(s.router().outputBuses()[1]->canSetUserVoicingBypassed(true));
    // Drops the entries from start-up, so the count below covers the toggle alone.
    f.log.sink().clear();

    EXPECT_FALSE(s.master().toggleABCompare());
    EXPECT_EQ(s.status().errorMessage.get(), std::string(kABRefusal));
    EXPECT_FALSE(s.master().isABComparing.get());
    EXPECT_EQ(f.flags(s), (std::vector<bool>{false, false}));
    EXPECT_NEAR(f.tailPeak(f.a), ABRig::kWithFIR, 0.01f);
    int loads = 0;
    // rfind with position 0 tests for a prefix, and each match adds 1. Bus B adds none, as its
    // load fails.
    for (const auto& r : f.log.sink().records()) loads += r.message.rfind("PEQ loaded", 0) == 0;
    EXPECT_EQ(loads, 2);  // bus A switched, then restored
}
