/*
 * Allocates the ring's samples as zeros and throws when the capacity is zero.
 */
#include "measurement/ring_buffer.hpp"

#include <stdexcept>

namespace veltro::dsp {

RingBuffer::RingBuffer(std::size_t capacity) : buffer_(capacity, 0.0f) {
    if (capacity == 0) throw std::invalid_argument("RingBuffer capacity must be > 0");
}

}  // namespace veltro::dsp
