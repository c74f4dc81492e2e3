// The protected playback on a fake controller over a router running on
// simulated devices, with a simulated microphone in a simulated room, in
// virtual time: the recording and its timing, isolation, the watchdogs' faults
// with the wind-down, cancellation, and the diagnostic capture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Audio/Router/RouterTestRig.hpp"
#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/MeasurementSession.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Simulated/SimulatedAudioInput.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using testing::FakeController;
using testing::RouterRig;

constexpr double kRate = 48000.0;
constexpr double kRoomDelay = 0.0125;

// Two buses on their own recorded devices, the system audio a sine, and a
// microphone that hears the left device's first channel after a known delay.
struct PlaybackRig {
    RouterRig machine;
    AudioObjectID leftDevice = machine.addDevice("sim:left");
    AudioObjectID rightDevice = machine.addDevice("sim:right");
    AudioRouter router{machine.hardware};
    SimulatedAudioInput input{machine.hardware};
    std::shared_ptr<FakeController> controller = std::make_shared<FakeController>(router);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    ExecutorWorkerPool pool{machine.executor};
    AudioObjectID mic = 0;

    PlaybackRig() {
        machine.setSine(0.25, 440.0, 660.0);
        for (AudioObjectID d : {leftDevice, rightDevice})
            machine.hardware.setRecording(d, static_cast<std::size_t>(kRate * 30), false);
        controller->buses = {RouterRig::bus("Left", leftDevice), RouterRig::bus("Right", rightDevice)};
        router.start(controller->buses);
        machine.run(router, 0.2);
        session->setController(controller);
        session->selectedBusID.set(left().id);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.name = "Measurement Mic";
        spec.room = {SimulatedRoomPath{"sim:left", {1.0f}, 0.5, kRoomDelay, {0}}};
        mic = input.addDevice(spec);
        session->refreshInputDevices();
        session->selectedInputDevice.set(session->inputDevices.get().front());
    }
    ~PlaybackRig() { router.stop(); }
    OutputBusConfig& left() { return controller->buses[0]; }
    SimulatedMicrophone& microphone() { return *input.microphone(mic); }
};

// Noise at a safe level, 1 s long.
std::vector<float> testSignal(double seconds = 1.0) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (float& x : s) x = u(random);
    return s;
}

struct Outcome {
    bool finished = false;
    std::optional<std::vector<float>> recording;
    std::string error;
};

Task<void> play(std::shared_ptr<MeasurementSession> s, AudioRouter& router, std::vector<float> signal, bool withMic,
                Uuid operation, float maximumFrequency, Outcome& out) {
    // Arguments built beforehand: g++ 12 frees temporaries of a co_await's
    // argument list twice.
    std::optional<AudioInputDevice> input;
    if (withMic) input = s->selectedInputDevice.get();
    const Uuid bus = *s->selectedBusID.get();
    try {
        out.recording =
            co_await s->playProtectedSignal(std::move(signal), kRate, router, bus, input, operation, maximumFrequency);
    } catch (const MeasurementFailure& f) {
        out.error = f.text();
    } catch (const TaskCancelled&) {
        out.error = "cancelled";
    } catch (const std::exception& e) {
        out.error = std::string("other: ") + e.what();
    }
    out.finished = true;
}

struct PlaybackRun {
    Outcome outcome;
    std::shared_ptr<TaskContext> task;
    Uuid operation = Uuid::random();
};

// Starts a playback; `step` runs after each 10 ms of virtual time until it returns true.
void runPlayback(PlaybackRig& rig, PlaybackRun& run, std::vector<float> signal, bool withMic = true,
                 float maximumFrequency = 20000.0f, const std::function<bool(double)>& step = {}) {
    rig.session->operationID.set(run.operation);
    run.task = TaskContext::make(rig.machine.executor, rig.pool);
    startTask(play(rig.session, rig.router, std::move(signal), withMic, run.operation, maximumFrequency, run.outcome),
              run.task);
    bool stepping = static_cast<bool>(step);
    for (int i = 0; i < 3000 && !run.outcome.finished; ++i) {
        rig.machine.executor.advance(10ms);
        if (i % 5 == 4) rig.router.pollDiagnostics();
        if (stepping && step(0.01 * (i + 1))) stepping = false;
    }
    ASSERT_TRUE(run.outcome.finished);
}

