#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/Timing/LatencyLock.hpp"
#include "LatencyLockHarness.hpp"

using namespace veltro;
using Event = RTEventLog::Event;

namespace {

// Direct control of one lock: the history is written by hand with exact times.
struct Manual {
    explicit Manual(int channels = 2, bool ready = true, double target = 0.04)
        : lock(48000, 48000, channels, nullptr, nullptr, ready, target), channels(channels) {}

    double timeOf(std::int64_t frame) const { return t0 + static_cast<double>(frame) * period; }
    float sample(std::int64_t frame, int c) const {
        return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * timeOf(frame) + c));
    }
    // Appends n frames continuing the history's times.
    std::int64_t write(std::int64_t n) {
        std::vector<float> chunk(static_cast<std::size_t>(n * channels));
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) chunk[static_cast<std::size_t>(i * channels + c)] = sample(written + i, c);
        const std::int64_t stored = lock.write(chunk.data(), n, timeOf(written), period);
        written += stored;
        return stored;
    }
    // Renders n frames whose first frame is heard at `presentation`.
    std::vector<float> render(std::int64_t n, std::optional<double> presentation, double outputPeriod = 0.0) {
        std::vector<float> out(static_cast<std::size_t>(n * channels), -9.0f);
        rendered = lock.render(out.data(), n, presentation, outputPeriod > 0.0 ? outputPeriod : period, 0.25);
        return out;
    }
    // The signal `frac` of a frame after `frame`, from the two table rows
    // around that point, as the lock interpolates it.
    float interpolated(std::int64_t frame, double frac, int c) const {
        const double point = frac * 1024.0;
        const int phase = std::min(static_cast<int>(std::floor(point)), 1023);
        const auto blend = static_cast<float>(point - phase);
        float y0 = 0.0f, y1 = 0.0f;
        for (int k = 0; k < 128; ++k) {
            y0 += sample(frame - 63 + k, c) * lock.coefficient(phase, k);
            y1 += sample(frame - 63 + k, c) * lock.coefficient(phase + 1, k);
        }
        return y0 + blend * (y1 - y0);
    }
    // Presentation time at which frame `frame` (plus a fraction) is wanted.
    double presentationFor(double frame) const { return t0 + frame * period + lock.target().value(); }

    LatencyLock lock;
    int channels;
    double t0 = 100.0;
    double period = 1.0 / 48000.0;
    std::int64_t written = 0;
    std::int64_t rendered = 0;
};

std::vector<Event> events(const LatencyLock& lock) { return lock.eventLog().snapshot(); }

}  // namespace

TEST(LatencyLock, SizesFollowTheRates) {
    struct Case {
        double source, output;
        std::int64_t capacity, fade;
    };
    for (const Case& c : {Case{48000, 48000, 2 * 48000 + 8192, 96}, Case{48000, 44100, 2 * 48000 + 8192, 88},
                          Case{44100, 48000, 2 * 44100 + 8192, 96}, Case{48000, 400, 2 * 48000 + 8192, 1},
                          Case{96000.7, 0.0, 192001 + 8192, 1}}) {
        LatencyLock lock(c.source, c.output, 2, nullptr, nullptr, false);
        EXPECT_EQ(lock.capacity(), c.capacity) << c.source;
        EXPECT_EQ(lock.fadeFrames(), c.fade) << c.output;
        EXPECT_DOUBLE_EQ(lock.target().value(), 0.04);
    }
}

