// The protected playback on a fake controller over a router running on
// simulated devices, with a simulated microphone in a simulated room, in
// virtual time: the recording and its timing, isolation, the watchdogs' faults
// with the wind-down, cancellation, and the diagnostic capture; the level
// monitor and the test tone on the same rig.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Measurement/PlaybackRig.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Text/NumberText.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using namespace std::chrono_literals;
using testing::PlaybackRig;
using testing::kRate;
using testing::kRoomDelay;

// Noise at a safe level, 1 s long.
std::vector<float> testSignal(double seconds = 1.0) {
    // The fixed seed makes each call draw the same noise within one build, so a shorter signal is
    // the beginning of a longer one and a failure can be repeated. Noise also has a single sharp
    // correlation peak, which findSignal needs to place it to the exact sample.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (float& x : s) x = u(random);
    return s;
}

// What play leaves behind for the test. An empty optional means the playback threw; a present but
// empty vector means it succeeded without a microphone. The error stays "" on success.
struct Outcome {
    bool finished = false;
    std::optional<std::vector<float>> recording;
    std::string error;
};

// Turns the coroutine's result or exception into plain data. The session and the signal are taken
// by value so that the coroutine frame owns them; the router and out are references and must
// outlive the task, which resumes long after this call has returned.
Task<void> play(std::shared_ptr<MeasurementSession> s, AudioRouter& router, std::vector<float> signal, bool withMic,
                Uuid operation, float maximumFrequency, Outcome& out) {
    // Arguments built beforehand: g++ 12 frees temporaries of a co_await's
    // argument list twice.
    std::optional<AudioInputDevice> input;
    if (withMic) input = s->selectedInputDevice().get();
    // Dereferenced without a check, so a bus must be selected before the playback starts.
    const Uuid bus = *s->selectedBusID().get();
    try {
        // Assigned only when the awaited call returns normally, so recording stays without a value
        // after each kind of failure.
        out.recording =
            co_await s->playProtectedSignal(std::move(signal), kRate, router, bus, input, operation, maximumFrequency);
    } catch (const MeasurementFailure& f) {
        out.error = f.text();
    } catch (const TaskCancelled&) {
        out.error = "cancelled";
    } catch (const std::exception& e) {
        // The prefix keeps an unexpected exception from ever equalling one of the expected
        // sentences, while its text still shows up in the failed comparison.
        out.error = std::string("other: ") + e.what();
    }
    // Set after the catch blocks, so it becomes true on failure and cancellation too. The loop in
    // runPlayback waits for it.
    out.finished = true;
}

// Must stay alive until the task has finished, because play writes into outcome. The task context
// is kept here so that a step can cancel it from outside.
struct PlaybackRun {
    Outcome outcome;
    std::shared_ptr<TaskContext> task;
    Uuid operation = Uuid::random();
};

// Starts a playback; `step` runs after each 10 ms of virtual time until it returns true.
void runPlayback(PlaybackRig& rig, PlaybackRun& run, std::vector<float> signal, bool withMic = true,
                 float maximumFrequency = 20000.0f, const std::function<bool(double)>& step = {}) {
    // The session's current operation and the id handed to play have to be the same one, so both
    // come from run.operation.
    MeasurementSessionTestAccess::set(rig.session->operationID(), run.operation);
    run.task = TaskContext::make(rig.machine.executor, rig.pool);
    startTask(play(rig.session, rig.router, std::move(signal), withMic, run.operation, maximumFrequency, run.outcome),
              run.task);
    // Calling an empty std::function throws, so stepping starts out false when no step was given.
    bool stepping = static_cast<bool>(step);
    // Gives up after 3000 steps of 10 ms, which is 30 s of virtual time. Time that a step advances
    // by itself comes on top of that.
    for (int i = 0; i < 3000 && !run.outcome.finished; ++i) {
        rig.machine.executor.advance(10ms);
        // Polls at i = 4, 9, 14 and so on, thus every 50 ms of virtual time.
        if (i % 5 == 4) rig.router.pollDiagnostics();
        // The step sees the time after the advance, 0.01 s on its first call. Once it has returned
        // true it is not called again, so a fault strikes a single time unless it asks for more
        // calls by returning false.
        if (stepping && step(0.01 * (i + 1))) stepping = false;
    }
    // A fatal assertion leaves only this helper; the calling test goes on and reports its own
    // checks as well.
    ASSERT_TRUE(run.outcome.finished);
}

// Index of the best match of `needle` in `haystack` (plain cross-correlation).
std::size_t findSignal(const std::vector<float>& haystack, const std::vector<float>& needle, std::size_t from = 0) {
    // The sum is not normalised, so loud unrelated audio can beat the real match; callers pass
    // `from` to skip the system audio at the start of a device recording. If the haystack is
    // shorter than the compared length, the loop never runs and the result is 0.
    double best = -1;
    std::size_t at = 0;
    // Comparing at most 4800 samples, 0.1 s at 48 kHz, is enough to place noise and keeps the
    // quadratic search short.
    const std::size_t len = std::min<std::size_t>(needle.size(), 4800);
    for (std::size_t k = from; k + len <= haystack.size(); ++k) {
        double c = 0;
        for (std::size_t i = 0; i < len; ++i) c += static_cast<double>(haystack[k + i]) * static_cast<double>(needle[i]);
        // Both assignments belong to the if through the comma operator. The strict comparison
        // keeps the earliest of equal matches.
        if (c > best) best = c, at = k;
    }
    return at;
}

// Level over the half-open range from `from` up to but excluding `to`. An empty or reversed range
// gives 0, but `to` is not checked against the size, so the caller must keep it within the vector.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// One channel of a device's recording.
std::vector<float> channel(const SimulatedRecording& r, std::uint32_t c) {
    // The samples are interleaved: with two channels, channel 0 takes indices 0, 2, 4 and channel
    // 1 takes 1, 3, 5. The channel count must not be 0, or the index would never move on.
    std::vector<float> out;
    for (std::size_t i = c; i < r.samples.size(); i += r.channels) out.push_back(r.samples[i]);
    return out;
}

// The state each playback must leave behind, whether it succeeded, failed or was cancelled: the
// session has let go of signal, router and engine, no microphone engine runs, and the diagnostic
// ring of the left bus is no longer reserved.
void expectWoundDown(PlaybackRig& rig) {
    MeasurementSession& s = *rig.session;
    EXPECT_FALSE(SessionAccess::activeSignalID(s).has_value());
    EXPECT_EQ(SessionAccess::activeRouter(s), nullptr);
    EXPECT_EQ(SessionAccess::measurementAudioEngine(s), nullptr);
    EXPECT_EQ(rig.input.runningEngineCount(), 0u);
    EXPECT_FALSE(rig.router.isDiagnosticRingReserved(rig.left().id));
    // The source is free again.
    MeasurementSignal& source = rig.router.measurementSignal();
    // Claiming a source that is still claimed would throw. The claim made here is ended at once,
    // so the check itself leaves the source free.
    EXPECT_NO_THROW(source.end(source.begin(rig.left().id)));
}

