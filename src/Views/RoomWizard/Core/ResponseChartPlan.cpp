#include "Views/RoomWizard/Core/ResponseChartPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "Measurement/Session/MeasurementPosition.hpp"
#include "Views/Widgets/Kit/Core/AudioBandAxis.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltro {

namespace roomwizard {

float chartFrequencyFraction(float hz) { return (std::log10(std::max(hz, 20.0f)) - kLog10Of20) / 3.0f; }

float chartLevelFraction(float db) { return db / -48.0f + 0.5f; }

PointF chartPoint(float hz, float db, double width, double height) {
    return {width * static_cast<double>(chartFrequencyFraction(hz)),
            height * static_cast<double>(chartLevelFraction(db))};
}

// A level of +inf passes "above -100 dB" but maps to no point a painter can draw.
bool chartKeepsBin(float hz, float db) { return hz >= 20.0f && hz <= 20000.0f && db > -100.0f && std::isfinite(db); }

std::optional<ChartLevelExtent> chartLevelExtent(const std::vector<const FrequencyResponse*>& curves) {
    float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
    for (const FrequencyResponse* curve : curves) {
        if (curve == nullptr) continue;
        const std::size_t n = std::min(curve->frequencies.size(), curve->magnitudesDb.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float db = curve->magnitudesDb[i];
            if (!chartKeepsBin(curve->frequencies[i], db)) continue;
            low = std::min(low, db);
            high = std::max(high, db);
        }
    }
    if (!(low <= high)) return std::nullopt;
    return ChartLevelExtent{low, high};
}

ChartLevelRange chartLevelRange(const std::optional<ChartLevelExtent>& extent, const std::vector<float>& marks) {
    if (!extent) return {};
    float low = extent->low, high = extent->high;
    for (float db : marks) {
        if (!std::isfinite(db)) continue;
        low = std::min(low, db);
        high = std::max(high, db);
    }
    constexpr int kStep = 6, kSpare = 6;
    int span = 48;
    while (static_cast<double>(high - low) + 2 * kSpare > span && span < kChartMaximumSpanDb) span += 2 * kStep;
    if (static_cast<double>(high - low) + 2 * kSpare > span) {
        const int top = static_cast<int>(std::ceil((static_cast<double>(high) + kSpare / 2.0) / kStep)) * kStep;
        return {top, top - span};
    }
    // Centred on the data, on whole steps: the rounding leaves at least 3 dB at each end.
    const double centre = (static_cast<double>(high) + static_cast<double>(low)) / 2.0;
    const int top = static_cast<int>(std::lround((centre + span / 2.0) / kStep)) * kStep;
    return {top, top - span};
}

double chartLevelY(float db, const ChartLevelRange& range, double height) {
    return height * (static_cast<double>(range.top) - static_cast<double>(db)) / static_cast<double>(range.top - range.bottom);
}

ChartCurvePlacement chartCurvePlacement(const ChartLevelRange& range, double height) {
    // chartLevelFraction spans 48 dB from +24 dB.
    const double span = static_cast<double>(range.top - range.bottom);
    return {48.0 / span, height * (static_cast<double>(range.top) - 24.0) / span};
}

}  // namespace roomwizard

// ---- curves ----

