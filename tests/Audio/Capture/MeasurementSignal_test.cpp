/*
 * Checks a source that plays one measurement signal at a time on a chosen bus. The control side
 * claims it with begin, hands over samples with arm, polls progress and frees it with end, using
 * the token from begin; the audio side calls render for each block. Both sides share one word:
 * begin waits for it, while render does not wait and plays silence if it is held. The last test
 * runs both sides on separate threads and compares what was heard with what was armed.
 */
#include "Audio/Capture/MeasurementSignal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"
#include "support/MeasurementFailureText.hpp"

using veltro::MeasurementFailure;
using veltro::MeasurementSignal;
using veltro::Uuid;

namespace {

// Failures are told apart by their text, so these strings must match the messages exactly. The
// failureText helper gives an empty string when the call succeeds.
const std::string kBusy = "Another measurement is active";
const std::string kInvalid = "Invalid or excessive measurement signal";
const std::string kCancelled = "Measurement was cancelled";
const std::string kLevel = "Test level must be between \u221260 and \u221218 dBFS";

std::vector<float> chunk(std::size_t frames, std::size_t channels, float value) {
    return std::vector<float>(frames * channels, value);
}

MeasurementSignal::Progress progressOf(const MeasurementSignal& signal, const Uuid& token) {
    const auto p = signal.progress(token);
    EXPECT_TRUE(p.has_value());
    // The check above does not stop the test, so a missing value falls back to a default Progress
    // instead of being dereferenced.
    return p.value_or(MeasurementSignal::Progress{});
}

}  // namespace

TEST(MeasurementSignal, FreeSourceLeavesTheBlockUntouched) {
    MeasurementSignal signal;
    auto buffer = chunk(4, 2, 0.25f);
    // With no claim, render hands the block back as it came, so normal bus audio passes through.
    const auto r = signal.render(buffer.data(), 4, 2);
    EXPECT_FALSE(r.isolating);
    EXPECT_FALSE(r.busID.has_value());
    EXPECT_EQ(buffer, chunk(4, 2, 0.25f));
    EXPECT_FALSE(signal.progress(Uuid::random()).has_value());
}

