// The microphone calibration checks on the simulated room: the pink-noise
// check through a flat and a low-passed room, its refusals and failures, the
// verdict on band levels, the calibration file and the microphone selection.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/PlaybackRig.hpp"
#include "Platform/Files/Paths.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using namespace std::chrono_literals;
using testing::kRate;
using testing::PlaybackRig;

// Runs the check to its end; `step` runs after each 10 ms.
void runPinkCheck(PlaybackRig& rig, const std::function<void()>& step = {}) {
    // A failed assertion here returns only from this helper, so the calling test still goes on to
    // its own checks.
    ASSERT_TRUE(rig.run(rig.session->runPinkSanityCheck(), step));
}

// A first-order low-pass's impulse response at the device rate.
std::vector<float> lowPass(double cornerHz) {
    // The response (1 - a) * a^n adds up to almost 1, so low frequencies pass at their original
    // level. At a 48 kHz rate, a 2 kHz corner would give a of about 0.77.
    const double a = std::exp(-2.0 * M_PI * cornerHz / kRate);
    std::vector<float> h(4096);
    for (std::size_t n = 0; n < h.size(); ++n) h[n] = static_cast<float>((1.0 - a) * std::pow(a, static_cast<double>(n)));
    return h;
}

TEST(PinkSanityCheck, AFlatRoomPassesAndALowPassedOneFails) {
    {
        PlaybackRig rig;
        // The check accepts levels from -60 to -18 dBFS, so -20 gets past that test.
        MeasurementSessionTestAccess::set(rig.session->signalLevelDb(), -20.0f);
        runPinkCheck(rig);
        const MicCalibrationState& state = rig.session->micCalibration().get();
        ASSERT_EQ(state.stateCase(), MicCalibrationState::Case::passedPink) << state.text();
        EXPECT_LT(state.deviationDb(), 1.5f);
        EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
        EXPECT_FALSE(rig.session->isOperationActive());
        EXPECT_FALSE(rig.left().isMuted);
    }
    {
        PlaybackRig rig;
        MeasurementSessionTestAccess::set(rig.session->signalLevelDb(), -20.0f);
        // One pole at 2 kHz lowers 8 kHz by about 12 dB against the bass, far more than the 3 dB
        // the verdict tolerates within its 100 Hz to 8 kHz range.
        rig.microphone().setRoom({SimulatedRoomPath{"sim:left", lowPass(2000.0), 1.0, 0.0125, {0}}});
        runPinkCheck(rig);
        const MicCalibrationState& state = rig.session->micCalibration().get();
        ASSERT_EQ(state.stateCase(), MicCalibrationState::Case::failed);
        // The text is matched before and after the figure, so the exact deviation of the simulated
        // room is not fixed here.
        EXPECT_EQ(state.text().rfind("Pink-noise sanity failed (\u00b1", 0), 0u) << state.text();
        EXPECT_NE(state.text().find(" dB over 100 Hz\u20138 kHz). Use a known-flat reference, not the room, or load a "
                                    "UMIK-style calibration file."),
                  std::string::npos);
        EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
        EXPECT_FALSE(rig.session->isOperationActive());
    }
}

