#include "filters/fir_conv.hpp"

#include <algorithm>
#include <complex>
#include <cstring>
#include <memory>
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

// A response of kMediumFrom blocks or more continues after kMediumBlocks partitions of one block
// in partitions of kMediumBlocks blocks; one of kLongFrom blocks or more, after kLongBlocks of
// one block, in partitions of kLongBlocks blocks. Below, the longer transforms cost more than the
// products they save (measured crossovers).
constexpr std::size_t kMediumBlocks = 4;
constexpr std::size_t kMediumFrom = 36;
constexpr std::size_t kLongBlocks = 16;
constexpr std::size_t kLongFrom = 112;
// Periods summed in one pass over a stage's tables (of one block, and longer) once the tables
// outgrow kCachedTables bytes: below, the pass runs from the core's cache, and one sum at a time
// runs faster.
constexpr std::size_t kShortWays = 4;
constexpr std::size_t kLongWays = 2;
constexpr std::size_t kCachedTables = 192 * 1024;

constexpr std::size_t kHalf = kLane / 2;

// Half a chunk's real or imaginary parts, in one register where the target has them.
using Half = float __attribute__((vector_size(kHalf * sizeof(float))));

// kHalf complex values from and to real and imaginary parts.
inline __attribute__((always_inline)) void unpairHalf(Half& re, Half& im, const std::complex<float>* from) {
    Half a, b;
    __builtin_memcpy(&a, reinterpret_cast<const float*>(from), sizeof a);
    __builtin_memcpy(&b, reinterpret_cast<const float*>(from + kHalf / 2), sizeof b);
    re = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    im = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}
inline __attribute__((always_inline)) void pairHalf(std::complex<float>* to, const Half& re, const Half& im) {
    const Half a = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
    const Half b = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
    __builtin_memcpy(reinterpret_cast<float*>(to), &a, sizeof a);
    __builtin_memcpy(reinterpret_cast<float*>(to + kHalf / 2), &b, sizeof b);
}

