#include "Platform/Realtime/RealtimeThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DSP/DspEngineWrapper.hpp"
#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "veltro_dsp.h"

using veltro::DspEngineWrapper;
using veltro::FIRSource;

namespace {

// Band text as the engine is handed it: read strictly, nothing when it cannot be read.
std::optional<veltro::EQBands> textBands(std::string_view text) { return veltro::peqtext::read(text); }

}  // namespace

TEST(DspEngineWrapper, WithoutEngineEverythingIsSilentAndRefused) {
    veltro::ScopedMemoryLog log;
    DspEngineWrapper wrapper(48000, 0);  // no engine for zero channels
    EXPECT_FALSE(wrapper.hasEngine());
    EXPECT_TRUE(log.sink().contains("DspEngine", "Failed to create DSP engine"));

    std::vector<float> block(64, 0.5f);
    wrapper.process(block.data(), 32, 2);
    EXPECT_EQ(block, std::vector<float>(64, 0.0f));
    EXPECT_EQ(wrapper.droppedProcessingBlocks(), 1);

    EXPECT_FALSE(wrapper.loadPEQ(textBands("[]"), true));
    EXPECT_EQ(wrapper.configurationError(), DspEngineWrapper::kEngineUnavailableMessage);
    wrapper.loadFIR({1.0f}, 0);
    EXPECT_EQ(wrapper.firFilterCount(), 0u);
    wrapper.setGain(-6.0f);
    wrapper.setDelay(10);
    wrapper.reset();
    EXPECT_EQ(wrapper.peakLevel(0), 0.0f);

    EXPECT_FALSE(wrapper.loadPEQ(textBands("{}"), true));
    EXPECT_EQ(wrapper.configurationError(), DspEngineWrapper::kInvalidEQMessage);
    EXPECT_TRUE(log.sink().contains("DspEngine", "Refused invalid PEQ; active filters and FIR retained"));
}

namespace {

// Runs a hook whenever a record is logged (a test can make logging throw).
class HookSink final : public veltro::LogSink {
public:
    std::function<void(const veltro::LogRecord&)> hook;
    std::vector<veltro::LogRecord> records;
    void write(const veltro::LogRecord& record) override {
        records.push_back(record);
        if (hook) hook(record);
    }
};

struct SinkScope {
    std::shared_ptr<HookSink> sink = std::make_shared<HookSink>();
    std::shared_ptr<veltro::LogSink> previous = veltro::Logger::sink();
    SinkScope() { veltro::Logger::setSink(sink); }
    ~SinkScope() { veltro::Logger::setSink(previous); }
};

// Largest |sample| on channel 0 and 1 over an impulse response of `frames` frames.
std::pair<float, float> impulsePeaks(DspEngineWrapper& w, int frames = 4096) {
    w.reset();
    std::pair<float, float> peaks{0.0f, 0.0f};
    std::vector<float> block(256 * 2);
    for (int start = 0; start < frames; start += 256) {
        std::fill(block.begin(), block.end(), 0.0f);
        if (start == 0) block[0] = block[1] = 1.0f;
        w.process(block.data(), 256, 2);
        for (int i = 0; i < 256; ++i) {
            peaks.first = std::max(peaks.first, std::fabs(block[i * 2]));
            peaks.second = std::max(peaks.second, std::fabs(block[i * 2 + 1]));
        }
    }
    return peaks;
}

}  // namespace

class EngineWrapper : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wrapper.hasEngine()); }
    SinkScope logs;
    DspEngineWrapper wrapper{48000, 2};
};

TEST_F(EngineWrapper, BlockMeetingAMainThreadChangeIsDroppedAndCounted) {
    std::vector<float> block(128 * 2, 0.25f);
    float peakSeenWhileHeld = -1.0f;
    wrapper.process(block.data(), 128, 2);
    EXPECT_FLOAT_EQ(wrapper.peakLevel(0), 0.25f);

    {
        DspEngineWrapper::AccessHold hold(wrapper);  // a main-thread change in progress
        peakSeenWhileHeld = wrapper.peakLevel(0);    // published value, no flag needed
        std::fill(block.begin(), block.end(), 0.25f);
        wrapper.process(block.data(), 128, 2);
    }
    EXPECT_FLOAT_EQ(peakSeenWhileHeld, 0.25f);
    EXPECT_EQ(block, std::vector<float>(256, 0.0f));
    EXPECT_EQ(wrapper.droppedProcessingBlocks(), 1);
    EXPECT_EQ(wrapper.peakLevel(0), 0.0f);  // the silence that went out

    // Reading peaks at any rate never costs a block; processing never touches the heap,
    // nor does a gain target met at the top of a block.
    ASSERT_TRUE(veltro::realtime::allocationTrapInstalled());
    const auto allocations = veltro::realtime::realtimeAllocationCount();
    for (int i = 0; i < 100; ++i) {
        std::fill(block.begin(), block.end(), 0.5f);
        wrapper.setGain(i % 2 == 0 ? 0.0f : -0.0f);
        {
            veltro::realtime::RealtimeScope scope;
            wrapper.process(block.data(), 128, 2);
        }
        EXPECT_FLOAT_EQ(wrapper.peakLevel(1), 0.5f);
    }
    EXPECT_EQ(wrapper.droppedProcessingBlocks(), 1);
    EXPECT_EQ(veltro::realtime::realtimeAllocationCount(), allocations);
    EXPECT_EQ(wrapper.peakLevel(2), 0.0f);
}