TEST(PinkSanityCheck, RefusalsAndFailures) {
    struct Case {
        const char* name;
        std::function<void(PlaybackRig&)> setup;
        MicCalibrationState state;  // what the check leaves
        MeasurementPhase phase;
        bool operationTaken;
        bool mutes = false;  // failed while the signal played: the wind-down mutes the bus
    };
    const std::string continuity(AudioInputDevice::continuityWarning);
    // A calibration that already passed serves as a marker: a check that backs off without a
    // verdict must leave it as it was.
    const MicCalibrationState before = MicCalibrationState::passedFile("mic.txt");
    // The first two rows are turned away before the session takes an operation, so the phase stays
    // as it was. The others take one and report the error in the phase too, with the bus name
    // added.
    const std::vector<Case> cases = {
        {"another operation", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->operationID(), Uuid::random()); }, before,
         MeasurementPhase::computing(), false},
        {"continuity microphone",
         [](PlaybackRig& r) {
             auto device = *r.session->selectedInputDevice().get();
             device.transport = AudioInputDevice::kTransportContinuityWired;
             MeasurementSessionTestAccess::set(r.session->selectedInputDevice(), device);
         },
         MicCalibrationState::failed(continuity), MeasurementPhase::computing(), false},
        {"no microphone", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputDevice(), std::nullopt); },
         MicCalibrationState::failed("Select a microphone"),
         MeasurementPhase::error("Select a microphone (bus \u201cLeft\u201d)"), true},
        {"route before microphone",
         [](PlaybackRig& r) {
             // Two things are wrong at once here. The expected message is the one about
             // processing, which fixes the order: the route is tested before the microphone.
             MeasurementSessionTestAccess::set(r.session->selectedInputDevice(), std::nullopt);
             r.controller->processing = false;
         },
         MicCalibrationState::failed("Start DSP processing before testing"),
         MeasurementPhase::error("Start DSP processing before testing (bus \u201cLeft\u201d)"), true},
        {"test level too high", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->signalLevelDb(), -17.0f); },
         MicCalibrationState::failed("Test level must be between \u221260 and \u221218 dBFS"),
         MeasurementPhase::error("Test level must be between \u221260 and \u221218 dBFS (bus \u201cLeft\u201d)"), true},
        {"microphone stalls", [](PlaybackRig& r) { r.microphone().setStalled(true); },
         MicCalibrationState::failed("Microphone did not deliver continuous audio within 5 seconds"),
         MeasurementPhase::error("Microphone did not deliver continuous audio within 5 seconds (bus \u201cLeft\u201d)"),
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackRig rig;
        MeasurementSessionTestAccess::set(rig.session->micCalibration(), before);
        // An idle session would not show whether the phase was written, so it starts at a value
        // that an early refusal must leave alone.
        MeasurementSessionTestAccess::set(rig.session->phase(), MeasurementPhase::computing());
        c.setup(rig);
        // Read after the setup, so it holds either nothing or the foreign identifier, and one
        // comparison at the end covers both.
        const auto busy = rig.session->operationID().get();
        int operationChanges = 0;
        // Connected after the setup, so the identifier set there is not counted. The returned
        // connection is held in a variable that lives until the check is over.
        auto counting = rig.session->operationID().changed.connect([&](const std::optional<Uuid>&) { ++operationChanges; });
        runPinkCheck(rig);
        EXPECT_EQ(rig.session->micCalibration().get(), c.state);
        EXPECT_EQ(rig.session->phase().get(), c.phase);
        // One change for taking the operation and one for giving it back.
        EXPECT_EQ(operationChanges, c.operationTaken ? 2 : 0);
        EXPECT_EQ(rig.session->operationID().get(), busy);  // a foreign operation is left alone
        EXPECT_EQ(rig.input.runningEngineCount(), 0u);
        // Each row here expects an unmuted bus; the muted outcome is tested by the cancel test
        // below.
        EXPECT_EQ(rig.left().isMuted, c.mutes);
    }
}

TEST(PinkSanityCheck, ACancelWhileThePinkNoisePlaysFailsTheCalibration) {
    PlaybackRig rig;
    bool cancelled = false;
    runPinkCheck(rig, [&] {
        // The step runs every 10 ms, so the flag makes sure that cancel() is called once. Progress
        // is read only after the phase is known to be active, and 0.2 puts the cancel well inside
        // the run.
        if (cancelled || !rig.session->phase().get().isActive() || rig.session->phase().get().progress() < 0.2) return;
        rig.session->cancel();
        cancelled = true;
    });
    // If the run ended before reaching that progress, the checks below would say nothing about
    // cancelling, so the test stops here.
    ASSERT_TRUE(cancelled);
    // The expected text comes from the exception itself, so the cancellation message is the one
    // that must reach both the calibration state and the phase.
    const std::string text = TaskCancelled().what();
    EXPECT_EQ(rig.session->micCalibration().get(), MicCalibrationState::failed(text));
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::error(text + " (bus \u201cLeft\u201d)"));
    EXPECT_FALSE(rig.session->isOperationActive());
    EXPECT_TRUE(rig.left().isMuted);  // cancel() mutes the bus under test
}