// Index of the best match of `needle` in `haystack` (plain cross-correlation).
std::size_t findSignal(const std::vector<float>& haystack, const std::vector<float>& needle, std::size_t from = 0) {
    double best = -1;
    std::size_t at = 0;
    const std::size_t len = std::min<std::size_t>(needle.size(), 4800);
    for (std::size_t k = from; k + len <= haystack.size(); ++k) {
        double c = 0;
        for (std::size_t i = 0; i < len; ++i) c += static_cast<double>(haystack[k + i]) * static_cast<double>(needle[i]);
        if (c > best) best = c, at = k;
    }
    return at;
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// One channel of a device's recording.
std::vector<float> channel(const SimulatedRecording& r, std::uint32_t c) {
    std::vector<float> out;
    for (std::size_t i = c; i < r.samples.size(); i += r.channels) out.push_back(r.samples[i]);
    return out;
}

void expectWoundDown(PlaybackRig& rig) {
    MeasurementSession& s = *rig.session;
    EXPECT_FALSE(s.activeSignalID.has_value());
    EXPECT_EQ(s.activeRouter, nullptr);
    EXPECT_EQ(s.measurementAudioEngine, nullptr);
    EXPECT_EQ(rig.input.runningEngineCount(), 0u);
    EXPECT_FALSE(rig.router.isDiagnosticRingReserved(rig.left().id));
    // The source is free again.
    MeasurementSignal& source = rig.router.measurementSignal();
    EXPECT_NO_THROW(source.end(source.begin(rig.left().id)));
}

TEST(MeasurementPlayback, RecordsStartWaitSettleSignalAndTailWithTheSignalWhereTheRoomPutsIt) {
    PlaybackRig rig;
    const auto signal = testSignal();
    PlaybackRun run;
    std::vector<double> progress;
    rig.session->phase.changed.connect([&](const MeasurementPhase& p) {
        if (p.isActive()) progress.push_back(p.progress());
    });
    runPlayback(rig, run, signal, true, 23999.0f);  // just below the microphone's Nyquist frequency
    ASSERT_EQ(run.outcome.error, "");
    ASSERT_TRUE(run.outcome.recording);
    const auto& rec = *run.outcome.recording;

    // Silent before the signal; the signal where the left device played it plus the room's delay.
    const auto device = rig.machine.hardware.recording(rig.leftDevice);
    const auto played = channel(device, 0);
    const std::size_t playedAt = findSignal(played, signal, static_cast<std::size_t>(0.3 * kRate));
    const auto presented = device.presentationSeconds(playedAt, 0);
    ASSERT_TRUE(presented);
    const double expectedAt =
        rig.microphone().sampleTimeAt(static_cast<std::int64_t>((*presented + kRoomDelay) * 1e9));
    const std::size_t at = findSignal(rec, signal);
    EXPECT_NEAR(static_cast<double>(at), expectedAt, 1.0);
    EXPECT_GE(at, static_cast<std::size_t>((0.25 + 0.3) * kRate));
    EXPECT_LT(rms(rec, 2400, at - 64), 1e-6);  // after what the device still played before the claim
    EXPECT_GT(rms(rec, at, at + signal.size()), 0.02);
    // Start wait + settle + signal + tail: the tail is cut short only by what the
    // microphone had not delivered yet when the playback ended.
    const double tail = static_cast<double>(rec.size() - at - signal.size()) / kRate;
    EXPECT_LE(tail, 1.5 + 1024 / kRate);
    EXPECT_GE(tail, 1.5 - SimulatedMicrophone::kDeliveryDelay.count() / 1000.0 - 0.1);

    // Only the measured bus sounded while the claim held; both play the system audio again after it.
    const auto other = channel(rig.machine.hardware.recording(rig.rightDevice), 0);
    EXPECT_LT(rms(other, playedAt, playedAt + signal.size()), 1e-6);
    const std::size_t before = other.size();
    rig.machine.run(rig.router, 0.5);
    const auto again = channel(rig.machine.hardware.recording(rig.rightDevice), 0);
    const auto againLeft = channel(rig.machine.hardware.recording(rig.leftDevice), 0);
    EXPECT_GT(rms(again, before, again.size()), 0.1);
    EXPECT_GT(rms(againLeft, againLeft.size() - 4800, againLeft.size()), 0.1);

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_FALSE(rig.left().isMuted);
    EXPECT_EQ(rig.controller->muteToggles, 0);
    expectWoundDown(rig);
}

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

}  // namespace
}  // namespace veltro