TEST(DspEngineWrapperSpin, MainSideWaitsOnTheClockUntilTheFlagIsFree) {
    // A second main-side caller meets the flag taken by a change in progress: it
    // sleeps 50 us on the wrapper's clock per failed try and proceeds once freed.
    veltro::VirtualClock clock;
    std::atomic<int> sleeps{0};
    clock.setSleepHook([&](std::int64_t) { sleeps.fetch_add(1); });
    DspEngineWrapper wrapper(48000, 2, &clock);
    ASSERT_TRUE(wrapper.hasEngine());
    const std::int64_t start = clock.monotonicNanos();
    std::thread other;
    {
        DspEngineWrapper::AccessHold hold(wrapper);
        other = std::thread([&] { wrapper.setDelay(10); });
        while (sleeps.load() < 3) std::this_thread::yield();  // it is spinning on the clock
    }
    other.join();
    EXPECT_GE(sleeps.load(), 3);
    EXPECT_EQ(clock.monotonicNanos() - start, static_cast<std::int64_t>(sleeps.load()) * 50'000);

    std::vector<float> block(16 * 2, 0.0f);
    block[0] = 1.0f;
    wrapper.process(block.data(), 16, 2);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[20], 1.0f);  // the delay landed once the flag was free
}

TEST_F(EngineWrapper, FIRFiltersSurviveEQLoadsAndRefusals) {
    wrapper.loadFIR({0.5f}, 0);
    wrapper.loadFIR({0.5f}, 0);  // in series: 0.25 on channel 0
    wrapper.loadFIR({}, 0);
    wrapper.loadFIR({0.5f}, 2);  // no such channel
    EXPECT_EQ(wrapper.firFilterCount(), 2u);
    bool sawFirLog = false;
    for (const auto& r : logs.sink->records) sawFirLog = sawFirLog || r.message == "FIR loaded: 1 taps, ch 0";
    EXPECT_TRUE(sawFirLog);

    const auto both = [&](float ch0) {
        const auto [left, right] = impulsePeaks(wrapper);
        EXPECT_NEAR(left, ch0, 1e-4f);
        EXPECT_NEAR(right, 1.0f, 1e-4f);
    };
    both(0.25f);
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), true));
    both(0.25f);
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), false));
    both(1.0f);
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), true));
    both(0.25f);

    EXPECT_FALSE(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":24000}])"), true));
    EXPECT_EQ(wrapper.configurationError(), DspEngineWrapper::kInvalidEQMessage);
    both(0.25f);
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), true));
    EXPECT_FALSE(wrapper.configurationError().has_value());
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"notch","freq":50},{"type":"notch","freq":100}])"), true));
    // A load's line gives the band count, not the bands.
    std::vector<std::string> peqLogs;
    for (const auto& r : logs.sink->records) {
        if (r.level == veltro::LogLevel::Info && r.message.starts_with("PEQ loaded")) peqLogs.push_back(r.message);
    }
    EXPECT_EQ(peqLogs, (std::vector<std::string>{"PEQ loaded: 0 bands", "PEQ loaded: 0 bands", "PEQ loaded: 0 bands",
                                                 "PEQ loaded: 1 band", "PEQ loaded: 2 bands"}));
}

