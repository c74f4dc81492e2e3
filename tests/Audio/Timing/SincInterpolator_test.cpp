#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/Timing/SincInterpolator.hpp"

using namespace veltro;

namespace {

constexpr std::int64_t kTaps = SincInterpolator::taps;
constexpr std::int64_t kPhases = SincInterpolator::phases;

struct Rates {
    double source, output;
};
constexpr Rates kRates[] = {{48000, 48000}, {48000, 44100}, {44100, 48000}, {96000, 48000}};

// Row `phase` applied to e^(i w n), relative to the exact value at the row's
// point (tapsBefore + phase / phases taps into the window): 1 where the row
// passes w unchanged in gain and delay.
std::complex<double> relativeResponse(const SincInterpolator& s, std::int64_t phase, double w) {
    const double point = static_cast<double>(SincInterpolator::tapsBefore) +
                         static_cast<double>(phase) / static_cast<double>(kPhases);
    std::complex<double> sum = 0.0;
    for (std::int64_t k = 0; k < kTaps; ++k)
        sum += static_cast<double>(s.coefficient(phase, k)) * std::polar(1.0, w * (static_cast<double>(k) - point));
    return sum;
}

}  // namespace

TEST(SincInterpolator, EveryRowHasUnitDcGainAndMirrorsItsPartner) {
    for (const Rates& r : kRates) {
        SCOPED_TRACE(::testing::Message() << r.source << " -> " << r.output);
        const SincInterpolator s(r.source, r.output);
        for (std::int64_t p = 0; p < SincInterpolator::rows; ++p) {
            double sum = 0.0;
            for (std::int64_t k = 0; k < kTaps; ++k) sum += static_cast<double>(s.coefficient(p, k));
            ASSERT_NEAR(sum, 1.0, 1e-5) << "row " << p;
            // Row p at distance d after its frame is row phases - p at d before the next.
            for (std::int64_t k = 0; k < kTaps; ++k)
                ASSERT_FLOAT_EQ(s.coefficient(p, k), s.coefficient(kPhases - p, kTaps - 1 - k)) << p << ", " << k;
        }
    }
}

TEST(SincInterpolator, PassesBelowTheCutoffWithTheRowsDelayAndStopsAboveIt) {
    const double pi = std::numbers::pi;
    for (const Rates& r : kRates) {
        SCOPED_TRACE(::testing::Message() << r.source << " -> " << r.output);
        const SincInterpolator s(r.source, r.output);
        // Cutoff as a fraction of the source's Nyquist frequency.
        const double cutoff = SincInterpolator::passbandFraction * std::min(r.output / r.source, 1.0);
        // The Blackman window's transition band, 11 / taps of the Nyquist frequency
        // wide; at equal rates it reaches past the Nyquist frequency.
        const double stopbandStart = cutoff + 0.09;
        for (std::int64_t p : {0, 1, 300, 512, 777, 1023, 1024}) {
            double passError = 0.0;
            double stopGain = 0.0;
            for (int i = 0; i <= 200; ++i) {
                const double f = 0.9 * cutoff * i / 200.0;
                passError = std::max(passError, std::abs(relativeResponse(s, p, pi * f) - 1.0));
                const double g = stopbandStart + (1.0 - stopbandStart) * i / 200.0;
                if (stopbandStart < 1.0) stopGain = std::max(stopGain, std::abs(relativeResponse(s, p, pi * g)));
            }
            // Within 0.005 dB and 0.0005 rad (a row off by one phase is 0.0026 rad at 0.85 Nyquist).
            EXPECT_LT(passError, 5e-4) << "row " << p;
            if (stopbandStart < 1.0) {
                EXPECT_LT(20.0 * std::log10(stopGain), -75.0) << "row " << p;
            }
            EXPECT_NEAR(std::abs(relativeResponse(s, p, pi * cutoff)), 0.5, 0.02) << "row " << p;
        }
    }
}

TEST(SincInterpolator, EveryKernelSumsTheBlendedRowsInOneOrder) {
    // Stereo and mono have vector kernels, three channels the portable one. The
    // plan mixes a run of frames on one row with blends of their own (equal
    // rates), frames on rows of their own, frames not served, the last row,
    // and ends off a group of eight. Stereo frames are summed two at a time
    // where both are served, so the plan is also cut short by one, leaving one
    // at the end. Rows past the middle are read mirrored; a point that wanders
    // (unequal rates) and one that stays on a row (equal rates) read the table
    // differently.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<SincInterpolator::Frame> plan;
    for (std::int64_t j = 0; j < 8; ++j) plan.push_back({100 + j, 417, true, 0.1f * static_cast<float>(j)});
    for (std::int64_t j = 0; j < 13; ++j) {
        const bool served = j % 4 != 2;
        plan.push_back({200 + 3 * j, static_cast<std::int32_t>((j * 97) % kPhases), served, dist(rng) * 0.5f + 0.5f});
    }
    plan.push_back({300, 0, false, 0.0f});
    plan.push_back({301, 1023, true, 1.0f});
    plan.push_back({302, 1024, true, 0.0f});
    plan.push_back({303, 512, true, 0.75f});
    plan.push_back({304, 513, true, 0.25f});
    const auto planned = static_cast<std::int64_t>(plan.size());

    for (const Rates& r : {Rates{48000, 44100}, Rates{48000, 48000}}) {
        for (const auto kernel :
             {SincInterpolator::Kernel::portable, SincInterpolator::Kernel::sse2, SincInterpolator::Kernel::avx2,
              SincInterpolator::Kernel::avx512}) {
            if (!SincInterpolator::kernelAvailable(kernel)) continue;
            const SincInterpolator s(r.source, r.output, kernel);
            for (std::int64_t channels : {1, 2, 3}) {
                std::vector<float> history(static_cast<std::size_t>((400 + kTaps) * channels));
                for (float& x : history) x = dist(rng);
                for (const std::int64_t count : {planned, planned - 1}) {
                    SCOPED_TRACE(::testing::Message() << r.source << " -> " << r.output << ", kernel "
                                                      << static_cast<int>(kernel) << ", " << channels << " channels, "
                                                      << count << " frames");
                    std::vector<float> out(static_cast<std::size_t>(planned * channels), -9.0f);
                    s.interpolate(history.data(), channels, plan.data(), count, out.data());
                    for (std::int64_t f = 0; f < planned; ++f) {
                        const auto& p = plan[static_cast<std::size_t>(f)];
                        for (std::int64_t c = 0; c < channels; ++c) {
                            float expected = f < count ? 0.0f : -9.0f;  // nothing past the count is written
                            if (p.served && f < count) {
                                // Tap k's coefficient between the rows, its product in partial sum k mod 8.
                                const std::int64_t next = std::min<std::int64_t>(p.phase + 1, kPhases);
                                float part[8] = {};
                                for (std::int64_t k = 0; k < kTaps; ++k) {
                                    const float c0 = s.coefficient(p.phase, k);
                                    const float coef = c0 + p.blend * (s.coefficient(next, k) - c0);
                                    part[k % 8] +=
                                        history[static_cast<std::size_t>((p.firstSlot + k) * channels + c)] * coef;
                                }
                                expected = ((part[0] + part[4]) + (part[2] + part[6])) +
                                           ((part[1] + part[5]) + (part[3] + part[7]));
                            }
                            ASSERT_EQ(out[static_cast<std::size_t>(f * channels + c)], expected) << "frame " << f;
                        }
                    }
                }
            }
        }
    }
}
