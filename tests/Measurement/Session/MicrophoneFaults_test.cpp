// Each fault of the simulated microphone reaches a recording as the recording
// reports it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "Measurement/Recording/MeasurementInputTap.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "support/MeasurementFailureText.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Members are constructed in the order declared, and clock, executor, hardware and input are each
// built from the one before, so they must keep this sequence. Time moves only when a test advances
// the executor, which makes the number of delivered blocks repeatable.
struct FaultRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    AudioObjectID mic = 0;
    std::unique_ptr<AudioRecordingEngine> engine;
    MeasurementRecording recording{48000.0, 30.0};
    int blocks = 0;

    FaultRig() {
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.inputStreams = {2};
        // Quiet enough to stay far below full scale. The gain step case then multiplies it by
        // 1000, taking the RMS from 0.01 to about 10, which has to clip.
        spec.noiseRms = 0.01;
        mic = input.addDevice(spec);
        engine = input.makeEngine();
        // GoogleTest's fatal ASSERT_ macros cannot be used in a constructor, so a failed bind or
        // start is recorded and construction carries on.
        EXPECT_EQ(engine->bindDevice(mic), audiostatus::kOK);
        engine->prepare();
        // The callback captures this, so a rig must stay at one address while the tap can fire;
        // the tests keep each rig as a local.
        MeasurementInputTap::install(*engine, MeasurementInputTap::resolvedFormat(*engine), 1024,
                                     [this](const AudioTapBuffer& b) {
                                         ++blocks;
                                         // Index 1 is the second channel, so the tapped format
                                         // must carry at least two.
                                         recording.append(b.channels[1], b.frames, b.sampleRate, b.sampleTime);
                                     });
        EXPECT_FALSE(engine->start().has_value());
    }
    SimulatedMicrophone& microphone() { return *input.microphone(mic); }
    // An empty string means the recording reports no fault.
    std::string status() {
        return test::failureText([&] { recording.status(); });
    }
};

TEST(MicrophoneFaults, EachShowsUpInTheRecording) {
    struct Case {
        const char* name;
        std::function<void(FaultRig&)> inject;
        const char* message;
    };
    const Case cases[] = {
        {"none", [](FaultRig&) {}, ""},
        {"stall", [](FaultRig& r) {
             r.microphone().setStalled(true);
             // At 48 kHz, 300 ms is 14,400 frames, about 14 blocks of 1024. The hole shows once
             // blocks resume, in the second that follows the injection.
             r.executor.advance(300ms);
             r.microphone().setStalled(false);
         }, "Microphone capture has missing or overlapping samples; retry the measurement"},
        {"gap", [](FaultRig& r) { r.microphone().offsetSampleTimes(100); },
         "Microphone capture has missing or overlapping samples; retry the measurement"},
        {"overlap", [](FaultRig& r) { r.microphone().offsetSampleTimes(-100); },
         "Microphone capture has missing or overlapping samples; retry the measurement"},
        {"rate", [](FaultRig& r) { r.microphone().deliverNextBlockAtRate(44100.0); },
         "Microphone rate changed or its sample timestamp is unavailable"},
        {"no sample time", [](FaultRig& r) { r.microphone().setSampleTimesValid(false); },
         "Microphone rate changed or its sample timestamp is unavailable"},
        {"gain step", [](FaultRig& r) { r.microphone().setGain(1000.0); },
         "Microphone recording clipped or contains invalid samples; reduce input gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one fault from colouring the next.
        FaultRig rig;
        rig.executor.advance(1s);
        // A clean first second shows that the message read later comes from the injected fault.
        EXPECT_EQ(rig.status(), "");
        c.inject(rig);
        rig.executor.advance(1s);
        EXPECT_EQ(rig.status(), c.message);
        rig.engine->stop();
    }
}

TEST(MicrophoneFaults, AVanishedDeviceAndAStoppedEngineDeliverNothingMore) {
    FaultRig rig;
    rig.executor.advance(1s);
    // 48,000 frames in blocks of 1024 make about 46 blocks a second, so 30 is a loose lower bound.
    EXPECT_GT(rig.blocks, 30);
    rig.input.removeDevice(rig.mic);
    // Counted after the removal, so a block delivered during it would not fail the comparison.
    const int before = rig.blocks;
    rig.executor.advance(1s);
    EXPECT_EQ(rig.blocks, before);
    // Blocks that merely cease are no fault to the recording: a gap needs a later block to reveal
    // it.
    EXPECT_EQ(rig.status(), "");

    FaultRig other;
    other.executor.advance(500ms);
    other.engine->stop();
    const int stopped = other.blocks;
    other.executor.advance(1s);
    EXPECT_EQ(other.blocks, stopped);
}

TEST(MicrophoneFaults, StartFailsWithTheInjectedErrorRecord) {
    FaultRig rig;
    // The rig's constructor has already started the engine, so it is stopped to make the next
    // start a real attempt.
    rig.engine->stop();
    rig.input.failStart(PlatformError{"sim.audio", -50, "The engine could not start", {}});
    const auto error = rig.engine->start();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription(), "The engine could not start");
    EXPECT_EQ(rig.input.runningEngineCount(), 0u);
}

}  // namespace
}  // namespace veltro
