// Cycles lost by a stream, told from the graph position each callback sees.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Audio/PipeWire/PipeWireStream.hpp"

using namespace veltro;

namespace {

// Runs one callback per graph position through a fresh stream, 1024 frames a
// cycle; `check(stream, t, i)` looks at callback i.
template <class Check>
void runCallbacks(bool capture, const std::vector<std::uint64_t>& ticks, Check check) {
    PipeWireStream stream;
    stream.capture = capture;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        pw_time t{};
        t.ticks = ticks[i];
        check(stream, t, i);
        stream.lastAdvance = 1024;  // as each callback leaves them
        stream.lastFrames.store(1024);
    }
}

}  // namespace

TEST(PipeWireStream, LostCyclesFollowTheGraphPositionAndTheBlocksQueuedAhead) {
    struct Case {
        const char* name;
        bool capture;
        std::vector<std::uint64_t> ticks;  // graph position at each callback, 1024 frames a cycle
        std::vector<std::uint32_t> lost;
    };
    const std::vector<Case> cases = {
        {"every cycle", false, {1024, 2048, 3072}, {0, 0, 0}},
        {"one and three cycles skipped", true, {1024, 2048, 4096, 5120, 9216}, {0, 0, 1, 0, 3}},
        // Asked twice in one cycle, the second block plays in the next, which passes without a callback.
        {"playback asked twice, then a cycle later", false, {1024, 3072, 3072, 5120, 6144}, {0, 1, 0, 0, 0}},
        {"playback asked twice, then three cycles later", false, {1024, 2048, 2048, 5120}, {0, 0, 0, 1}},
        {"capture asked twice", true, {1024, 2048, 2048, 3072}, {0, 0, 0, 0}},
        {"position moved back", false, {8192, 9216, 1024, 2048}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCallbacks(c.capture, c.ticks, [&](PipeWireStream& stream, const pw_time& t, std::size_t i) {
            EXPECT_EQ(stream.lostCycles(t), c.lost[i]) << "callback " << i;
        });
    }
}

// Called again within the cycle that reported a loss, a capture stream gives
// that cycle's block; the first was the lost cycle's, late, and already holds
// this cycle's place on the line, so the second is dropped.
TEST(PipeWireStream, ACaptureBlockCalledAgainInTheCycleThatReportedALossIsDropped) {
    struct Case {
        const char* name;
        bool capture;
        std::vector<std::uint64_t> ticks;  // graph position at each callback, 1024 frames a cycle
        std::vector<std::optional<double>> sampleTimes;
    };
    const std::vector<Case> cases = {
        {"a lost cycle, then that cycle again",
         true,
         {1024, 2048, 4096, 4096, 5120},
         {0, 1024, 3072, std::nullopt, 4096}},
        {"a lost cycle", true, {1024, 2048, 4096, 5120}, {0, 1024, 3072, 4096}},
        {"three lost cycles, then that cycle again", true, {1024, 5120, 5120, 6144}, {0, 4096, std::nullopt, 5120}},
        {"called twice without a loss", true, {1024, 2048, 2048, 3072}, {0, 1024, 2048, 3072}},
        // Playback asked twice queues its second block for the next cycle.
        {"playback, a lost cycle, then that cycle again", false, {1024, 3072, 3072, 5120}, {0, 2048, 3072, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCallbacks(c.capture, c.ticks, [&](PipeWireStream& stream, const pw_time& t, std::size_t i) {
            const auto xruns = stream.lostCycles(t);
            EXPECT_EQ(stream.blockSampleTime(1024, xruns), c.sampleTimes[i]) << "callback " << i;
        });
    }
}