ResponseCurveFractions responseCurveFractions(const FrequencyResponse& response) {
    const std::size_t n = std::min(response.frequencies.size(), response.magnitudesDb.size());
    const float* f = response.frequencies.data();
    const float* g = response.magnitudesDb.data();
    // Bins above the measured top were not measured: the curve ends there.
    const auto keeps = [&](std::size_t i) { return roomwizard::chartKeepsBin(f[i], g[i]) && response.measuredAt(f[i]); };
    ResponseCurveFractions out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) kept += keeps(i) ? 1 : 0;
    out.x.reserve(kept);
    out.y.reserve((kept + ResponseCurveFractions::kBlock - 1) / ResponseCurveFractions::kBlock *
                  ResponseCurveFractions::kBlock);
    for (std::size_t i = 0; i < n; ++i) {
        if (!keeps(i)) continue;
        out.x.push_back(roomwizard::chartFrequencyFraction(f[i]));
        out.y.push_back(roomwizard::chartLevelFraction(g[i]));
    }
    out.ascending = std::is_sorted(out.x.begin(), out.x.end());
    // Noise turns at nearly every bin, a smoothed response at a few in a column.
    std::size_t turns = 0;
    for (std::size_t i = 2; i < out.y.size(); ++i)
        turns += (out.y[i] - out.y[i - 1]) * (out.y[i - 1] - out.y[i - 2]) < 0.0f ? 1 : 0;
    out.wiggly = turns > out.y.size() / ResponseCurveFractions::kWigglyBins;
    if (out.ascending) {
        constexpr std::size_t kBlock = ResponseCurveFractions::kBlock, kGroup = ResponseCurveFractions::kGroup;
        // Each whole block of `kBlock` values' lowest and highest, with the offset of their first
        // occurrence in the block.
        const auto extremes = [](const float* from, std::size_t count, auto& lows, auto& highs,
                                 std::vector<std::uint8_t>& lowAt,
                                 std::vector<std::uint8_t>& highAt) {
            lows.resize(count);
            highs.resize(count);
            lowAt.resize(count);
            highAt.resize(count);
            for (std::size_t b = 0; b < count; ++b) {
                const float* block = from + b * kBlock;
                float low = block[0], high = low;
                std::uint8_t lowK = 0, highK = 0;
                for (std::size_t k = 1; k < kBlock; ++k) {
                    if (block[k] < low) low = block[k], lowK = static_cast<std::uint8_t>(k);
                    if (block[k] > high) high = block[k], highK = static_cast<std::uint8_t>(k);
                }
                lows[b] = low;
                highs[b] = high;
                lowAt[b] = lowK;
                highAt[b] = highK;
            }
        };
        static_assert(kBlock == kGroup, "groups are blocks of blocks");
        extremes(out.y.data(), kept / kBlock, out.blockLow, out.blockHigh, out.blockLowAt, out.blockHighAt);
        std::vector<float> unused;
        std::vector<std::uint8_t> unusedAt;
        extremes(out.blockLow.data(), kept / (kBlock * kGroup), out.groupLow, unused, out.groupLowAt, unusedAt);
        extremes(out.blockHigh.data(), kept / (kBlock * kGroup), unused, out.groupHigh, unusedAt, out.groupHighAt);
        const std::size_t blocks = out.blockLow.size();
        out.blockLowX.resize(blocks);
        out.blockHighX.resize(blocks);
        for (std::size_t b = 0; b < blocks; ++b) {
            out.blockLowX[b] = out.x[b * kBlock + out.blockLowAt[b]];
            out.blockHighX[b] = out.x[b * kBlock + out.blockHighAt[b]];
        }
        // A group's extremes by their bin within the group, and that bin's x.
        static_assert(kBlock * kGroup <= 256, "a group's bins are counted in a byte");
        const std::size_t groups = out.groupLow.size();
        out.groupLowX.resize(groups);
        out.groupHighX.resize(groups);
        for (std::size_t gr = 0; gr < groups; ++gr) {
            const std::size_t low = gr * kGroup + out.groupLowAt[gr], high = gr * kGroup + out.groupHighAt[gr];
            out.groupLowAt[gr] = static_cast<std::uint8_t>(out.groupLowAt[gr] * kBlock + out.blockLowAt[low]);
            out.groupHighAt[gr] = static_cast<std::uint8_t>(out.groupHighAt[gr] * kBlock + out.blockHighAt[high]);
            out.groupLowX[gr] = out.blockLowX[low];
            out.groupHighX[gr] = out.blockHighX[high];
        }
        // Whole blocks of levels and of block extremes, so that the last part block or group is
        // read as a whole one.
        const auto padded = [](std::size_t count) { return (count + kBlock - 1) / kBlock * kBlock; };
        out.y.resize(padded(kept), 0.0f);
        out.blockLow.resize(padded(blocks), 0.0f);
        out.blockHigh.resize(padded(blocks), 0.0f);
    }
    return out;
}

std::vector<PointF> mappedResponseCurve(const ResponseCurveFractions& fractions, double width, double height) {
    std::vector<PointF> out(fractions.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {width * static_cast<double>(fractions.x[i]), height * static_cast<double>(fractions.y[i])};
    return out;
}

namespace {

// Whether `fractions` holds every whole block's and group's extremes and their places.
bool holdsGroups(const ResponseCurveFractions& fractions) {
    constexpr std::size_t kBlock = ResponseCurveFractions::kBlock;
    constexpr std::size_t kGroupBins = kBlock * ResponseCurveFractions::kGroup;
    const auto padded = [](std::size_t count) { return (count + kBlock - 1) / kBlock * kBlock; };
    const std::size_t blocks = fractions.size() / kBlock;
    return fractions.y.size() == padded(fractions.size()) && fractions.blockLow.size() == padded(blocks) &&
           fractions.blockHigh.size() == padded(blocks) && fractions.groupLow.size() == fractions.size() / kGroupBins &&
           fractions.groupHigh.size() == fractions.groupLow.size() && fractions.blockLowAt.size() == blocks &&
           fractions.blockHighAt.size() == blocks && fractions.groupLowAt.size() == fractions.groupLow.size() &&
           fractions.groupHighAt.size() == fractions.groupLow.size() && fractions.blockLowX.size() == blocks &&
           fractions.blockHighX.size() == blocks &&
           fractions.groupLowX.size() == fractions.groupLow.size() &&
           fractions.groupHighX.size() == fractions.groupLow.size();
}

// The first bins of the lowest and of the highest level fraction in bins [from, to) of ascending
// fractions, with their x.
struct LevelExtreme {
    std::size_t at;
    float x, y;
};

// The lowest of lanes [from, to) of a whole block of `lows` and the highest of the same lanes of
// `highs`, each with its first lane; an empty window gives infinities no value passes. Without
// branches: in noise, which lane holds an extreme cannot be foreseen.
struct LaneExtremes {
    float low, high;
    unsigned lowLane, highLane;
};
[[gnu::always_inline]] inline LaneExtremes laneExtremes(const float* lows, const float* highs, unsigned from,
                                                        unsigned to) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
#if defined(__SSE2__)
    // Per lane -inf inside the window and +inf outside, read from two steps (the lanes from
    // `from` on, the lanes before `to`): a value's lowest is its maximum with it, its highest its
    // minimum with the negation.
    alignas(16) static constexpr float kFrom[32] = {kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,
                                                    kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,
                                                    -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf,
                                                    -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf};
    alignas(16) static constexpr float kTo[32] = {-kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf,
                                                  -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf,
                                                  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,
                                                  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf,  kInf};
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 low[4], high[4];
    for (int q = 0; q < 4; ++q) {
        const __m128 outside = _mm_max_ps(_mm_loadu_ps(kFrom + 16 - from + 4 * q), _mm_loadu_ps(kTo + 16 - to + 4 * q));
        low[q] = _mm_max_ps(_mm_load_ps(lows + 4 * q), outside);
        high[q] = _mm_min_ps(_mm_load_ps(highs + 4 * q), _mm_xor_ps(outside, sign));
    }
    __m128 l = _mm_min_ps(_mm_min_ps(low[0], low[1]), _mm_min_ps(low[2], low[3]));
    __m128 h = _mm_max_ps(_mm_max_ps(high[0], high[1]), _mm_max_ps(high[2], high[3]));
    l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1)));
    l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 0, 3, 2)));
    const auto lanes = [](const __m128* v, __m128 e) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(v[0], e))) |
               static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(v[1], e))) << 4 |
               static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(v[2], e))) << 8 |
               static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(v[3], e))) << 12;
    };
    const unsigned lowLane = static_cast<unsigned>(__builtin_ctz(lanes(low, l) | 0x10000u)) & 15u;
    const unsigned highLane = static_cast<unsigned>(__builtin_ctz(lanes(high, h) | 0x10000u)) & 15u;
    // The lanes' own values: an extreme of zero keeps its sign.
    const bool empty = from >= to;
    return {empty ? kInf : lows[lowLane], empty ? -kInf : highs[highLane], lowLane, highLane};