TEST_F(EngineWrapper, ReplaceFIRSwapsOnlyItsOwnSourceAndSurvivesAComparisonAndEQLoads) {
    const auto peaks = [&](float ch0, float ch1) {
        const auto [left, right] = impulsePeaks(wrapper);
        EXPECT_NEAR(left, ch0, 1e-4f);
        EXPECT_NEAR(right, ch1, 1e-4f);
    };
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), true));
    ASSERT_TRUE(wrapper.loadFIR({0.5f}, 0));  // no source: never replaced
    ASSERT_TRUE(wrapper.replaceFIR(FIRSource::roomCorrection, {{0.8f}, {0.8f}}));
    ASSERT_TRUE(wrapper.replaceFIR(FIRSource::impulseResponseImport, {{0.5f}, {0.25f}}));
    ASSERT_TRUE(wrapper.replaceFIR(FIRSource::impulseResponseImport, {{0.5f}, {0.5f}, {0.5f}}));  // ch 2 left out
    EXPECT_EQ(wrapper.firFilterCount(), 5u);
    // The impulse's peak after the -6 dB bell at 1 kHz stays near 1: compare against the bands alone.
    DspEngineWrapper bandsOnly{48000, 2};
    ASSERT_TRUE(bandsOnly.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), true));
    const float base = impulsePeaks(bandsOnly).first;
    peaks(base * 0.5f * 0.8f * 0.5f, base * 0.8f * 0.5f);

    // Refused: an empty kept channel changes nothing.
    EXPECT_FALSE(wrapper.replaceFIR(FIRSource::impulseResponseImport, {{1.0f}, {}}));
    EXPECT_EQ(wrapper.firFilterCount(), 5u);
    peaks(base * 0.2f, base * 0.4f);

    // During a comparison the taps are only stored; they work once it ends.
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), false));
    ASSERT_TRUE(wrapper.replaceFIR(FIRSource::impulseResponseImport, {{0.25f}, {0.25f}}));
    peaks(base, base);
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), true));
    EXPECT_EQ(wrapper.firFilterCount(), 5u);
    peaks(base * 0.5f * 0.8f * 0.25f, base * 0.8f * 0.25f);
    // An EQ load keeps them.
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), true));
    peaks(0.5f * 0.8f * 0.25f, 0.8f * 0.25f);
}

TEST_F(EngineWrapper, RefusedTextLeavesTheEQInForce) {
    wrapper.loadFIR({0.5f}, 0);
    ASSERT_TRUE(wrapper.loadPEQ(textBands(R"([{"type":"low_pass","freq":100}])"), true));
    const auto loaded = impulsePeaks(wrapper);
    EXPECT_LT(loaded.second, 0.1f);
    EXPECT_FALSE(wrapper.loadPEQ(textBands(R"([{"type":"low_pass","freq":100,"q":0}])"), true));
    const auto kept = impulsePeaks(wrapper);
    EXPECT_EQ(kept.first, loaded.first);
    EXPECT_EQ(kept.second, loaded.second);
}

TEST_F(EngineWrapper, ThrowingLogSinkLeavesTheFlagFree) {
    const auto flagIsFree = [&] {
        std::vector<float> block(64 * 2, 0.25f);
        wrapper.process(block.data(), 64, 2);
        return wrapper.droppedProcessingBlocks() == 0;
    };
    logs.sink->hook = [](const veltro::LogRecord&) { throw std::runtime_error("log sink failed"); };
    EXPECT_THROW(wrapper.loadPEQ(textBands(R"([{"type":"peaking","freq":1000,"gain":-6}])"), true), std::runtime_error);
    logs.sink->hook = nullptr;
    ASSERT_TRUE(flagIsFree());  // checked before any other main-side call, which would wait for good

    logs.sink->hook = [](const veltro::LogRecord&) { throw std::runtime_error("log sink failed"); };
    EXPECT_THROW(wrapper.loadFIR({0.5f}, 0), std::runtime_error);
    EXPECT_THROW(wrapper.loadFIR({0.5f}, 5), std::runtime_error);  // the refusal's log
    logs.sink->hook = nullptr;
    ASSERT_TRUE(flagIsFree());
    EXPECT_EQ(wrapper.firFilterCount(), 1u);  // the load completed before its log line
    const auto [left, right] = impulsePeaks(wrapper);  // the EQ's -6 dB bell, then the FIR's 0.5 on the left
    EXPECT_NEAR(left / right, 0.5f, 1e-4f);
    EXPECT_EQ(wrapper.droppedProcessingBlocks(), 0);
}

TEST(DspEngineWrapperGain, GainTargetNeverWaitsForTheFlagAndRampsAsTheEngineDoes) {
    // Main-side waiting shows as a sleep on the clock; here any sleep is a failure.
    veltro::VirtualClock clock;
    clock.setSleepHook([](std::int64_t) { throw std::runtime_error("waited for the access flag"); });
    DspEngineWrapper wrapper(48000, 2, &clock);
    ASSERT_TRUE(wrapper.hasEngine());
    VeltroDspEngine* reference = veltro_dsp_create(2, 48000);
    ASSERT_NE(reference, nullptr);

    std::vector<float> ours(256 * 2), theirs(256 * 2);
    const auto block = [&](int b) {
        for (std::size_t i = 0; i < ours.size(); ++i) ours[i] = theirs[i] = 0.5f + 0.001f * static_cast<float>(b);
        wrapper.process(ours.data(), 256, 2);
        veltro_dsp_process(reference, theirs.data(), 256, 2);
        EXPECT_EQ(ours, theirs) << "block " << b;
    };
    block(0);
    {
        DspEngineWrapper::AccessHold hold(wrapper);  // a load in progress
        EXPECT_NO_THROW(wrapper.setGain(-12.0f));
        EXPECT_NO_THROW(wrapper.setGain(-6.0f));  // only the latest target counts
    }
    veltro_dsp_set_gain(reference, -6.0f);
    block(1);  // the ramp starts here, same length, same landing
    wrapper.setGain(std::nanf(""));
    block(2);
    wrapper.setGain(3.0f);
    veltro_dsp_set_gain(reference, 3.0f);
    for (int b = 3; b < 6; ++b) block(b);
    EXPECT_EQ(wrapper.droppedProcessingBlocks(), 0);
    veltro_dsp_destroy(reference);
}

