#include "Audio/Timing/SincInterpolator.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VELTRO_SINC_AVX2 1
#include <immintrin.h>
#endif

namespace veltro {

namespace {

using Frame = SincInterpolator::Frame;
constexpr std::int64_t kSincTaps = SincInterpolator::taps;

// Blackman window over the taps, centred on the interpolation point.
constexpr double kBlackmanA0 = 0.42;
constexpr double kBlackmanA1 = 0.5;
constexpr double kBlackmanA2 = 0.08;
constexpr double kWindowHalfWidth = static_cast<double>(kSincTaps / 2);
// Closer than this to the interpolation point the sinc takes its limit.
constexpr double kSincCentreTolerance = 1e-12;

// Half the Blackman-windowed sinc's transition, in cycles per source sample times the taps.
constexpr double kBlackmanHalfTransitionTaps = 2.75;

// The table starts on a cache line inside its storage, so each row does.
constexpr std::size_t kTableAlignFloats = 16;
template <class Storage>
auto tableIn(Storage& storage) {
    const auto at = reinterpret_cast<std::uintptr_t>(storage.data()) / sizeof(float);
    return storage.data() + (kTableAlignFloats - at % kTableAlignFloats) % kTableAlignFloats;
}

// Row p mirrors row phases - p, so only the first half is computed and the rest copied, which keeps
// the mirror exact. Along a row x steps by 1, so each sine and cosine turns by a fixed angle from tap
// to tap: one rotation per tap instead of three calls (the error stays far below a float's step). The
// first and middle rows, symmetric in themselves, are computed with the calls.
std::vector<float> buildTable(double cutoff) {
    constexpr std::int64_t rows = SincInterpolator::rows;
    constexpr std::int64_t taps = SincInterpolator::taps;
    constexpr std::int64_t tapsBefore = SincInterpolator::tapsBefore;
    constexpr std::int64_t phases = SincInterpolator::phases;
    static_assert(phases % 2 == 0 && rows == phases + 1 && tapsBefore == taps / 2 - 1);
    std::vector<float> storage(static_cast<std::size_t>(2 * rows * taps + kTableAlignFloats));
    float* const table = tableIn(storage);
    const double pi = std::numbers::pi;
    const std::complex<double> sincStep = std::polar(1.0, cutoff * pi);
    const std::complex<double> windowStep = std::polar(1.0, pi / kWindowHalfWidth);
    const std::complex<double> window2Step = std::polar(1.0, 2.0 * pi / kWindowHalfWidth);
    for (std::int64_t p = 0; p <= phases / 2; ++p) {
        float* r = table + p * taps;
        const bool calls = p == 0 || p == phases / 2;
        const double x0 = static_cast<double>(-tapsBefore) - static_cast<double>(p) / static_cast<double>(phases);
        std::complex<double> sinc = std::polar(1.0, cutoff * pi * x0);
        std::complex<double> window = std::polar(1.0, pi * x0 / kWindowHalfWidth);
        std::complex<double> window2 = std::polar(1.0, 2.0 * pi * x0 / kWindowHalfWidth);
        double sum = 0.0;
        for (std::int64_t k = 0; k < taps; ++k) {
            const double x = static_cast<double>(k - tapsBefore) - static_cast<double>(p) / static_cast<double>(phases);
            const double sine = calls ? std::sin(cutoff * pi * x) : sinc.imag();
            const double cosine = calls ? std::cos(pi * x / kWindowHalfWidth) : window.real();
            const double cosine2 = calls ? std::cos(2.0 * pi * x / kWindowHalfWidth) : window2.real();
            const double h = std::fabs(x) < kSincCentreTolerance ? cutoff : sine / (pi * x);
            const double w = kBlackmanA0 + kBlackmanA1 * cosine + kBlackmanA2 * cosine2;
            const double v = w * h;
            r[k] = static_cast<float>(v);
            sum += v;
            sinc *= sincStep;
            window *= windowStep;
            window2 *= window2Step;
        }
        const auto norm = static_cast<float>(sum);
        for (std::int64_t k = 0; k < taps; ++k) r[k] /= norm;
    }
    for (std::int64_t p = phases / 2 + 1; p < rows; ++p) {
        const float* from = table + (phases - p) * taps;
        std::reverse_copy(from, from + taps, table + p * taps);
    }
    // Then each row's step to the next, as the blend takes it (none from the last row).
    for (std::int64_t p = 0; p < rows; ++p) {
        const float* r = table + p * taps;
        const float* next = table + std::min(p + 1, phases) * taps;
        for (std::int64_t k = 0; k < taps; ++k) table[(rows + p) * taps + k] = next[k] - r[k];
    }
    return storage;
}

// The table of `cutoff`, built once while some interpolator holds it; a table no
// one holds any more is let go, except the last one built, which the next start of
// processing at the same rates takes again.
std::shared_ptr<const std::vector<float>> sharedTable(double cutoff) {
    static std::mutex mutex;
    static std::map<double, std::weak_ptr<const std::vector<float>>> tables;
    static std::shared_ptr<const std::vector<float>> lastBuilt;
    std::lock_guard lock(mutex);
    if (auto held = tables[cutoff].lock()) return held;
    std::erase_if(tables, [](const auto& entry) { return entry.second.expired(); });
    lastBuilt = std::make_shared<const std::vector<float>>(buildTable(cutoff));
    tables[cutoff] = lastBuilt;
    return lastBuilt;
}

// Whether the point moves on by a hundredth of a frame (ten rows) or more from one output frame
// to the next, so that a block of frames reads rows all over the table: the source frames per
// output frame lie further from a whole number than clocks drift.
bool pointWanders(double sourceRate, double outputRate) {
    constexpr double kSteadyOffset = 0.01;
    const double step = sourceRate / outputRate;
    return !(std::fabs(step - std::round(step)) < kSteadyOffset);
}

// A frame not served is silence: writes it and says so.
inline bool silentUnlessServed(const Frame& p, float* o, std::size_t channels) {
    if (p.served) return false;
    std::fill(o, o + channels, 0.0f);
    return true;
}

#if defined(__SSE2__)
// The SSE2 kernels keep the portable order as the AVX2 ones do, four lanes at a time.

// Lanes [L R L R] of two halves of the channels' sums: each channel's halves added, stored.
inline void storeStereoSums(__m128 q, float* o) {
    const __m128 lr = _mm_add_ps(q, _mm_movehl_ps(q, q));
    _mm_storel_pi(reinterpret_cast<__m64*>(o), lr);
}

// The frame's coefficients for four taps from k on.
inline __m128 blendedTaps4(const float* c0, const float* c1, __m128 blend, std::int64_t k) {
    const __m128 r0 = _mm_loadu_ps(c0 + k);
    const __m128 r1 = _mm_loadu_ps(c1 + k);
    return _mm_add_ps(r0, _mm_mul_ps(blend, _mm_sub_ps(r1, r0)));
}

// Lanes [s0 s1 s2 s3] of partial sums (s4 ... s7 already added to s0 ... s3)
// to ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7)), in lane 0.
inline __m128 finishTree(__m128 q) {
    const __m128 pairs = _mm_add_ps(q, _mm_movehl_ps(q, q));
    return _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1)));
}