#else
    LaneExtremes out{kInf, -kInf, 0, 0};
    for (unsigned k = from; k < to; ++k) {
        if (lows[k] < out.low) out.low = lows[k], out.lowLane = k;
        if (highs[k] > out.high) out.high = highs[k], out.highLane = k;
    }
    return out;
#endif
}

// A column's extremes in windows of whole blocks: the bins before the first whole block, the whole
// blocks (those before the first whole group, the groups, those after), the bins after.
std::pair<LevelExtreme, LevelExtreme> windowLevelExtremes(const ResponseCurveFractions& fractions, const float* fx,
                                                        bool grouped, std::size_t from, std::size_t to) {
    constexpr std::size_t kBlock = ResponseCurveFractions::kBlock;
    constexpr std::size_t kGroupBins = kBlock * ResponseCurveFractions::kGroup;
    static_assert(kBlock == 16 && ResponseCurveFractions::kGroup == 16, "a part block is a window of 16 lanes");
    const float* y = fractions.y.data();
    // Where an extreme was seen: a bin, a block or a group, by its index at that level (the index
    // times four plus the level).
    struct Seen {
        float value;
        std::size_t where;
    };
    Seen low{std::numeric_limits<float>::infinity(), from << 2};
    Seen high{-std::numeric_limits<float>::infinity(), from << 2};
    // In index order, an earlier extreme kept over an equal later one; by masks (a compiler
    // branches on a choice between values, which noise makes unforeseeable).
    const auto see = [&](float lowest, std::size_t lowAt, float highest, std::size_t highAt, std::size_t level) {
        const std::size_t lower = std::size_t{0} - static_cast<std::size_t>(lowest < low.value);
        const std::size_t higher = std::size_t{0} - static_cast<std::size_t>(highest > high.value);
        low.where ^= (low.where ^ (lowAt << 2 | level)) & lower;
        high.where ^= (high.where ^ (highAt << 2 | level)) & higher;
        low.value = std::min(low.value, lowest);
        high.value = std::max(high.value, highest);
    };
    if (!grouped) {
        for (std::size_t k = from; k < to; ++k) see(y[k], k, y[k], k, 0);
    } else {
        // Lanes [a, b) of the bins of `block`, and of the blocks of `group`.
        const auto bins = [&](std::size_t block, std::size_t a, std::size_t b) {
            const std::size_t base = block * kBlock;
            const LaneExtremes e =
                laneExtremes(y + base, y + base, static_cast<unsigned>(a), static_cast<unsigned>(b));
            see(e.low, base + e.lowLane, e.high, base + e.highLane, 0);
        };
        const auto blocks = [&](std::size_t group, std::size_t a, std::size_t b) {
            const std::size_t base = group * kBlock;
            const LaneExtremes e = laneExtremes(fractions.blockLow.data() + base, fractions.blockHigh.data() + base,
                                                static_cast<unsigned>(a), static_cast<unsigned>(b));
            see(e.low, base + e.lowLane, e.high, base + e.highLane, 1);
        };
        // The whole blocks are [firstBlock, endBlock).
        const std::size_t firstBlock = (from + kBlock - 1) / kBlock, endBlock = to / kBlock;
        if (firstBlock > endBlock) {
            bins(from / kBlock, from % kBlock, to - from / kBlock * kBlock);
        } else {
            if (from % kBlock != 0) bins(firstBlock - 1, from % kBlock, kBlock);
            if (firstBlock < endBlock) {
                const std::size_t firstGroup = (firstBlock + kBlock - 1) / kBlock, endGroup = endBlock / kBlock;
                if (firstGroup > endGroup) {
                    blocks(firstBlock / kBlock, firstBlock % kBlock, endBlock - firstBlock / kBlock * kBlock);
                } else {
                    if (firstBlock % kBlock != 0) blocks(firstGroup - 1, firstBlock % kBlock, kBlock);
                    for (std::size_t g = firstGroup; g < endGroup; ++g)
                        see(fractions.groupLow[g], g, fractions.groupHigh[g], g, 2);
                    if (endBlock % kBlock != 0) blocks(endGroup, 0, endBlock % kBlock);
                }
            }
            if (to % kBlock != 0) bins(endBlock, 0, to % kBlock);
        }
    }
    const auto firstBin = [&](Seen seen, const std::vector<std::uint8_t>& inGroup, const auto& groupX,
                              const std::vector<std::uint8_t>& inBlock, const auto& blockX) {
        const std::size_t at = seen.where >> 2, level = seen.where & 3;
        if (level == 0) return LevelExtreme{at, fx[at], seen.value};
        if (level == 1) return LevelExtreme{at * kBlock + inBlock[at], blockX[at], seen.value};
        return LevelExtreme{at * kGroupBins + inGroup[at], groupX[at], seen.value};
    };
    return {firstBin(low, fractions.groupLowAt, fractions.groupLowX, fractions.blockLowAt, fractions.blockLowX),
            firstBin(high, fractions.groupHighAt, fractions.groupHighX, fractions.blockHighAt, fractions.blockHighX)};
}

