#include "filters/fir_conv.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "veltro_dsp/fft.hpp"

namespace veltro::dsp {

namespace {

// Spectra are stored in chunks of kLane bins, each chunk holding the real then
// the imaginary parts of those bins, and all P rows of one chunk side by side:
// [chunk][row][re x kLane, im x kLane]. The multiply-add then walks memory in
// order and keeps one chunk's sums in registers across all partitions. Bins
// past N/2 + 1 are padding and stay zero.
constexpr std::size_t kLane = 16;
constexpr std::size_t kCell = 2 * kLane;

// Responses up to this many blocks use blocks of one size; longer ones add stages of longer
// partitions, each kGrowth times the one before.
constexpr std::size_t kUniformBlocks = 16;
constexpr std::size_t kGrowth = 4;

// out[k] = sum over p = 0..P-1, in that order, of filter[p][k] * history[(newest - p) mod P][k].
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void accumulatePartitions(std::complex<float>* __restrict out, const float* __restrict filter,
                          const float* __restrict history, std::size_t chunks, std::size_t partitions,
                          std::size_t newest) {
    for (std::size_t c = 0; c < chunks; ++c) {
        float accRe[kLane] = {};
        float accIm[kLane] = {};
        const float* h = filter + c * partitions * kCell;
        const float* rows = history + c * partitions * kCell;
        std::size_t slot = newest;
        for (std::size_t p = 0; p < partitions; ++p) {
            const float* x = rows + slot * kCell;
            for (std::size_t j = 0; j < kLane; ++j) {
                const float re = h[j] * x[j] - h[kLane + j] * x[kLane + j];
                const float im = h[j] * x[kLane + j] + h[kLane + j] * x[j];
                accRe[j] += re;
                accIm[j] += im;
            }
            h += kCell;
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        for (std::size_t j = 0; j < kLane; ++j) out[c * kLane + j] = {accRe[j], accIm[j]};
    }
}

// The kLane bins of interleaved (re, im) pairs at `bins` as one chunk: real parts, then imaginary.
inline void splitChunk(float* __restrict cell, const float* __restrict bins) {
    for (std::size_t j = 0; j < kLane; ++j) {
        cell[j] = bins[2 * j];
        cell[kLane + j] = bins[2 * j + 1];
    }
}

// to[i] += from[i] * scale; in runs of kLane that the compiler vectorises at -O2.
inline void addScaled(float* __restrict to, const float* __restrict from, std::size_t count, float scale) {
    std::size_t i = 0;
    for (; i + kLane <= count; i += kLane)
        for (std::size_t j = 0; j < kLane; ++j) to[i + j] += from[i + j] * scale;
    for (; i < count; ++i) to[i] += from[i] * scale;
}

// Where one stage's partitions sit in the response.
struct Layout {
    std::size_t size;        // partition length L, a multiple of the block
    std::size_t offset;      // first tap
    std::size_t partitions;  // P
};

// The first stage has partitions of one block. A stage of length L starting at tap o may spread
// the work of a period of L input samples over the L/B blocks that follow it as long as
// o >= 2L - 2B: its output is then first wanted when that work is done. So the first stage holds
// 2G - 2 blocks and every later one 2G - 2 partitions, G the growth, until the response ends.
std::vector<Layout> layoutFor(std::size_t count, std::size_t block) {
    const auto partitionsFor = [](std::size_t taps, std::size_t size) { return (taps + size - 1) / size; };
    if (count <= kUniformBlocks * block) return {{block, 0, partitionsFor(count, block)}};
    std::vector<Layout> stages;
    std::size_t size = block;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t next = size * kGrowth;
        const std::size_t end = 2 * next - 2 * block;  // where the next stage may start
        // A longer stage pays off once it holds at least four of its own partitions: with fewer,
        // its long transforms cost more than the products it saves.
        if (count < end + 4 * next) {
            stages.push_back({size, offset, partitionsFor(count - offset, size)});
            return stages;
        }
        stages.push_back({size, offset, (end - offset) / size});
        offset = end;
        size = next;
    }
}

// e + w o and d / w for |w| = 1, written out: std::complex's product checks for infinities
// through a library call.
inline std::complex<float> sumWithTurned(std::complex<float> e, std::complex<float> o, std::complex<float> w) {
    return {e.real() + w.real() * o.real() - w.imag() * o.imag(), e.imag() + w.real() * o.imag() + w.imag() * o.real()};
}
inline std::complex<float> turnedBack(std::complex<float> d, std::complex<float> w) {
    return {w.real() * d.real() + w.imag() * d.imag(), w.real() * d.imag() - w.imag() * d.real()};
}

// One uniformly partitioned overlap-save stage. Fed one block of B samples at a time; a period
// of L samples completes every L/B blocks, and the work on it (forward transform, partition sums,
// inverse transform) is cut into pieces spread evenly over the L/B blocks that follow. A long
// transform is cut too: the 2L window is split into M interleaved sequences, each transformed on
// its own and joined by radix-2 steps; back, the sum is split the same way before M short
// inverse transforms.
struct Stage {
    enum class Kind { leafForward, combine, store, multiply, split, leafInverse };
    struct Piece {
        Kind kind;
        std::size_t node;      // leaf, or node within its level
        std::size_t level;
        std::size_t from, to;  // bins, or chunks for multiply
    };