TEST(MeasurementSignal, PlaysSignalThenTailOnEveryChannelAndStaysComplete) {
    MeasurementSignal signal;
    const Uuid bus = Uuid::random();
    const Uuid token = signal.begin(bus);

    // Claimed but not armed: silence that still isolates the bus.
    auto buffer = chunk(2, 3, 0.5f);
    auto r = signal.render(buffer.data(), 2, 3);
    EXPECT_TRUE(r.isolating);
    EXPECT_EQ(r.busID, bus);
    EXPECT_EQ(buffer, chunk(2, 3, 0.0f));
    auto p = progressOf(signal, token);
    EXPECT_FALSE(p.armed);
    EXPECT_EQ(p.renderedFrames, 0);
    EXPECT_EQ(p.totalFrames, 0);
    // 0 of 0 frames does not count as complete, so a poller cannot take a claim that is not armed
    // yet for a finished one.
    EXPECT_FALSE(p.complete());

    // A 3-frame signal with a tail of 0.25 s at 8 kHz: 2000 frames.
    signal.arm(token, {0.1f, -0.02f, 0.125f}, 8000.0, 0.25);
    // The four frames cover the three signal samples and the first tail frame. Each mono sample is
    // written to all three channels, replacing the 0.9 that was there.
    buffer = chunk(4, 3, 0.9f);
    r = signal.render(buffer.data(), 4, 3);
    EXPECT_EQ(r.busID, bus);
    EXPECT_EQ(buffer, (std::vector<float>{0.1f, 0.1f, 0.1f, -0.02f, -0.02f, -0.02f, 0.125f, 0.125f, 0.125f, 0, 0, 0}));
    p = progressOf(signal, token);
    EXPECT_TRUE(p.armed);
    EXPECT_EQ(p.renderedFrames, 4);
    EXPECT_EQ(p.totalFrames, 2003);
    EXPECT_FALSE(p.complete());

    // 4 + 1998 = 2002 frames, one short of the total of 2003, so completion must not show yet.
    buffer = chunk(1998, 3, 0.9f);
    signal.render(buffer.data(), 1998, 3);
    EXPECT_EQ(buffer, chunk(1998, 3, 0.0f));
    EXPECT_EQ(progressOf(signal, token).renderedFrames, 2002);
    EXPECT_FALSE(progressOf(signal, token).complete());

    // The cursor stops at signal plus tail; the bus stays isolated and silent.
    for (int i = 0; i < 3; ++i) {
        buffer = chunk(64, 3, 0.9f);
        r = signal.render(buffer.data(), 64, 3);
        EXPECT_TRUE(r.isolating);
        EXPECT_EQ(r.busID, bus);
        EXPECT_EQ(buffer, chunk(64, 3, 0.0f));
        p = progressOf(signal, token);
        EXPECT_EQ(p.renderedFrames, 2003);
        EXPECT_TRUE(p.complete());
        EXPECT_FALSE(p.interrupted);
    }

    // A block of 0 frames touches nothing and still isolates.
    float untouched = 0.7f;
    r = signal.render(&untouched, 0, 1);
    EXPECT_TRUE(r.isolating);
    EXPECT_EQ(r.busID, bus);
    EXPECT_EQ(untouched, 0.7f);
    EXPECT_EQ(progressOf(signal, token).renderedFrames, 2003);

    signal.end(token);
    buffer = chunk(2, 2, 0.5f);
    // Once the claim has ended, the block passes through again instead of being silenced.
    EXPECT_FALSE(signal.render(buffer.data(), 2, 2).isolating);
    EXPECT_EQ(buffer, chunk(2, 2, 0.5f));
}

TEST(MeasurementSignal, ClaimsTokensAndEnd) {
    MeasurementSignal signal;
    const Uuid busA = Uuid::random(), busB = Uuid::random();
    const Uuid a = signal.begin(busA);
    // A second claim is refused instead of replacing the first, even for a different bus and
    // before anything is armed.
    EXPECT_EQ(veltro::test::failureText([&] { signal.begin(busB); }), kBusy);
    EXPECT_EQ(veltro::test::failureText([&] { signal.arm(Uuid::random(), {0.1f}, 48000.0, 0.0); }), kCancelled);

    signal.end(Uuid::random());  // another token changes nothing
    auto buffer = chunk(1, 2, 0.5f);
    EXPECT_EQ(signal.render(buffer.data(), 1, 2).busID, busA);
    EXPECT_TRUE(signal.progress(a).has_value());

    signal.arm(a, {0.1f, 0.1f}, 48000.0, 0.0);
    // A claim can be armed once; a new signal needs end and a fresh begin. The refused call leaves
    // the first signal in place, as the cursor below shows.
    EXPECT_EQ(veltro::test::failureText([&] { signal.arm(a, {0.1f}, 48000.0, 0.0); }), kCancelled);  // armed already
    signal.render(buffer.data(), 1, 2);
    EXPECT_EQ(progressOf(signal, a).renderedFrames, 1);

    signal.end(a);
    EXPECT_FALSE(signal.progress(a).has_value());
    EXPECT_EQ(veltro::test::failureText([&] { signal.arm(a, {0.1f}, 48000.0, 0.0); }), kCancelled);  // after end

    const Uuid b = signal.begin(busB);
    // Each claim gets its own token, so a holder of the old one can neither arm nor read the new
    // claim.
    EXPECT_NE(a, b);
    EXPECT_EQ(progressOf(signal, b).renderedFrames, 0);  // begin restarts the published cursor
    EXPECT_EQ(veltro::test::failureText([&] { signal.arm(a, {0.1f}, 48000.0, 0.0); }), kCancelled);  // another claim's token
    signal.arm(b, {0.1f, 0.1f, 0.1f}, 48000.0, 0.0);
    signal.render(buffer.data(), 1, 2);
    EXPECT_FALSE(signal.progress(a).has_value());  // stale, while another claim plays

    // The router's stop ends any claim; end keeps the published cursor.
    signal.end(std::nullopt);
    EXPECT_FALSE(signal.progress(b).has_value());
    buffer = chunk(1, 2, 0.5f);
    EXPECT_FALSE(signal.render(buffer.data(), 1, 2).isolating);
    const Uuid c = signal.begin(busA);
    signal.end(std::nullopt);  // also frees a claim that was never armed
    buffer = chunk(1, 2, 0.5f);
    EXPECT_FALSE(signal.render(buffer.data(), 1, 2).isolating);
    EXPECT_FALSE(signal.progress(c).has_value());
}