// The same one bin, block and group at a time: fewer steps where the extremes are foreseeable (a
// smooth curve's, at a column's ends).
std::pair<LevelExtreme, LevelExtreme> scanLevelExtremes(const ResponseCurveFractions& fractions, const float* fx,
                                                      bool grouped, std::size_t from, std::size_t to) {
    constexpr std::size_t kBlock = ResponseCurveFractions::kBlock;
    constexpr std::size_t kGroupBins = kBlock * ResponseCurveFractions::kGroup;
    const float* y = fractions.y.data();
    // Where an extreme was seen: a bin, a block or a group, by its index at that level.
    struct Seen {
        float value;
        std::size_t at;
        int level;
    };
    Seen low{y[from], from, 0}, high = low;
    // Selects rather than branches: in noise, which value is the lowest so far cannot be foreseen.
    const auto see = [&](float lowest, float highest, std::size_t at, int level) {
        const bool lower = lowest < low.value, higher = highest > high.value;
        low.value = lower ? lowest : low.value;
        low.at = lower ? at : low.at;
        low.level = lower ? level : low.level;
        high.value = higher ? highest : high.value;
        high.at = higher ? at : high.at;
        high.level = higher ? level : high.level;
    };
    // In index order: bins up to a block's start, blocks up to a group's, groups, then blocks and
    // bins to the end.
    std::size_t k = from + 1;
    const auto bins = [&](std::size_t until) {
        for (; k < until; ++k) see(y[k], y[k], k, 0);
    };
    const auto wholeBlocks = [&](std::size_t until) {
        for (; k + kBlock <= until; k += kBlock)
            see(fractions.blockLow[k / kBlock], fractions.blockHigh[k / kBlock], k / kBlock, 1);
    };
    const auto up = [](std::size_t value, std::size_t step) { return (value + step - 1) / step * step; };
    const auto down = [](std::size_t value, std::size_t step) { return value / step * step; };
    if (grouped) {
        bins(std::min(to, up(k, kBlock)));
        wholeBlocks(std::min(down(to, kBlock), up(k, kGroupBins)));
        for (; k % kGroupBins == 0 && k + kGroupBins <= to; k += kGroupBins)
            see(fractions.groupLow[k / kGroupBins], fractions.groupHigh[k / kGroupBins], k / kGroupBins, 2);
        wholeBlocks(down(to, kBlock));
    }
    bins(to);
    const auto firstBin = [&](Seen seen, const std::vector<std::uint8_t>& inGroup, const auto& groupX,
                              const std::vector<std::uint8_t>& inBlock, const auto& blockX) {
        if (seen.level == 0) return LevelExtreme{seen.at, fx[seen.at], seen.value};
        if (seen.level == 1) return LevelExtreme{seen.at * kBlock + inBlock[seen.at], blockX[seen.at], seen.value};
        return LevelExtreme{seen.at * kGroupBins + inGroup[seen.at], groupX[seen.at], seen.value};
    };
    return {firstBin(low, fractions.groupLowAt, fractions.groupLowX, fractions.blockLowAt, fractions.blockLowX),
            firstBin(high, fractions.groupHighAt, fractions.groupHighX, fractions.blockHighAt, fractions.blockHighX)};
}

}  // namespace

std::vector<PointF> reducedResponseCurve(const ResponseCurveFractions& fractions, double width, double height,
                                         double scale, std::vector<std::uint32_t>* runEnds) {
    std::vector<PointF> out;
    reducedResponseCurve(fractions, width, height, scale, runEnds, out);
    return out;
}