TEST(PinkSanityCheck, VerdictOnBandLevels) {
    // One bin at each band centre with the given level; the other bands empty.
    const auto spectrum = [](const std::vector<float>& levels) {
        std::vector<float> frequencies, magnitudes;
        float centre = BusSweepAnalysis::pinkBandLowHz;
        for (float level : levels) {
            frequencies.push_back(centre);
            magnitudes.push_back(level);
            // The factor is the cube root of 2, a third of an octave. Nineteen levels take 18
            // steps, so the last centre lies 2^6 = 64 times above the first.
            centre *= 1.2599211f;
        }
        return FrequencyResponse(frequencies, magnitudes, kRate);
    };
    // One band at +3 and one at -3 keep the average at 0, so the largest departure is 3.0 dB. That
    // exact value still passes.
    std::vector<float> exactly3(19, 0.0f);
    exactly3[0] = 3.0f;
    exactly3[1] = -3.0f;
    EXPECT_EQ(MeasurementSession::pinkNoiseVerdict(spectrum(exactly3)), MicCalibrationState::passedPink(3.0f));
    std::vector<float> over(19, 0.0f);
    over[0] = 3.2f;
    over[1] = -3.2f;
    EXPECT_EQ(MeasurementSession::pinkNoiseVerdict(spectrum(over)).text().rfind("Pink-noise sanity failed (\u00b13.2 dB over", 0),
              0u);
    // Only two of the 19 bands have a bin. The given levels are just 10 dB apart, so the 99.0 is
    // reported for the missing bands and not measured from these levels.
    EXPECT_EQ(MeasurementSession::pinkNoiseVerdict(spectrum({0.0f, 10.0f})),
              MicCalibrationState::failed("Pink-noise sanity failed (\u00b199.0 dB over 100 Hz\u20138 kHz). Use a "
                                          "known-flat reference, not the room, or load a UMIK-style calibration file."));
}

TEST(BandPower, IsThePowerSumOfTheBandsBins) {
    // The bins at 90 and 130 Hz lie just outside the band and are very loud: at 50 dB each would
    // add 100000 to a sum of 11.1, so including either by mistake is obvious.
    const std::vector<float> f{90.0f, 100.0f, 110.0f, 120.0f, 130.0f};
    const std::vector<float> db{50.0f, 0.0f, 10.0f, -10.0f, 50.0f};
    // 1 + 10 + 0.1 = 11.1, both edges included.
    EXPECT_NEAR(*BusSweepAnalysis::bandPowerDb(f, db, 100.0f, 120.0f), 10.0 * std::log10(11.1), 1e-5);
    // The limits fall between the bins at 100 and 110 Hz, and an empty band gives no value instead
    // of a very low level.
    EXPECT_FALSE(BusSweepAnalysis::bandPowerDb(f, db, 101.0f, 109.0f));  // no bin
    // Five frequencies with a single level do not match up, which also gives no value.
    EXPECT_FALSE(BusSweepAnalysis::bandPowerDb(f, {0.0f}, 100.0f, 120.0f));
    // Pink noise's per-bin levels fall 3 dB an octave; its third-octave band powers stay level.
    std::vector<float> freqs, levels;
    for (float hz = 10.0f; hz < 24000.0f; hz += 1.0f) {
        freqs.push_back(hz);
        // This gives -20 dB at 100 Hz and about -23 dB at 200 Hz. A third-octave band at 200 Hz
        // holds twice as many 1 Hz bins, which adds the 3 dB back.
        levels.push_back(-10.0f * std::log10(hz));
    }
    const auto bands = BusSweepAnalysis::pinkBandLevelsDb(freqs, levels);
    ASSERT_EQ(bands.size(), 19u);
    // The result is not exactly 0 because each band holds a whole number of bins, which matters
    // most in the narrow low bands.
    EXPECT_LT(*BusSweepAnalysis::flatnessDeviationDb(bands), 0.2f);
}

// --- calibration file and microphone selection

