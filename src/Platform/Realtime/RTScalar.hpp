#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace veltro {

// One 64-bit float shared between a real-time thread and others, held as its
// bit pattern in an atomic word. Reads and writes are wait-free and full-barrier.
// A counter kept in an RTScalar must have exactly one writing thread: an
// increment is a read followed by a write, not one atomic step.
class RTScalar {
public:
    explicit RTScalar(double initial = 0.0) : word_(std::bit_cast<std::uint64_t>(initial)) {}
    RTScalar(const RTScalar&) = delete;
    RTScalar& operator=(const RTScalar&) = delete;

    double value() const { return std::bit_cast<double>(word_.load(std::memory_order_seq_cst)); }
    void setValue(double v) { word_.exchange(std::bit_cast<std::uint64_t>(v), std::memory_order_seq_cst); }

    // Single-writer read-add-store.
    void add(double delta) { setValue(value() + delta); }

private:
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    alignas(8) std::atomic<std::uint64_t> word_;
};

}  // namespace veltro
