/*
 * Delays a channel by exchanging samples with a circular buffer, where each slot gives up its old
 * sample as it takes the new one.
 */
#include "filters/delay.hpp"

#include <algorithm>
#include <utility>

namespace veltro::dsp {

Delay::Delay(std::uint32_t length) : buffer_(length, 0.0f) {}

void Delay::assign(std::vector<float>&& line) noexcept {
    buffer_ = std::move(line);
    position_ = 0;
}

void Delay::swap_line(std::vector<float>& line) noexcept {
    buffer_.swap(line);
    // The new line may be shorter than the old position.
    position_ = 0;
}

void Delay::process(float* samples, std::size_t count) noexcept {
    const std::size_t length = buffer_.size();
    if (length == 0) return;
    // Per sample: out = line[pos]; line[pos] = in; advance. Done a contiguous stretch at a time.
    while (count > 0) {
        // With length 5, position 3 and count 4, this swaps 2 samples, wraps, then swaps 2 more.
        const std::size_t run = std::min(count, length - position_);
        std::swap_ranges(samples, samples + run, buffer_.data() + position_);
        samples += run;
        count -= run;
        position_ += run;
        if (position_ == length) position_ = 0;
    }
}

void Delay::reset() noexcept {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    position_ = 0;
}

}  // namespace veltro::dsp