void interpolateStereoSse2(const SincInterpolator& s, const float* history, const Frame* frames, std::int64_t count,
                           float* out) {
    for (std::int64_t f = 0; f < count; ++f) {
        const Frame& p = frames[f];
        float* o = out + 2 * f;
        if (silentUnlessServed(p, o, 2)) continue;
        const float* x = history + static_cast<std::size_t>(p.firstSlot) * 2;
        const float* c0 = s.row(p.phase);
        const float* c1 = s.nextRow(p.phase);
        const __m128 blend = _mm_set1_ps(p.blend);
        // Lanes [L R L R] of taps k mod 8 = 0, 1 in a[0]; 2, 3 in a[1]; 4, 5 in a[2]; 6, 7 in a[3].
        __m128 a[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (std::int64_t k = 0; k < kSincTaps; k += SincInterpolator::lanes) {
            const __m128 low = blendedTaps4(c0, c1, blend, k);
            const __m128 high = blendedTaps4(c0, c1, blend, k + 4);
            const float* at = x + 2 * k;
            a[0] = _mm_add_ps(a[0], _mm_mul_ps(_mm_loadu_ps(at), _mm_unpacklo_ps(low, low)));
            a[1] = _mm_add_ps(a[1], _mm_mul_ps(_mm_loadu_ps(at + 4), _mm_unpackhi_ps(low, low)));
            a[2] = _mm_add_ps(a[2], _mm_mul_ps(_mm_loadu_ps(at + 8), _mm_unpacklo_ps(high, high)));
            a[3] = _mm_add_ps(a[3], _mm_mul_ps(_mm_loadu_ps(at + 12), _mm_unpackhi_ps(high, high)));
        }
        // [L R] pairs (s0 + s4), (s1 + s5) and (s2 + s6), (s3 + s7); the first
        // two plus the last two; then those two.
        storeStereoSums(_mm_add_ps(_mm_add_ps(a[0], a[2]), _mm_add_ps(a[1], a[3])), o);
    }
}

void interpolateMonoSse2(const SincInterpolator& s, const float* history, const Frame* frames, std::int64_t count,
                         float* out) {
    for (std::int64_t f = 0; f < count; ++f) {
        const Frame& p = frames[f];
        if (silentUnlessServed(p, out + f, 1)) continue;
        const float* x = history + p.firstSlot;
        const float* c0 = s.row(p.phase);
        const float* c1 = s.nextRow(p.phase);
        const __m128 blend = _mm_set1_ps(p.blend);
        __m128 low = _mm_setzero_ps();
        __m128 high = _mm_setzero_ps();
        for (std::int64_t k = 0; k < kSincTaps; k += SincInterpolator::lanes) {
            low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(x + k), blendedTaps4(c0, c1, blend, k)));
            high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(x + k + 4), blendedTaps4(c0, c1, blend, k + 4)));
        }
        out[f] = _mm_cvtss_f32(finishTree(_mm_add_ps(low, high)));
    }
}
#endif