void reducedResponseCurve(const ResponseCurveFractions& fractions, double width, double height, double scale,
                          std::vector<std::uint32_t>* runEnds, std::vector<PointF>& out) {
    // How many columns ahead a shared run's end lines are fetched.
    constexpr std::size_t kPrefetchColumns = 4;
    const std::size_t n = fractions.size();
    const float* fx = fractions.x.data();
    const float* fy = fractions.y.data();
    const auto columnOf = [&](float f) { return std::floor(width * static_cast<double>(f) * scale); };
    out.clear();
    const double columns = std::max(width * scale, 0.0);
    out.reserve(std::min<std::size_t>(n, 4 * (static_cast<std::size_t>(std::min(columns, 1e7)) + 2)));
    // Bins in ascending frequency on a chart of positive size (as a measured response is): a
    // column's run ends at the first bin past it, found by galloping then bisecting near the last
    // run's length, and its lowest and highest points are those of its smallest and largest level fraction.
    const bool ordered = fractions.ascending && width > 0.0 && height > 0.0 && scale > 0.0 && std::isfinite(width) &&
                         std::isfinite(height) && std::isfinite(scale);
    const bool grouped = ordered && holdsGroups(fractions);
    const bool wiggly = fractions.wiggly;
    // Runs taken from `runEnds` must end at the last bin; otherwise they are found and kept there.
    const bool shared = ordered && runEnds != nullptr && !runEnds->empty() && n > 0 && runEnds->back() == n &&
                        n <= UINT32_MAX;
    const bool keepsRuns = ordered && runEnds != nullptr && !shared && n <= UINT32_MAX;
    if (keepsRuns) runEnds->clear();
    std::size_t i = 0, run = 1, nextRun = 0;
    while (i < n) {
        const double column = columnOf(fx[i]);
        const auto inColumn = [&](std::size_t k) { return columnOf(fx[k]) == column; };
        // The kept points as indices with their fractions (an extreme's are known without reading
        // its bin).
        const auto bin = [&](std::size_t k) { return LevelExtreme{k, fx[k], fy[k]}; };
        LevelExtreme low = bin(i), high = low;
        std::size_t j = i + 1;
        if (shared) {
            j = nextRun < runEnds->size() ? (*runEnds)[nextRun] : n;
            ++nextRun;
            if (!(j > i && j <= n)) j = n;
            // The lines a column's end is read from, fetched a few columns ahead.
            if (const std::size_t ahead = nextRun + kPrefetchColumns; grouped && ahead < runEnds->size()) {
                const std::size_t last = (*runEnds)[ahead] - 1;
                __builtin_prefetch(fx + last);
                __builtin_prefetch(fy + last);
                __builtin_prefetch(fractions.blockLow.data() + last / ResponseCurveFractions::kBlock);
                __builtin_prefetch(fractions.blockHigh.data() + last / ResponseCurveFractions::kBlock);
            }
            std::tie(low, high) = wiggly ? windowLevelExtremes(fractions, fx, grouped, i, j)
                                         : scanLevelExtremes(fractions, fx, grouped, i, j);
        } else if (ordered) {
            // Neighbouring columns hold nearly as many bins: the run ends near the last run's length
            // from its start, found by galloping from that guess either way, then bisecting.
            const std::size_t guess = std::min(n, i + run);
            std::size_t inside = i, outside = n;  // the last bin known in the column, the first known past it
            if (guess > i + 1 && !inColumn(guess - 1)) {
                outside = guess - 1;
                for (std::size_t step = 1;; step *= 2) {
                    if (outside - i <= step + 1) break;
                    if (inColumn(outside - step - 1)) {
                        inside = outside - step - 1;
                        break;
                    }
                    outside -= step + 1;
                }
            } else {
                inside = guess - 1;
                for (std::size_t step = 1;; step *= 2) {
                    if (inside + step >= n) break;
                    if (!inColumn(inside + step)) {
                        outside = inside + step;
                        break;
                    }
                    inside += step;
                }
            }
            j = static_cast<std::size_t>(
                std::partition_point(fx + inside + 1, fx + outside, [&](float f) { return columnOf(f) == column; }) -
                fx);
            run = j - i;
            // The columns ahead start about a run apart: their first bins are fetched while this
            // one's extremes are found (a curve's bins are far larger than the caches).
            for (std::size_t ahead = 1; ahead <= 2; ++ahead) {
                const std::size_t at = std::min(n - 1, j + ahead * run);
                __builtin_prefetch(fx + at);
                __builtin_prefetch(fy + at);
            }
            std::tie(low, high) = wiggly ? windowLevelExtremes(fractions, fx, grouped, i, j)
                                         : scanLevelExtremes(fractions, fx, grouped, i, j);
            if (keepsRuns) runEnds->push_back(static_cast<std::uint32_t>(j));
        } else {
            for (; j < n; ++j) {
                if (!inColumn(j)) break;
                const double y = height * static_cast<double>(fy[j]);
                if (y < height * static_cast<double>(low.y)) low = bin(j);
                if (y > height * static_cast<double>(high.y)) high = bin(j);
            }
        }
        // The first bin, the extremes in index order and the last bin, each bin once.
        if (high.at < low.at) std::swap(low, high);
        std::size_t previous = i;
        out.push_back({width * static_cast<double>(fx[i]), height * static_cast<double>(fy[i])});
        for (const LevelExtreme& pick : {low, high, bin(j - 1)}) {
            if (pick.at == previous) continue;
            out.push_back({width * static_cast<double>(pick.x), height * static_cast<double>(pick.y)});
            previous = pick.at;
        }
        i = j;
    }
}