TEST(MeasurementSignal, ArmChecksTheSignalBeforeTheClaim) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> mono;
        double rate;
        double tail;
        bool accepted;
    };
    const std::vector<float> one{0.1f};
    // Limits are inclusive, and the 30 s limit covers the signal alone: 240000 samples at 8000 Hz
    // are exactly 30 s and pass with a tail of 1.5 s on top. NaN compares false with everything,
    // so a check written as "reject if too large" would let it through; these rows guard against
    // that.
    const Case cases[] = {
        {"tail of exactly 3 s", one, 48000.0, 3.0, true},
        {"tail of negative zero", one, 48000.0, -0.0, true},
        {"tail of 3.0001 s", one, 48000.0, 3.0001, false},
        {"negative tail", one, 48000.0, -0.1, false},
        {"infinite tail", one, 48000.0, inf, false},
        {"NaN tail", one, 48000.0, nan, false},
        {"exactly 30 s", std::vector<float>(240000, 0.1f), 8000.0, 1.5, true},
        {"one sample over 30 s", std::vector<float>(240001, 0.1f), 8000.0, 1.5, false},
        {"lowest rate", one, 8000.0, 0.0, true},
        {"highest rate", one, 192000.0, 0.0, true},
        {"rate just below 8 kHz", one, 7999.999, 0.0, false},
        {"rate just above 192 kHz", one, 192000.001, 0.0, false},
        {"NaN rate", one, nan, 0.0, false},
        {"empty signal", {}, 48000.0, 0.0, false},
        {"peak of 0.126", {0.126f, -0.126f}, 48000.0, 0.0, true},
        {"peak above 0.126", {0.1f, -0.1261f}, 48000.0, 0.0, false},
        {"NaN sample", {0.1f, fnan}, 48000.0, 0.0, false},
        {"infinite sample", {std::numeric_limits<float>::infinity()}, 48000.0, 0.0, false},
    };
    for (const auto& c : cases) {
        MeasurementSignal signal;
        const Uuid token = signal.begin(Uuid::random());
        // The signal is checked first: a stranger's token still gets the signal message.
        if (!c.accepted) {
            EXPECT_EQ(veltro::test::failureText([&] { signal.arm(Uuid::random(), c.mono, c.rate, c.tail); }), kInvalid);
        }
        EXPECT_EQ(veltro::test::failureText([&] { signal.arm(token, c.mono, c.rate, c.tail); }), c.accepted ? "" : kInvalid) << c.name;
        // A refused arm leaves the claim in place and unarmed, so progress still answers for the
        // token.
        const auto p = progressOf(signal, token);
        EXPECT_EQ(p.armed, c.accepted) << c.name;
        if (c.accepted) {
            // The tail is cut to whole frames, for example 8000 * 1.5 = 12000 added to 240000
            // samples.
            EXPECT_EQ(p.totalFrames, static_cast<std::int64_t>(c.mono.size()) +
                                         static_cast<std::int64_t>(c.rate * c.tail)) << c.name;
        }
    }
}