TEST(LatencyLock, InterpolationTableIsANormalisedWindowedSinc) {
    for (double outputRate : {48000.0, 44100.0}) {
        LatencyLock lock(48000, outputRate, 1, nullptr, nullptr, false);
        for (int p : {0, 1, 307, 512, 1023, 1024}) {
            double sum = 0;
            for (int k = 0; k < 128; ++k) sum += static_cast<double>(lock.coefficient(p, k));
            EXPECT_NEAR(sum, 1.0, 1e-5) << p;
        }
        // Row 512 sits half-way between two frames: symmetric.
        for (int k = 0; k < 64; ++k) EXPECT_FLOAT_EQ(lock.coefficient(512, k), lock.coefficient(512, 127 - k));
        // Row 1024 is row 0 one frame later.
        for (int k = 0; k < 127; ++k) EXPECT_FLOAT_EQ(lock.coefficient(1024, k + 1), lock.coefficient(0, k)) << k;
        // Row 0 peaks on the frame itself with the cutoff as its height (before normalisation).
        const double c = 0.94 * std::min(outputRate / 48000.0, 1.0);
        double rowSum = 0;
        for (int k = 0; k < 128; ++k) {
            const double x = k - 63;
            const double h = k == 63 ? c : std::sin(c * std::numbers::pi * x) / (std::numbers::pi * x);
            rowSum += (0.42 + 0.5 * std::cos(std::numbers::pi * x / 64) + 0.08 * std::cos(2 * std::numbers::pi * x / 64)) * h;
        }
        EXPECT_FLOAT_EQ(lock.coefficient(0, 63), static_cast<float>(c) / static_cast<float>(rowSum));
    }
}

TEST(LatencyLock, WritesAreStoredWholeOrRefused) {
    Manual m(2, false);
    std::vector<float> chunk(2 * 512, 0.25f);
    ASSERT_EQ(m.write(512), 512);
    const double last = m.timeOf(511);
    struct Case {
        const char* name;
        std::int64_t frames;
        double time, period;
    };
    for (const Case& c : {Case{"same time as last frame", 512, last, m.period},
                          Case{"earlier", 512, last - 1.0, m.period}, Case{"infinite time", 512, INFINITY, m.period},
                          Case{"nan time", 512, NAN, m.period}, Case{"zero period", 512, last + 1, 0.0},
                          Case{"negative period", 512, last + 1, -m.period}, Case{"nan period", 512, last + 1, NAN},
                          Case{"infinite period", 512, last + 1, INFINITY}, Case{"no frames", 0, last + 1, m.period}}) {
        EXPECT_EQ(m.lock.write(chunk.data(), c.frames, c.time, c.period), 0) << c.name;
    }
    EXPECT_EQ(m.lock.fillFrames(), 512);
    // After a discontinuity mark the same chunk is accepted whatever its time.
    m.lock.markDiscontinuity();
    EXPECT_EQ(m.lock.write(chunk.data(), 512, last - 1.0, m.period), 512);

    // Never split: 512 frames into 300 frames of room.
    Manual full(2, false);
    ASSERT_EQ(full.write(full.lock.capacity() - 300), full.lock.capacity() - 300);
    EXPECT_EQ(full.write(512), 0);
    EXPECT_EQ(full.lock.fillFrames(), full.lock.capacity() - 300);
    EXPECT_EQ(full.write(300), 300);
    EXPECT_EQ(full.write(1), 0);
}

TEST(LatencyLock, SilentAndUntouchedWhileNotReady) {
    Manual m(2, false);
    m.write(4096);
    const auto out = m.render(512, m.presentationFor(1000));
    EXPECT_EQ(m.rendered, 0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(events(m.lock).empty());
    for (const RTScalar* s : {&m.lock.relocks(), &m.lock.underruns(), &m.lock.softRelocks(), &m.lock.corrections(),
                              &m.lock.measured(), &m.lock.minimumTarget()})
        EXPECT_EQ(s->value(), 0.0);
    EXPECT_EQ(m.lock.lastRenderStarvedFrames(), 0);
    EXPECT_EQ(m.lock.fillFrames(), 4096);
}

TEST(LatencyLock, FirstServedFrameAcquiresAfterSilentFrames) {
    Manual m;
    m.write(4096);
    // Frames 0..2 want times before the oldest usable frame (63).
    const double presentation = m.presentationFor(60);
    const auto out = m.render(256, presentation);
    EXPECT_EQ(m.rendered, 253);
    for (int i = 0; i < 3 * 2; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0f);
    EXPECT_NE(out[3 * 2 + 0], 0.0f);
    EXPECT_EQ(m.lock.lastRenderStarvedFrames(), 0);
    const auto log = events(m.lock);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (Event{presentation + 3 * m.period, LatencyLock::kindAcquisition, 0, 0, 0, 0.25,
                             LatencyLock::reasonAcquisition, 0}));
    EXPECT_EQ(m.lock.relocks().value(), 1.0);
    EXPECT_NEAR(m.lock.measured().value(), 0.04, 1e-6);
    EXPECT_EQ(m.lock.corrections().value(), 0.0);
}

