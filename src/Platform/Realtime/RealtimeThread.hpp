#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Real-time thread marker, denormal handling and the allocation trap.
//
// Every audio callback opens a RealtimeScope on entry: it marks the calling
// thread as real-time and enables flush-to-zero and denormals-are-zero for the
// callback's duration, restoring both on exit (simulated devices run callbacks
// on ordinary threads). A dedicated audio thread may instead mark itself for
// good with markCurrentThreadRealtime(true).
//
// Allocation trap: a program linked with the object library
// veltro_allocation_trap has its global operator new/delete replaced so that
// every heap allocation or release made on a thread marked real-time is
// counted (or aborts the process, by choice). Tests assert "nothing allocated
// on the real-time thread" by comparing realtimeAllocationCount() before and
// after.
namespace veltro::realtime {

// Flush-to-zero and denormals-are-zero on the calling thread.
unsigned floatingPointMode() noexcept;           // opaque control word
void setFloatingPointMode(unsigned mode) noexcept;
void enableFlushToZero() noexcept;
bool flushToZeroEnabled() noexcept;

void markCurrentThreadRealtime(bool realtime) noexcept;
bool isCurrentThreadRealtime() noexcept;

// Moves the calling thread to real-time scheduling (SCHED_FIFO at `priority`, capped at what the system offers, not inherited
// by child processes). Where the system refuses, nothing changes and the
// result is false. One system call, no allocation: an audio thread may make
// it on its first callback.
bool requestRealtimeScheduling(int priority) noexcept;

class RealtimeScope {
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

private:
    unsigned previousMode_;
};

enum class AllocationTrapMode { Count, Abort };

// True when this program's operator new/delete report to the trap.
bool allocationTrapInstalled() noexcept;
void setAllocationTrapMode(AllocationTrapMode mode) noexcept;
// Heap allocations / releases made on real-time threads since the start.
std::uint64_t realtimeAllocationCount() noexcept;
std::uint64_t realtimeDeallocationCount() noexcept;

namespace detail {
void declareAllocationTrapInstalled() noexcept;
void noteAllocation() noexcept;    // called by the replaced operator new
void noteDeallocation() noexcept;  // called by the replaced operator delete
// The heap calls behind the replaced operators. They live out of line in one
// translation unit so that no caller sees malloc meet operator delete.
[[gnu::noinline]] void* trappedAllocate(std::size_t size) noexcept;
[[gnu::noinline]] void* trappedAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept;
[[gnu::noinline]] void trappedRelease(void* p) noexcept;
}  // namespace detail

}  // namespace veltro::realtime
