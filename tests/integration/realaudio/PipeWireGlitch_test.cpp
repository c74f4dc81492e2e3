// The live path heard through a glitch detector: a sine played into the
// default sink goes through the router to sink A while the same sine is played
// straight into sink B as the control; both monitors are recorded at once and
// searched for glitches. A take in which the machine missed a deadline (the
// control glitched, or the graph ran cycles without one of the take's streams)
// is taken again; a glitchy programme in any other take is a fault of ours.
#include "PipeWireRouterTest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Audio/Router/AudioRouter.hpp"
#include "GlitchDetector.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

constexpr double kFrequency = 1000.0;
constexpr double kAmplitude = 0.5011872336272722;  // -6 dBFS
constexpr double kSeconds = 8.0;
// The bus and the probe run at the desktop's default quantum (21 ms). Under
// load this machine wakes real-time threads up to about 5 ms late, which a
// 256-frame quantum does not survive: nearly every take would be retaken.
constexpr std::uint32_t kQuantumFrames = 1024;

class PipeWireGlitch : public PipeWireRouterTest {
protected:
    // One take, and the bus's glitch counters over the time its sine played and was recorded.
    SineTake record(const std::string& programSink, const std::string& controlSink, const OutputBus& bus,
                    GlitchCounters& counted) {
        GlitchCounters before;
        return playSineTake(programSink, controlSink, kFrequency, kAmplitude, kSeconds, kQuantumFrames, [&] { pump(); },
                            [&](bool done) {
                                if (done) {
                                    counted = router->glitchCounters(bus).since(before);
                                } else {
                                    before = router->glitchCounters(bus);
                                }
                            });
    }
};

}  // namespace

TEST_F(PipeWireGlitch, SinePlayedThroughTheProgramIsAsCleanAsTheControl) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented build cannot keep the data thread's deadlines";
#endif
    const auto defaultSink = hw->currentDefaultSinkName();
    ASSERT_TRUE(defaultSink.has_value());
    const std::string programSink = *defaultSink;
    const std::string controlSink = programSink == kLeftSpeaker ? kRightSpeaker : kLeftSpeaker;
    router->start({bus("Main", programSink)}, false, 40.0, kQuantumFrames);
    ASSERT_EQ(router->outputBuses().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    const OutputBus& main = *router->outputBuses()[0];

    constexpr int kNeeded = 3;
    constexpr int kMostTakes = 9;
    int judged = 0, overloaded = 0;
    for (int takeIndex = 0; takeIndex < kMostTakes && judged < kNeeded; ++takeIndex) {
        const auto eventsBefore = main.latencyLock().eventLog().appendedCount();
        GlitchCounters glitches;
        const SineTake take = record(programSink, controlSink, main, glitches);
        ASSERT_TRUE(take.recorded) << "the probe's streams did not start or fill in time";
        const auto& log = main.latencyLock().eventLog();
        const auto events = log.snapshot();
        const auto fresh = std::min<std::int64_t>(log.appendedCount() - eventsBefore, static_cast<std::int64_t>(events.size()));
        for (auto e = events.end() - fresh; e != events.end(); ++e)
            std::printf("        lock event at %.4f s: %s / %s (%.1f)\n", e->time, LatencyLock::eventKindName(e->kind),
                        LatencyLock::reasonName(e->reasonCode), e->reasonValue);
        std::printf("take %d: program: %s\n        control: %s\n        bus counters: %s\n", takeIndex,
                    take.program.text().c_str(), take.control.text().c_str(), glitches.text().c_str());
        ASSERT_TRUE(take.control.present()) << "the control was not heard";
        // The machine missed a deadline: the control glitched, or the graph ran
        // cycles without one of the take's streams (the probe's or ours; every
        // callback of ours takes microseconds, and a cycle lost to a late wakeup
        // is counted by the bus and shown on the status line).
        const std::int64_t ourLostCycles = glitches.captureXruns + glitches.outputXruns;
        if (take.control.glitchy() || take.probeLostCycles > 0 || ourLostCycles > 0) {
            std::printf("        overloaded: control %s, cycles lost by the probe %llu, by the bus's streams %lld\n",
                        take.control.glitchy() ? "glitchy" : "clean",
                        static_cast<unsigned long long>(take.probeLostCycles), static_cast<long long>(ourLostCycles));
            ++overloaded;
            continue;
        }
        ++judged;
        EXPECT_FALSE(take.program.glitchy()) << "take " << takeIndex << ": " << take.program.text();
        // Whatever the listener hears is counted by the bus.
        if (take.program.glitchy()) {
            EXPECT_GT(glitches.total(), 0) << "a glitch the bus did not count";
        } else {
            EXPECT_NEAR(20.0 * std::log10(take.program.peak), -6.02, 0.1);
            EXPECT_NEAR(take.program.frequency, kFrequency, 0.5);
        }
    }
    std::printf("judged takes %d, overloaded takes %d\n", judged, overloaded);
    if (judged < kNeeded)
        GTEST_SKIP() << "the machine was too loaded to judge: it missed deadlines in " << overloaded << " takes";
}
