// Cycles a server runs without our capture or output stream: their frames
// are lost, and the bus plays silence of exactly their length while its lock
// keeps its place; a longer loss relocks as any break does. Either way the glitch is
// counted and the status line says so.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Router/RouterStatusLine.hpp"
#include "support/RouterTestRig.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

struct QuietRun {
    std::size_t start = 0;  // frame index
    std::int64_t length = 0;
};

// Longest run of frames whose channel 0 is quieter than `floor`.
QuietRun longestQuietRun(const std::vector<float>& interleaved, std::uint32_t channels, float floor) {
    QuietRun longest, run;
    for (std::size_t f = 0; f * channels < interleaved.size(); ++f) {
        if (std::fabs(interleaved[f * channels]) < floor) {
            if (run.length++ == 0) run.start = f;
            if (run.length > longest.length) longest = run;
        } else {
            run.length = 0;
        }
    }
    return longest;
}

// Largest difference on channel 0, over [from, to), from the sine of `frequency`
// fitted (least squares) to the frames [fitFrom, fitTo).
double largestDeviationFromFittedSine(const std::vector<float>& interleaved, std::uint32_t channels,
                                      double frequency, std::size_t fitFrom, std::size_t fitTo, std::size_t from,
                                      std::size_t to) {
    const double w = 2.0 * M_PI * frequency / 48000.0;
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t f = fitFrom; f < fitTo; ++f) {
        const double s = std::sin(w * static_cast<double>(f)), c = std::cos(w * static_cast<double>(f));
        const auto x = static_cast<double>(interleaved[f * channels]);
        ss += s * s, sc += s * c, cc += c * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double largest = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double model = a * std::sin(w * static_cast<double>(f)) + b * std::cos(w * static_cast<double>(f));
        largest = std::max(largest, std::fabs(static_cast<double>(interleaved[f * channels]) - model));
    }
    return largest;
}

}  // namespace

TEST(LostCycles, LostCyclesAreHeardAsSilenceOfTheirLength) {
    struct Case {
        const char* name;
        bool output;  // the bus's device lost them, else the capture
        std::uint32_t cycles;
        bool bridged;
    };
    for (const Case& c : {Case{"capture, one cycle", false, 1, true}, Case{"capture, three cycles", false, 3, true},
                          Case{"capture, a quarter second", false, 47, false}, Case{"output, one cycle", true, 1, true},
                          Case{"output, three cycles", true, 3, true}, Case{"output, a quarter second", true, 47, false}}) {
        SCOPED_TRACE(c.name);
        RouterRig rig;
        rig.setSine(0.5, 1000.0, 1000.0);
        const AudioObjectID speaker = rig.addDevice("speaker", {.bufferFrames = 256});
        rig.hardware.setRecording(speaker, 48000, true);
        AudioRouter router(rig.hardware);
        // Started below the devices' need: the lock runs at the measured need.
        router.start({RouterRig::bus("Main", speaker)}, false, 10.0);
        ASSERT_TRUE(rig.runUntilPublished(router));
        rig.run(router, 1.0);
        const OutputBus& bus = *router.outputBuses()[0];
        const GlitchCounters before = router.glitchCounters(bus);
        ASSERT_TRUE(before.clean()) << before.text();

        rig.hardware.loseCycles(c.output ? speaker : router.capture().aggregateDeviceID(), c.cycles);
        rig.run(router, 0.5);

        const GlitchCounters counted = router.glitchCounters(bus).since(before);
        EXPECT_EQ(c.output ? counted.outputXruns : counted.captureXruns, c.cycles);
        const std::string line = routerStatusLine(router, 2.0);
        EXPECT_NE(line.find("glitches: " + router.glitchCounters(bus).text()), std::string::npos) << line;
        EXPECT_EQ(line.find("glitches: clean"), std::string::npos) << line;

        const std::int64_t frames = c.output ? 256 : router.capture().grantedBufferFrames();
        const auto lost = static_cast<std::int64_t>(c.cycles) * frames;
        const auto& played = rig.hardware.recording(speaker).samples;
        const QuietRun quiet = longestQuietRun(played, 2, 0.05f);
        const std::int64_t discontinuities =
            c.output ? counted.outputDiscontinuities : counted.captureDiscontinuities;
        if (c.bridged) {
            // The timeline goes on: silence within the lost frames (the lock may starve
            // and fade out while lost capture frames are due, as their stand-in comes a
            // cycle late; lost output frames keep the lock)...
            EXPECT_EQ(discontinuities, 0) << counted.text();
            if (c.output) {
                EXPECT_EQ(counted.relocks, 0) << counted.text();
            }
            EXPECT_LE(quiet.length, lost);
            EXPECT_GE(quiet.length, lost - 64);
            // ...and the sine after them in phase with the sine before.
            ASSERT_GT(quiet.start, 2000u);
            const std::size_t after = quiet.start + static_cast<std::size_t>(lost) + 64;
            ASSERT_LT(after + 2000, played.size() / 2);
            EXPECT_LT(largestDeviationFromFittedSine(played, 2, 1000.0, quiet.start - 2000, quiet.start - 64, after,
                                                     after + 2000),
                      0.05);  // a frame out of place is 0.065
        } else {
            EXPECT_EQ(discontinuities, 1) << counted.text();
            EXPECT_GT(counted.relocks, 0) << counted.text();
            EXPECT_GE(quiet.length, lost);
        }
    }
}

// While a measurement plays its test signal, cycles the capture stream lost
// carry the signal on: the bus plays it on its own timeline, ending where it
// would have ended without the loss, instead of pausing it for the lost frames.
TEST(LostCycles, LostCaptureCyclesCarryATestSignalOn) {
    struct Played {
        std::int64_t rendered = 0;  // the source's cursor after the run
        std::int64_t lastLoud = -1;  // the last frame of the signal on the speaker
    };
    const auto play = [](std::uint32_t lostCycles) {
        RouterRig rig;
        const AudioObjectID speaker = rig.addDevice("speaker", {.bufferFrames = 256});
        rig.hardware.setRecording(speaker, 48000 * 6, false);
        AudioRouter router(rig.hardware);
        const OutputBusConfig config = RouterRig::bus("Main", speaker);
        router.start({config});
        EXPECT_TRUE(rig.runUntilPublished(router));
        MeasurementSignal& source = router.measurementSignal();
        const Uuid token = source.begin(config.id);
        source.arm(token, std::vector<float>(48000, 0.1f), 48000.0, 0.5);
        rig.run(router, 0.5);
        rig.hardware.loseCycles(router.capture().aggregateDeviceID(), lostCycles);
        rig.run(router, 1.5);
        Played p;
        p.rendered = source.progress(token)->renderedFrames;
        source.end(token);
        const auto& samples = rig.hardware.recording(speaker).samples;
        for (std::size_t f = 0; 2 * f < samples.size(); ++f)
            if (std::fabs(samples[2 * f]) > 0.05f) p.lastLoud = static_cast<std::int64_t>(f);
        return p;
    };
    const Played clean = play(0);
    const Played lost = play(3);
    EXPECT_EQ(clean.rendered, 48000 + 24000);
    EXPECT_EQ(lost.rendered, clean.rendered);
    ASSERT_GT(clean.lastLoud, 48000);
    EXPECT_EQ(lost.lastLoud, clean.lastLoud);
}
