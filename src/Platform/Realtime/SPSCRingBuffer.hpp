#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Platform/Realtime/ReusedArrays.hpp"

namespace veltro {

// Single-producer, single-consumer ring of float samples with a power-of-two
// capacity; one slot always stays free, so it holds at most capacity - 1
// samples. write() and read() are wait-free, allocation-free and lock-free;
// each copies with at most two block copies. Everything is allocated in the
// constructor. reset() only while neither side runs.
class SPSCRingBuffer {
public:
    // The capacity is the smallest power of two not below the request; a
    // request below 2 gives capacity 1, a ring that holds nothing.
    explicit SPSCRingBuffer(std::int64_t requestedCapacity);
    SPSCRingBuffer(const SPSCRingBuffer&) = delete;
    SPSCRingBuffer& operator=(const SPSCRingBuffer&) = delete;

    std::int64_t capacity() const { return capacity_; }
    std::int64_t availableForReading() const;
    std::int64_t availableForWriting() const { return (capacity_ - 1) - availableForReading(); }

    // Producer: copies min(count, free space) samples; returns how many.
    std::int64_t write(const float* source, std::int64_t count);
    // Consumer: copies min(count, available) samples and zero-fills the rest
    // of the count destination samples; returns how many were read.
    std::int64_t read(float* destination, std::int64_t count);

    void reset();

private:
    ReusedArray<float> buffer_;  // kept for the next ring of its size once this one is gone
    std::int64_t capacity_;
    std::int64_t mask_;
    alignas(64) std::atomic<std::int64_t> writeHead_{0};
    alignas(64) std::atomic<std::int64_t> readHead_{0};
};

}  // namespace veltro