// The undisturbed run that the fault tests below depart from. It checks the timing against two
// independent recordings: what the microphone returned and what the simulated device says it
// played.
TEST(MeasurementPlayback, RecordsStartWaitSettleSignalAndTailWithTheSignalWhereTheRoomPutsIt) {
    PlaybackRig rig;
    const auto signal = testSignal();
    PlaybackRun run;
    std::vector<double> progress;
    auto connection = rig.session->phase().changed.connect([&](const MeasurementPhase& p) {
        if (p.isActive()) progress.push_back(p.progress());
    });
    runPlayback(rig, run, signal, true, 23999.0f);  // just below the microphone's Nyquist frequency
    ASSERT_EQ(run.outcome.error, "");
    ASSERT_TRUE(run.outcome.recording);
    const auto& rec = *run.outcome.recording;

    // Silent before the signal; the recording starts half a second before the signal entered the
    // capture, so the signal comes the bus's latency target and the room's delay after that.
    const auto device = rig.machine.hardware.recording(rig.leftDevice);
    const auto played = channel(device, 0);
    // The search starts 0.3 s in, at frame 14400, because the device plays the louder system audio
    // before the claim and an unnormalised correlation could settle there.
    const std::size_t playedAt = findSignal(played, signal, static_cast<std::size_t>(0.3 * kRate));
    const std::size_t at = findSignal(rec, signal);
    // Half a second is 24000 samples at 48 kHz, and each millisecond of latency target or room
    // delay adds 48 more. One sample of tolerance leaves room for rounding only.
    EXPECT_NEAR(static_cast<double>(at), (0.5 + rig.router.latencyTargetMs() / 1000.0 + kRoomDelay) * kRate, 1.0);
    // Starts 50 ms in and ends 64 samples before the signal, so that neither the leftover system
    // audio nor the edge of the signal counts as noise in the lead.
    EXPECT_LT(rms(rec, 2400, at - 64), 1e-6);  // after what the device still played before the claim
    // Uniform noise within ±0.1 has an rms of 0.1/√3, about 0.058. The room halves it to about
    // 0.029, which clears the limit of 0.02, while silence or a mostly missing signal would not.
    EXPECT_GT(rms(rec, at, at + signal.size()), 0.02);
    // Lead + signal + tail: the tail is cut short only by what the
    // microphone had not delivered yet when the playback ended.
    const double tail = static_cast<double>(rec.size() - at - signal.size()) / kRate;
    EXPECT_LE(tail, 1.5 + 1024 / kRate);
    EXPECT_GE(tail, 1.5 - SimulatedMicrophone::kDeliveryDelay.count() / 1000.0 - 0.1);

    // Only the measured bus sounded while the claim held; both play the system audio again after it.
    const auto other = channel(rig.machine.hardware.recording(rig.rightDevice), 0);
    // Uses the position found in the left device's recording for the right one, which works
    // because both devices are recorded on the same virtual clock.
    EXPECT_LT(rms(other, playedAt, playedAt + signal.size()), 1e-6);
    // Remembers the length so far, so that the check after the extra half second looks at new
    // audio only.
    const std::size_t before = other.size();
    rig.machine.run(rig.router, 0.5);
    const auto again = channel(rig.machine.hardware.recording(rig.rightDevice), 0);
    const auto againLeft = channel(rig.machine.hardware.recording(rig.leftDevice), 0);
    EXPECT_GT(rms(again, before, again.size()), 0.1);
    EXPECT_GT(rms(againLeft, againLeft.size() - 4800, againLeft.size()), 0.1);

    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed; progress may pause but must not run backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_FALSE(rig.left().isMuted);
    // The toggle count is checked beside the mute state because a mute followed by an unmute would
    // leave the state looking untouched.
    EXPECT_EQ(rig.controller->muteToggles, 0);
    expectWoundDown(rig);
}

// The recording must be present yet empty, which tells a successful playback without a microphone
// from a failed one. The absurd frequency limit and the prompt count show that the microphone path
// is not entered at all.
TEST(MeasurementPlayback, WithoutAMicrophoneItOnlyPlaysAndReturnsNothing) {
    PlaybackRig rig;
    PlaybackRun run;
    runPlayback(rig, run, testSignal(0.5), false, 1e9f);  // no microphone: no Nyquist check
    EXPECT_EQ(run.outcome.error, "");
    ASSERT_TRUE(run.outcome.recording);
    EXPECT_TRUE(run.outcome.recording->empty());
    EXPECT_EQ(rig.input.permissionPrompts(), 0);
    expectWoundDown(rig);
}

// When a fault of the table strikes: before the playback is started, 0.1 s after its start, or
// once the progress shows that the signal plays.
enum class At { Start, Preparing, Playing };

// True once the active phase reports more than `past` as progress. The comparison is strict, so an
// active phase whose progress does not exceed `past` does not count as playing.
bool playing(PlaybackRig& rig, double past = 0.1) {
    const auto& p = rig.session->phase().get();
    return p.isActive() && p.progress() > past;
}

// The left device vanishes and the router reconnects the buses as the
// controller does after a device loss: without a device for the left bus.
void unplugLeft(PlaybackRig& rig) {
    // The order follows a real loss: the device goes first, then the router is told. The
    // configurations are a copy, so the controller's own list still names the old device, and a
    // device id of 0 leaves the left bus without an output.
    rig.machine.hardware.unplug(rig.leftDevice);
    auto configs = rig.controller->buses;
    configs[0].deviceID = 0;
    ASSERT_TRUE(rig.router.reconnectOutputs(configs));
    ASSERT_EQ(rig.router.bus(rig.left().id), nullptr);
}

// The configuration of the bus the session has selected.
const OutputBusConfig& selectedBus(PlaybackRig& rig) {
    // Returns a reference into the controller's list, valid only as long as that list is not
    // changed. It looks the bus up afresh because a fault may have changed the selection during
    // the run.
    for (const auto& b : rig.controller->buses)
        if (b.id == rig.session->selectedBusID().get()) return b;
    // There is no bus to refer to when the selection is empty or unknown, so the test ends with an
    // exception here.
    throw std::out_of_range("no selected bus");
}