#if defined(VELTRO_SINC_AVX2)
// The AVX2 kernels keep the portable order: one register lane per partial sum
// (per channel), multiplies and adds kept apart (no fused multiply-add), the
// same tree at the end.

// The two 128-bit halves of `v` added.
__attribute__((target("avx2"))) inline __m128 halvesAdded(__m256 v) {
    return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}

// The frame's coefficients for eight taps from k on.
__attribute__((target("avx2"))) inline __m256 blendedTaps(const float* c0, const float* c1, __m256 blend,
                                                          std::int64_t k) {
    const __m256 r0 = _mm256_loadu_ps(c0 + k);
    const __m256 r1 = _mm256_loadu_ps(c1 + k);
    return _mm256_add_ps(r0, _mm256_mul_ps(blend, _mm256_sub_ps(r1, r0)));
}

// Eight coefficients, read in order or reversed, put as taps 0 1 4 5 2 3 6 7: each 128-bit
// half's first two then make the lanes [L R] of taps 0 ... 3, its last two those of 4 ... 7.
alignas(32) constexpr std::int32_t kStereoTapOrder[2][8] = {{0, 1, 4, 5, 2, 3, 6, 7}, {7, 6, 3, 2, 5, 4, 1, 0}};

// One stereo frame's sums as the AVX2 kernel keeps them: lanes [L R] of taps k mod 8 = 0 ... 3
// in `low`, 4 ... 7 in `high`. Rows past the middle are read as the mirrored rows of the first
// half backwards (the table is built so), which halves what a converter whose point wanders
// over every row keeps in cache. The blend takes either the next row (`Steps` false: half the
// table is read) or the tabled step to it (one subtraction less, but the steps are read too).
struct StereoSumsAvx2 {
    const float* x;   // the frame's first tap in the history
    const float* c0;  // the next eight taps' coefficients in its row
    const float* c1;  // the same in the next row, or the row's steps to it
    std::ptrdiff_t advance;
    __m256i order;
    __m256 blend;
    __m256 low;
    __m256 high;
};