struct FileRig {
    TemporaryDirectory folder;
    PlaybackRig rig;
    std::filesystem::path write(const std::string& name, const std::string& contents) {
        const auto path = folder.path() / name;
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // on file before the path is handed out.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Builds a header line and then tab-separated rows: rows(8) runs from 20 to 160 Hz with 0 to
    // 3.5 dB in steps of 0.5. The offset shifts each dB value, and the header does not count as a
    // row.
    static std::string rows(int count, float offset = 0.0f) {
        std::string text = "\"Sens Factor =-1.0dB\n";
        for (int i = 0; i < count; ++i)
            text += std::to_string(20 * (i + 1)) + "\t" + std::to_string(offset + 0.5f * static_cast<float>(i)) + "\n";
        return text;
    }
};

TEST(MicCalibrationFileLoad, ValidFilesReplaceTheCurveAndBadOnesOnlyFailTheState) {
    FileRig f;
    MeasurementSession& s = *f.rig.session;
    // A marker again: the last check of this test shows that no load, good or bad, touched the
    // phase.
    MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::computing());
    // The file is read on the worker pool: the state changes once the pool has run.
    startTask(s.loadMicCalibrationFile(f.write("umik 7001234.txt", FileRig::rows(8))),
              TaskContext::make(f.rig.machine.executor, f.rig.pool));
    // Starting the task has not changed the state yet; that takes the advance of the executor
    // below.
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::missing());
    f.rig.machine.executor.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("umik 7001234.txt"));
    // Eight rows are the smallest accepted file; the seven-row case below is refused.
    ASSERT_EQ(SessionAccess::micCalibrationCurve(s).size(), 8u);
    // Kept as a copy, so that it can be compared with the session's curve after each bad file.
    const MicCalibrationCurve loaded = SessionAccess::micCalibrationCurve(s);

    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* sentence;
    };
    // The oversized file is one byte past the limit.
    for (const Case& c : std::vector<Case>{
             {"missing", f.folder.path() / "absent.txt", "Could not read calibration file: it does not exist"},
             {"folder", f.folder.path(), "Could not read calibration file: it is not a file"},
             {"over the limit", f.write("huge.txt", std::string(MicCalibrationFile::kMaximumBytes + 1, '#')),
              "Calibration file is larger than 4 MB; a calibration file holds a few hundred rows"},
             {"seven rows", f.write("short.txt", FileRig::rows(7)),
              "Calibration file has only 7 frequency/dB rows; it needs at least 8"},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f.rig.run(s.loadMicCalibrationFile(c.file)));
        EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::failed(c.sentence));
        // The state turns to failed, yet the curve loaded earlier stays in the session.
        EXPECT_EQ(SessionAccess::micCalibrationCurve(s), loaded);
    }
    // A header line in a legacy encoding is passed over.
    ASSERT_TRUE(f.rig.run(s.loadMicCalibrationFile(f.write("latin1.txt", "\"Mic \xe9\n" + FileRig::rows(8)))));
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("latin1.txt"));
    // Nine rows instead of eight, so the size alone shows that the new curve replaced the old one.
    ASSERT_TRUE(f.rig.run(s.loadMicCalibrationFile(f.write("second.txt", FileRig::rows(9, 1.0f)))));
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("second.txt"));
    EXPECT_EQ(SessionAccess::micCalibrationCurve(s).size(), 9u);
    EXPECT_EQ(s.phase().get(), MeasurementPhase::computing());
}

TEST(MicCalibrationFileLoad, OnlyAContinuityMicrophoneUndoesTheCalibration) {
    FileRig f;
    MeasurementSession& s = *f.rig.session;
    ASSERT_TRUE(f.rig.run(s.loadMicCalibrationFile(f.write("mic.txt", FileRig::rows(8)))));
    AudioInputDevice other = *s.selectedInputDevice().get();
    other.id += 100;
    other.name = "Other Mic";
    MeasurementSessionTestAccess::set(s.selectedInputDevice(), other);
    // The test sets the selection directly, so it has to announce the change itself before the
    // session's reaction can be checked.
    s.noteInputSelectionChanged();
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("mic.txt"));
    EXPECT_EQ(SessionAccess::micCalibrationCurve(s).size(), 8u);
    // Having no microphone selected is also no reason to drop the calibration.
    MeasurementSessionTestAccess::set(s.selectedInputDevice(), std::nullopt);
    s.noteInputSelectionChanged();
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::passedFile("mic.txt"));

    // Only the transport differs from the device accepted above, so it alone causes the failure.
    other.transport = AudioInputDevice::kTransportContinuityWireless;
    MeasurementSessionTestAccess::set(s.selectedInputDevice(), other);
    s.noteInputSelectionChanged();
    EXPECT_EQ(s.micCalibration().get(), MicCalibrationState::failed(std::string(AudioInputDevice::continuityWarning)));
    // Unlike a bad file, which leaves the earlier curve in place, this selection also discards the
    // curve.
    EXPECT_TRUE(SessionAccess::micCalibrationCurve(s).empty());
}

}  // namespace
}  // namespace veltro