// Each case runs on its own rig, strikes once and then checks four things: the exact sentence, no
// recording, whether the bus was muted, and the complete wind-down.
TEST(MeasurementPlayback, EveryFaultOfTheWorldEndsInItsSentenceAfterTheWindDown) {
    // A case may leave fault empty when its maximumFrequency alone causes the refusal; such a case
    // must use At::Start, since the other two call the fault without checking it.
    struct Case {
        const char* name;
        At at;
        std::function<void(PlaybackRig&)> fault;
        const char* sentence;
        float maximumFrequency = 20000.0f;
        bool diagnostic = false;
        double past = 0.1;  // progress after which a fault while playing strikes
    };
    // std::function needs a copyable callable, and a lambda owning a unique_ptr is not one. The
    // shared slot gets round that and lets the loop release the hold after the run.
    const auto hold = std::make_shared<std::unique_ptr<DspEngineWrapper::AccessHold>>();
    // The Nyquist case asks for exactly 24000 Hz with a 48 kHz microphone and is refused, while
    // 23999 Hz passes in the first test, so the limit itself is excluded. NaN has its own case
    // because every ordered comparison with it is false, and a check written as "too high" would
    // let it through.
    const std::vector<Case> cases = {
        {"unusable format", At::Start,
         [](PlaybackRig& r) { r.input.setUnusableFormat(r.mic, AudioTapFormat{48000, 1, AudioSampleFormat::Int16, false}); },
         "Microphone must provide noninterleaved Float32 audio at 8\u2013192 kHz"},
        {"Nyquist", At::Start, {}, "Sweep end must be below the microphone\u2019s Nyquist frequency (24000 Hz)", 24000.0f},
        {"infinite end", At::Start, {}, "Sweep end must be below the microphone\u2019s Nyquist frequency (24000 Hz)",
         INFINITY},
        {"NaN end", At::Start, {}, "Sweep end must be below the microphone\u2019s Nyquist frequency (24000 Hz)", NAN},
        {"channel -1", At::Start, [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputChannel(), -1); },
         "Select a valid microphone channel"},
        {"channel = count", At::Start, [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputChannel(), 1); },
         "Select a valid microphone channel"},
        {"silent microphone", At::Start, [](PlaybackRig& r) { r.microphone().setStalled(true); },
         "Microphone did not deliver continuous audio within 5 seconds"},
        {"selected output gone before arming", At::Preparing,
         [](PlaybackRig& r) {
             // Another bus selected meanwhile, so the route still holds; the measured one is gone.
             MeasurementSessionTestAccess::set(r.session->selectedBusID(), r.controller->buses[1].id);
             // With the selection moved to buses[1] beforehand, losing the left device is noticed
             // as the loss of the measured output, not as a change of route. The mute check then
             // looks at the newly selected bus, which must be untouched.
             unplugLeft(r);
         },
         "Selected output stopped"},
        {"volume before arming", At::Preparing, [](PlaybackRig& r) { r.left().volumeDb = -3.0f; },
         "Output settings changed while preparing measurement"},
        {"master while playing", At::Playing, [](PlaybackRig& r) { r.controller->master = -12.0f; },
         "Output settings changed; measurement discarded"},
        {"mute while playing", At::Playing, [](PlaybackRig& r) { r.controller->toggleBusMute(r.left().id); },
         "Output settings changed; measurement discarded"},
        {"router stopped", At::Playing, [](PlaybackRig& r) { r.router.stop(); }, "DSP stopped during measurement"},
        {"bus gone", At::Playing,
         [](PlaybackRig& r) { unplugLeft(r); },
         "Selected output stalled or DSP skipped a block; measurement discarded"},
        {"device stalled", At::Playing, [](PlaybackRig& r) { r.machine.hardware.stall(r.leftDevice); },
         "Selected output stalled or DSP skipped a block; measurement discarded"},
        {"dropped block", At::Playing,
         [hold](PlaybackRig& r) { *hold = std::make_unique<DspEngineWrapper::AccessHold>(r.router.bus(r.left().id)->dsp()); },
         "Selected output stalled or DSP skipped a block; measurement discarded"},
        {"capture stalled", At::Playing, [](PlaybackRig& r) { r.machine.hardware.stall(r.router.capture().aggregateDeviceID()); },
         "Audio routing clock stopped; measurement cancelled"},
        {"source held", At::Playing,
         [](PlaybackRig& r) {
             // The hold ends with this lambda, so the source is free again when the playback goes
             // on. The interruption has to be noticed afterwards, from what the render recorded
             // while it was locked out.
             MeasurementSignal::Hold held(r.router.measurementSignal());
             r.machine.executor.advance(10ms);  // at least one render meets the source busy
         },
         "Measurement source was interrupted; result discarded"},
        {"microphone stalled", At::Playing, [](PlaybackRig& r) { r.microphone().setStalled(true); },
         "Microphone stopped delivering audio"},
        {"microphone overlap", At::Playing, [](PlaybackRig& r) { r.microphone().offsetSampleTimes(-100); },
         "Microphone capture has missing or overlapping samples; retry the measurement"},
        {"microphone clips", At::Playing, [](PlaybackRig& r) { r.microphone().setGain(100.0); },
         "Microphone recording clipped or contains invalid samples; reduce input gain"},
        {"capture stalled, diagnostic", At::Playing, [](PlaybackRig& r) { r.machine.hardware.stall(r.router.capture().aggregateDeviceID()); },
         "Audio routing clock stopped; measurement cancelled", 20000.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackRig rig;
        SessionAccess::diagnosticMode(*rig.session) = c.diagnostic;
        // Faults of this kind must be in place before the playback reads the format, the channel
        // and the microphone, so they cannot wait for the first step.
        if (c.at == At::Start && c.fault) c.fault(rig);
        PlaybackRun run;
        runPlayback(rig, run, testSignal(), true, c.maximumFrequency, [&](double t) {
            // The fault has already been applied; returning true ends the stepping at the first
            // call.
            if (c.at == At::Start) return true;
            // Reads as "not yet": for Preparing until 0.1 s have passed, for Playing until the
            // progress exceeds the case's threshold.
            if (c.at == At::Preparing ? t < 0.1 : !playing(rig, c.past)) return false;
            c.fault(rig);
            return true;
        });
        // Released here, while this iteration's rig still exists. Kept any longer, the hold would
        // outlive the DSP it locks.
        hold->reset();
        EXPECT_EQ(run.outcome.error, c.sentence);
        EXPECT_FALSE(run.outcome.recording);
        // A fault of the output while the signal played mutes the bus (in the wind-down, or
        // as the fault muted it); one before the signal played, or of the microphone, leaves it.
        const bool microphone = std::string(c.sentence).rfind("Microphone", 0) == 0;
        // Searching backwards from position 0 can match only at the start, so the line above is a
        // "starts with" test. A microphone fault while playing therefore expects an unmuted bus,
        // and an output fault a muted one.
        const bool mutes = c.at == At::Playing && !microphone;
        EXPECT_EQ(selectedBus(rig).isMuted, mutes);
        // In "mute while playing" the fault itself toggles once. A count of 1 shows that the
        // wind-down did not toggle a second time, which would have unmuted the bus.
        EXPECT_EQ(rig.controller->muteToggles, mutes ? 1 : 0);
        expectWoundDown(rig);
    }
}