    std::size_t size;        // L
    std::size_t offset;      // first tap
    std::size_t partitions;  // P
    std::size_t bins;        // L + 1
    std::size_t chunks;      // bins in chunks of kLane
    std::size_t phases;      // L / B
    std::size_t depth;       // log2 M
    std::size_t leaves;      // M
    std::size_t leafSize;    // 2L / M
    std::size_t leafStride;  // between the window's sequences: 64 bytes more, so that they do not share cache sets

    RealFft fft;      // 2L, to transform the response
    RealFft leafFft;  // 2L / M
    AlignedArray<float> filter;   // P rows: partition spectra, fixed
    AlignedArray<float> history;  // P rows: ring of input spectra
    AlignedArray<float> time;     // previous period | current period
    AlignedArray<float> window;   // the window's M sequences one after another, kept while the next period arrives
    AlignedArray<float> leafTime;
    std::vector<AlignedArray<std::complex<float>>> levels;  // level j: 2^j spectra of 2L / 2^j points
    std::vector<std::size_t> strides;                       // complex values between a level's spectra
    // Per level j < depth: exp(-2 pi i k / n), k = 0 .. n/2, n = 2L / 2^j.
    AlignedArray<std::complex<float>> twiddles;
    std::vector<std::size_t> twiddleAt;                     // where each level's table starts
    std::vector<Piece> pieces;
    std::vector<std::size_t> phaseStart;  // pieces of phase q: [phaseStart[q], phaseStart[q + 1])
    float scale;
    std::size_t historyPos = 0;
    std::size_t first = 0;  // output sample of the current period's first result

    // Work estimates in one unit: a transform of n points, and a bin of one partition's product.
    static constexpr double kMultiplyCost = 2.0;
    static double transformCost(std::size_t n) {
        return 0.5 * static_cast<double>(n) * std::log2(static_cast<double>(n));
    }

