#pragma once

#include <cstddef>
#include <memory>

#include "filters/filter.hpp"

namespace veltro::dsp {

// Uniformly partitioned FFT convolver.
// Real-time contract: no allocation, locking or API calls during process();
// everything is prepared at construction.
class FirConvolver final : public Filter {
public:
    static constexpr std::size_t kBlockSize = 512;

    // Copies the coefficients; count must be at least 1.
    FirConvolver(const float* coefficients, std::size_t count);
    ~FirConvolver() override;
    FirConvolver(const FirConvolver&) = delete;
    FirConvolver& operator=(const FirConvolver&) = delete;

    void process(float* samples, std::size_t count) override;
    void reset() override;
    std::uint32_t latency() const override { return kBlockSize; }
    const char* name() const override { return "FirConvolver"; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltro::dsp