template <bool Steps>
__attribute__((target("avx2"))) inline StereoSumsAvx2 stereoSumsAvx2(const SincInterpolator& s, const float* history,
                                                                     const Frame& p) {
    constexpr std::int64_t phases = SincInterpolator::phases;
    constexpr std::int64_t lastEight = kSincTaps - SincInterpolator::lanes;
    // Without branches: the point wanders unpredictably between the halves.
    const bool mirrored = p.phase > phases / 2;
    const auto order = static_cast<std::size_t>(mirrored);
    const std::int64_t next = std::min<std::int64_t>(p.phase + 1, phases);
    const float* c1;
    float blend = p.blend;
    if constexpr (Steps) {
        // A mirrored row's step to the next is the mirrored step of the row before its mirror,
        // negated (exactly: a - b is -(b - a)), so the blend turns sign instead; the last row
        // has no step.
        const bool last = p.phase == phases;
        c1 = last ? s.delta(p.phase) : (mirrored ? s.delta(phases - next) + lastEight : s.delta(p.phase));
        blend = mirrored && !last ? -blend : blend;
    } else {
        c1 = mirrored ? s.row(phases - next) + lastEight : s.row(next);
    }
    return {history + static_cast<std::size_t>(p.firstSlot) * 2,
            mirrored ? s.row(phases - p.phase) + lastEight : s.row(p.phase),
            c1,
            mirrored ? -SincInterpolator::lanes : SincInterpolator::lanes,
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kStereoTapOrder[order])),
            _mm256_set1_ps(blend),
            _mm256_setzero_ps(),
            _mm256_setzero_ps()};
}

// The frame's next eight taps, from k on, added to its sums.
template <bool Steps>
__attribute__((target("avx2"), always_inline)) inline void addEightTapsAvx2(StereoSumsAvx2& a, std::int64_t k) {
    const __m256 r0 = _mm256_loadu_ps(a.c0);
    const __m256 step = Steps ? _mm256_loadu_ps(a.c1) : _mm256_sub_ps(_mm256_loadu_ps(a.c1), r0);
    const __m256 c = _mm256_permutevar8x32_ps(_mm256_add_ps(r0, _mm256_mul_ps(a.blend, step)), a.order);
    a.low = _mm256_add_ps(a.low, _mm256_mul_ps(_mm256_loadu_ps(a.x + 2 * k), _mm256_unpacklo_ps(c, c)));
    a.high = _mm256_add_ps(a.high, _mm256_mul_ps(_mm256_loadu_ps(a.x + 2 * k + 8), _mm256_unpackhi_ps(c, c)));
    a.c0 += a.advance;
    a.c1 += a.advance;
}

// [L R] pairs: (s0 + s4), (s1 + s5), (s2 + s6), (s3 + s7); then the first
// two plus the last two; then those two.
__attribute__((target("avx2"))) inline void storeStereoSumsAvx2(const StereoSumsAvx2& a, float* o) {
    storeStereoSums(halvesAdded(_mm256_add_ps(a.low, a.high)), o);
}

// Served frames two at a time where they follow each other: each frame's additions form one
// chain, and two independent chains overlap instead of waiting on each other.
template <bool Steps>
__attribute__((target("avx2"))) void interpolateStereoAvx2(const SincInterpolator& s, const float* history,
                                                           const Frame* frames, std::int64_t count, float* out) {
    std::int64_t f = 0;
    while (f < count) {
        float* o = out + 2 * f;
        if (silentUnlessServed(frames[f], o, 2)) {
            ++f;
        } else if (f + 1 < count && frames[f + 1].served) {
            StereoSumsAvx2 a = stereoSumsAvx2<Steps>(s, history, frames[f]);
            StereoSumsAvx2 b = stereoSumsAvx2<Steps>(s, history, frames[f + 1]);
            for (std::int64_t k = 0; k < kSincTaps; k += SincInterpolator::lanes) {
                addEightTapsAvx2<Steps>(a, k);
                addEightTapsAvx2<Steps>(b, k);
            }
            storeStereoSumsAvx2(a, o);
            storeStereoSumsAvx2(b, o + 2);
            f += 2;
        } else {
            StereoSumsAvx2 a = stereoSumsAvx2<Steps>(s, history, frames[f]);
            for (std::int64_t k = 0; k < kSincTaps; k += SincInterpolator::lanes) addEightTapsAvx2<Steps>(a, k);
            storeStereoSumsAvx2(a, o);
            ++f;
        }
    }
}