    Stage(const float* coefficients, std::size_t count, const Layout& layout, std::size_t block)
        : size(layout.size),
          offset(layout.offset),
          partitions(layout.partitions),
          bins(size + 1),
          chunks((size + kLane) / kLane),
          phases(size / block),
          depth(depthFor(size, partitions, phases)),
          leaves(std::size_t{1} << depth),
          leafSize(2 * size >> depth),
          leafStride(depth > 0 ? leafSize + 16 : leafSize),
          fft(2 * size),
          leafFft(leafSize),
          filter(chunks * partitions * kCell),
          history(chunks * partitions * kCell),
          time(2 * size),
          window(phases > 1 ? leaves * leafStride : 0),
          leafTime(leafSize),
          twiddles(depth > 0 ? 2 * size + depth : 0),
          scale(1.0f / static_cast<float>(2 * size)) {
        for (std::size_t j = 0; j <= depth; ++j) {
            const std::size_t points = 2 * size >> j;
            strides.push_back((points / 2 + 1 + 7) / 8 * 8);  // each spectrum starts 64-byte aligned
            levels.emplace_back(j == 0 ? chunks * kLane : strides[j] << j);
        }
        for (std::size_t j = 0, at = 0; j < depth; ++j) {
            const std::size_t n = 2 * size >> j;
            twiddleAt.push_back(at);
            for (std::size_t k = 0; k <= n / 2; ++k) {
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
                twiddles[at + k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
            }
            at += n / 2 + 1;
        }
        std::complex<float>* spectrum = levels[0].data();
        for (std::size_t p = 0; p < partitions; ++p) {
            const std::size_t begin = std::min(offset + p * size, count);
            const std::size_t end = std::min(begin + size, count);
            time.zero();
            std::copy(coefficients + begin, coefficients + end, time.data());
            fft.forward(time.data(), spectrum);
            store(filter.data(), p, 0, bins);
        }
        plan();
        reset();
    }

    // The fewest leaves that keep every transform within five phases' share of the work: more
    // leaves flatten the blocks further but add joining passes to every one.
    static std::size_t depthFor(std::size_t size, std::size_t partitions, std::size_t phases) {
        std::size_t depth = 0;
        while ((std::size_t{1} << depth) < phases && (2 * size >> depth) >= 64) {
            const double n = static_cast<double>(2 * size);
            const double leaf = transformCost(2 * size >> depth);
            const double joins = 2.0 * n * static_cast<double>(depth);
            const double total = 2.0 * (static_cast<double>(std::size_t{1} << depth) * leaf + joins) +
                                 n * 0.5 * (kMultiplyCost * static_cast<double>(partitions) + 1.0);
            if (leaf <= 5.0 * total / static_cast<double>(phases)) break;
            ++depth;
        }
        return depth;
    }

    // Cuts the work on one period into pieces and gives each a phase, in order, so that every
    // phase gets about the same share.
    void plan() {
        std::vector<double> costs;
        const auto add = [&](Piece piece, double cost) {
            pieces.push_back(piece);
            costs.push_back(cost);
        };
        const double leafCost = transformCost(leafSize) + static_cast<double>(leafSize);
        const double share = (2.0 * static_cast<double>(leaves) * leafCost +
                              static_cast<double>(bins) * (kMultiplyCost * static_cast<double>(partitions) + 1.0 +
                                                           4.0 * static_cast<double>(depth))) /
                             static_cast<double>(phases);
        // Bins per piece of the per-bin loops.
        const auto grain = [&](double perBin) {
            return std::max<std::size_t>(kLane, static_cast<std::size_t>(share / 4.0 / perBin) / kLane * kLane);
        };
        const auto ranges = [&](Piece piece, std::size_t count, double perBin) {
            const std::size_t step = grain(perBin);
            for (std::size_t k = 0; k < count; k += step) {
                piece.from = k;
                piece.to = std::min(count, k + step);
                add(piece, perBin * static_cast<double>(piece.to - piece.from));
            }
        };
        for (std::size_t r = 0; r < leaves; ++r) add({Kind::leafForward, r, depth, 0, 0}, leafCost);
        for (std::size_t j = depth; j-- > 0;)
            for (std::size_t r = 0; r < (std::size_t{1} << j); ++r)
                ranges({Kind::combine, r, j, 0, 0}, (2 * size >> j) / 2 + 1, 2.0);
        ranges({Kind::store, 0, 0, 0, 0}, bins, 1.0);
        const std::size_t chunkStep =
            std::max<std::size_t>(1, grain(kMultiplyCost * static_cast<double>(partitions)) / kLane);
        for (std::size_t c = 0; c < chunks; c += chunkStep)
            add({Kind::multiply, 0, 0, c, std::min(chunks, c + chunkStep)},
                kMultiplyCost * static_cast<double>(partitions * kLane * (std::min(chunks, c + chunkStep) - c)));
        for (std::size_t j = 0; j < depth; ++j)
            for (std::size_t r = 0; r < (std::size_t{1} << j); ++r)
                ranges({Kind::split, r, j, 0, 0}, (2 * size >> j) / 4 + 1, 2.0);
        for (std::size_t r = 0; r < leaves; ++r) add({Kind::leafInverse, r, depth, 0, 0}, leafCost);

        double total = 0.0;
        for (const double c : costs) total += c;
        phaseStart.assign(phases + 1, pieces.size());
        double done = 0.0;
        std::size_t phase = 0;
        phaseStart[0] = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto wanted = static_cast<std::size_t>((done + costs[i] / 2.0) / total * static_cast<double>(phases));
            while (phase < std::min(wanted, phases - 1)) phaseStart[++phase] = i;
            done += costs[i];
        }
    }

    // Writes a spectrum's bins [from, to) into row `row` of a chunked spectrum table: whole
    // chunks split into their real and imaginary parts at once, the rest bin by bin.
    void store(float* table, std::size_t row, std::size_t from, std::size_t to) const {
        const std::complex<float>* spectrum = levels[0].data();
        std::size_t k = from;
        for (; k % kLane == 0 && k + kLane <= to; k += kLane)
            splitChunk(table + ((k / kLane) * partitions + row) * kCell, reinterpret_cast<const float*>(spectrum + k));
        for (; k < to; ++k) {
            float* cell = table + ((k / kLane) * partitions + row) * kCell;
            cell[k % kLane] = spectrum[k].real();
            cell[kLane + k % kLane] = spectrum[k].imag();
        }
    }

