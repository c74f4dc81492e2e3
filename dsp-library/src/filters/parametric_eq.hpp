#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filters/biquad.hpp"
#include "filters/filter.hpp"

namespace veltro::dsp {

// A cascade of biquad sections, run in list order. An EQ without sections passes
// audio unchanged. process() allocates nothing.
class ParametricEQ final : public Filter {
public:
    explicit ParametricEQ(float sample_rate) noexcept : sample_rate_(sample_rate) {}

    // Appends a section built at the EQ's sample rate.
    void add_band(std::uint8_t type, float frequency, float q, float gain_db);
    void reserve(std::size_t sections) { sections_.reserve(sections); }

    void process(float* samples, std::size_t count) override;
    void reset() override;
    std::uint32_t latency() const override { return 0; }
    const char* name() const override { return "ParametricEQ"; }

    float sample_rate() const noexcept { return sample_rate_; }
    const std::vector<Biquad>& sections() const noexcept { return sections_; }

private:
    std::vector<Biquad> sections_;
    float sample_rate_;
};

}  // namespace veltro::dsp