__attribute__((target("avx2"))) void interpolateMonoAvx2(const SincInterpolator& s, const float* history,
                                                         const Frame* frames, std::int64_t count, float* out) {
    for (std::int64_t f = 0; f < count; ++f) {
        const Frame& p = frames[f];
        if (silentUnlessServed(p, out + f, 1)) continue;
        const float* x = history + p.firstSlot;
        const float* c0 = s.row(p.phase);
        const float* c1 = s.nextRow(p.phase);
        const __m256 blend = _mm256_set1_ps(p.blend);
        __m256 acc = _mm256_setzero_ps();
        for (std::int64_t k = 0; k < kSincTaps; k += SincInterpolator::lanes)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x + k), blendedTaps(c0, c1, blend, k)));
        out[f] = _mm_cvtss_f32(finishTree(halvesAdded(acc)));
    }
}

// (GCC 12 takes the 512-bit intrinsics' deliberately undefined inputs for uninitialised values.)
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Products and sums through the rounding-mode intrinsics (in the current mode): the compiler
// never fuses these into multiply-adds, whatever its flags, as it may the plain ones when the
// target has them.
__attribute__((target("avx512f"))) inline __m512 added(__m512 a, __m512 b) {
    return _mm512_add_round_ps(a, b, _MM_FROUND_CUR_DIRECTION);
}
__attribute__((target("avx512f"))) inline __m512 multiplied(__m512 a, __m512 b) {
    return _mm512_mul_round_ps(a, b, _MM_FROUND_CUR_DIRECTION);
}

// Stereo in 512-bit registers: lanes [L R] of taps k mod 8 = 0 ... 7, so one
// register holds every partial sum of both channels; sixteen taps a step.
// Each tap's coefficient is its row's entry plus the blend times the tabled
// step to the next row. Rows past the middle are read as the mirrored rows of
// the first half reversed (the table is built so), steps likewise, which
// halves what a converter whose point wanders over every row keeps in cache.
__attribute__((target("avx512f"))) void interpolateStereoAvx512(const SincInterpolator& s, const float* history,
                                                               const Frame* frames, std::int64_t count, float* out) {
    constexpr std::int64_t step = 2 * SincInterpolator::lanes;
    constexpr std::int64_t middle = SincInterpolator::phases / 2;
    // Each coefficient twice, for [L R]: taps 0 ... 7 and 8 ... 15 of a step,
    // from the step's coefficients in order or reversed.
    const __m512i lowTaps = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i highTaps = _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    const __m512i lowTapsReversed = _mm512_setr_epi32(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8);
    const __m512i highTapsReversed = _mm512_setr_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    for (std::int64_t f = 0; f < count; ++f) {
        const Frame& p = frames[f];
        float* o = out + 2 * f;
        if (silentUnlessServed(p, o, 2)) continue;
        // Without branches: the point wanders unpredictably between the halves.
        // A mirrored row's step to the next is the mirrored step of the row before its
        // mirror, negated (exactly: a - b is -(b - a)), so the blend turns sign instead;
        // the last row has no step.
        const bool mirrored = p.phase > middle;
        const bool last = p.phase == SincInterpolator::phases;
        const std::int64_t phase = mirrored ? SincInterpolator::phases - p.phase : p.phase;
        const std::int64_t stepRow = last ? p.phase : (mirrored ? phase - 1 : phase);
        const std::int64_t first = mirrored ? SincInterpolator::taps - step : 0;
        const std::int64_t advance = mirrored ? -step : step;
        const __m512i lowIndex = mirrored ? lowTapsReversed : lowTaps;
        const __m512i highIndex = mirrored ? highTapsReversed : highTaps;
        const float* c0 = s.row(phase) + first;
        const float* d = s.delta(stepRow) + first;
        const float* x = history + static_cast<std::size_t>(p.firstSlot) * 2;
        const __m512 blend = _mm512_set1_ps(mirrored && !last ? -p.blend : p.blend);
        __m512 acc = _mm512_setzero_ps();
        for (std::int64_t k = 0; k < kSincTaps; k += step, c0 += advance, d += advance) {
            const __m512 c = added(_mm512_loadu_ps(c0), multiplied(blend, _mm512_loadu_ps(d)));
            acc = added(acc, multiplied(_mm512_loadu_ps(x + 2 * k), _mm512_permutexvar_ps(lowIndex, c)));
            acc = added(acc, multiplied(_mm512_loadu_ps(x + 2 * k + 16), _mm512_permutexvar_ps(highIndex, c)));
        }
        // [L R] pairs (s0 + s4) ... (s3 + s7); then as the 256-bit kernel.
        const __m256 sum = _mm256_add_ps(_mm512_castps512_ps256(acc),
                                         _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(acc), 1)));
        storeStereoSums(halvesAdded(sum), o);
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

