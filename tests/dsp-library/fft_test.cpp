/*
 * Checks RealFft against a Fourier sum written out term by term, and nextPowerOfTwo against a
 * table. A plan for n real samples turns them into n / 2 + 1 complex bins with forward, and
 * inverse turns those bins back into samples. Neither direction scales, so a round trip returns n
 * times the input. Further tests cover buffers off the SIMD alignment, plans used on several
 * threads at once, and refused sizes.
 */
#include "veltro_dsp/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "support/DspSignals.hpp"

namespace veltro::dsp {
namespace {

using test::noise;

std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    // For real input the bins above n / 2 are conjugates of those below, so n = 6 needs 4 bins.
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::complex<double> sum;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n in integers keeps the angle within one turn, so large
            // products lose no precision: n = 8, k = 3, t = 5 gives 15 % 8 = 7, or -7/8 of a turn.
            const double phase = -2.0 * std::numbers::pi * static_cast<double>(k * t % n) / static_cast<double>(n);
            sum += static_cast<double>(x[t]) * std::complex<double>(std::cos(phase), std::sin(phase));
        }
        out[k] = sum;
    }
    return out;
}

TEST(RealFft, ForwardMatchesDftAndInverseIsUnnormalised) {
    // 6 is the even size that is not a power of two.
    for (std::size_t n : {2u, 8u, 1024u, 6u}) {
        SCOPED_TRACE(n);
        RealFft fft(n);
        EXPECT_EQ(fft.bins(), n / 2 + 1);
        const auto x = noise(n, 7);
        AlignedArray<float> in(n), back(n);
        std::copy(x.begin(), x.end(), in.data());
        AlignedArray<std::complex<float>> spectrum(fft.bins());
        fft.forward(in.data(), spectrum.data());

        const auto expected = naiveDft(x);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(spectrum[k].real(), expected[k].real(), 1e-4);
            EXPECT_NEAR(spectrum[k].imag(), expected[k].imag(), 1e-4);
        }
        EXPECT_EQ(spectrum[0].imag(), 0.0f);
        EXPECT_EQ(spectrum[n / 2].imag(), 0.0f);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(in[i], x[i]) << "forward keeps its input";

        fft.inverse(spectrum.data(), back.data());
        // The error bound grows with the unscaled result: 1e-4 per sample once divided by n.
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], static_cast<float>(n) * x[i], 1e-4 * static_cast<double>(n));
    }
}

TEST(RealFft, UnalignedBuffersGiveTheSameResult) {
    constexpr std::size_t n = 1024;
    RealFft fft(n);
    const auto x = noise(n, 3);
    AlignedArray<float> aligned(n);
    std::copy(x.begin(), x.end(), aligned.data());
    AlignedArray<std::complex<float>> reference(fft.bins());
    fft.forward(aligned.data(), reference.data());

    // One float off the SIMD alignment on both sides.
    std::vector<float> inStore(n + 1);
    std::copy(x.begin(), x.end(), inStore.begin() + 1);
    std::vector<std::complex<float>> outStore(fft.bins() + 1);
    // Stepping through float* moves the output by half a complex value; the spare element in
    // outStore leaves room for it.
    fft.forward(inStore.data() + 1, reinterpret_cast<std::complex<float>*>(reinterpret_cast<float*>(outStore.data()) + 1));
    const auto* shifted = reinterpret_cast<const std::complex<float>*>(reinterpret_cast<const float*>(outStore.data()) + 1);
    for (std::size_t k = 0; k < fft.bins(); ++k) EXPECT_EQ(shifted[k], reference[k]);

    std::vector<float> timeStore(n + 1);
    AlignedArray<float> alignedBack(n);
    // Copied before either inverse runs, so both start from equal bins whatever an inverse does to
    // its input.
    std::vector<std::complex<float>> copy(reference.data(), reference.data() + fft.bins());
    fft.inverse(reference.data(), alignedBack.data());
    fft.inverse(copy.data(), timeStore.data() + 1);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(timeStore[i + 1], alignedBack[i]);
}

TEST(RealFft, PlansFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 10; ++i) {
                // Sizes run from 64 to 2048 and differ between threads at the same i: t = 3, i = 5
                // gives 64 << 2 = 256.
                const std::size_t n = std::size_t{64} << ((t + i) % 6);
                RealFft fft(n);
                AlignedArray<float> in(n), out(n);
                AlignedArray<std::complex<float>> spectrum(fft.bins());
                // Only this sample is set, so the check of out[0] relies on the array starting
                // zeroed.
                in[1] = 1.0f;
                fft.forward(in.data(), spectrum.data());
                fft.inverse(spectrum.data(), out.data());
                // Each thread writes its own slot, read after the joins, so no lock is needed.
                if (std::abs(out[1] - static_cast<float>(n)) > 1e-3f || std::abs(out[0]) > 1e-3f) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(RealFft, RefusesOddOrTinySizes) {
    for (std::size_t n : {0u, 1u, 7u}) EXPECT_THROW(RealFft{n}, std::invalid_argument) << n;
}

TEST(NextPowerOfTwo, Table) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}, {95999, 131072}};
    for (auto [in, out] : cases) EXPECT_EQ(nextPowerOfTwo(in), out) << in;
}

}  // namespace
}  // namespace veltro::dsp
