/*
 * Measures loudness from float audio by filtering up to two channels, collecting their energy into
 * fixed-length blocks and deriving the readings whenever a block fills. Both input layouts go
 * through feed(), which cuts the input at block edges, so the size of the caller's buffers does
 * not decide where blocks end. A finished block enters a short ring for the momentary and
 * short-term values and, if loud enough, a longer history for the integrated value and the range.
 * The lock covers the published readings alone; filter state and histories are used without it, so
 * feeding and reset() must not overlap.
 */
#include "Audio/Meters/LoudnessMeter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace veltro {

namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr float kNegInfF = -std::numeric_limits<float>::infinity();
constexpr double kTableRate = 48000.0;

// Minus infinity stands for "nothing measured yet" in the three loudness values, while the range
// starts at zero.
LoudnessMeter::Readings initialReadings() { return {kNegInfF, kNegInfF, kNegInfF, 0.0f}; }

// Expects a positive power: 1.0 gives -0.691 and 0.01 gives -20.691.
double powerToLoudness(double power) { return 10.0 * std::log10(power) - 0.691; }

}  // namespace

LoudnessMeter::KWeighting LoudnessMeter::tabulatedKWeighting48k() {
    return {
        {{1.53512485958697, -2.69169618940638, 1.19839281085285}, {1.0, -1.69065929318241, 0.73248077421585}},
        {{1.0, -2.0, 1.0}, {1.0, -1.99004745483398, 0.99007225036621}},
    };
}

// The table is the bilinear transform (pre-warped at the corner) of
//   shelf:     H(s) = (Vh s^2 + Vb (w0/Q) s + w0^2) / (s^2 + (w0/Q) s + w0^2)
//   high-pass: H(s) = s^2 / (s^2 + (w0/Q) s + w0^2), numerator left unnormalised.
// With K = tan(pi f0 / fs) and a0 = 1 + K/Q + K^2 the digital coefficients are
// b = (Vh + Vb K/Q + K^2, 2(K^2 - Vh), Vh - Vb K/Q + K^2) / a0,
// a = (1, 2(K^2 - 1), 1 - K/Q + K^2) / a0; inverting these recovers the prototype.
LoudnessMeter::Prototype LoudnessMeter::kWeightingPrototype() {
    const KWeighting t = tabulatedKWeighting48k();
    Prototype p{};
    {
        const auto& [b, a] = t.shelf;
        // From the formulas above, 1 - a1 + a2 equals 4/a0, 1 + a1 + a2 equals 4K^2/a0 and 1 - a2
        // equals 2(K/Q)/a0. The first gives a0, the ratio of the first two gives K^2, and the
        // third gives K/Q.
        const double a0 = 4.0 / (1.0 - a[1] + a[2]);
        const double k = std::sqrt((1.0 + a[1] + a[2]) / (1.0 - a[1] + a[2]));
        const double kOverQ = (1.0 - a[2]) * a0 / 2.0;
        p.shelfFrequency = std::atan(k) * kTableRate / std::numbers::pi;
        p.shelfQ = k / kOverQ;
        // The same sums over the numerator isolate the gains: b0 - b1 + b2 equals 4Vh/a0, and b0 -
        // b2 equals 2Vb(K/Q)/a0.
        p.shelfHighGain = (b[0] - b[1] + b[2]) * a0 / 4.0;
        p.shelfMidGain = (b[0] - b[2]) * a0 / (2.0 * kOverQ);
    }
    {
        const auto& a = t.highPass.a;
        const double a0 = 4.0 / (1.0 - a[1] + a[2]);
        const double k = std::sqrt((1.0 + a[1] + a[2]) / (1.0 - a[1] + a[2]));
        const double kOverQ = (1.0 - a[2]) * a0 / 2.0;
        p.highPassFrequency = std::atan(k) * kTableRate / std::numbers::pi;
        p.highPassQ = k / kOverQ;
    }
    return p;
}