    std::complex<float>* node(std::size_t level, std::size_t r) { return levels[level].data() + r * strides[level]; }

    void run(const Piece& piece, float* ring, std::size_t ringMask) {
        const std::size_t stride = std::size_t{1} << piece.level;  // at the level the piece reads or writes
        switch (piece.kind) {
            case Kind::leafForward: {
                // With one phase the window is still in place; with more, its sequences are read.
                const float* source = phases == 1 ? time.data() : window.data() + piece.node * leafStride;
                leafFft.forward(source, node(depth, piece.node));
                break;
            }
            case Kind::combine: {
                // X[k] = E[k] + w^k O[k] over a node of n points, E and O its even and odd halves
                // (whose bins past n/4 mirror those below).
                const std::size_t n = 2 * size >> piece.level;
                const std::complex<float>* even = node(piece.level + 1, piece.node);
                const std::complex<float>* odd = node(piece.level + 1, piece.node + stride);
                std::complex<float>* out = node(piece.level, piece.node);
                const std::complex<float>* w = twiddles.data() + twiddleAt[piece.level];
                const std::size_t mirror = std::clamp(n / 4 + 1, piece.from, piece.to);
                for (std::size_t k = piece.from; k < mirror; ++k)
                    out[k] = sumWithTurned(even[k], odd[k], w[k]);
                for (std::size_t k = mirror; k < piece.to; ++k)
                    out[k] = sumWithTurned(std::conj(even[n / 2 - k]), std::conj(odd[n / 2 - k]), w[k]);
                break;
            }
            case Kind::store: store(history.data(), historyPos, piece.from, piece.to); break;
            case Kind::multiply:
                accumulatePartitions(levels[0].data() + piece.from * kLane,
                                     filter.data() + piece.from * partitions * kCell,
                                     history.data() + piece.from * partitions * kCell, piece.to - piece.from,
                                     partitions, historyPos);
                break;
            case Kind::split: {
                // The inverse of combine: E[k] = X[k] + X[k + n/2], O[k] = (X[k] - X[k + n/2]) / w^k.
                const std::size_t n = 2 * size >> piece.level;
                const std::complex<float>* in = node(piece.level, piece.node);
                std::complex<float>* even = node(piece.level + 1, piece.node);
                std::complex<float>* odd = node(piece.level + 1, piece.node + stride);
                const std::complex<float>* w = twiddles.data() + twiddleAt[piece.level];
                for (std::size_t k = piece.from; k < piece.to; ++k) {
                    const std::complex<float> a = in[k], b = std::conj(in[n / 2 - k]);
                    even[k] = a + b;
                    odd[k] = turnedBack(a - b, w[k]);
                }
                break;
            }
            case Kind::leafInverse: {
                leafFft.inverse(node(depth, piece.node), leafTime.data());
                // The second half of the window holds the period's results; the first, the wrap-around.
                const float* results = leafTime.data() + leafSize / 2;
                const std::size_t count = leafSize / 2;
                if (leaves == 1) {
                    // In order: at most two runs of the ring.
                    const std::size_t at = first & ringMask;
                    const std::size_t head = std::min(count, ringMask + 1 - at);
                    addScaled(ring + at, results, head, scale);
                    addScaled(ring, results + head, count - head, scale);
                    break;
                }
                for (std::size_t i = 0; i < count; ++i)
                    ring[(first + i * leaves + piece.node) & ringMask] += results[i] * scale;
                break;
            }
        }
    }

    // Block number `step` (counted from 1) of the input has arrived; adds whatever this stage
    // completes to `ring` (ringMask + 1 samples, indexed by output sample).
    void step(const float* in, std::size_t block, std::size_t step, float* ring, std::size_t ringMask) {
        const std::size_t phase = step % phases;
        std::memcpy(time.data() + size + ((step - 1) % phases) * block, in, block * sizeof(float));
        if (step < phases) return;  // no period complete yet
        if (phase == 0) {
            if (depth == 0 && phases > 1) std::memcpy(window.data(), time.data(), 2 * size * sizeof(float));
            for (std::size_t i = 0; depth > 0 && i < leafSize; ++i)
                for (std::size_t r = 0; r < leaves; ++r) window[r * leafStride + i] = time[i * leaves + r];
            // The period that has just ended, delayed by this stage's first tap.
            first = step * block - size + offset;
        }
        for (std::size_t i = phaseStart[phase]; i < phaseStart[phase + 1]; ++i) run(pieces[i], ring, ringMask);
        if (phase == 0) std::memcpy(time.data(), time.data() + size, size * sizeof(float));
        if (phase + 1 == phases) historyPos = (historyPos + 1) % partitions;
    }