TEST(LatencyLock, InterpolatesBetweenTheTwoTableRowsAroundThePoint) {
    // The output is the two rows' sums blended by the point's distance between
    // them, for the vector paths and the generic one (to float rounding of the
    // blend, which the lock derives from the frames' times).
    for (int channels : {1, 2, 3}) {
        for (double frac : {0.3, 0.9996, 0.0}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels, fraction " << frac);
            Manual m(channels);
            m.write(2048);
            const std::int64_t n0 = 500;
            const auto out = m.render(160, m.presentationFor(static_cast<double>(n0) + frac));
            ASSERT_EQ(m.rendered, 160);
            for (std::int64_t i = m.lock.fadeFrames(); i < 160; ++i) {
                for (int c = 0; c < channels; ++c) {
                    ASSERT_NEAR(out[static_cast<std::size_t>(i * channels + c)],
                                m.interpolated(n0 + i, frac, c), 1e-6)
                        << "frame " << i;
                }
            }
        }
    }
}

TEST(LatencyLock, InterpolatesBetweenRowsWhileThePointMoves) {
    // Output frames 44.1/48 of a source frame apart: every frame on its own row.
    for (int channels : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << channels << " channels");
        Manual m(channels);
        m.write(2048);
        const double step = 44100.0 / 48000.0;
        const double start = 500.123;
        const auto out = m.render(200, m.presentationFor(start), m.period * step);
        ASSERT_EQ(m.rendered, 200);
        for (std::int64_t i = m.lock.fadeFrames(); i < 200; ++i) {
            const double pos = start + static_cast<double>(i) * step;
            const auto idx = static_cast<std::int64_t>(std::floor(pos));
            for (int c = 0; c < channels; ++c) {
                ASSERT_NEAR(out[static_cast<std::size_t>(i * channels + c)],
                            m.interpolated(idx, pos - static_cast<double>(idx), c), 1e-6)
                    << "frame " << i;
            }
        }
    }
}

TEST(LatencyLock, TargetStepRelocksWithCrossfade) {
    Manual m;
    m.write(8192);
    double p = m.presentationFor(1000);
    m.render(512, p);
    p += 512 * m.period;

    // A hundredth of a frame is no step.
    m.lock.target().setValue(0.04 + 0.01 / 48000);
    m.render(512, p);
    p += 512 * m.period;
    EXPECT_EQ(events(m.lock).size(), 1u);

    // 5 ms later: the frames wanted first were already let go (the reader keeps
    // 32 frames of slack), so the block is silent until the wanted time reaches
    // the oldest frame kept, 1990 (the last frame served, 2022, less 32: with
    // the target a hundredth of a frame longer, the last block ended on 2022.99).
    m.lock.target().setValue(0.045);
    const auto out = m.render(512, p);
    const int relockFrame = 1990 - (2024 - 240);
    EXPECT_EQ(m.rendered, 512 - relockFrame);
    EXPECT_EQ(m.lock.lastRenderStarvedFrames(), 0);
    const auto log = events(m.lock);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], (Event{p, LatencyLock::kindTargetChange, 0, 0, 0, 0.25, LatencyLock::reasonTargetChange, 0}));
    EXPECT_EQ(log[2], (Event{p + relockFrame * m.period, LatencyLock::kindStarvation, 0, 0, 0, 0.25,
                             LatencyLock::reasonTargetChange, 0}));
    EXPECT_EQ(m.lock.relocks().value(), 2.0);
    EXPECT_EQ(m.lock.underruns().value(), 0.0);

    // The target step fades the held frame out over 96 frames; the relock fades
    // the new signal in over the next 96; then it is the signal 45 ms back.
    const auto wantedSample = [&](int i, int c) {
        const double t = p + i * m.period - 0.045;
        return 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t + c);
    };
    for (int i = 96; i < relockFrame; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i * 2)], 0.0f) << i;
    EXPECT_NEAR(out[static_cast<std::size_t>(relockFrame * 2)], wantedSample(relockFrame, 0) / 96, 1e-5);
    EXPECT_NEAR(out[static_cast<std::size_t>((relockFrame + 47) * 2)], wantedSample(relockFrame + 47, 0) * 48 / 96,
                1e-4);
    for (int i = relockFrame + 96; i < 512; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i * 2)], wantedSample(i, 0), 1e-4) << i;
    EXPECT_NEAR(m.lock.measured().value(), 0.045 * 0.1 + 0.04 * 0.9, 1e-6);

    // A step down is served at once, the new signal faded in from the held frame.
    p += 512 * m.period;
    const float held = out[out.size() - 2];
    m.lock.target().setValue(0.041);
    const auto down = m.render(512, p);
    EXPECT_EQ(m.rendered, 512);
    const double first = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * (p - 0.041));
    EXPECT_NEAR(static_cast<double>(down[0]), (1.0 - 1.0 / 96) * static_cast<double>(held) + first / 96, 1e-4);
    EXPECT_EQ(events(m.lock).size(), 5u);
}