TEST(MeasurementSignal, ContentionSilencesEveryBusAndInterruptsTheClaim) {
    MeasurementSignal signal;
    const Uuid bus = Uuid::random();

    // A held word in each state: zeros, (true, none), the cursor stays.
    auto heldRender = [&](std::uint32_t frames) {
        auto buffer = chunk(frames, 2, 0.5f);
        MeasurementSignal::RenderResult r;
        {
            // Holding the word stands in for a control call that is in progress when render
            // arrives. The inner block ends the hold, since a later begin would otherwise wait for
            // it.
            MeasurementSignal::Hold hold(signal);
            r = signal.render(buffer.data(), frames, 2);
        }
        EXPECT_TRUE(r.isolating);
        // While the word is held, render cannot report which bus is claimed, so it isolates
        // without naming one and silences the block even when the source is free.
        EXPECT_FALSE(r.busID.has_value());
        EXPECT_EQ(buffer, chunk(frames, 2, 0.0f));
    };
    heldRender(3);  // free
    auto buffer = chunk(3, 2, 0.5f);
    EXPECT_FALSE(signal.render(buffer.data(), 3, 2).isolating);

    const Uuid first = signal.begin(bus);
    // The flag was raised by the held render above, before this claim existed. It therefore means
    // something for a claim only from arm onwards.
    EXPECT_TRUE(progressOf(signal, first).interrupted);  // begin does not clear the flag
    signal.arm(first, std::vector<float>(100, 0.1f), 48000.0, 0.0);
    EXPECT_FALSE(progressOf(signal, first).interrupted);  // arm does
    signal.render(buffer.data(), 3, 2);
    heldRender(5);
    auto p = progressOf(signal, first);
    // The five silent frames are not counted, so no signal samples are skipped; the interruption
    // leaves a gap instead.
    EXPECT_EQ(p.renderedFrames, 3);
    EXPECT_TRUE(p.interrupted);
    EXPECT_TRUE(progressOf(signal, first).interrupted);  // reading keeps it

    // A refused begin still takes the word: a render meeting it interrupts the playing claim.
    EXPECT_EQ(veltro::test::failureText([&] { signal.begin(Uuid::random()); }), kBusy);
    signal.end(first);
    const Uuid second = signal.begin(bus);
    signal.arm(second, std::vector<float>(100, 0.1f), 48000.0, 0.0);
    signal.render(buffer.data(), 3, 2);
    EXPECT_FALSE(progressOf(signal, second).interrupted);
    heldRender(2);
    EXPECT_TRUE(progressOf(signal, second).interrupted);
    buffer = chunk(3, 2, 0.5f);
    signal.render(buffer.data(), 3, 2);
    EXPECT_EQ(buffer, chunk(3, 2, 0.1f));  // the signal goes on where it stopped
    // 3 frames before the hold and 3 after it; the 2 held frames do not count.
    EXPECT_EQ(progressOf(signal, second).renderedFrames, 6);
    signal.end(second);
}