// Unlike the faults above, these are gaps after which audio flows again. The playback runs to its
// end, then discards the recording with a sentence that counts the loss, and the bus stays
// unmuted.
TEST(MeasurementPlayback, ADropoutLetsTheSignalEndThenDiscardsTheRunSayingWhatWasMissingAndLeavesTheBus) {
    struct Case {
        const char* name;
        bool diagnostic;
        // Strikes once the signal plays; true once done.
        std::function<bool(PlaybackRig&, double)> fault;
        // The sentence, and how many samples it says were missing (0: whatever it says).
        std::function<std::pair<std::string, std::int64_t>(PlaybackRig&)> expected;
    };
    // Pairs the sentence with the expected number of missing samples; 0 means that the number is
    // not fixed in advance and is not compared.
    const auto outputSentence = [](std::int64_t n) {
        return std::make_pair(std::string("Selected output ran out of audio; measurement discarded"), n);
    };
    const auto micSentence = [](std::int64_t n) {
        return std::make_pair(std::string("Microphone capture has missing or overlapping samples; retry the measurement"), n);
    };
    // Frames in the bus's most recent device cycle. Three lost cycles are three times that number:
    // cycles of 512 frames would give 1536 missing samples.
    const auto lastFrames = [](PlaybackRig& r) { return r.router.bus(r.left().id)->ioDiagnostics().lastFrames; };
    // Virtual time at which the capture was stalled, or -1 while it has not been. It lives outside
    // the table because the fault needs it across several calls, so each case must reset it.
    double stalledAt = -1;
    // Several faults are written as "action, true": the comma operator runs the action and then
    // returns true, which ends the stepping after one strike.
    const std::vector<Case> cases = {
        {"output lost three cycles", false,
         [](PlaybackRig& r, double) { return r.machine.hardware.loseCycles(r.leftDevice, 3), true; },
         [&](PlaybackRig& r) { return outputSentence(3 * lastFrames(r)); }},
        {"capture late for 0.2 s: the lock starves", false,
         [&](PlaybackRig& r, double t) {
             // Runs over many steps: the first call stalls the capture and notes the time, later
             // calls wait, and the call 0.2 s on resumes it and reports done. The same stall
             // without a resume is the "capture stalled" case above, which ends the run with a
             // different sentence.
             const AudioObjectID capture = r.router.capture().aggregateDeviceID();
             if (stalledAt < 0) return r.machine.hardware.stall(capture), stalledAt = t, false;
             if (t < stalledAt + 0.2) return false;
             return r.machine.hardware.resume(capture), true;
         },
         [&](PlaybackRig&) { return outputSentence(0); }},
        {"microphone lost 100 samples", false,
         [](PlaybackRig& r, double) { return r.microphone().offsetSampleTimes(100), true; },
         [&](PlaybackRig&) { return micSentence(100); }},
        {"microphone lost twice", true,
         [](PlaybackRig& r, double t) {
             // Called on each 10 ms step until more than 0.05 s have passed since the first
             // strike. This case runs in diagnostic mode and still expects the discard, so that
             // mode does not forgive gaps of the microphone.
             r.microphone().offsetSampleTimes(100);
             return t > 0.05;  // a second gap a few blocks later
         },
         [&](PlaybackRig&) { return micSentence(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stalledAt = -1;
        PlaybackRig rig;
        SessionAccess::diagnosticMode(*rig.session) = c.diagnostic;
        double reached = 0;
        // Keeps the highest progress seen, since the phase is no longer active when the run is
        // over and could not be asked then.
        auto following = rig.session->phase().changed.connect([&](const MeasurementPhase& p) {
            if (p.isActive()) reached = std::max(reached, p.progress());
        });
        PlaybackRun run;
        // Time of the first step at which the signal played, or -1 before that. The fault gets the
        // time since then and so sees 0 on its first call.
        double from = -1;
        runPlayback(rig, run, testSignal(), true, 20000.0f, [&](double t) {
            if (!playing(rig)) return false;
            if (from < 0) from = t;
            return c.fault(rig, t - from);
        });
        // Evaluated after the run, because the output case asks the bus for its cycle size. The
        // rig must therefore still be alive here.
        const auto [sentence, samples] = c.expected(rig);
        // The plain sentence must be followed by an opening bracket, which proves that details of
        // the loss come after it.
        ASSERT_EQ(run.outcome.error.rfind(sentence + " (", 0), 0u) << run.outcome.error;
        // The output's loss also says where in the signal it was, a gap per place.
        const bool output = sentence.rfind("Selected output", 0) == 0;
        // Matches "; a gap at 0.31 s of the signal" as well as "; gaps at 0.31, 0.52 s of the
        // signal". For the microphone the pattern is empty, so nothing at all may follow the
        // bracket.
        const std::string places = output ? "; (a gap|gaps) at [0-9]+\\.[0-9]{2}( s|, [0-9., ]+ s) of the signal" : "";
        if (samples > 0) {
            // For 100 samples at 48 kHz this is 2.083, so the message must read "(100 samples, 2.1
            // ms missing)".
            const double ms = static_cast<double>(samples) * 1000.0 / kRate;
            const std::string counted = sentence + " (" + std::to_string(samples) + " samples, " + numtext::fixed(ms, 1) +
                                        " ms missing)";
            ASSERT_EQ(run.outcome.error.rfind(counted, 0), 0u) << run.outcome.error;
            // regex_match has to cover the whole rest of the text, so trailing words that the
            // pattern does not know make the check fail.
            EXPECT_TRUE(std::regex_match(run.outcome.error.substr(counted.size()), std::regex(places)))
                << run.outcome.error;
        }
        EXPECT_FALSE(run.outcome.recording);
        EXPECT_EQ(reached, 1.0);  // the signal and its tail played to the end
        EXPECT_FALSE(selectedBus(rig).isMuted);
        EXPECT_EQ(rig.controller->muteToggles, 0);
        expectWoundDown(rig);
    }
}

// A relock loses no device cycle, yet the signal no longer runs on without a break. It must show
// up in the dropout count in both modes; only the outcome of the run differs between them.
TEST(MeasurementPlayback, ARelockWhileTheSignalPlaysCountsAsAGap) {
    struct Case {
        const char* name;
        std::function<void(PlaybackRig&)> fault;
        std::int64_t missing;  // frames the bus did not play as the signal ran on
        std::int64_t slack;
    };
    const Case cases[] = {
        // The lock relocks 5 ms later: 5 ms of the signal play twice.
        {"latency lock relock",
         [](PlaybackRig& r) {
             // The target is in seconds: adding 0.005 s moves playback back by 0.005 × 48000 = 240
             // frames, which is the count the case expects.
             RTScalar& target = r.router.bus(r.left().id)->latencyLock().target();
             target.setValue(target.value() + 0.005);
         },
         240, 2},
    };
    for (const Case& c : cases) {
        for (const bool diagnostic : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (diagnostic ? ", diagnostic" : ""));
            PlaybackRig rig;
            SessionAccess::diagnosticMode(*rig.session) = diagnostic;
            PlaybackRun run;
            runPlayback(rig, run, testSignal(), true, 20000.0f, [&](double) {
                // Waits for a progress of 0.3, so that the relock falls well inside the signal
                // with sound on either side of it.
                if (!playing(rig, 0.3)) return false;
                c.fault(rig);
                return true;
            });
            // Counted as the bus played it: one gap, never a clean result.
            const PlaybackDropouts& dropouts = rig.session->outputCapture().dropouts;
            // Exactly one gap: a relock reported in pieces would fail here even if the pieces
            // added up to the right sum.
            ASSERT_EQ(dropouts.gaps.size(), 1u) << run.outcome.error;
            EXPECT_NEAR(static_cast<double>(dropouts.missingSamples()), static_cast<double>(c.missing),
                        static_cast<double>(c.slack));
            // Diagnostic mode keeps the gap in the dropouts but lets the run succeed. Without it
            // the same gap discards the recording, and the sentence must carry the very number
            // held in the dropouts.
            if (diagnostic) {
                EXPECT_EQ(run.outcome.error, "");
            } else {
                EXPECT_EQ(run.outcome.error.rfind("Selected output ran out of audio; measurement discarded (" +
                                                      std::to_string(dropouts.missingSamples()) + " samples",
                                                  0),
                          0u)
                    << run.outcome.error;
                EXPECT_FALSE(run.outcome.recording);
            }
            EXPECT_FALSE(selectedBus(rig).isMuted);
            expectWoundDown(rig);
        }
    }
}

// The router's stalled-bus restart while the signal plays: the device is down, its counters and
// lock start afresh and play silence until the lock serves again. Every frame of the signal the
// device did not play counts, at the place it lies in the signal, as the device's own recording
// says: the signal up to the stop, silence, then the signal from where the capture stood.
TEST(MeasurementPlayback, ADeviceRestartCountsEveryFrameOfTheSignalItDidNotPlayAtItsPlace) {
    for (const auto down : {60ms, 150ms}) {
        for (const bool diagnostic : {false, true}) {
            SCOPED_TRACE(std::to_string(down.count()) + " ms" + (diagnostic ? ", diagnostic" : ""));
            PlaybackRig rig;
            SessionAccess::diagnosticMode(*rig.session) = diagnostic;
            PlaybackRun run;
            const auto signal = testSignal();
            runPlayback(rig, run, signal, true, 20000.0f, [&](double) {
                if (!playing(rig, 0.3)) return false;
                const auto bus = rig.router.bus(rig.left().id);
                // Stop, downtime and restart all happen within one step, so the device is down for
                // exactly the chosen time and the playback sees the whole of it at once when its
                // next step comes.
                rig.router.stopStalledBus(bus);
                rig.machine.executor.advance(down);
                rig.router.restartStalledBus(bus, rig.leftDevice);
                return true;
            });
            const auto played = channel(rig.machine.hardware.recording(rig.leftDevice), 0);
            // Start of the signal in the device's own recording. The positions worked out below
            // count from here, which makes them frames of the signal.
            const std::size_t start = findSignal(played, signal, static_cast<std::size_t>(0.3 * kRate));
            // The signal plays up to the stop; the new start plays silence (zeros) until its lock serves.
            const auto silentFrom = [&](std::size_t at) {
                // Sixteen zeros in a row mark the stop, because a lone zero sample could occur in
                // the noise itself. A range that runs past the end counts as not silent, so the
                // search then stops at the end of the recording.
                for (std::size_t i = at; i < at + 16; ++i)
                    if (i >= played.size() || played[i] != 0.0f) return false;
                return true;
            };
            // The first loop runs over the signal up to the stop, the second over the silence
            // after it. Afterwards k is the first frame that sounds again.
            std::size_t k = start;
            while (k < played.size() && !silentFrom(k)) ++k;
            const std::size_t stoppedAt = k - start;  // the first frame of the signal not played
            while (k < played.size() && played[k] == 0.0f) ++k;
            // Past the lock's fade-in, which frame of the signal plays.
            const std::size_t probe = k + 256;
            // Without a full window of 480 frames after the probe there is nothing to compare, and
            // building it would read past the end of the recording.
            ASSERT_LT(probe + 480, played.size());
            const std::vector<float> window(played.begin() + static_cast<std::ptrdiff_t>(probe),
                                            played.begin() + static_cast<std::ptrdiff_t>(probe + 480));
            // The roles are swapped here: the signal is searched for the window the device played.
            // A window found at frame 20256 means that playing resumed at frame 20000, since the
            // probe lies 256 frames after the first sound.
            const std::size_t resumedAt = findSignal(signal, window) - 256;
            // Both values are unsigned, so a resume before the stop would make the differences
            // below wrap round to huge numbers.
            ASSERT_GT(resumedAt, stoppedAt);
            // More is lost than the downtime alone, 2880 frames for 60 ms and 7200 for 150 ms,
            // because the lock stays silent for a while after the restart.
            ASSERT_GT(resumedAt - stoppedAt, static_cast<std::size_t>(static_cast<double>(down.count()) * kRate / 1000.0));

            const PlaybackDropouts& dropouts = rig.session->outputCapture().dropouts;
            ASSERT_EQ(dropouts.gaps.size(), 1u) << run.outcome.error;
            // Compared exactly: with a stop at frame 12000 and a resume at 20000 the gap must hold
            // 8000 samples. The place of the gap, checked next, may be off by one frame at most.
            EXPECT_EQ(dropouts.gaps[0].samples, static_cast<std::int64_t>(resumedAt - stoppedAt));
            EXPECT_NEAR(dropouts.gaps[0].atSeconds, static_cast<double>(stoppedAt) / kRate, 1.0 / kRate);
            if (diagnostic) {
                EXPECT_EQ(run.outcome.error, "");
            } else {
                EXPECT_EQ(run.outcome.error.rfind("Selected output ran out of audio; measurement discarded (" +
                                                      std::to_string(resumedAt - stoppedAt) + " samples",
                                                  0),
                          0u)
                    << run.outcome.error;
            }
            EXPECT_FALSE(selectedBus(rig).isMuted);
            expectWoundDown(rig);
        }
    }
}

// The same jump of 100 samples that discards a run once the signal plays is harmless before it.
// The result must look like an undisturbed one, with the signal at the usual place.
TEST(MeasurementPlayback, AMicrophoneGapBeforeTheSignalStartsTheRecordingAfresh) {
    for (const double at : {0.1, 0.4}) {  // in the start wait, in the settle
        SCOPED_TRACE(at);
        PlaybackRig rig;
        PlaybackRun run;
        const auto signal = testSignal();
        runPlayback(rig, run, signal, true, 20000.0f, [&](double t) {
            if (t < at) return false;
            rig.microphone().offsetSampleTimes(100);
            return true;
        });
        ASSERT_EQ(run.outcome.error, "");
        ASSERT_TRUE(run.outcome.recording);
        // The recording still holds the half second before the signal.
        const std::size_t found = findSignal(*run.outcome.recording, signal);
        // The same formula as for the undisturbed run. Samples kept from before the gap, or a lead
        // cut short by it, would shift the signal by more than the one sample allowed.
        EXPECT_NEAR(static_cast<double>(found), (0.5 + rig.router.latencyTargetMs() / 1000.0 + kRoomDelay) * kRate, 1.0);
        EXPECT_FALSE(rig.left().isMuted);
    }
}

// These refusals come before the playback owns anything, so there is nothing to undo. The checks
// are written out instead of using expectWoundDown, because that claims the source, which one of
// the cases deliberately leaves claimed.
TEST(MeasurementPlayback, RefusalsBeforeTheClaimChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(PlaybackRig&)> setup;
        const char* sentence;
    };
    for (const Case& c : std::vector<Case>{
             {"permission refused",
              [](PlaybackRig& r) {
                  // An undecided permission makes the session ask, and the prepared answer then
                  // refuses.
                  r.input.setPermission(MicrophonePermission::NotDetermined);
                  r.input.setPermissionAnswer(false);
              },
              "Microphone permission was not granted"},
             {"snapshot fails", [](PlaybackRig& r) { r.controller->processing = false; },
              "Measurement output is no longer available"},
             {"source claimed", [](PlaybackRig& r) { (void)r.router.measurementSignal().begin(r.left().id); },
              "Another measurement is active"},
         }) {
        SCOPED_TRACE(c.name);
        PlaybackRig rig;
        // Must come before runPlayback, since each of these conditions is met right at the start
        // of the playback.
        c.setup(rig);
        PlaybackRun run;
        runPlayback(rig, run, testSignal());
        EXPECT_EQ(run.outcome.error, c.sentence);
        EXPECT_FALSE(rig.left().isMuted);
        EXPECT_FALSE(SessionAccess::activeSignalID(*rig.session).has_value());
        EXPECT_EQ(rig.input.runningEngineCount(), 0u);
    }
}

TEST(MeasurementPlayback, AFormatThatBecomesUsableWithinTwoSecondsIsUsed) {
    PlaybackRig rig;
    // The third argument ends the unusable format after 1500 ms, inside the two seconds the
    // session waits. The "unusable format" case above gives no end and runs into the failure.
    rig.input.setUnusableFormat(rig.mic, AudioTapFormat{48000, 2, AudioSampleFormat::Float32, true}, 1500ms);
    PlaybackRun run;
    runPlayback(rig, run, testSignal(0.5));
    EXPECT_EQ(run.outcome.error, "");
    // The presence test comes first, so a missing recording fails the check instead of being
    // dereferenced.
    EXPECT_TRUE(run.outcome.recording && !run.outcome.recording->empty());
}

// Each case cancels at a different point where the playback is suspended. The outcome must be the
// cancellation itself, not a failure sentence, and it must come after the same wind-down as
// elsewhere.
TEST(MeasurementPlayback, CancellingDuringEverySleepRethrowsAfterTheWindDownMutingABusThatPlayed) {
    struct Case {
        const char* name;
        bool unusableFormat;
        bool withMic;
        double at;  // seconds after the start; < 0: once the signal plays
        bool sessionCancel;
    };
    // "start wait" and "settle" both strike at 0.1 s and differ only in the microphone: without
    // one there is no wait for its audio, so the same moment already falls into the settle time.
    for (const Case& c : {Case{"format wait", true, true, 0.5, false}, Case{"start wait", false, true, 0.1, false},
                          Case{"settle", false, false, 0.1, false}, Case{"poll", false, true, -1, false},
                          Case{"session cancel while playing", false, true, -1, true}}) {
        SCOPED_TRACE(c.name);
        PlaybackRig rig;
        if (c.unusableFormat)
            rig.input.setUnusableFormat(rig.mic, AudioTapFormat{48000, 1, AudioSampleFormat::Int16, false});
        PlaybackRun run;
        runPlayback(rig, run, testSignal(), c.withMic, 20000.0f, [&](double t) {
            // Reads as "not yet": a case with a time waits for that time, one with a negative
            // value waits until the signal plays.
            if (c.at >= 0 ? t < c.at : !playing(rig)) return false;
            // Two ways to cancel: the session's own cancel, and the task cancelled from outside
            // without the session being told. Both must reach play as TaskCancelled.
            if (c.sessionCancel)
                rig.session->cancel();
            else
                run.task->cancel();
            return true;
        });
        EXPECT_EQ(run.outcome.error, "cancelled");
        // Muted once the signal played, or by the session's cancel; the wind-down never toggles back.
        const bool mutes = c.at < 0 || c.sessionCancel;
        EXPECT_EQ(rig.left().isMuted, mutes);
        // A count of exactly 1 shows that the session's cancel and the wind-down do not both
        // toggle, which would leave the bus sounding again.
        EXPECT_EQ(rig.controller->muteToggles, mutes ? 1 : 0);
        expectWoundDown(rig);
    }
}

// Compares the samples the session collected from the bus with the device's own recording. The
// collecting has to keep up for the whole run, since a block lost on the way would shift
// everything behind it and show as mismatches.
TEST(MeasurementPlayback, DiagnosticCaptureHoldsEverySampleTheBusPlayedWhileThePollRuns) {
    PlaybackRig rig;
    SessionAccess::diagnosticMode(*rig.session) = true;
    SessionAccess::diagnosticDigital(*rig.session) = {1.0f, 2.0f};
    const auto signal = testSignal();
    PlaybackRun run;
    runPlayback(rig, run, signal, false, 20000.0f);
    ASSERT_EQ(run.outcome.error, "");
    EXPECT_EQ(SessionAccess::diagnosticRate(*rig.session), kRate);
    const auto& digital = SessionAccess::diagnosticDigital(*rig.session);
    const auto device = rig.machine.hardware.recording(rig.leftDevice);
    // The indexing below multiplies frames by 2, so it holds for interleaved stereo only.
    ASSERT_EQ(device.channels, 2u);
    std::vector<float> digitalLeft;
    for (std::size_t i = 0; i < digital.size(); i += 2) digitalLeft.push_back(digital[i]);
    const auto played = channel(device, 0);
    // The two recordings begin at different moments. Each gets its own offset to the signal, and
    // from there they can be compared frame by frame.
    const std::size_t d0 = findSignal(digitalLeft, signal);
    const std::size_t p0 = findSignal(played, signal, static_cast<std::size_t>(0.3 * kRate));
    // One second of signal and one of tail: 96000 frames at 48 kHz.
    const std::size_t span = signal.size() + static_cast<std::size_t>(kRate);  // the signal and a second of its tail
    ASSERT_GE(digital.size() / 2, d0 + span);
    ASSERT_GE(played.size(), p0 + span);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < span; ++i) {
        // Compared for exact equality, as the captured samples must be the very values the device
        // received. Counting the mismatches gives one failure instead of up to 192000.
        if (digital[2 * (d0 + i)] != device.samples[2 * (p0 + i)]) ++mismatches;
        if (digital[2 * (d0 + i) + 1] != device.samples[2 * (p0 + i) + 1]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    expectWoundDown(rig);
}

// Fixes the ends of the scale: silence reads as -100 dB, a full-scale square wave as 0 dB, and a
// block of no samples as minus infinity, which tells "nothing measured" from "nothing heard".
TEST(MeasurementLevelMonitor, LevelsOfBlocks) {
    const std::vector<float> silence(1024, 0.0f);
    std::vector<float> square(1024), sine(48000);
    // The sign changes every 16 samples and the magnitude stays 1, so the rms is exactly 1 and the
    // level exactly 0 dB.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 16) % 2 ? 1.0f : -1.0f;
    // At 48 kHz a 1 kHz sine has 48 samples per cycle, so the block holds 1000 whole cycles. Its
    // rms is then 1/√2, and 20·log10 of that gives -3.0103 dB.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    EXPECT_EQ(MeasurementSession::rmsLevelDb(silence.data(), silence.size()), -100.0f);
    EXPECT_EQ(MeasurementSession::rmsLevelDb(square.data(), square.size()), 0.0f);
    EXPECT_NEAR(MeasurementSession::rmsLevelDb(sine.data(), sine.size()), -3.0103f, 0.001f);
    EXPECT_EQ(MeasurementSession::rmsLevelDb(sine.data(), 0), -INFINITY);
}

// Takes the session by value, so the coroutine frame keeps it alive while it is suspended.
Task<void> startMonitor(std::shared_ptr<MeasurementSession> s) { co_await s->startLevelMonitor(); }

void runMonitor(PlaybackRig& rig) {
    // The task context is not kept, so these tests end the monitor through the session and not by
    // cancelling the task.
    startTask(startMonitor(rig.session), TaskContext::make(rig.machine.executor, rig.pool));
}

// The monitor and the test tone must work side by side: the tone is measured by the running
// monitor, and stopping the monitor must not let a late reading overwrite the reset level.
TEST(MeasurementLevelMonitor, ReadsTheSelectedChannelThroughATestToneAndDropsReadingsOfAStoppedMonitor) {
    PlaybackRig rig;
    MeasurementSessionTestAccess::set(rig.session->signalLevelDb(), -24.0f);
    runMonitor(rig);
    // Checked before virtual time moves, so the start has to get this far without waiting when
    // permission is already there.
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::calibratingLevels());
    ASSERT_NE(SessionAccess::audioEngine(*rig.session), nullptr);
    rig.machine.executor.advance(300ms);
    EXPECT_EQ(rig.session->inputLevelDb().get(), -100.0f);  // nothing heard before the tone
    rig.session->playTestTone();                             // does not stop the monitor
    // The tone lasts 1.5 s, so a reading taken after 1.2 s falls while it still sounds.
    rig.machine.run(rig.router, 1.2);
    ASSERT_NE(SessionAccess::audioEngine(*rig.session), nullptr);
    const double rate = rig.router.capture().captureSampleRate();
    const auto tone = MeasurementSignal::attenuated(
        rig.session->engine().generateTestTone(1000.0f, 1.0f, 1.5f, static_cast<float>(rate)), -24.0f, rate);
    // The second quarter of the tone lies clear of both fades: for 72000 samples that is 18000 to
    // 36000. The factor 0.5 lowers the expected level by about 6 dB.
    const double heard = 20 * std::log10(0.5 * rms(tone, tone.size() / 4, tone.size() / 2));  // the room path halves it
    EXPECT_NEAR(rig.session->inputLevelDb().get(), heard, 0.2);
    // Readings still in flight when the monitor stops never land.
    int writes = 0;
    // Stopping comes before connecting on purpose: the stop itself sets the level back to -100 dB,
    // and a listener connected earlier would count that as a write.
    rig.session->stopLevelMonitor();
    auto connection2 = rig.session->inputLevelDb().changed.connect([&](float) { ++writes; });
    rig.machine.run(rig.router, 0.3);
    EXPECT_EQ(rig.session->inputLevelDb().get(), -100.0f);
    EXPECT_EQ(writes, 0);
    // Two more seconds outlast the tone, so the engine count is taken when nothing is left
    // running.
    rig.machine.run(rig.router, 2.0);
    EXPECT_EQ(rig.input.runningEngineCount(), 0u);
}

// No case may leave an engine behind. The prompt cases matter most, because the user's answer can
// arrive after the monitor was stopped, and then neither a grant nor a refusal may have an effect.
TEST(MeasurementLevelMonitor, StartRefusalsAndAStopDuringThePrompt) {
    struct Case {
        const char* name;
        std::function<void(PlaybackRig&)> setup;
        bool stopDuringPrompt;
        // Phase expected at the end. computing() is also the phase set before the start, so for
        // those cases it means that the phase was left alone.
        MeasurementPhase phase;
    };
    for (const Case& c : std::vector<Case>{
             {"operation running", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->operationID(), Uuid::random()); }, false,
              MeasurementPhase::computing()},
             {"no device", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputDevice(), std::nullopt); }, false,
              MeasurementPhase::error("No input device selected")},
             {"channel = count", [](PlaybackRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputChannel(), 1); }, false,
              MeasurementPhase::error("Failed to start level monitor: Select a valid microphone channel")},
             {"permission refused",
              [](PlaybackRig& r) {
                  r.input.setPermission(MicrophonePermission::NotDetermined);
                  r.input.setPermissionAnswer(false);
              },
              false, MeasurementPhase::error("Microphone permission was not granted")},
             {"refused after a stop",
              [](PlaybackRig& r) {
                  r.input.setPermission(MicrophonePermission::NotDetermined);
                  r.input.setPermissionAnswer(false);
              },
              true, MeasurementPhase::computing()},
             {"granted after a stop",
              [](PlaybackRig& r) { r.input.setPermission(MicrophonePermission::NotDetermined); }, true,
              MeasurementPhase::computing()},
         }) {
        SCOPED_TRACE(c.name);
        PlaybackRig rig;
        // Set before the case's setup as a marker: it differs from the calibrating phase and from
        // the errors, so any change by the monitor can be seen.
        MeasurementSessionTestAccess::set(rig.session->phase(), MeasurementPhase::computing());
        MeasurementSessionTestAccess::set(rig.session->inputLevelDb(), -20.0f);
        c.setup(rig);
        runMonitor(rig);
        // No virtual time has passed since the start, so the prompt is still open. The answer
        // comes during the advance below.
        if (c.stopDuringPrompt) rig.session->stopLevelMonitor();
        rig.machine.executor.advance(200ms);
        EXPECT_EQ(rig.session->phase().get(), c.phase);
        EXPECT_EQ(SessionAccess::audioEngine(*rig.session), nullptr);
        EXPECT_EQ(rig.input.runningEngineCount(), 0u);
    }
}

