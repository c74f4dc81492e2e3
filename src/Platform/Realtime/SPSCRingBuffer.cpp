/*
 * Passes float samples from one producer thread to one consumer thread without locks. write()
 * copies samples in and then advances writeHead_; read() copies them out and then advances
 * readHead_, so each head moves only after its data is dealt with. The heads keep growing and are
 * masked to find a position.
 */
#include "Platform/Realtime/SPSCRingBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace veltro {

namespace {
// Masking works as a remainder only for powers of two: 5 becomes 8, 8 stays, and anything below 2
// becomes 1.
std::int64_t roundUpToPowerOfTwo(std::int64_t requested) {
    if (requested < 2) return 1;
    std::int64_t c = 1;
    while (c < requested) c <<= 1;
    return c;
}
}  // namespace

// mask_ is computed from capacity_, so capacity_ has to be declared ahead of it.
SPSCRingBuffer::SPSCRingBuffer(std::int64_t requestedCapacity)
    : buffer_(zeroedArray<float>(static_cast<std::size_t>(roundUpToPowerOfTwo(requestedCapacity)))),
      capacity_(roundUpToPowerOfTwo(requestedCapacity)),
      mask_(capacity_ - 1) {}

std::int64_t SPSCRingBuffer::availableForReading() const {
    // With capacity 8 and heads at 13 and 10, 3 samples are unread. A difference of 8 would mask
    // to 0, so the unread count must stay below the capacity.
    return (writeHead_.load() - readHead_.load()) & mask_;
}

std::int64_t SPSCRingBuffer::write(const float* source, std::int64_t count) {
    const std::int64_t n = std::min(count, availableForWriting());
    if (n < 1) return 0;
    std::int64_t w = writeHead_.load();
    const std::int64_t start = w & mask_;
    // At capacity 8, 5 samples from head 13 start at position 5: 3 fill the end and 2 continue at
    // 0.
    const std::int64_t first = std::min(n, capacity_ - start);
    std::memcpy(buffer_.get() + start, source, static_cast<std::size_t>(first) * sizeof(float));
    if (n > first) std::memcpy(buffer_.get(), source + first, static_cast<std::size_t>(n - first) * sizeof(float));
    // Single producer: the exchange always succeeds.
    writeHead_.compare_exchange_strong(w, w + n);
    return n;
}

std::int64_t SPSCRingBuffer::read(float* destination, std::int64_t count) {
    if (count < 1) return 0;
    const std::int64_t available = (writeHead_.load() - readHead_.load()) & mask_;
    const std::int64_t n = std::min(count, available);
    if (n >= 1) {
        std::int64_t r = readHead_.load();
        const std::int64_t start = r & mask_;
        const std::int64_t first = std::min(n, capacity_ - start);
        std::memcpy(destination, buffer_.get() + start, static_cast<std::size_t>(first) * sizeof(float));
        if (n > first)
            std::memcpy(destination + first, buffer_.get(), static_cast<std::size_t>(n - first) * sizeof(float));
        readHead_.compare_exchange_strong(r, r + n);
    }
    // A short read is padded with silence: asked for 512 with 200 available, it delivers 200
    // samples and 312 zeros and returns 200.
    if (n < count) std::memset(destination + n, 0, static_cast<std::size_t>(count - n) * sizeof(float));
    return n;
}

// Neither thread may be reading or writing meanwhile: the heads change in two steps and the
// samples are not atomic.
void SPSCRingBuffer::reset() {
    writeHead_.store(0);
    readHead_.store(0);
    std::fill(buffer_.get(), buffer_.get() + capacity_, 0.0f);
}

}  // namespace veltro