TEST(MeasurementSignal, ControlSideWaitsOnTheClockForTheWord) {
    MeasurementSignal signal;
    veltro::VirtualClock clock;
    // The optional allows the sleep hook to release the word in the middle of begin by destroying
    // the hold.
    std::optional<MeasurementSignal::Hold> hold;
    hold.emplace(signal);
    int sleeps = 0;
    std::int64_t slept = 0;
    const std::int64_t start = clock.monotonicNanos();
    // Time moves only when begin sleeps, so the test takes no real waiting. The third sleep frees
    // the word, and the next try succeeds.
    clock.setSleepHook([&](std::int64_t wake) {
        slept = wake - start;
        clock.setNanos(wake);
        if (++sleeps == 3) hold.reset();
    });
    veltro::Clock::setShared(&clock);
    const Uuid token = signal.begin(Uuid::random());
    // The shared pointer is cleared before the local clock goes out of scope.
    veltro::Clock::setShared(nullptr);
    EXPECT_EQ(sleeps, 3);
    // Three sleeps add up to 150 µs, an average of 50 µs each. The value is the last wake time
    // minus the start, so it covers all three.
    EXPECT_EQ(slept, 150'000);
    EXPECT_TRUE(signal.progress(token).has_value());
}

TEST(MeasurementSignal, AttenuatedScalesAndFades) {
    // Full scale at -18 dBFS peaks near 0.1259 and can be armed.
    const auto loud = MeasurementSignal::attenuated(std::vector<float>(4800, 1.0f), -18.0f, 48000.0);
    // 10^(-18/20) is about 0.12589, just under the peak of 0.126 that arm accepts.
    const float gain = std::pow(10.0f, -18.0f / 20.0f);
    EXPECT_NEAR(gain, 0.12589f, 1e-5f);
    int faded = 0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
        if (loud[i] != gain) ++faded;
        EXPECT_LE(loud[i], gain);
    }
    // 25 ms at 48000 Hz are 1200 samples. The fade weight is 0 at index 0, one half at index 600
    // and full from index 1200, so exactly 1200 samples at each end differ from the gain.
    EXPECT_EQ(faded, 2 * 1200);  // 25 ms at each end
    EXPECT_EQ(loud[1200], gain);
    EXPECT_EQ(loud[4800 - 1201], gain);
    EXPECT_EQ(loud[0], 0.0f);
    EXPECT_EQ(loud[600], gain * 0.5f);
    MeasurementSignal signal;
    const Uuid token = signal.begin(Uuid::random());
    signal.arm(token, loud, 48000.0, 1.5);

    // Just under the input limit: passes here, then too loud to arm.
    const auto hot = MeasurementSignal::attenuated(std::vector<float>(4800, 1.0009f), -18.0f, 48000.0);
    // Only one claim can exist, so the first must end before the next begin.
    signal.end(token);
    const Uuid again = signal.begin(Uuid::random());
    EXPECT_EQ(veltro::test::failureText([&] { signal.arm(again, hot, 48000.0, 1.5); }), kInvalid);

    // Short signals fade over half their length.
    EXPECT_EQ(MeasurementSignal::attenuated({0.5f}, -20.0f, 48000.0), std::vector<float>{std::pow(10.0f, -1.0f) * 0.5f});
    EXPECT_EQ(MeasurementSignal::attenuated({1.0f, -1.0f}, -20.0f, 48000.0), (std::vector<float>{0.0f, -0.0f}));
    const auto shortOne = MeasurementSignal::attenuated(std::vector<float>(5, 1.0f), -60.0f, 8000.0);
    const float quiet = std::pow(10.0f, -3.0f);
    // Five samples give a fade of 5 / 2 = 2 samples at each end, with weights 0 and 0.5, and leave
    // the middle one at full level.
    EXPECT_EQ(shortOne, (std::vector<float>{0.0f, quiet * 0.5f, quiet, quiet * 0.5f, 0.0f}));

    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;
        float level;
        double rate;
    };
    const Case refused[] = {
        {"empty", {}, -20.0f, 48000.0},
        {"NaN sample", {0.5f, fnan}, -20.0f, 48000.0},
        {"sample above 1.001", {1.0011f}, -20.0f, 48000.0},
        {"level -17.9", {0.5f}, -17.9f, 48000.0},
        {"level below -60", {0.5f}, -60.1f, 48000.0},
        {"NaN level", {0.5f}, fnan, 48000.0},
        {"rate below 8 kHz", {0.5f}, -20.0f, 7999.0},
        {"over 30 s", std::vector<float>(240001, 0.5f), -20.0f, 8000.0},
    };
    // Every refusal carries the level message, even when the samples, the rate or the length is
    // the cause.
    for (const auto& c : refused)
        EXPECT_EQ(veltro::test::failureText([&] { MeasurementSignal::attenuated(c.samples, c.level, c.rate); }), kLevel) << c.name;
    // Three limits are met at once and accepted: a sample of 1.001, a level of -60 and exactly 30
    // s.
    EXPECT_EQ(MeasurementSignal::attenuated(std::vector<float>(240000, 1.001f), -60.0f, 8000.0).size(), 240000u);
}