TEST_F(EngineWrapper, EQLoadKeepsTheRunningConvolverOfAStoredFIR) {
    // A steady signal through an FIR; EQ loads that re-install the same FIR must not
    // restart its history (a restart shows as a block of silence).
    std::vector<float> taps(3000, 0.0f);
    taps[0] = 0.5f;
    taps[2999] = 0.25f;
    const auto run = [&](DspEngineWrapper& w, bool loadBetweenBlocks) {
        std::vector<float> out;
        std::vector<float> block(256 * 2);
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < 256; ++i)
                block[2 * i] = block[2 * i + 1] = std::sin(0.01f * static_cast<float>(b * 256 + i));
            if (loadBetweenBlocks && b % 4 == 3) {
                EXPECT_TRUE(w.loadPEQ(textBands("[]"), true));
            }
            w.process(block.data(), 256, 2);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), true));
    ASSERT_TRUE(wrapper.loadFIR(taps, 0));
    ASSERT_TRUE(wrapper.loadFIR(taps, 1));
    DspEngineWrapper undisturbed(48000, 2);
    ASSERT_TRUE(undisturbed.loadPEQ(textBands("[]"), true));
    ASSERT_TRUE(undisturbed.loadFIR(taps, 0));
    ASSERT_TRUE(undisturbed.loadFIR(taps, 1));
    EXPECT_EQ(run(wrapper, true), run(undisturbed, false));

    // Excluding FIRs and including them again builds a fresh convolver.
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), false));
    ASSERT_TRUE(wrapper.loadPEQ(textBands("[]"), true));
    std::vector<float> block(256 * 2, 1.0f);
    wrapper.process(block.data(), 256, 2);
    EXPECT_EQ(block, std::vector<float>(512, 0.0f));  // its latency, from a silent history
}

// Where an impulse comes out on channel 0: the index of its largest sample.
std::size_t impulseArrival(DspEngineWrapper& w) {
    w.reset();
    std::vector<float> block(256 * 2);
    std::size_t at = 0;
    float peak = 0.0f;
    for (std::size_t start = 0; start < 8192; start += 256) {
        std::fill(block.begin(), block.end(), 0.0f);
        if (start == 0) block[0] = block[1] = 1.0f;
        w.process(block.data(), 256, 2);
        for (std::size_t i = 0; i < 256; ++i)
            if (std::fabs(block[2 * i]) > peak) peak = std::fabs(block[2 * i]), at = start + i;
    }
    return at;
}

TEST_F(EngineWrapper, BusesAlignedToTheSlowestFilterDelayEveryImpulseAlike) {
    std::vector<float> late(400, 0.0f);
    late[300] = 1.0f;  // its arrival read from its largest tap
    std::vector<float> centred(400, 0.0f);
    centred[200] = 1.0f;  // a correction's time zero, stated
    centred[150] = -0.4f;
    const struct {
        const char* name;
        std::function<bool(DspEngineWrapper&)> filters;
        std::uint32_t delay;
        std::uint32_t latency;  // of the bus's own filters
    } cases[] = {
        {"no filter", [](DspEngineWrapper&) { return true; }, 0, 0},
        {"user delay", [](DspEngineWrapper&) { return true; }, 48, 0},
        {"detected arrival", [&](DspEngineWrapper& w) { return w.loadFIR(late, 0); }, 0, 812},
        {"stated arrival",
         [&](DspEngineWrapper& w) { return w.replaceFIR(FIRSource::roomCorrection, {centred, centred}, 200); }, 0, 712},
        {"stated arrival, FIRs excluded",
         [&](DspEngineWrapper& w) {
             return w.replaceFIR(FIRSource::roomCorrection, {centred, centred}, 200) && w.loadPEQ(textBands("[]"), false);
         },
         0, 712},
    };
    const std::uint32_t aligned = 812;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspEngineWrapper w(48000, 2);
        ASSERT_TRUE(w.loadPEQ(textBands("[]"), true));
        ASSERT_TRUE(c.filters(w));
        w.setDelay(c.delay);
        EXPECT_EQ(w.processingLatency(), c.latency);
        w.setAlignedLatency(aligned);
        EXPECT_EQ(impulseArrival(w), aligned + c.delay);
    }
}