    void reset() {
        history.zero();
        time.zero();
        historyPos = 0;
    }
};

}  // namespace

struct FirConvolver::Impl {
    std::size_t block;  // B
    std::size_t partitions = 0;
    std::vector<std::unique_ptr<Stage>> stages;  // RealFft does not move
    AlignedArray<float> input;   // the block being gathered
    AlignedArray<float> ring;    // output sums by sample, ahead of the reader
    std::size_t ringMask;
    AlignedArray<float> output;  // filtered samples of the last completed block

    std::size_t steps = 0;  // blocks completed
    std::size_t fill = 0;
    std::size_t read;

    static std::size_t ringSize(const std::vector<Layout>& layout, std::size_t block) {
        std::size_t reach = 2 * block;
        for (const auto& s : layout) reach = std::max(reach, s.offset + 2 * block);
        return nextPowerOfTwo(reach);
    }

    Impl(const float* coefficients, std::size_t count, std::size_t blockSize, const std::vector<Layout>& layout)
        : block(blockSize),
          input(blockSize),
          ring(ringSize(layout, blockSize)),
          ringMask(ring.size() - 1),
          output(blockSize),
          read(blockSize) {
        stages.reserve(layout.size());
        for (const auto& l : layout) {
            stages.push_back(std::make_unique<Stage>(coefficients, count, l, block));
            partitions += l.partitions;
        }
    }

    void blockStep() {
        ++steps;
        for (auto& s : stages) s->step(input.data(), block, steps, ring.data(), ringMask);
        // The block's sums, taken out of the ring (which a block of odd size may wrap around).
        const std::size_t at = ((steps - 1) * block) & ringMask;
        const std::size_t head = std::min(block, ring.size() - at);
        std::memcpy(output.data(), ring.data() + at, head * sizeof(float));
        std::memcpy(output.data() + head, ring.data(), (block - head) * sizeof(float));
        std::memset(ring.data() + at, 0, head * sizeof(float));
        std::memset(ring.data(), 0, (block - head) * sizeof(float));
    }

    void process(float* samples, std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, block - fill);
            std::memcpy(input.data() + fill, samples, n * sizeof(float));
            if (read < block) {
                std::memcpy(samples, output.data() + read, n * sizeof(float));
                read += n;
            } else {
                std::memset(samples, 0, n * sizeof(float));
            }
            fill += n;
            samples += n;
            count -= n;
            if (fill == block) {
                blockStep();
                fill = 0;
                read = 0;
            }
        }
    }

    void reset() {
        for (auto& s : stages) s->reset();
        ring.zero();
        output.zero();
        steps = 0;
        fill = 0;
        read = block;
    }
};

FirConvolver::FirConvolver(const float* coefficients, std::size_t count, std::size_t blockSize,
                           std::uint32_t arrival)
    : blockSize_(blockSize), partitions_(0), arrival_(arrival) {
    if (blockSize == 0) throw std::invalid_argument("block_size must be > 0");
    if (coefficients == nullptr || count == 0) throw std::invalid_argument("coefficients must not be empty");
    coefficients_.assign(coefficients, coefficients + count);
    impl_ = std::make_unique<Impl>(coefficients, count, blockSize, layoutFor(count, blockSize));
    partitions_ = impl_->partitions;
}

bool FirConvolver::hasResponse(const float* coefficients, std::size_t count, std::size_t blockSize) const noexcept {
    return blockSize == blockSize_ && count == coefficients_.size() && coefficients != nullptr &&
           std::memcmp(coefficients, coefficients_.data(), count * sizeof(float)) == 0;
}

FirConvolver::~FirConvolver() = default;

void FirConvolver::process(float* samples, std::size_t count) {
    if (samples == nullptr) return;
    impl_->process(samples, count);
}

void FirConvolver::reset() { impl_->reset(); }

}  // namespace veltro::dsp