TEST(MeasurementSignal, RenderTouchesNoHeap) {
    // Without the trap the counters would not move, and the comparisons at the end would pass
    // without proving anything.
    ASSERT_TRUE(veltro::realtime::allocationTrapInstalled());
    MeasurementSignal signal;
    std::vector<float> block(256 * 2);
    const auto allocations = veltro::realtime::realtimeAllocationCount();
    const auto releases = veltro::realtime::realtimeDeallocationCount();
    const auto renderBlocks = [&] {
        for (int i = 0; i < 8; ++i) {
            // The scope covers only the render call. The vector built for arm between the baseline
            // and the final comparison allocates too, but outside a scope, and must not change the
            // counts.
            veltro::realtime::RealtimeScope scope;
            (void)signal.render(block.data(), 256, 2);
        }
    };
    renderBlocks();  // free
    const Uuid token = signal.begin(Uuid::random());
    renderBlocks();  // claimed
    // The total is 1000 samples plus 480 tail frames, and eight blocks of 256 make 2048 frames, so
    // one run goes through signal, tail and the finished state.
    signal.arm(token, std::vector<float>(1000, 0.1f), 48000.0, 0.01);
    renderBlocks();  // armed, into the tail and past it
    {
        MeasurementSignal::Hold hold(signal);
        renderBlocks();  // busy
    }
    EXPECT_EQ(veltro::realtime::realtimeAllocationCount(), allocations);
    EXPECT_EQ(veltro::realtime::realtimeDeallocationCount(), releases);
    signal.end(token);
}