// The capture without a stream format reports 48000 Hz, the rate the tone is made at.
void expectTestTone(bool streamFormat) {
    // Plays the tone once and measures it in the device's recording: length, level, fades,
    // frequency and silence on the other bus. It runs with and without a stream format on the
    // capture, and the result must be the same.
    PlaybackRig rig;
    if (!streamFormat) {
        // The router is stopped first so that the new start meets the faults. Both ways of asking
        // for the format have to fail, or the capture would still learn it from the other one.
        rig.router.stop();
        rig.machine.hardware.injectFault(SimulatedFault::InputStreamFormat, audiostatus::kIO);
        rig.machine.hardware.injectFault(SimulatedFault::TapFormat, audiostatus::kIO);
        rig.router.start(rig.controller->buses);
        rig.machine.run(rig.router, 0.2);
        // Confirms that the setup worked: the router runs in spite of the faults, and the capture
        // really has no format.
        ASSERT_TRUE(rig.router.isRunning());
        ASSERT_FALSE(rig.router.capture().tapStreamFormat());
    }
    EXPECT_EQ(rig.router.capture().captureSampleRate(), kRate);
    // With the system audio at amplitude 0, each sample above the small threshold below belongs to
    // the tone.
    rig.machine.setSine(0.0, 440.0, 440.0);  // silence around the tone
    MeasurementSessionTestAccess::set(rig.session->signalLevelDb(), -24.0f);
    rig.session->playTestTone();
    ASSERT_TRUE(rig.session->isOperationActive());
    rig.session->playTestTone();  // a second tone does nothing while one plays
    // Five seconds leave room for more than one tone. Had the second call queued another, the
    // sounding stretch measured below would be too long.
    rig.machine.run(rig.router, 5.0);
    EXPECT_FALSE(rig.session->isOperationActive());
    EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());

    const double rate = rig.router.capture().captureSampleRate();
    const auto expected = MeasurementSignal::attenuated(
        rig.session->engine().generateTestTone(1000.0f, 1.0f, 1.5f, static_cast<float>(rate)), -24.0f, rate);
    const auto played = channel(rig.machine.hardware.recording(rig.leftDevice), 0);
    // The start values are the wrong way round on purpose: if nothing sounds they stay so, and the
    // assertion after the loop fails instead of measuring an empty range.
    std::size_t first = played.size(), last = 0;
    for (std::size_t i = 0; i < played.size(); ++i)
        if (std::fabs(played[i]) > 1e-6f) first = std::min(first, i), last = i;
    ASSERT_LT(first, last);
    // At 48 kHz the tone must span 72000 samples, give or take 96. The allowance covers the ends
    // of the fades, where samples drop below the threshold.
    EXPECT_NEAR(static_cast<double>(last - first + 1), 1.5 * rate, 0.002 * rate);
    // The level as generated, faded in and out over 25 ms.
    const std::size_t n = expected.size(), fade = static_cast<std::size_t>(0.005 * rate);
    EXPECT_NEAR(rms(played, first + n / 4, first + n / 2), rms(expected, n / 4, n / 2), 1e-4);
    EXPECT_LT(rms(played, first, first + fade), 0.2 * rms(expected, n / 4, n / 2));
    EXPECT_LT(rms(played, last - fade, last), 0.2 * rms(expected, n / 4, n / 2));
    // 1 kHz: two zero crossings per millisecond.
    std::size_t crossings = 0;
    for (std::size_t i = first + n / 4; i < first + n / 2; ++i)
        if ((played[i] < 0) != (played[i + 1] < 0)) ++crossings;
    // A quarter of 72000 samples is 18000, or 0.375 s, which gives 750 crossings at 1 kHz. The
    // tolerance of 2 allows for where the range cuts the wave.
    EXPECT_NEAR(static_cast<double>(crossings), 2000.0 * static_cast<double>(n / 4) / rate, 2.0);
    const auto other = channel(rig.machine.hardware.recording(rig.rightDevice), 0);
    EXPECT_LT(rms(other, first, last), 1e-6);
}