TEST(LatencyLock, StarvationFadesCountsAndRelocks) {
    Manual m;
    m.write(4096);
    // Newest usable frame: 4096 - 65 = 4031. Frames 4000.. are served, then the history runs dry.
    double p = m.presentationFor(4000);
    const auto out = m.render(256, p);
    EXPECT_EQ(m.rendered, 32);
    EXPECT_EQ(m.lock.lastRenderStarvedFrames(), 256 - 32);
    EXPECT_EQ(m.lock.underruns().value(), 1.0);
    auto log = events(m.lock);
    ASSERT_EQ(log.size(), 2u);
    const double frameTime = p + 32 * m.period;
    const double shortfall = (frameTime - 0.04) - m.timeOf(4031);
    EXPECT_EQ(log[1].kind, LatencyLock::kindStarvation);
    EXPECT_EQ(log[1].reasonCode, LatencyLock::reasonNoData);
    EXPECT_DOUBLE_EQ(log[1].time, frameTime);
    EXPECT_NEAR(log[1].shortfallUs, shortfall * 1e6, 1e-3);
    EXPECT_DOUBLE_EQ(log[1].reasonValue, log[1].shortfallUs);
    // The held last frame ramps down to silence over 96 frames.
    const float held = out[31 * 2];
    EXPECT_NEAR(out[32 * 2], held * (1.0f - 1.0f / 96), 1e-6);
    EXPECT_EQ(out[(32 + 95) * 2], 0.0f);
    for (std::size_t i = (32 + 96) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
    // The latency the last frame would have needed (plus 2 ms) lies within 0.1 s
    // above the target, and the capture had delivered since the previous render.
    EXPECT_NEAR(m.lock.minimumTarget().value(), 0.04 + (4000 + 255 - 4031) * m.period + 0.002, 1e-9);

    // More history: the next served frame relocks with the no-data reason.
    p += 256 * m.period;
    m.write(2048);
    m.render(256, p);
    EXPECT_EQ(m.rendered, 256);
    EXPECT_EQ(m.lock.lastRenderStarvedFrames(), 0);
    log = events(m.lock);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], (Event{p, LatencyLock::kindStarvation, 0, 0, 0, 0.25, LatencyLock::reasonNoData, 0}));
    EXPECT_EQ(m.lock.underruns().value(), 1.0);
    EXPECT_EQ(m.lock.relocks().value(), 2.0);
}

TEST(LatencyLock, DiscontinuityMarkRelocksWithOverflowGap) {
    for (bool outputSide : {false, true}) {
        Manual m;
        m.write(8192);
        double p = m.presentationFor(1000);
        m.render(256, p);
        p += 256 * m.period;
        if (outputSide) {
            m.lock.markOutputDiscontinuity();
        } else {
            m.lock.markDiscontinuity();
        }
        m.render(256, p);
        const auto log = events(m.lock);
        ASSERT_EQ(log.size(), 3u) << outputSide;
        EXPECT_EQ(log[1], (Event{p, LatencyLock::kindStarvation, 0, 0, 0, 0.25, LatencyLock::reasonOverflowGap, 0}));
        EXPECT_EQ(log[2], (Event{p, LatencyLock::kindStarvation, 0, 0, 0, 0.25, LatencyLock::reasonOverflowGap, 0}));
        EXPECT_EQ(m.lock.relocks().value(), 2.0);
        EXPECT_EQ(m.lock.underruns().value(), 0.0);
    }
}