namespace {

// How far a polyline may be moved by the simplification, and how far a column's line may double
// back before it is filled as a band, in device pixels.
constexpr double kSimplifyTolerance = 0.1;
constexpr double kBandExcess = 1.0;
// The height beyond which a column crossed by a steep line is filled rather than stroked: the pieces
// a painter draws a line in are no longer.
constexpr double kSteepColumn = 24.0;
// Appends `points` simplified as one polyline, in one pass: from each kept point the line runs to
// the last point it can reach with every point passed within `tolerance` of it. A point farther
// than the tolerance from the start allows the directions within a cone (the tangents to its
// circle of tolerance); the segment's direction must lie in every cone passed (a wedge), and it
// must reach as far from the start as any point passed, so that each one lies beside the segment
// and not beyond its end. A segment's points are taken with x never decreasing (or, for one drawn
// leftwards, never increasing): a direction is on that side of the vertical, where directions
// compare by their cross product; a point turning back across it ends the segment.
void addSimplified(PlanPath& path, const PointF* points, std::size_t n, double tolerance) {
    if (n < 2) return;
    // A hair inside the tolerance, so that rounding never puts a point beyond it.
    const double t = tolerance * (1.0 - 1e-9), t2 = t * t;
    const auto cross = [](PointF a, PointF b) { return a.x * b.y - a.y * b.x; };
    path.moveTo(points[0]);
    std::size_t anchor = 0;
    while (anchor + 1 < n) {
        const PointF a = points[anchor];
        // A curve drawn leftwards is taken mirrored.
        const double side = points[anchor + 1].x < a.x ? -1.0 : 1.0;
        bool bounded = false;
        PointF left{}, right{};  // the wedge, counter-clockwise from `right` to `left`
        double reach2 = 0.0;
        std::size_t end = anchor + 1;
        for (std::size_t k = anchor + 1; k < n; ++k) {
            const PointF v{(points[k].x - a.x) * side, points[k].y - a.y};
            if (v.x < 0.0) break;
            const double d2 = v.x * v.x + v.y * v.y;
            if ((!bounded || (cross(right, v) >= 0.0 && cross(v, left) >= 0.0)) && d2 >= reach2) end = k;
            reach2 = std::max(reach2, d2);
            if (d2 <= t2) continue;
            // The cone's edges: `v` turned either way by the angle whose sine is t / |v|, each
            // kept right of the vertical.
            const double c = std::sqrt(d2 - t2);
            PointF l{v.x * c - v.y * t, v.y * c + v.x * t}, r{v.x * c + v.y * t, v.y * c - v.x * t};
            if (l.x < 0.0) l = {0.0, 1.0};
            if (r.x < 0.0) r = {0.0, -1.0};
            if (!bounded) {
                left = l, right = r, bounded = true;
                continue;
            }
            if (cross(left, l) < 0.0) left = l;
            if (cross(right, r) > 0.0) right = r;
            if (cross(right, left) < 0.0) break;
        }
        path.lineTo(points[end]);
        anchor = end;
    }
}

}  // namespace