LoudnessMeter::KWeighting LoudnessMeter::kWeightingFor(double sampleRate) {
    // At the table's own rate the coefficients are returned untouched, which spares them the
    // rounding of a trip through the prototype.
    if (sampleRate == kTableRate) return tabulatedKWeighting48k();
    static const Prototype p = kWeightingPrototype();
    KWeighting w{};
    {
        // K is computed anew for the target rate, so the corner frequency stays where the table
        // puts it while the digital coefficients change.
        const double k = std::tan(std::numbers::pi * p.shelfFrequency / sampleRate);
        const double kOverQ = k / p.shelfQ;
        const double k2 = k * k;
        const double a0 = 1.0 + kOverQ + k2;
        w.shelf.b = {(p.shelfHighGain + p.shelfMidGain * kOverQ + k2) / a0, 2.0 * (k2 - p.shelfHighGain) / a0,
                     (p.shelfHighGain - p.shelfMidGain * kOverQ + k2) / a0};
        w.shelf.a = {1.0, 2.0 * (k2 - 1.0) / a0, (1.0 - kOverQ + k2) / a0};
    }
    {
        const double k = std::tan(std::numbers::pi * p.highPassFrequency / sampleRate);
        const double kOverQ = k / p.highPassQ;
        const double k2 = k * k;
        const double a0 = 1.0 + kOverQ + k2;
        w.highPass.b = {1.0, -2.0, 1.0};
        w.highPass.a = {1.0, 2.0 * (k2 - 1.0) / a0, (1.0 - kOverQ + k2) / a0};
    }
    return w;
}

namespace {
double checkedRate(double sampleRate) {
    // Below 10 Hz a block would hold no frame and feeding would never finish one.
    if (!(sampleRate >= 10.0) || !std::isfinite(sampleRate)) {
        throw std::invalid_argument("LoudnessMeter needs a finite sample rate of at least 10 Hz");
    }
    return sampleRate;
}
}  // namespace

LoudnessMeter::LoudnessMeter(double sampleRate)
    : sampleRate_(checkedRate(sampleRate)),
      blockLength_(static_cast<std::int64_t>(sampleRate * kBlockDuration)),
      weighting_(kWeightingFor(sampleRate)),
      readings_(initialReadings()) {
    // Minus infinity marks a slot that holds no block yet; windowLoudness() skips it. Zero would
    // not do, since that is the power of a silent block.
    powerBlocks_.fill(kNegInf);
}

LoudnessMeter::Readings LoudnessMeter::readings() const {
    std::lock_guard guard(lock_);
    return readings_;
}

void LoudnessMeter::reset() {
    {
        std::lock_guard guard(lock_);
        readings_ = initialReadings();
    }
    stage1State_ = {};
    stage2State_ = {};
    blockAccumulator_ = {};
    blockSampleCount_ = 0;
    powerBlocks_.fill(kNegInf);
    powerBlockIndex_ = 0;
    gatedBlockPowers_.clear();
    // Must be cleared together with the history: forEachOldestFirst() reads all positions below
    // the head and would run past the end of an emptied vector.
    gatedHead_ = 0;
}

template <class Measure>
void LoudnessMeter::feed(std::int64_t frameCount, int channels, Measure&& measure) {
    if (frameCount < 1) return;
    const std::int64_t n = blockLength_;
    std::int64_t frame = 0;
    while (frame < frameCount) {
        // The count is below the block length at this point, so at least one frame is taken and
        // the loop ends. With blocks of 4800 and 1000 frames pending, 10000 new frames are taken
        // as 3800, 4800 and 1400, with two commits.
        const std::int64_t take = std::min(frameCount - frame, n - blockSampleCount_);
        measure(frame, take);
        blockSampleCount_ += take;
        frame += take;
        if (blockSampleCount_ >= n) commitBlock(channels);
    }
}

