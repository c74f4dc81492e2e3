#include "Audio/Timing/SincInterpolator.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Frames of one vector group: eight in the stereo and mono kernels, four in
// the plain one.
constexpr int kVectorGroup = 8;
constexpr int kPlainGroup = 4;

// Collects up to N served frames from f on into group, silencing the frames
// not served on the way, and pads the group with its last frame so every
// lane reads valid data. Returns how many frames were collected.
template <int N>
int gatherServed(const Frame* frames, std::int64_t& f, std::int64_t count, std::size_t channels, float* out,
                 std::int64_t (&group)[N]) {
    int n = 0;
    for (; f < count && n < N; ++f) {
        if (frames[f].served) {
            group[n++] = f;
        } else {
            std::fill(out + static_cast<std::size_t>(f) * channels, out + static_cast<std::size_t>(f + 1) * channels,
                      0.0f);
        }
    }
    for (int g = n; n > 0 && g < N; ++g) group[g] = group[n - 1];
    return n;
}

// Served frames on one table row whose windows start on consecutive slots.
bool sharesOneRow(const Frame* frames, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) {
        if (!frames[j].served || frames[j].phase != frames[0].phase || frames[j].firstSlot != frames[0].firstSlot + j)
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// Four taps of two stereo frames in one register, [a.L, a.R, b.L, b.R]; each
// lane adds its products in tap order.
inline __m128 stereoPairTaps(__m128 acc, const float* xa, const float* xb, const float* ca, const float* cb,
                             std::int64_t k) {
    const __m128 va = _mm_loadu_ps(ca + k);
    const __m128 vb = _mm_loadu_ps(cb + k);
    const auto tap = [&](std::int64_t j, __m128 coef) {
        const __m128d lo = _mm_load_sd(reinterpret_cast<const double*>(xa + 2 * (k + j)));
        const __m128 s = _mm_castpd_ps(_mm_loadh_pd(lo, reinterpret_cast<const double*>(xb + 2 * (k + j))));
        acc = _mm_add_ps(acc, _mm_mul_ps(s, coef));
    };
    tap(0, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(0, 0, 0, 0)));
    tap(1, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(1, 1, 1, 1)));
    tap(2, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(2, 2, 2, 2)));
    tap(3, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(3, 3, 3, 3)));
    return acc;
}
#endif

}  // namespace

