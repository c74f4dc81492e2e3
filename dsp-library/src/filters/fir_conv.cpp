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
        // A longer stage pays off once it holds at least a few of its own partitions.
        if (count < end + 2 * next) {
            stages.push_back({size, offset, partitionsFor(count - offset, size)});
            return stages;
        }
        stages.push_back({size, offset, (end - offset) / size});
        offset = end;
        size = next;
    }
}

// One uniformly partitioned overlap-save stage. Fed one block of B samples at a time; a period
// of L samples is transformed when it completes, its partition sums built over the following
// L/B blocks and transformed back on the last of them.
struct Stage {
    std::size_t size;        // L
    std::size_t offset;      // first tap
    std::size_t partitions;  // P
    std::size_t bins;        // L + 1
    std::size_t chunks;      // bins in chunks of kLane
    std::size_t phases;      // L / B

    RealFft fft;
    AlignedArray<float> filter;   // P rows: partition spectra, fixed
    AlignedArray<float> history;  // P rows: ring of input spectra
    AlignedArray<float> time;     // previous period | current period
    AlignedArray<std::complex<float>> spectrum;  // forward result, then the sum as inverse input
    AlignedArray<float> inverseOut;
    float scale;
    std::size_t historyPos = 0;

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
          spectrum(chunks * kLane),
          inverseOut(2 * size),
          scale(1.0f / static_cast<float>(2 * size)) {
        for (std::size_t p = 0; p < partitions; ++p) {
            const std::size_t begin = std::min(offset + p * size, count);
            const std::size_t end = std::min(begin + size, count);
            time.zero();
            std::copy(coefficients + begin, coefficients + end, time.data());
            fft.forward(time.data(), spectrum.data());
            store(filter.data(), p);
        }
        reset();
    }

    // Writes the forward result into row `row` of a chunked spectrum table.
    void store(float* table, std::size_t row) const {
        for (std::size_t k = 0; k < bins; ++k) {
            float* cell = table + ((k / kLane) * partitions + row) * kCell;
            cell[k % kLane] = spectrum[k].real();
            cell[kLane + k % kLane] = spectrum[k].imag();
        }
    }

    // Block number `step` (counted from 1) of the input has arrived; adds whatever this stage
    // completes to `ring` (ringMask + 1 samples, indexed by output sample).
    void step(const float* in, std::size_t block, std::size_t step, float* ring, std::size_t ringMask) {
        const std::size_t phase = step % phases;
        std::memcpy(time.data() + size + ((step - 1) % phases) * block, in, block * sizeof(float));
        if (phase == 0) {
            fft.forward(time.data(), spectrum.data());
            std::memcpy(time.data(), time.data() + size, size * sizeof(float));
            store(history.data(), historyPos);
        }
        const std::size_t from = phase * chunks / phases, to = (phase + 1) * chunks / phases;
        accumulatePartitions(spectrum.data() + from * kLane, filter.data() + from * partitions * kCell,
                             history.data() + from * partitions * kCell, to - from, partitions, historyPos);
        if (phase + 1 == phases) {
            fft.inverse(spectrum.data(), inverseOut.data());
            historyPos = (historyPos + 1) % partitions;
            // The period that ended phases - 1 blocks ago, delayed by this stage's first tap.
            const std::size_t first = (step + 1 - 2 * phases) * block + offset;
            const float* tail = inverseOut.data() + size;  // the first half holds the wrap-around
            for (std::size_t j = 0; j < size; ++j) ring[(first + j) & ringMask] += tail[j] * scale;
        }
    }

    void reset() {
        history.zero();
        time.zero();
        spectrum.zero();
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
        const std::size_t at = ((steps - 1) * block) & ringMask;
        std::memcpy(output.data(), ring.data() + at, block * sizeof(float));
        std::memset(ring.data() + at, 0, block * sizeof(float));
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