// A render thread plays 256-frame stereo blocks while the control thread runs
// claims end to end. Every claim that completed without interruption must have
// reached its bus as exactly its samples on both channels, framed by silence.
TEST(MeasurementSignalThreads, RenderAgainstClaimCycles) {
    constexpr std::uint32_t kFrames = 256;
    constexpr int kCycles = 2000;
    struct Block {
        Uuid bus;
        std::uint32_t zeros = 0;      // frames when the block is silent
        std::vector<float> frames;    // channel 0, when it is not
        bool channelsAgree = true;
    };
    MeasurementSignal signal;
    std::atomic<bool> stop{false};
    std::vector<Block> log;
    // Only the render thread touches the log while it runs; the main thread reads it after the
    // join, so it needs no lock. Reserving early keeps it from growing often during the run.
    log.reserve(1 << 16);

    std::thread render([&] {
        std::vector<float> block(kFrames * 2);
        while (!stop.load()) {
            // Refilling with 0.9 means that any zero or signal value seen afterwards was written
            // by this render call.
            std::fill(block.begin(), block.end(), 0.9f);
            const auto r = signal.render(block.data(), kFrames, 2);
            // Blocks without a bus are not logged: the source was free, or the word was held, and
            // then no claim can be named.
            if (r.isolating && r.busID) {
                Block b;
                b.bus = *r.busID;
                bool silent = true;
                for (std::uint32_t f = 0; f < kFrames; ++f) {
                    b.channelsAgree = b.channelsAgree && block[2 * f] == block[2 * f + 1];
                    // Only channel 0 is tested for silence; a differing channel 1 is caught by
                    // channelsAgree, which is kept for silent blocks too.
                    silent = silent && block[2 * f] == 0.0f;
                }
                if (silent) {
                    b.zeros = kFrames;
                } else {
                    for (std::uint32_t f = 0; f < kFrames; ++f) b.frames.push_back(block[2 * f]);
                }
                log.push_back(std::move(b));
            }
            std::this_thread::yield();
        }
    });

    struct Claim {
        Uuid bus;
        std::vector<float> samples;
        std::int64_t total = 0;
    };
    std::vector<Claim> completed;
    int decreases = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // A fresh bus id for each cycle lets the log be sorted by claim afterwards, without any
        // timing.
        const Uuid bus = Uuid::random();
        const Uuid token = signal.begin(bus);
        if (cycle % 7 == 3) {  // ended before it was armed
            signal.end(token);
            continue;
        }
        // Lengths run from 64 to 664 samples, so some signals fit into one block of 256 and others
        // cross several.
        const std::size_t length = 64 + static_cast<std::size_t>(cycle % 5) * 150;
        std::vector<float> samples(length);
        // Values lie between 0.001 and 0.1: never zero, so silence marks the edges of the signal,
        // and below the peak that arm accepts. The start shifts with the cycle, so neighbouring
        // claims carry different samples.
        for (std::size_t i = 0; i < length; ++i)
            samples[i] = 0.001f * static_cast<float>(1 + (static_cast<std::size_t>(cycle) + i) % 100);
        // The tail is 0.002 * 48000 = 96 frames, so the shortest claim has 64 + 96 = 160 frames in
        // total.
        signal.arm(token, samples, 48000.0, 0.002);
        std::int64_t last = 0;
        std::optional<MeasurementSignal::Progress> p;
        // The poll limit keeps a stalled render thread from hanging the test; such a claim is
        // simply not recorded as completed.
        for (int poll = 0; poll < 100000; ++poll) {
            p = signal.progress(token);
            if (!p) break;
            // The published cursor may stand still between polls but must not go back within a
            // claim.
            if (p->renderedFrames < last) ++decreases;
            last = p->renderedFrames;
            if (p->complete() || (cycle % 11 == 5 && poll == 2)) break;  // some end mid-play
            std::this_thread::yield();
        }
        // Interrupted claims are left out because their signal has a silent gap. Progress is taken
        // before end, after which the token no longer gives any.
        if (p && p->complete() && !p->interrupted) completed.push_back({bus, samples, p->totalFrames});
        signal.end(token);
    }
    stop.store(true);
    // Joining ensures that the last rendered block is in the log before the comparison starts.
    render.join();

    EXPECT_EQ(decreases, 0);
    // More than 500 of the 2000 cycles must finish undisturbed; otherwise the loop below could
    // pass with little or nothing to compare.
    EXPECT_GT(completed.size(), static_cast<std::size_t>(kCycles / 4));
    for (const auto& claim : completed) {
        std::vector<float> heard;
        for (const auto& b : log) {
            if (b.bus != claim.bus) continue;
            ASSERT_TRUE(b.channelsAgree);
            if (b.frames.empty())
                heard.insert(heard.end(), b.zeros, 0.0f);
            else
                heard.insert(heard.end(), b.frames.begin(), b.frames.end());
        }
        // Blocks rendered between begin and arm put silence in front, so the signal starts at the
        // first nonzero sample.
        const auto start = std::find_if(heard.begin(), heard.end(), [](float x) { return x != 0.0f; });
        ASSERT_NE(start, heard.end());
        const auto offset = static_cast<std::size_t>(start - heard.begin());
        // Signal and tail must both have been heard in full. This also keeps the comparison below
        // from reading past the end of heard.
        ASSERT_GE(heard.size() - offset, static_cast<std::size_t>(claim.total));
        EXPECT_TRUE(std::equal(claim.samples.begin(), claim.samples.end(), start));
        // Everything after the last sample must be silent, both the tail and the blocks played
        // until the claim ended, so a repeated or late sample would fail here.
        EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(claim.samples.size()), heard.end(),
                                [](float x) { return x == 0.0f; }));
    }
}
