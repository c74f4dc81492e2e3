#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltro::dsp {

// Delay line of one channel: the output is the input delayed by exactly length() samples.
// process() allocates nothing.
class Delay {
public:
    // A line of `length` zero samples; 0 = off.
    explicit Delay(std::uint32_t length = 0);

    // Installs a new line (its size is the new length, 0 = off) at position 0.
    void assign(std::vector<float>&& line) noexcept;
    // Installs `line` the same way; the running line ends up in `line` (nothing is freed).
    void swap_line(std::vector<float>& line) noexcept;
    void process(float* samples, std::size_t count) noexcept;
    // Fills the line with silence and rewinds it.
    void reset() noexcept;

    std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(buffer_.size()); }
    bool is_off() const noexcept { return buffer_.empty(); }

private:
    std::vector<float> buffer_;
    std::size_t position_ = 0;
};

}  // namespace veltro::dsp
