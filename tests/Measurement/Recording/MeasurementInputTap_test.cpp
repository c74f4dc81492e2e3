/*
 * Covers how a tap on the microphone engine gets its format and is installed. A format rule
 * decides what the recorder can use, a fallback picks between the input and output formats, and
 * the installer turns a backend refusal into a message. The tests run against simulated hardware,
 * so refusals and odd formats can be set up at will. Choosing a format and checking it are
 * separate steps: the resolved format may still be unusable.
 */
#include <gtest/gtest.h>

#include "Measurement/Recording/MeasurementInputTap.hpp"
#include "Measurement/Recording/MeasurementTapFormat.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "support/MeasurementFailureText.hpp"

namespace veltro {
namespace {

using F = AudioSampleFormat;

TEST(MeasurementTapFormat, IsUsableOnlyForDeinterleavedFloatAt8To192kHz) {
    struct Case {
        AudioTapFormat format;
        bool usable;
    };
    // Both rate bounds are inclusive, and one hertz beyond either is refused. The other rows each
    // break a single condition, except the last, an all-zero format.
    const Case cases[] = {
        {{8000.0, 1, F::Float32, false}, true},
        {{192000.0, 1, F::Float32, false}, true},
        {{48000.0, 2, F::Float32, false}, true},
        {{7999.0, 1, F::Float32, false}, false},
        {{192001.0, 1, F::Float32, false}, false},
        {{48000.0, 0, F::Float32, false}, false},
        {{48000.0, 1, F::Int16, false}, false},
        {{48000.0, 2, F::Float32, true}, false},
        {{0.0, 0, F::Float32, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.sampleRate);
        EXPECT_EQ(MeasurementTapFormat::isUsable(c.format), c.usable);
    }
}

TEST(MeasurementTapFormat, ResolveFallsBackToTheOutputFormatUnchecked) {
    const AudioTapFormat good{48000.0, 1, F::Float32, false};
    const AudioTapFormat alsoGood{44100.0, 2, F::Float32, false};
    const AudioTapFormat interleaved{48000.0, 2, F::Float32, true};
    const AudioTapFormat integer{48000.0, 2, F::Int16, false};
    EXPECT_EQ(MeasurementTapFormat::resolve(good, alsoGood), good);
    EXPECT_EQ(MeasurementTapFormat::resolve(interleaved, alsoGood), alsoGood);
    // Neither format is usable here, and the output format is still returned without an error. A
    // caller has to test the result with isUsable before installing a tap.
    EXPECT_EQ(MeasurementTapFormat::resolve(interleaved, integer), integer);
}

// Members are built in this order because each takes a reference to the one before, and they are
// destroyed in reverse, so the engine goes before the input it came from.
struct TapRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    AudioObjectID mic = 0;
    std::unique_ptr<AudioRecordingEngine> engine;

    TapRig() {
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.inputStreams = {2};
        mic = input.addDevice(spec);
        engine = input.makeEngine();
        // A constructor can't use the ASSERT macros, which return from the function, so a failed
        // bind is recorded here and the test carries on.
        EXPECT_EQ(engine->bindDevice(mic), audiostatus::kOK);
        engine->prepare();
    }
};

TEST(MeasurementInputTap, ResolvesTheEngineFormatAndInstalls) {
    TapRig rig;
    const AudioTapFormat format = MeasurementInputTap::resolvedFormat(*rig.engine);
    EXPECT_EQ(format, (AudioTapFormat{48000.0, 2, F::Float32, false}));
    // An empty text stands for success: install returned without throwing.
    EXPECT_EQ(test::failureText([&] { MeasurementInputTap::install(*rig.engine, format, 1024, [](const AudioTapBuffer&) {}); }),
              "");
    // A second tap on the same bus is refused by the backend, and the reason reaches the user.
    EXPECT_EQ(test::failureText([&] { MeasurementInputTap::install(*rig.engine, format, 1024, [](const AudioTapBuffer&) {}); }),
              "A tap is already installed on bus 0");

    // Makes the device report an interleaved format. resolvedFormat passes it on instead of
    // throwing, so the later check is what stops it.
    rig.input.setUnusableFormat(rig.mic, AudioTapFormat{48000.0, 2, F::Float32, true});
    EXPECT_FALSE(MeasurementTapFormat::isUsable(MeasurementInputTap::resolvedFormat(*rig.engine)));
}

TEST(MeasurementInputTap, ReportsTheBackendReasonElseItsName) {
    struct Case {
        std::optional<std::string> reason;
        std::string message;
    };
    // The reason is preferred when the backend gives one; without it the exception's name is the
    // message, so the user never sees an empty failure.
    for (const Case& c : {Case{"required condition is false: format matches hardware",
                               "required condition is false: format matches hardware"},
                          Case{std::nullopt, "com.example.TapFailure"}}) {
        // A new rig for each case keeps one injected failure from reaching the next.
        TapRig rig;
        rig.input.failTapInstall("com.example.TapFailure", c.reason);
        const AudioTapFormat format = MeasurementInputTap::resolvedFormat(*rig.engine);
        EXPECT_EQ(test::failureText([&] { MeasurementInputTap::install(*rig.engine, format, 1024, [](const AudioTapBuffer&) {}); }),
                  c.message);
    }
}

}  // namespace
}  // namespace veltro