ResponseCurveDrawing responseCurveDrawing(const std::vector<PointF>& reduced, double scale, double lineWidth) {
    ResponseCurveDrawing out;
    const bool finite = std::all_of(reduced.begin(), reduced.end(),
                                    [](const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    if (!finite) {
        // A painter drops the points it cannot place; nothing here can be measured in pixels.
        if (reduced.size() >= 2) {
            out.lines.moveTo(reduced.front());
            for (std::size_t k = 1; k < reduced.size(); ++k) out.lines.lineTo(reduced[k]);
        }
        return out;
    }
    const double tolerance = kSimplifyTolerance / scale;
    const double pad = std::max(lineWidth, 0.0) / 2.0;

    // The runs of points in one device column, in order.
    struct Run {
        std::size_t first, last;  // indices into `reduced`
        double column;
    };
    std::vector<Run> runs;
    runs.reserve(reduced.size());
    for (std::size_t k = 0; k < reduced.size(); ++k) {
        const double column = std::floor(reduced[k].x * scale);
        if (!runs.empty() && runs.back().column == column) runs.back().last = k;
        else runs.push_back({k, k, column});
    }
    // Where the line from `from` to `to` crosses the edge of `to`'s column that faces `from`.
    const auto crossing = [&](const Run& fromRun, PointF from, const Run& toRun, PointF to) {
        const double edge = (toRun.column > fromRun.column ? toRun.column : toRun.column + 1.0) / scale;
        const double t = (edge - from.x) / (to.x - from.x);
        return from.y + t * (to.y - from.y);
    };

    // The line to stroke next: points [lineFirst, lineEnd) of `reduced` (a line is always a run of
    // consecutive points).
    std::size_t lineFirst = 0, lineEnd = 0;
    const auto extendLine = [&](std::size_t from, std::size_t to) {
        if (lineEnd == lineFirst) lineFirst = from;
        lineEnd = to;
    };
    const auto flushLine = [&] {
        addSimplified(out.lines, reduced.data() + lineFirst, lineEnd - lineFirst, tolerance);
        lineFirst = lineEnd = 0;
    };
    // Each run's extent, with the line's crossings of its column's edges, and whether it doubles
    // back by more than a pixel or is crossed by a line steeper than a piece of a stroke.
    struct Extent {
        double low, high;
        bool doubles, steep;
    };
    std::vector<Extent> extents(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        double low = reduced[run.first].y, high = low;
        for (std::size_t k = run.first + 1; k <= run.last; ++k) {
            low = std::min(low, reduced[k].y);
            high = std::max(high, reduced[k].y);
        }
        double enter = reduced[run.first].y, leave = reduced[run.last].y;
        if (r > 0) enter = crossing(runs[r - 1], reduced[runs[r - 1].last], run, reduced[run.first]);
        if (r + 1 < runs.size()) leave = crossing(runs[r + 1], reduced[runs[r + 1].first], run, reduced[run.last]);
        low = std::min({low, enter, leave});
        high = std::max({high, enter, leave});
        extents[r] = {low, high, ((high - low) - std::fabs(leave - enter)) * scale > kBandExcess,
                      (high - low) * scale > kSteepColumn};
    }
    // A steep column between two doubling back, in noise, is filled too when the pen is a pixel wide
    // or more (it covers the column across): a steep edge of a smooth curve stays a line.
    const auto doubles = [&](std::size_t r, double column) { return extents[r].doubles && runs[r].column == column; };
    std::optional<double> lastBand;  // the column of the last band span
    bool previousBand = false;
    out.spans.reserve(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const double low = extents[r].low, high = extents[r].high;
        const bool band = extents[r].doubles ||
                          (extents[r].steep && lineWidth * scale >= 1.0 && r > 0 && r + 1 < runs.size() &&
                           doubles(r - 1, run.column - 1.0) && doubles(r + 1, run.column + 1.0));
        if (!band) {
            extendLine(previousBand ? runs[r - 1].last : run.first, run.last + 1);
            previousBand = false;
            continue;
        }
        const bool adjacent = lastBand && *lastBand + 1.0 == run.column;
        if (lineEnd > lineFirst || (previousBand && !adjacent)) {
            extendLine(runs[r - 1].last, run.first + 1);
            flushLine();
        }
        out.spans.push_back({run.column, low - pad, high + pad});
        lastBand = run.column;
        previousBand = true;
    }
    flushLine();
    return out;
}

std::vector<PointF> ResponseCurve::points() const {
    return mappedResponseCurve(responseCurveFractions(*response_), width_, height_);
}

PlanPath ResponseCurve::path() const {
    PlanPath path;
    bool first = true;
    for (const PointF& p : points()) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    return path;
}

// ---- cache ----

ResponseCurveCache::Entry* ResponseCurveCache::find(const ResponseCurveKey& key) {
    for (auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

const ResponseCurveCache::Entry* ResponseCurveCache::find(const ResponseCurveKey& key) const {
    for (const auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void ResponseCurveCache::build(Entry& entry, const FrequencyResponse& response) {
    entry.fractions = responseCurveFractions(response);
    // Responses measured alike have the same bins: their curves share their runs.
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return &e != &entry && e.fractions.ascending && entry.fractions.ascending && e.fractions.x == entry.fractions.x;
    });
    entry.xGroup = same != entries_.end() ? same->xGroup : ++groups_;
    std::erase_if(runs_, [&](const SharedRuns& r) {
        return std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.xGroup == r.xGroup; });
    });
    entry.curve = {};
    entry.geometry.reset();
    ++entry.builds.fractions;
    ++total_.fractions;
}

void ResponseCurveCache::syncPositions(const std::vector<MeasurementPosition>& positions) {
    std::erase_if(entries_, [&](const Entry& e) {
        return e.key.kind == ResponseCurveKey::Kind::Position &&
               std::none_of(positions.begin(), positions.end(), [&](const auto& p) { return p.id() == e.key.id; });
    });
    for (const auto& p : positions) {
        const auto key = ResponseCurveKey::position(p.id());
        if (find(key) != nullptr) continue;
        entries_.push_back(Entry{key, {}, {}, {}, {}});
        build(entries_.back(), p.smoothedFrequencyResponse());
    }
}

void ResponseCurveCache::setResponse(const ResponseCurveKey& key, const std::optional<FrequencyResponse>& response) {
    if (!response) {
        std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
        return;
    }
    Entry* entry = find(key);
    if (entry == nullptr) {
        entries_.push_back(Entry{key, {}, {}, {}, {}});
        entry = &entries_.back();
    }
    build(*entry, *response);
}

bool ResponseCurveCache::contains(const ResponseCurveKey& key) const { return find(key) != nullptr; }

const ResponseCurveCache::Curve& ResponseCurveCache::curve(const ResponseCurveKey& key,
                                                           const ResponseCurveGeometry& geometry) {
    static const Curve none;
    Entry* entry = find(key);
    if (entry == nullptr) return none;
    if (entry->geometry != geometry) {
        reducedResponseCurve(entry->fractions, geometry.width, geometry.height, geometry.scale,
                             &runEnds(*entry, geometry), entry->curve.points);
        entry->curve.drawing = responseCurveDrawing(entry->curve.points, geometry.scale, geometry.lineWidth);
        entry->geometry = geometry;
        ++entry->builds.reductions;
        ++total_.reductions;
    }
    return entry->curve;
}

std::vector<std::uint32_t>& ResponseCurveCache::runEnds(const Entry& entry, const ResponseCurveGeometry& geometry) {
    auto it = std::find_if(runs_.begin(), runs_.end(), [&](const SharedRuns& r) { return r.xGroup == entry.xGroup; });
    if (it == runs_.end()) it = runs_.insert(runs_.end(), SharedRuns{entry.xGroup, geometry.width, geometry.scale, {}});
    if (it->width != geometry.width || it->scale != geometry.scale) {
        it->width = geometry.width;
        it->scale = geometry.scale;
        it->ends.clear();
    }
    return it->ends;
}

ResponseCurveCache::Builds ResponseCurveCache::builds(const ResponseCurveKey& key) const {
    const Entry* entry = find(key);
    return entry != nullptr ? entry->builds : Builds{};
}

// ---- plan ----

namespace {

PlanStroke chartStroke(PlanColor color, double width) {
    PlanStroke s;
    s.color = color;
    s.width = width;
    s.cap = LineCap::Butt;
    s.join = LineJoin::Miter;
    s.miterLimit = 10.0;
    return s;
}

// A curve's straight segments each stroked on their own: the joins of a smooth curve hardly show,
// and a noisy one's tall zig-zags cost a small fraction of a joined stroke.
PlanStroke curveStroke(PlanColor color, double width) {
    PlanStroke s = chartStroke(color, width);
    s.separateSegments = true;
    return s;
}

PlanColor chartWhite(double opacity) { return PlanColor::named(ColorRole::White, opacity); }

constexpr double kLegendSpacing = 3.0;
constexpr double kLegendPadding = 8.0;
constexpr double kLegendInset = 8.0;
constexpr double kLegendRadius = 6.0;
constexpr double kSwatchWidth = 14.0;
constexpr double kSwatchHeight = 2.0;
constexpr double kSwatchGap = 4.0;
constexpr double kEmptySpacing = 8.0;

}  // namespace

void legendItem(DrawPlan& plan, PointF origin, PlanColor color, const std::string& label, double labelWidth,
                double lineHeight) {
    const double rowHeight = std::max(lineHeight, kSwatchHeight);
    plan.roundedRect({origin.x, origin.y + (rowHeight - kSwatchHeight) / 2, kSwatchWidth, kSwatchHeight}, 1.0,
                     PlanFill{color, std::nullopt}, std::nullopt, true);
    PlanText text;
    text.box = {origin.x + kSwatchWidth + kSwatchGap, origin.y, labelWidth, rowHeight};
    text.text = label;
    text.style = TextStyle::Caption;
    text.pixelSize = roomwizard::kChartLegendPixelSize;
    text.alignment = AlignLeft | AlignVCenter;
    text.color = chartWhite(0.6);
    plan.text(std::move(text));
}

ResponseChartPlan responseChartPlan(const ResponseChartContent& c, const ResponseChartTextMetrics& metrics) {
    using Plan = ResponseChartPlan;
    const double w = c.width, h = c.height;
    Plan plan;

    DrawPlan background;
    const std::uint8_t grey = static_cast<std::uint8_t>(std::lround(roomwizard::kChartBackgroundWhite * 255.0));
    background.roundedRect({0.0, 0.0, w, h}, roomwizard::kChartCornerRadius,
                           PlanFill{PlanColor::explicitValue({grey, grey, grey, 255}), std::nullopt}, std::nullopt, true);
    plan.layers.emplace_back(std::move(background));
    plan.layers.emplace_back(Plan::Grid{w, h, c.range});

    for (const Uuid& id : c.positions)
        plan.layers.emplace_back(Plan::Curve{ResponseCurveKey::position(id), curveStroke(chartWhite(0.15), 0.5)});
    if (c.hasAverage) plan.layers.emplace_back(Plan::Curve{ResponseCurveKey::average(), curveStroke(chartWhite(0.85), 1.5)});
    if (c.hasCorrected)
        plan.layers.emplace_back(
            Plan::Curve{ResponseCurveKey::corrected(), curveStroke(PlanColor::named(ColorRole::Green), 1.5)});

    DrawPlan front;
    if (c.hasAverage) {
        PlanStroke dashed = chartStroke(PlanColor::named(ColorRole::Green, 0.2), 1.0);
        dashed.dashes = {6.0, 4.0};
        const double zero = roomwizard::chartLevelY(0.0f, c.range, h);
        front.line({0.0, zero}, {w, zero}, dashed);
    }
    if (c.bands && c.correctionType == CorrectionType::peq) {
        const double r = roomwizard::kChartMarkerDiameter / 2;
        for (const CorrectionBand& band : *c.bands) {
            const PointF centre{roomwizard::chartPoint(band.frequency(), 0.0f, w, h).x,
                                roomwizard::chartLevelY(band.gainDb(), c.range, h)};
            if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) continue;
            PlanPath circle;
            circle.addEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
            front.shape(std::move(circle), std::nullopt, chartStroke(PlanColor::named(ColorRole::Orange), 1.5));
        }
    }

    if (!c.hasAverage) {
        const double symbol = metrics.titleSymbolSize;
        const double stack = symbol + kEmptySpacing + metrics.captionLineHeight;
        const double top = (h - stack) / 2;
        if (!front.primitives().empty()) {
            plan.layers.emplace_back(std::move(front));
            front = DrawPlan{};
        }
        plan.layers.emplace_back(
            Plan::Symbol{{(w - symbol) / 2, top, symbol, symbol}, roomwizard::kChartEmptySymbol, chartWhite(0.15)});
        front.text({0.0, top + symbol + kEmptySpacing, w, metrics.captionLineHeight}, roomwizard::kChartEmptyText,
                   TextStyle::Caption, chartWhite(0.25), AlignHCenter | AlignVCenter);
    } else {
        struct Entry {
            PlanColor color;
            const char* label;
        };
        std::vector<Entry> entries{{chartWhite(0.85), roomwizard::kChartMeasuredLabel}};
        if (c.hasCorrected) entries.push_back({PlanColor::named(ColorRole::Green), roomwizard::kChartCorrectedLabel});
        if (c.positions.size() >= 2) entries.push_back({chartWhite(0.15), roomwizard::kChartPositionsLabel});
        const double row = std::max(metrics.legendLineHeight, kSwatchHeight);
        std::vector<double> widths;
        double contentWidth = 0.0;
        for (const Entry& e : entries) {
            const double label = metrics.legendLabelWidth ? std::ceil(metrics.legendLabelWidth(e.label)) : 0.0;
            widths.push_back(label);
            contentWidth = std::max(contentWidth, kSwatchWidth + kSwatchGap + label);
        }
        const double contentHeight =
            static_cast<double>(entries.size()) * row + static_cast<double>(entries.size() - 1) * kLegendSpacing;
        const RectF box{w - kLegendInset - contentWidth - 2 * kLegendPadding, kLegendInset,
                        contentWidth + 2 * kLegendPadding, contentHeight + 2 * kLegendPadding};
        front.roundedRect(box, kLegendRadius, PlanFill{PlanColor::named(ColorRole::Black, 0.5), std::nullopt},
                          std::nullopt, true);
        const double trailing = box.right() - kLegendPadding;
        double y = box.y + kLegendPadding;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const double itemWidth = kSwatchWidth + kSwatchGap + widths[i];
            legendItem(front, {trailing - itemWidth, y}, entries[i].color, entries[i].label, widths[i], row);
            y += row + kLegendSpacing;
        }
    }
    if (!front.primitives().empty()) plan.layers.emplace_back(std::move(front));
    return plan;
}

}  // namespace veltro
