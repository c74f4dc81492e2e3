#include "filters/fir_conv.hpp"

#include <algorithm>
#include <complex>
#include <cstring>
#include <stdexcept>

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

}  // namespace

struct FirConvolver::Impl {
    std::size_t block;       // B
    std::size_t size;        // N = 2B
    std::size_t bins;        // N/2 + 1
    std::size_t chunks;      // bins in chunks of kLane
    std::size_t partitions;  // P

    RealFft fft;
    AlignedArray<float> filter;   // P rows: partition spectra, fixed
    AlignedArray<float> history;  // P rows: ring of input spectra
    AlignedArray<float> time;     // previous block | current block
    AlignedArray<std::complex<float>> spectrum;  // forward result, then the sum as inverse input
    AlignedArray<float> inverseOut;
    AlignedArray<float> output;  // filtered samples of the last completed block
    float scale;

    std::size_t historyPos = 0;
    std::size_t fill = 0;
    std::size_t read;

    Impl(const float* coefficients, std::size_t count, std::size_t blockSize)
        : block(blockSize),
          size(2 * blockSize),
          bins(blockSize + 1),
          chunks((blockSize + kLane) / kLane),
          partitions((count + blockSize - 1) / blockSize),
          fft(2 * blockSize),
          filter(chunks * partitions * kCell),
          history(chunks * partitions * kCell),
          time(size),
          spectrum(chunks * kLane),
          inverseOut(size),
          output(block),
          scale(1.0f / static_cast<float>(size)),
          read(block) {
        for (std::size_t p = 0; p < partitions; ++p) {
            const std::size_t begin = p * block;
            const std::size_t end = std::min(begin + block, count);
            time.zero();
            std::copy(coefficients + begin, coefficients + end, time.data());
            fft.forward(time.data(), spectrum.data());
            store(filter.data(), p);
        }
        time.zero();
        spectrum.zero();
    }

    // Writes the forward result into row `row` of a chunked spectrum table.
    void store(float* table, std::size_t row) const {
        for (std::size_t k = 0; k < bins; ++k) {
            float* cell = table + ((k / kLane) * partitions + row) * kCell;
            cell[k % kLane] = spectrum[k].real();
            cell[kLane + k % kLane] = spectrum[k].imag();
        }
    }

    void blockStep() {
        fft.forward(time.data(), spectrum.data());
        std::memcpy(time.data(), time.data() + block, block * sizeof(float));
        store(history.data(), historyPos);

        accumulatePartitions(spectrum.data(), filter.data(), history.data(), chunks, partitions, historyPos);
        fft.inverse(spectrum.data(), inverseOut.data());
        const float* tail = inverseOut.data() + block;  // the first half holds the wrap-around
        for (std::size_t j = 0; j < block; ++j) output[j] = tail[j] * scale;

        historyPos = (historyPos + 1) % partitions;
    }

    void process(float* samples, std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, block - fill);
            std::memcpy(time.data() + block + fill, samples, n * sizeof(float));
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
        history.zero();
        time.zero();
        output.zero();
        historyPos = 0;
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
    impl_ = std::make_unique<Impl>(coefficients, count, blockSize);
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