TEST(LatencyLock, HoleInTheHistoryIsSilentNotStretched) {
    // A chunk of 256 frames never reached the lock: the next one is written
    // after a discontinuity mark, 256 frames later in time than the history ends.
    Manual m;
    m.write(4096);
    m.lock.markDiscontinuity();
    m.written += 256;
    m.write(4096);
    double p = m.presentationFor(3000);
    std::vector<float> heard;
    for (int block = 0; block < 16; ++block, p += 256 * m.period) {
        const auto out = m.render(256, p);
        for (std::size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
    }
    // Frames whose filter window reaches into the hole are not served: the
    // lock fades out before it and back in after it, never above the signal.
    float loudest = 0.0f;
    for (float v : heard) loudest = std::max(loudest, std::fabs(v));
    EXPECT_LE(loudest, 0.5f + 1e-3f);
    const std::int64_t holeStart = 4096 - 3000, holeEnd = 4096 + 256 - 3000;
    for (std::int64_t i = holeStart + 64 + 96; i < holeEnd - 63; ++i)
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], 0.0f) << i;
    // After the hole the signal is served again from the later chunk.
    for (std::int64_t i = holeEnd + 64 + 96; i < holeEnd + 512; ++i)
        ASSERT_NEAR(heard[static_cast<std::size_t>(i)], m.sample(3000 + i, 0), 1e-3) << i;
    const auto log = events(m.lock);
    const bool windowSpanLoss = std::any_of(log.begin(), log.end(), [](const Event& e) {
        return e.kind == LatencyLock::kindStarvation && e.reasonCode == LatencyLock::reasonWindowSpan;
    });
    EXPECT_TRUE(windowSpanLoss);
    EXPECT_EQ(m.lock.underruns().value(), 1.0);
}

TEST(LatencyLock, PositionJumpRelocks) {
    Manual m;
    m.write(8192);
    double p = m.presentationFor(1000);
    m.render(256, p);
    // The next block is heard 5 ms later than the stream continues: more than
    // 2 ms of source frames beyond the expected step.
    p += 256 * m.period + 0.005;
    m.render(256, p);
    const auto log = events(m.lock);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (Event{p, LatencyLock::kindPositionDiscontinuity, 0, 0, 0, 0.25,
                             LatencyLock::reasonPositionDiscontinuity, 0}));
    EXPECT_EQ(m.lock.relocks().value(), 2.0);
    // A 1 ms slip stays inside the tolerance.
    m.render(256, p + 256 * m.period + 0.001);
    EXPECT_EQ(events(m.lock).size(), 2u);
}

TEST(LatencyLock, StarvingReasonsAreReported) {
    // Served once, then the wanted time falls before the history (padding).
    Manual m;
    m.write(8192);
    m.render(64, m.presentationFor(1000));
    m.render(64, m.presentationFor(1000 + 64));
    m.render(64, m.presentationFor(10));  // jumps back before the oldest usable frame
    const auto log = events(m.lock);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].reasonCode, LatencyLock::reasonPadding);
    // Oldest usable frame: the last served one (1127), less 95, plus 63.
    EXPECT_NEAR(log[1].reasonValue, (m.timeOf(1127 - 95 + 63) - m.timeOf(10)) * 1e6, 1e-3);
    EXPECT_EQ(m.lock.underruns().value(), 1.0);

    // Without a presentation time nothing is served.
    Manual none;
    none.write(8192);
    none.render(64, std::nullopt);
    EXPECT_EQ(none.rendered, 0);
    EXPECT_TRUE(events(none.lock).empty());
}

