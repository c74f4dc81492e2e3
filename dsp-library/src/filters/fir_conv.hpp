#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/filter.hpp"

namespace veltro::dsp {

// Partitioned overlap-save FFT convolver. A short response is cut into partitions of one block,
// whose products for several blocks are summed in one pass over the spectra where they are many;
// a longer one continues after four (sixteen) such partitions in partitions of four (sixteen)
// blocks, whose period's transforms land in the two blocks after it and whose older partitions'
// products are summed during the period, spread over its blocks. Latency is exactly one block, whatever the length
// of the response. The response's own arrival (the sample its main tap sits at, as its
// designer states it) adds to that latency.
//
// Real-time contract: no allocation, locking or API calls during process() and
// reset(); plans, spectra and buffers are prepared at construction.
class FirConvolver final : public Filter {
public:
    static constexpr std::size_t kBlockSize = 512;

    // Copies the coefficients. Throws std::invalid_argument for no coefficients
    // or a block size of 0 (odd block sizes are accepted).
    FirConvolver(const float* coefficients, std::size_t count, std::size_t blockSize = kBlockSize,
                 std::uint32_t arrival = 0);
    ~FirConvolver() override;
    FirConvolver(const FirConvolver&) = delete;
    FirConvolver& operator=(const FirConvolver&) = delete;

    void process(float* samples, std::size_t count) override;
    void reset() override;
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(blockSize_) + arrival_; }
    std::uint32_t arrival() const { return arrival_; }
    const char* name() const override { return "FirConvolver"; }

    std::size_t blockSize() const { return blockSize_; }
    // Partitions of all lengths together.
    std::size_t partitionCount() const { return partitions_; }
    // True when built from exactly these coefficients (bit for bit) at this block size.
    bool hasResponse(const float* coefficients, std::size_t count, std::size_t blockSize = kBlockSize) const noexcept;

private:
    struct Impl;
    std::size_t blockSize_;
    std::size_t partitions_;
    std::uint32_t arrival_;
    std::vector<float> coefficients_;  // never touched by process()
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltro::dsp