bool SincInterpolator::kernelAvailable(Kernel kernel) {
    switch (kernel) {
        case Kernel::portable: return true;
        case Kernel::sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case Kernel::avx2:
#if defined(VELTRO_SINC_AVX2)
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
        case Kernel::avx512:
#if defined(VELTRO_SINC_AVX2)
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
#else
            return false;
#endif
    }
    return false;
}

SincInterpolator::Kernel SincInterpolator::fastestKernel() {
    if (kernelAvailable(Kernel::avx512)) return Kernel::avx512;
    if (kernelAvailable(Kernel::avx2)) return Kernel::avx2;
    return kernelAvailable(Kernel::sse2) ? Kernel::sse2 : Kernel::portable;
}

double SincInterpolator::flatTopHz(double sourceRate, double outputRate) {
    const double cutoffHz = passbandFraction * 0.5 * std::min(sourceRate, outputRate);
    return cutoffHz - kBlackmanHalfTransitionTaps / static_cast<double>(taps) * sourceRate;
}

SincInterpolator::SincInterpolator(double sourceRate, double outputRate, Kernel kernel)
    : shared_(sharedTable(passbandFraction * std::min(outputRate / sourceRate, 1.0))),
      table_(tableIn(*shared_)),
      deltas_(table_ + rows * taps),
      kernel_(kernelAvailable(kernel) ? kernel : fastestKernel()),
      wanders_(pointWanders(sourceRate, outputRate)) {}

float SincInterpolator::summed(const float* x, std::size_t stride, const float* c) {
    float s[lanes] = {};
    for (std::int64_t k = 0; k < taps; k += lanes) {
        for (int j = 0; j < lanes; ++j) {
            const auto at = static_cast<std::size_t>(k + j);
            s[j] += x[at * stride] * c[at];
        }
    }
    return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7]));
}

void SincInterpolator::interpolate(const float* history, std::int64_t channels, const Frame* frames,
                                   std::int64_t count, float* out) const {
#if defined(VELTRO_SINC_AVX2)
    if (kernel_ == Kernel::avx512 && channels == 2) return interpolateStereoAvx512(*this, history, frames, count, out);
    if (kernel_ == Kernel::avx2 || kernel_ == Kernel::avx512) {
        if (channels == 2) {
            return wanders_ ? interpolateStereoAvx2<false>(*this, history, frames, count, out)
                            : interpolateStereoAvx2<true>(*this, history, frames, count, out);
        }
        if (channels == 1) return interpolateMonoAvx2(*this, history, frames, count, out);
    }
#endif
#if defined(__SSE2__)
    if (kernel_ == Kernel::sse2) {
        if (channels == 2) return interpolateStereoSse2(*this, history, frames, count, out);
        if (channels == 1) return interpolateMonoSse2(*this, history, frames, count, out);
    }
#endif
    interpolatePortable(history, static_cast<std::size_t>(channels), frames, count, out);
}

void SincInterpolator::interpolatePortable(const float* history, std::size_t channels, const Frame* frames,
                                           std::int64_t count, float* out) const {
    float c[taps];
    for (std::int64_t f = 0; f < count; ++f) {
        const Frame& p = frames[f];
        float* o = out + static_cast<std::size_t>(f) * channels;
        if (silentUnlessServed(p, o, channels)) continue;
        const float* c0 = row(p.phase);
        const float* c1 = nextRow(p.phase);
        for (std::int64_t k = 0; k < taps; ++k) c[k] = blended(c0[k], c1[k], p.blend);
        const float* x = history + static_cast<std::size_t>(p.firstSlot) * channels;
        for (std::size_t ch = 0; ch < channels; ++ch) o[ch] = summed(x + ch, channels, c);
    }
}

}  // namespace veltro