void LoudnessMeter::processInterleaved(const float* samples, std::int64_t frameCount, std::int64_t channelCount) {
    const int channels = static_cast<int>(std::min<std::int64_t>(channelCount, 2));
    feed(frameCount, channels, [&](std::int64_t frame, std::int64_t count) {
        // Channels after the second are not measured, but the stride still has to step over them.
        const float* start = samples + frame * channelCount;
        if (channelCount >= 1) weighChannel(start, count, channelCount, 0);
        if (channelCount >= 2) weighChannel(start + 1, count, channelCount, 1);
    });
}

void LoudnessMeter::process(const float* const* channelData, std::int64_t channelCount, std::int64_t frameCount) {
    const int channels = static_cast<int>(std::min<std::int64_t>(channelCount, 2));
    feed(frameCount, channels, [&](std::int64_t frame, std::int64_t count) {
        // Missing data adds no energy, yet feed() still counts the frames, so blocks keep filling
        // as if the input were silent.
        if (channelData == nullptr) return;
        for (int c = 0; c < channels; ++c) {
            if (channelData[c] != nullptr) weighChannel(channelData[c] + frame, count, 1, c);
        }
    });
}

// Runs both filters in one pass and adds the squared output to the channel's block sum. The state
// is loaded before the loop and stored after it, so cutting a signal into several calls does not
// disturb the filters.
void LoudnessMeter::weighChannel(const float* samples, std::int64_t count, std::int64_t stride, int channel) {
    const auto& [b, a] = weighting_.shelf;
    const auto& [c, d] = weighting_.highPass;
    double s1 = stage1State_[channel][0], s2 = stage1State_[channel][1];
    double t1 = stage2State_[channel][0], t2 = stage2State_[channel][1];
    double sum = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(samples[i * stride]);
        const double y = s1 + b[0] * x;
        // The order matters: s1 needs the old s2, so s2 is overwritten last. The same holds for t1
        // and t2 below.
        s1 = s2 + b[1] * x - a[1] * y;
        s2 = b[2] * x - a[2] * y;
        const double z = t1 + c[0] * y;
        t1 = t2 + c[1] * y - d[1] * z;
        t2 = c[2] * y - d[2] * z;
        sum += z * z;
    }
    stage1State_[channel] = {s1, s2};
    stage2State_[channel] = {t1, t2};
    blockAccumulator_[channel] += sum;
}

void LoudnessMeter::commitBlock(int channels) {
    const double n = static_cast<double>(blockLength_);
    double power = 0.0;
    for (int c = 0; c < channels; ++c) power += channelWeights_[c] * (blockAccumulator_[c] / n);
    powerBlocks_[powerBlockIndex_] = power;
    powerBlockIndex_ = (powerBlockIndex_ + 1) % kShortTermBlockCount;
    // The sums restart with each block, but the filter state is left alone because the signal runs
    // on across the block edge.
    blockAccumulator_ = {};
    blockSampleCount_ = 0;

    const float momentary = windowLoudness(kMomentaryBlockCount);
    const float shortTerm = windowLoudness(kShortTermBlockCount);
    // The new block has to be in the history before the range and the integrated value are
    // computed, or both would lag one block behind.
    offerToIntegrated(power);
    const float range = loudnessRange();

    // All four values are replaced under the lock, so a reader never sees a mix of two blocks.
    std::lock_guard guard(lock_);
    readings_ = {momentary, shortTerm, integratedLoudness(), range};
}

float LoudnessMeter::windowLoudness(int blockCount) const {
    if (blockCount == 0) return kNegInfF;
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < blockCount; ++i) {
        // Walks back from the newest block. Adding the ring size keeps the index from going
        // negative: with powerBlockIndex_ at 0 the newest block is in the last slot. blockCount
        // must therefore not exceed kShortTermBlockCount.
        const double p = powerBlocks_[(powerBlockIndex_ - 1 - i + kShortTermBlockCount) % kShortTermBlockCount];
        // Empty slots are left out of the count too, so soon after a start the mean covers just
        // the blocks that exist.
        if (!std::isfinite(p)) continue;
        sum += p;
        ++count;
    }
    if (count == 0) return kNegInfF;
    const double mean = sum / count;
    if (!(mean > 0.0)) return kNegInfF;
    return static_cast<float>(powerToLoudness(mean));
}