// Over whole chunks, with row(p) = (base + p) mod P, `ways` sums in one pass over both tables:
//   out[k] = init[k] (or 0) + sum over p = first .. last - 1 of filter[p][k] * history[row(p)][k];
//   next[(m - 1) * plane + k] = sum over p = first + m .. last - 1 of filter[p][k] * history[row(p - m)][k]
// for m = 1 .. ways - 1, each summed in that order. Sum m is the one m periods later but for its m
// newest terms: it comes with the same pass over the tables, which is what the products cost.
// Both tables are read upwards; each step also asks for the same cell of the next chunk, which the
// hardware's own prefetch does not foresee across the ring's wrap. Half a chunk at a time (for
// several sums) keeps the sums, the filter cell and the last history cells in registers.
template <std::size_t ways>
inline __attribute__((always_inline)) void sumPartitions(std::complex<float>* __restrict out,
                                                         const std::complex<float>* __restrict init,
                                                         std::complex<float>* __restrict next, std::size_t plane,
                                                         const float* __restrict filter, const float* __restrict history,
                                                         std::size_t chunks, std::size_t partitions, std::size_t first,
                                                         std::size_t last, std::size_t base) {
    // One sum takes a whole chunk at a time; more, half of one.
    constexpr std::size_t parts = ways == 1 ? 2 : 1;
    const std::size_t stride = partitions * kCell;
    const std::size_t firstSlot = (base + first) % partitions;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t half = 0; half < kLane; half += parts * kHalf) {
            Half accRe[ways][parts] = {}, accIm[ways][parts] = {}, xRe[ways][parts] = {}, xIm[ways][parts] = {};
            if (init != nullptr)
                for (std::size_t q = 0; q < parts; ++q)
                    unpairHalf(accRe[0][q], accIm[0][q], init + c * kLane + half + q * kHalf);
            const float* h = filter + c * stride + first * kCell + half;
            const float* rows = history + c * stride + half;
            std::size_t slot = firstSlot;
            for (std::size_t p = first; p < last; ++p) {
                const float* x = rows + slot * kCell;
                if (half == 0) {
                    __builtin_prefetch(h + stride);
                    __builtin_prefetch(h + stride + kLane);
                    __builtin_prefetch(x + stride);
                    __builtin_prefetch(x + stride + kLane);
                }
#pragma GCC unroll 2
                for (std::size_t q = 0; q < parts; ++q) {
                    Half hRe, hIm;
                    __builtin_memcpy(&hRe, h + q * kHalf, sizeof hRe);
                    __builtin_memcpy(&hIm, h + kLane + q * kHalf, sizeof hIm);
#pragma GCC unroll 4
                    for (std::size_t m = ways - 1; m > 0; --m) {
                        xRe[m][q] = xRe[m - 1][q];
                        xIm[m][q] = xIm[m - 1][q];
                    }
                    __builtin_memcpy(&xRe[0][q], x + q * kHalf, sizeof xRe[0][q]);
                    __builtin_memcpy(&xIm[0][q], x + kLane + q * kHalf, sizeof xIm[0][q]);
#pragma GCC unroll 4
                    for (std::size_t m = 0; m < ways; ++m)
                        if (m == 0 || p - first >= m) {
                            accRe[m][q] += hRe * xRe[m][q] - hIm * xIm[m][q];
                            accIm[m][q] += hRe * xIm[m][q] + hIm * xRe[m][q];
                        }
                }
                h += kCell;
                slot = slot + 1 == partitions ? 0 : slot + 1;
            }
            for (std::size_t q = 0; q < parts; ++q) pairHalf(out + c * kLane + half + q * kHalf, accRe[0][q], accIm[0][q]);
#pragma GCC unroll 4
            for (std::size_t m = 1; m < ways; ++m)
                pairHalf(next + (m - 1) * plane + c * kLane + half, accRe[m][0], accIm[m][0]);
        }
    }
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void accumulatePartitions(std::complex<float>* out, const std::complex<float>* init, std::complex<float>* next,
                          std::size_t plane, std::size_t ways, const float* filter, const float* history,
                          std::size_t chunks, std::size_t partitions, std::size_t first, std::size_t last,
                          std::size_t base) {
    switch (ways) {
        case 1: sumPartitions<1>(out, init, next, plane, filter, history, chunks, partitions, first, last, base); break;
        case 2: sumPartitions<2>(out, init, next, plane, filter, history, chunks, partitions, first, last, base); break;
        case 3: sumPartitions<3>(out, init, next, plane, filter, history, chunks, partitions, first, last, base); break;
        default: sumPartitions<4>(out, init, next, plane, filter, history, chunks, partitions, first, last, base); break;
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

// A stage of length L starting at tap o finishes a period's output within the two blocks after
// the period (see Stage) and is first wanted o - L samples after the period ends: so o >= L, and
// the longer stage starts where the one-block stage, of as many partitions as the longer one has
// blocks, ends.
std::vector<Layout> layoutFor(std::size_t count, std::size_t block) {
    const auto partitionsFor = [](std::size_t taps, std::size_t size) { return (taps + size - 1) / size; };
    const std::size_t blocks = partitionsFor(count, block);
    const std::size_t longer = blocks >= kLongFrom ? kLongBlocks : blocks >= kMediumFrom ? kMediumBlocks : 0;
    if (longer == 0) return {{block, 0, blocks}};
    const std::size_t size = longer * block;
    return {{block, 0, longer}, {size, size, partitionsFor(count - size, size)}};
}

// One uniformly partitioned overlap-save stage. Fed one block of B samples at a time; a period of
// L samples completes every L/B blocks. Of the products for a period, all but the newest
// partition's only need spectra of earlier periods: they are summed during the period, spread
// over its blocks. When it completes, the window is transformed and stored (the first block
// after), its product with the first partition added and the sum transformed back (the second).
struct Stage {
    enum class Kind { forward, store, multiply, inverse, older };
    struct Piece {
        Kind kind;
        std::size_t from, to;  // bins for store, chunks for the products
    };

    std::size_t size;        // L
    std::size_t offset;      // first tap
    std::size_t partitions;  // P
    std::size_t bins;        // L + 1
    std::size_t chunks;      // bins in chunks of kLane
    std::size_t phases;      // L / B

    RealFft fft;  // 2L
    AlignedArray<float> filter;   // P rows: partition spectra, fixed
    AlignedArray<float> history;  // P rows: ring of input spectra, the newest at historyPos and older upwards
    AlignedArray<float> time;     // previous period | current period
    AlignedArray<float> results;  // the inverse transform
    AlignedArray<std::complex<float>> spectrum;
    AlignedArray<std::complex<float>> older;  // the next period's sum over partitions 1 .. P - 1
    std::size_t ways;         // periods whose products one pass over the tables sums
    AlignedArray<std::complex<float>> ahead;  // the next ways - 1 periods' sums, but for their newest terms
    std::vector<Piece> pieces;
    std::vector<std::size_t> phaseStart;  // pieces of phase q: [phaseStart[q], phaseStart[q + 1])
    float scale;
    std::size_t historyPos = 0;
    std::size_t first = 0;    // output sample of the current period's first result
    bool started = false;     // a period has completed since the reset
    std::size_t periods = 0;  // completed since the reset

    Stage(const float* coefficients, std::size_t count, const Layout& layout, std::size_t block)
        : size(layout.size),
          offset(layout.offset),
          partitions(layout.partitions),
          bins(size + 1),
          chunks((size + kLane) / kLane),
          phases(size / block),
          fft(2 * size),
          filter(chunks * partitions * kCell),
          history(chunks * partitions * kCell),
          time(2 * size),
          results(2 * size),
          spectrum(chunks * kLane),
          older(phases > 1 ? chunks * kLane : 0),
          ways(2 * partitions * chunks * kCell * sizeof(float) <= kCachedTables
                   ? 1
                   : std::min(partitions, phases == 1 ? kShortWays : kLongWays)),
          ahead((ways - 1) * chunks * kLane),
          scale(1.0f / static_cast<float>(2 * size)) {
        for (std::size_t p = 0; p < partitions; ++p) {
            const std::size_t begin = std::min(offset + p * size, count);
            const std::size_t end = std::min(begin + size, count);
            time.zero();
            std::copy(coefficients + begin, coefficients + end, time.data());
            fft.forward(time.data(), spectrum.data());
            store(filter.data(), p, 0, bins);
        }
        plan();
        reset();
    }

    // The pieces of a period in the order they run, each with a phase: with one phase, all of
    // them at once; otherwise the transform and the store in the first, the newest product and
    // the inverse in the second, the older products spread evenly over the phases after it (with
    // two phases, after them in the second: the newest product has read the last sum by then).
    void plan() {
        std::vector<std::vector<Piece>> byPhase(phases);
        const std::size_t second = phases > 1 ? 1 : 0;
        byPhase[0].push_back({Kind::forward, 0, 0});
        byPhase[0].push_back({Kind::store, 0, bins});
        byPhase[second].push_back({Kind::multiply, 0, chunks});
        byPhase[second].push_back({Kind::inverse, 0, 0});
        if (phases > 1 && partitions > 1) {
            const std::size_t start = phases > 2 ? 2 : 1;
            const std::size_t per = (chunks + (phases - start) - 1) / (phases - start);
            for (std::size_t c = 0, q = start; c < chunks; c += per, ++q)
                byPhase[q].push_back({Kind::older, c, std::min(chunks, c + per)});
        }
        phaseStart.assign(phases + 1, 0);
        for (std::size_t q = 0; q < phases; ++q) {
            phaseStart[q] = pieces.size();
            pieces.insert(pieces.end(), byPhase[q].begin(), byPhase[q].end());
        }
        phaseStart[phases] = pieces.size();
    }

    // Writes a spectrum's bins [from, to) into row `row` of a chunked spectrum table: whole
    // chunks split into their real and imaginary parts at once, the rest bin by bin.
    void store(float* table, std::size_t row, std::size_t from, std::size_t to) const {
        const std::complex<float>* bin = spectrum.data();
        std::size_t k = from;
        for (; k % kLane == 0 && k + kLane <= to; k += kLane)
            splitChunk(table + ((k / kLane) * partitions + row) * kCell, reinterpret_cast<const float*>(bin + k));
        for (; k < to; ++k) {
            float* cell = table + ((k / kLane) * partitions + row) * kCell;
            cell[k % kLane] = bin[k].real();
            cell[kLane + k % kLane] = bin[k].imag();
        }
    }

    void run(const Piece& piece, float* ring, std::size_t ringMask) {
        switch (piece.kind) {
            case Kind::forward: fft.forward(time.data(), spectrum.data()); break;
            case Kind::store: store(history.data(), historyPos, piece.from, piece.to); break;
            case Kind::multiply: {
                const std::size_t plane = chunks * kLane, at = piece.from * kLane;
                const float* h = filter.data() + piece.from * partitions * kCell;
                const float* x = history.data() + piece.from * partitions * kCell;
                const std::size_t count = piece.to - piece.from;
                if (partitions == 1) {
                    accumulatePartitions(spectrum.data() + at, nullptr, nullptr, plane, 1, h, x, count, 1, 0, 1, historyPos);
                } else if (phases > 1) {
                    // The newest onto the sum of the older ones.
                    accumulatePartitions(spectrum.data() + at, older.data() + at, nullptr, plane, 1, h, x, count,
                                         partitions, 0, 1, historyPos);
                } else if (const std::size_t m = (periods - 1) % ways; m == 0) {
                    // Every product, and for each of the next blocks those it will not add itself.
                    accumulatePartitions(spectrum.data() + at, nullptr, ahead.data() + at, plane, ways, h, x, count,
                                         partitions, 0, partitions, historyPos);
                } else {
                    // The m newest onto the sum prepared m blocks ago.
                    accumulatePartitions(spectrum.data() + at, ahead.data() + (m - 1) * plane + at, nullptr, plane, 1, h,
                                         x, count, partitions, 0, std::min(m, partitions), historyPos);
                }
                break;
            }
            case Kind::older: {
                // For the next period, whose spectrum goes one row down: partition p meets the
                // spectrum p - 1 rows up from the newest. Every `ways` periods all of them, with
                // the next periods' sums but for their newest terms; in between, those terms.
                const std::size_t plane = chunks * kLane, at = piece.from * kLane;
                const float* h = filter.data() + piece.from * partitions * kCell;
                const float* x = history.data() + piece.from * partitions * kCell;
                const std::size_t count = piece.to - piece.from, base = historyPos + partitions - 1;
                if (const std::size_t m = (periods - 1) % ways; m == 0)
                    accumulatePartitions(older.data() + at, nullptr, ahead.data() + at, plane, ways, h, x, count,
                                         partitions, 1, partitions, base);
                else
                    accumulatePartitions(older.data() + at, ahead.data() + (m - 1) * plane + at, nullptr, plane, 1, h, x,
                                         count, partitions, 1, std::min(m + 1, partitions), base);
                break;
            }
            case Kind::inverse: {
                fft.inverse(spectrum.data(), results.data());
                // The second half of the window holds the period's results; the first, the wrap-around.
                const float* out = results.data() + size;
                const std::size_t at = first & ringMask;
                const std::size_t head = std::min(size, ringMask + 1 - at);
                addScaled(ring + at, out, head, scale);
                addScaled(ring, out + head, size - head, scale);
                break;
            }
        }
    }

    // Block number `step` (counted from 1) of the input has arrived; adds whatever this stage
    // completes to `ring` (ringMask + 1 samples, indexed by output sample).
    void step(const float* in, std::size_t block, std::size_t step, float* ring, std::size_t ringMask) {
        const std::size_t phase = step % phases;
        std::memcpy(time.data() + size + ((step - 1) % phases) * block, in, block * sizeof(float));
        if (phase == 0) {
            started = true;
            ++periods;
            // The period that has just ended, delayed by this stage's first tap.
            first = step * block - size + offset;
        }
        if (!started) return;
        for (std::size_t i = phaseStart[phase]; i < phaseStart[phase + 1]; ++i) run(pieces[i], ring, ringMask);
        if (phase == 0) std::memcpy(time.data(), time.data() + size, size * sizeof(float));
        if (phase + 1 == phases) historyPos = (historyPos == 0 ? partitions : historyPos) - 1;
    }

    void reset() {
        history.zero();
        time.zero();
        older.zero();
        ahead.zero();
        historyPos = 0;
        started = false;
        periods = 0;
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