TEST(LatencyLock, DryRunMeasuresShortfallAndCleanCallbacks) {
    Manual m(2, false, 0.04);
    m.lock.recordAcquisitionAvailability(m.presentationFor(100), m.period, 256);
    EXPECT_FALSE(m.lock.dryRunActive());
    m.lock.beginAcquisitionDryRun();
    EXPECT_TRUE(m.lock.dryRunActive());

    m.write(100);  // fewer than 129 frames: no verdict, counts restart
    m.lock.recordAcquisitionAvailability(m.presentationFor(0), m.period, 256);
    EXPECT_EQ(m.lock.acquisitionShortfall(), 0.0);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 0);

    m.write(4000);  // newest usable frame 4035
    for (int i = 0; i < 3; ++i) m.lock.recordAcquisitionAvailability(m.presentationFor(3000), m.period, 256);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 3);
    EXPECT_EQ(m.lock.acquisitionShortfall(), 0.0);

    m.lock.recordAcquisitionAvailability(m.presentationFor(4000), m.period, 256);
    EXPECT_NEAR(m.lock.acquisitionShortfall(), (4000 + 255 - 4035) * m.period, 1e-9);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 0);

    // The target is read anew: raising it clears the shortfall.
    m.lock.target().setValue(0.04 + 300 * m.period);
    m.lock.recordAcquisitionAvailability(m.presentationFor(4000 - 300), m.period, 256);
    EXPECT_EQ(m.lock.acquisitionShortfall(), 0.0);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 1);
    m.lock.resetAcquisitionDryRun();
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 0);

    // Bad inputs change nothing.
    m.lock.recordAcquisitionAvailability(m.presentationFor(3000), m.period, 256);
    m.lock.recordAcquisitionAvailability(std::nullopt, m.period, 256);
    m.lock.recordAcquisitionAvailability(INFINITY, m.period, 256);
    m.lock.recordAcquisitionAvailability(m.presentationFor(3000), 0.0, 256);
    m.lock.recordAcquisitionAvailability(m.presentationFor(3000), m.period, 0);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 1);

    m.lock.setAcquisitionReady(true);
    EXPECT_FALSE(m.lock.dryRunActive());
    EXPECT_TRUE(m.lock.acquisitionReady());
    m.lock.recordAcquisitionAvailability(m.presentationFor(3000), m.period, 256);
    EXPECT_EQ(m.lock.acquisitionCleanCallbacks(), 1);
}

TEST(LatencyLock, EventNames) {
    const std::pair<std::int64_t, const char*> kinds[] = {
        {0, "acquisition"}, {1, "starvation"}, {2, "position-discontinuity"}, {3, "target-change"},
        {4, "soft-relock"}, {5, "unknown"}};
    for (const auto& [code, name] : kinds) EXPECT_STREQ(LatencyLock::eventKindName(code), name);
    const char* reasons[] = {"none",          "no-data",     "padding",     "boundary-step",
                             "fraction-out-of-range", "window-span", "overflow-gap", "acquisition",
                             "position-discontinuity", "late-write", "target-change"};
    for (int code = 0; code <= 10; ++code) EXPECT_STREQ(LatencyLock::reasonName(code), reasons[code]);
    EXPECT_STREQ(LatencyLock::reasonName(-1), "unknown");
}