TEST(MeasurementTestTone, PlaysOneAndAHalfSecondsOfOneKilohertzAtTheTestLevelOnTheMeasuredBus) {
    for (const bool streamFormat : {true, false}) {
        SCOPED_TRACE(streamFormat ? "capture with a stream format" : "capture without a stream format");
        expectTestTone(streamFormat);
    }
}

// playTestTone returns at once and throws nothing to its caller, so a refusal has to be read from
// the phase. A cancel, in contrast, ends in the idle phase and not in an error.
TEST(MeasurementTestTone, FailuresAndCancelEndTheOperation) {
    {
        PlaybackRig rig;
        // One decibel above the upper limit of -18 dBFS that the expected sentence names.
        MeasurementSessionTestAccess::set(rig.session->signalLevelDb(), -17.0f);
        rig.session->playTestTone();
        rig.machine.run(rig.router, 0.5);
        EXPECT_EQ(rig.session->phase().get(),
                  MeasurementPhase::error("Test level must be between \u221260 and \u221218 dBFS (bus \u201cLeft\u201d)"));
        EXPECT_FALSE(rig.session->isOperationActive());
        EXPECT_FALSE(rig.left().isMuted);  // refused before the claim
    }
    {
        PlaybackRig rig;
        rig.session->playTestTone();
        rig.machine.run(rig.router, 0.6);
        // Makes sure the tone is really under way, since a cancel before the signal or after its
        // end would test something else.
        ASSERT_TRUE(rig.session->phase().get().isActive());
        rig.session->cancel();
        rig.machine.run(rig.router, 1.0);
        EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::idle());
        EXPECT_FALSE(rig.session->isOperationActive());
        // The session's cancel mutes the bus, as it does during a measurement, and the bus stays
        // muted after the operation has ended.
        EXPECT_TRUE(rig.left().isMuted);
        expectWoundDown(rig);
    }
}

}  // namespace
}  // namespace veltro
