#pragma once

#include <cstddef>
#include <vector>

namespace veltro::dsp {

// Ring of 32-bit float samples: capacity zeros with the write position at 0.
class RingBuffer {
public:
    // Throws std::invalid_argument for a capacity of 0.
    explicit RingBuffer(std::size_t capacity);

    std::size_t capacity() const { return buffer_.size(); }
    std::size_t write_position() const { return write_position_; }

private:
    std::vector<float> buffer_;
    std::size_t write_position_ = 0;
};

}  // namespace veltro::dsp