namespace {

std::vector<float> buildTable(double cutoff) {
    constexpr std::int64_t rows = SincInterpolator::rows;
    constexpr std::int64_t taps = SincInterpolator::taps;
    constexpr std::int64_t tapsBefore = SincInterpolator::tapsBefore;
    constexpr std::int64_t phases = SincInterpolator::phases;
    std::vector<float> table(static_cast<std::size_t>(rows * taps));
    const double pi = std::numbers::pi;
    for (std::int64_t p = 0; p < rows; ++p) {
        float* r = table.data() + p * taps;
        double sum = 0.0;
        for (std::int64_t k = 0; k < taps; ++k) {
            const double x = static_cast<double>(k - tapsBefore) - static_cast<double>(p) / static_cast<double>(phases);
            const double h = std::fabs(x) < kSincCentreTolerance ? cutoff : std::sin(cutoff * pi * x) / (pi * x);
            const double w = kBlackmanA0 + kBlackmanA1 * std::cos(pi * x / kWindowHalfWidth) +
                             kBlackmanA2 * std::cos(2.0 * pi * x / kWindowHalfWidth);
            const double v = w * h;
            r[k] = static_cast<float>(v);
            sum += v;
        }
        const auto norm = static_cast<float>(sum);
        for (std::int64_t k = 0; k < taps; ++k) r[k] /= norm;
    }
    return table;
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

}  // namespace

SincInterpolator::SincInterpolator(double sourceRate, double outputRate)
    : shared_(sharedTable(passbandFraction * std::min(outputRate / sourceRate, 1.0))), table_(shared_->data()) {}

void SincInterpolator::interpolate(const float* history, std::int64_t channels, const Frame* frames,
                                   std::int64_t count, float* out) const {
#if defined(__SSE2__)
    if (channels == 2) return interpolateStereo(history, frames, count, out);
    if (channels == 1) return interpolateMono(history, frames, count, out);
#endif
    interpolateAny(history, static_cast<std::size_t>(channels), frames, count, out);
}

#if defined(__SSE2__)
namespace {

// y0 + blend * (y1 - y0) lane by lane, as SincInterpolator::blended.
inline __m128 blendLanes(__m128 y0, __m128 y1, __m128 blend) {
    return _mm_add_ps(y0, _mm_mul_ps(blend, _mm_sub_ps(y1, y0)));
}

// The blends of two stereo frames in the lanes of their samples.
inline __m128 stereoPairBlend(const Frame& a, const Frame& b) { return _mm_setr_ps(a.blend, a.blend, b.blend, b.blend); }

}  // namespace

void SincInterpolator::interpolateStereo(const float* history, const Frame* frames, std::int64_t count,
                                         float* out) const {
    // Two stereo frames per register, eight chains in flight (four for each of
    // the two rows); every lane still sums its 128 products in tap order.
    std::int64_t f = 0;
    while (f < count) {
        if (f + kVectorGroup <= count && sharesOneRow(frames + f, kVectorGroup)) {
            // Eight consecutive frames on one table row (equal rates, small
            // drift): one load holds a tap of two neighbouring frames.
            const float* x = history + static_cast<std::size_t>(frames[f].firstSlot) * 2;
            const float* c0 = row(frames[f].phase);
            const float* c1 = nextRow(frames[f].phase);
            __m128 a[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            __m128 b[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            for (std::int64_t k = 0; k < kSincTaps; ++k) {
                const __m128 coef0 = _mm_set1_ps(c0[k]);
                const __m128 coef1 = _mm_set1_ps(c1[k]);
                const float* at = x + 2 * k;
                for (int q = 0; q < 4; ++q) {
                    const __m128 v = _mm_loadu_ps(at + 4 * q);
                    a[q] = _mm_add_ps(a[q], _mm_mul_ps(v, coef0));
                    b[q] = _mm_add_ps(b[q], _mm_mul_ps(v, coef1));
                }
            }
            for (int q = 0; q < 4; ++q) {
                const Frame* pair = frames + f + 2 * q;
                _mm_storeu_ps(out + (f + 2 * q) * 2, blendLanes(a[q], b[q], stereoPairBlend(pair[0], pair[1])));
            }
            f += kVectorGroup;
            continue;
        }
        std::int64_t group[kVectorGroup];
        const int n = gatherServed(frames, f, count, 2, out, group);
        if (n == 0) break;
        const float* x[kVectorGroup];
        const float* c0[kVectorGroup];
        const float* c1[kVectorGroup];
        for (int g = 0; g < kVectorGroup; ++g) {
            const Frame& p = frames[group[g]];
            x[g] = history + static_cast<std::size_t>(p.firstSlot) * 2;
            c0[g] = row(p.phase);
            c1[g] = nextRow(p.phase);
        }
        // Four pairs of frames, each with a chain for either row.
        __m128 a[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        __m128 b[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (std::int64_t k = 0; k < kSincTaps; k += 4) {
            for (int q = 0; q < 4; ++q) {
                a[q] = stereoPairTaps(a[q], x[2 * q], x[2 * q + 1], c0[2 * q], c0[2 * q + 1], k);
                b[q] = stereoPairTaps(b[q], x[2 * q], x[2 * q + 1], c1[2 * q], c1[2 * q + 1], k);
            }
        }
        for (int q = 0; q < 4; ++q) {
            alignas(16) float lanes[4];
            const int g0 = 2 * q;
            const int g1 = 2 * q + 1;
            _mm_store_ps(lanes, blendLanes(a[q], b[q], stereoPairBlend(frames[group[g0]], frames[group[g1]])));
            if (g0 < n) {
                out[group[g0] * 2] = lanes[0];
                out[group[g0] * 2 + 1] = lanes[1];
            }
            if (g1 < n) {
                out[group[g1] * 2] = lanes[2];
                out[group[g1] * 2 + 1] = lanes[3];
            }
        }
    }
}

void SincInterpolator::interpolateMono(const float* history, const Frame* frames, std::int64_t count,
                                       float* out) const {
    // Four frames per register, a register for each row and half: four taps
    // of each frame are multiplied at once, the products transposed and added
    // lane by lane in tap order.
    std::int64_t f = 0;
    while (f < count) {
        std::int64_t group[kVectorGroup];
        const int n = gatherServed(frames, f, count, 1, out, group);
        if (n == 0) break;
        const float* x[kVectorGroup];
        const float* c[2][kVectorGroup];
        alignas(16) float blends[kVectorGroup];
        for (int g = 0; g < kVectorGroup; ++g) {
            const Frame& p = frames[group[g]];
            x[g] = history + p.firstSlot;
            c[0][g] = row(p.phase);
            c[1][g] = nextRow(p.phase);
            blends[g] = p.blend;
        }
        __m128 acc[2][2] = {{_mm_setzero_ps(), _mm_setzero_ps()}, {_mm_setzero_ps(), _mm_setzero_ps()}};
        for (std::int64_t k = 0; k < kSincTaps; k += 4) {
            for (int r = 0; r < 2; ++r) {
                for (int h = 0; h < 2; ++h) {
                    const float* const* cr = c[r] + 4 * h;
                    const float* const* xh = x + 4 * h;
                    __m128 p0 = _mm_mul_ps(_mm_loadu_ps(xh[0] + k), _mm_loadu_ps(cr[0] + k));
                    __m128 p1 = _mm_mul_ps(_mm_loadu_ps(xh[1] + k), _mm_loadu_ps(cr[1] + k));
                    __m128 p2 = _mm_mul_ps(_mm_loadu_ps(xh[2] + k), _mm_loadu_ps(cr[2] + k));
                    __m128 p3 = _mm_mul_ps(_mm_loadu_ps(xh[3] + k), _mm_loadu_ps(cr[3] + k));
                    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
                    acc[r][h] = _mm_add_ps(acc[r][h], p0);
                    acc[r][h] = _mm_add_ps(acc[r][h], p1);
                    acc[r][h] = _mm_add_ps(acc[r][h], p2);
                    acc[r][h] = _mm_add_ps(acc[r][h], p3);
                }
            }
        }
        alignas(16) float lanes[kVectorGroup];
        _mm_store_ps(lanes, blendLanes(acc[0][0], acc[1][0], _mm_load_ps(blends)));
        _mm_store_ps(lanes + 4, blendLanes(acc[0][1], acc[1][1], _mm_load_ps(blends + 4)));
        for (int g = 0; g < n; ++g) out[group[g]] = lanes[g];
    }
}
#endif

void SincInterpolator::interpolateAny(const float* history, std::size_t channels, const Frame* frames,
                                      std::int64_t count, float* out) const {
    // Four frames at a time for independent sums.
    std::int64_t f = 0;
    while (f < count) {
        std::int64_t group[kPlainGroup];
        const int n = gatherServed(frames, f, count, channels, out, group);
        if (n == 0) break;
        const float* x[kPlainGroup];
        const float* c0[kPlainGroup];
        const float* c1[kPlainGroup];
        for (int g = 0; g < kPlainGroup; ++g) {
            const Frame& p = frames[group[g]];
            x[g] = history + static_cast<std::size_t>(p.firstSlot) * channels;
            c0[g] = row(p.phase);
            c1[g] = nextRow(p.phase);
        }
        for (std::size_t ch = 0; ch < channels; ++ch) {
            float y0[kPlainGroup] = {0.0f, 0.0f, 0.0f, 0.0f};
            float y1[kPlainGroup] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::int64_t k = 0; k < kSincTaps; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * channels + ch;
                for (int g = 0; g < kPlainGroup; ++g) {
                    y0[g] += x[g][at] * c0[g][k];
                    y1[g] += x[g][at] * c1[g][k];
                }
            }
            for (int g = 0; g < n; ++g)
                out[static_cast<std::size_t>(group[g]) * channels + ch] =
                    blended(y0[g], y1[g], frames[group[g]].blend);
        }
    }
}

}  // namespace veltro