TEST(LatencyLock, OneLongRenderEqualsShortOnes) {
    // Long blocks are planned and filtered in pieces; the result must not depend on it.
    // An output period of a power of two makes every frame's time exact, so the
    // pieces ask for exactly the times the whole block asks for. The first piece
    // ends inside the acquisition's fade, which the next one carries on.
    Manual whole;
    Manual parts;
    whole.write(8192);
    parts.write(8192);
    const double outputPeriod = std::ldexp(1.0, -16);
    const double p = whole.presentationFor(1000.25);
    const auto a = whole.render(1500, p, outputPeriod);
    std::vector<float> b;
    for (const int n : {40, 460, 500, 500}) {
        const auto done = static_cast<double>(b.size() / 2);
        const auto piece = parts.render(n, p + done * outputPeriod, outputPeriod);
        b.insert(b.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(whole.lock.relocks().value(), parts.lock.relocks().value());

    // Zero frames: nothing written, nothing counted.
    whole.render(0, p + 1500 * outputPeriod, outputPeriod);
    EXPECT_EQ(whole.rendered, 0);
    EXPECT_EQ(whole.lock.eventLog().appendedCount(), 1);
}

namespace {

// A held lock's output as the lock is defined frame by frame: the last history
// frame at or before the wanted time, the fraction towards the next, the two
// table rows around the point blended per tap, summed in eight partial sums.
struct DefinedLockOutput {
    const LatencyLock& lock;
    const std::vector<double>& times;
    const std::vector<float>& samples;
    int channels;

    float at(double wanted, int c) const {
        const auto after = std::upper_bound(times.begin(), times.end(), wanted);
        const auto idx = static_cast<std::int64_t>(after - times.begin()) - 1;
        const double t0 = times[static_cast<std::size_t>(idx)];
        const double t1 = times[static_cast<std::size_t>(idx + 1)];
        const double point = std::clamp((wanted - t0) / (t1 - t0) * 1024.0, 0.0, 1024.0);
        const int phase = std::min(static_cast<int>(point), 1023);
        const auto blend = static_cast<float>(point - phase);
        float part[8] = {};
        for (std::int64_t k = 0; k < 128; ++k) {
            const float c0 = lock.coefficient(phase, k);
            const float coef = c0 + blend * (lock.coefficient(phase + 1, k) - c0);
            part[k % 8] += samples[static_cast<std::size_t>((idx - 63 + k) * channels + c)] * coef;
        }
        return ((part[0] + part[4]) + (part[2] + part[6])) + ((part[1] + part[5]) + (part[3] + part[7]));
    }
};

}  // namespace

TEST(LatencyLock, HeldLockRendersEveryFrameAsDefined) {
    // Chunks whose start times wander by microseconds against a drifting output
    // clock: every frame of every render, the first (searched) and the rest
    // (walked on), is exactly the defined value.
    struct Case {
        double sourceRate, outputRate, outputPpm;
        int channels;
    };
    for (const Case& c : {Case{48000, 48000, 80, 2}, Case{44100, 48000, -80, 2}, Case{48000, 44100, 30, 1},
                          Case{44100, 48000, 80, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.sourceRate << " -> " << c.outputRate << ", " << c.channels
                                          << " channels");
        LatencyLock lock(c.sourceRate, c.outputRate, c.channels, nullptr, nullptr, true, 0.02);
        const double period = 1.0 / c.sourceRate;
        const double outputPeriod = 1.0 / (c.outputRate * (1.0 + c.outputPpm * 1e-6));
        std::vector<double> times;
        std::vector<float> samples;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> jitter(-2e-6, 2e-6);
        std::uniform_real_distribution<float> value(-0.5f, 0.5f);
        const auto writeChunk = [&] {
            const std::int64_t first = static_cast<std::int64_t>(times.size());
            const double start = 5.0 + static_cast<double>(first) * period + jitter(rng);
            std::vector<float> chunk(static_cast<std::size_t>(512 * c.channels));
            for (float& v : chunk) v = value(rng);
            ASSERT_EQ(lock.write(chunk.data(), 512, start, period), 512);
            for (int i = 0; i < 512; ++i) times.push_back(start + i * period);
            samples.insert(samples.end(), chunk.begin(), chunk.end());
        };
        const DefinedLockOutput defined{lock, times, samples, c.channels};
        const double firstPresentation = 5.0 + 0.02 + 100 * period;
        std::vector<float> out(static_cast<std::size_t>(700 * c.channels));
        for (int block = 0; block < 60; ++block) {
            const double presentation = firstPresentation + block * 700 * outputPeriod;
            while (times.size() < 1024 || times[times.size() - 200] < presentation + 700 * outputPeriod) writeChunk();
            ASSERT_EQ(lock.render(out.data(), 700, presentation, outputPeriod, 0.0), 700);
            for (int i = block == 0 ? static_cast<int>(lock.fadeFrames()) : 0; i < 700; ++i) {
                const double wanted = presentation + i * outputPeriod - 0.02;
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ(out[static_cast<std::size_t>(i * c.channels + ch)], defined.at(wanted, ch))
                        << "block " << block << ", frame " << i;
            }
        }
        EXPECT_EQ(lock.eventLog().appendedCount(), 1);
        EXPECT_EQ(lock.relocks().value(), 1.0);
        EXPECT_NEAR(lock.measured().value(), 0.02, 1e-6);
    }
}