void LoudnessMeter::offerToIntegrated(double power) {
    // Written as a negation so that a NaN power is turned away as well.
    if (!(power > kAbsoluteGatePower)) return;
    if (gatedBlockPowers_.size() < kMaxGatedBlocks) {
        gatedBlockPowers_.push_back(power);
        return;
    }
    // Full: the new block takes the place of the oldest.
    gatedBlockPowers_[gatedHead_] = power;
    // The head moves only once the history is full, and from then on it marks the oldest entry.
    gatedHead_ = (gatedHead_ + 1) % kMaxGatedBlocks;
}

namespace {
// Visits the stored powers oldest first.
template <class F>
void forEachOldestFirst(const std::vector<double>& ring, std::size_t head, F&& f) {
    for (std::size_t i = head; i < ring.size(); ++i) f(ring[i]);
    for (std::size_t i = 0; i < head; ++i) f(ring[i]);
}
}  // namespace

float LoudnessMeter::integratedLoudness() const {
    if (gatedBlockPowers_.empty()) return kNegInfF;
    double total = 0.0;
    forEachOldestFirst(gatedBlockPowers_, gatedHead_, [&](double p) { total += p; });
    // A tenth of the mean power lies 10 dB below it. Powers of 1.0, 1.0 and 0.01 have a mean of
    // 0.67 and a threshold of 0.067; the quiet block drops out and the result is -0.691.
    const double threshold = total / static_cast<double>(gatedBlockPowers_.size()) * 0.1;
    double sum = 0.0;
    std::size_t count = 0;
    forEachOldestFirst(gatedBlockPowers_, gatedHead_, [&](double p) {
        if (p > threshold) {
            sum += p;
            ++count;
        }
    });
    if (count == 0 || !(sum > 0.0)) return kNegInfF;
    return static_cast<float>(powerToLoudness(sum / static_cast<double>(count)));
}

// Returns the spread between a low and a high percentile of the block loudness, or zero while
// there are too few blocks for one.
float LoudnessMeter::loudnessRange() {
    if (gatedBlockPowers_.size() < static_cast<std::size_t>(kShortTermBlockCount)) return 0.0f;
    double total = 0.0;
    std::size_t kept = 0;
    forEachOldestFirst(gatedBlockPowers_, gatedHead_, [&](double p) {
        if (p > kAbsoluteGatePower) {
            total += p;
            ++kept;
        }
    });
    if (kept < 2) return 0.0f;
    // This gate is looser than that of the integrated value: a hundredth of the mean power, or 20
    // dB below it, so quieter passages still widen the range.
    const double threshold = total / static_cast<double>(kept) * 0.01;
    rangeScratch_.clear();
    forEachOldestFirst(gatedBlockPowers_, gatedHead_, [&](double p) {
        if (p > kAbsoluteGatePower && p > threshold) rangeScratch_.push_back(static_cast<float>(powerToLoudness(p)));
    });
    const std::size_t n = rangeScratch_.size();
    if (n < 2) return 0.0f;
    // Two selections give exactly the values a full ascending sort would hold there.
    const auto lowIndex = static_cast<std::size_t>(static_cast<double>(n) * 0.1);
    // With 50 values the low index is 5 and the high one 47, since 47.5 is cut down. The limit n -
    // 1 keeps the index inside the data.
    const auto highIndex = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.95));
    auto begin = rangeScratch_.begin();
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(lowIndex), rangeScratch_.end());
    const float low = rangeScratch_[lowIndex];
    if (highIndex > lowIndex) {
        // The first selection left nothing smaller behind lowIndex, so the second can search that
        // part alone and does not move the low value.
        std::nth_element(begin + static_cast<std::ptrdiff_t>(lowIndex) + 1,
                         begin + static_cast<std::ptrdiff_t>(highIndex), rangeScratch_.end());
    }
    const float high = rangeScratch_[highIndex];
    return std::max(high - low, 0.0f);
}

}  // namespace veltro
