/*
 * Tracks which threads count as real-time and applies two policies to them: denormals are flushed
 * to zero, and heap use is counted or aborts the process. A thread qualifies through its lasting
 * mark or through an open RealtimeScope, both held in thread-local state. The trapped heap
 * functions consult that state before they touch the heap, and update process-wide atomic counters
 * and read the mode from there.
 */
#include "Platform/Realtime/RealtimeThread.hpp"

#include <atomic>
#include <cstdlib>

#include <sched.h>
#include <unistd.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace veltro::realtime {

namespace {
// Constant initialisation means that the allocation hooks can read these at any point in a
// thread's life without running an initialiser first.
constinit thread_local bool tMarked = false;
constinit thread_local int tScopeDepth = 0;

std::atomic<bool> gTrapInstalled{false};
std::atomic<int> gTrapMode{static_cast<int>(AllocationTrapMode::Count)};
std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gDeallocations{0};

#if defined(__SSE__) || defined(__x86_64__)
constexpr unsigned kFlushBits = 0x8040;  // FTZ (bit 15) | DAZ (bit 6)
#elif defined(__aarch64__)
constexpr unsigned kFlushBits = 1u << 24;  // FPCR.FZ
#else
constexpr unsigned kFlushBits = 0;
#endif

[[noreturn]] void abortOnRealtimeHeapUse(const char* what) noexcept {
    static const char prefix[] = "veltro: heap ";
    static const char suffix[] = " on a real-time thread\n";
    // Raw write() calls are used because stdio may allocate, which would lead back into the trap.
    // The sizes leave out the terminating zero.
    ssize_t ignored = ::write(2, prefix, sizeof(prefix) - 1);
    ignored = ::write(2, what, __builtin_strlen(what));
    ignored = ::write(2, suffix, sizeof(suffix) - 1);
    (void)ignored;
    std::abort();
}
}  // namespace

unsigned floatingPointMode() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_getcsr();
#elif defined(__aarch64__)
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return static_cast<unsigned>(fpcr);
#else
    return 0;
#endif
}

void setFloatingPointMode(unsigned mode) noexcept {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(mode);
#elif defined(__aarch64__)
    std::uint64_t fpcr = mode;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#else
    (void)mode;
#endif
}

void enableFlushToZero() noexcept {
    const unsigned mode = floatingPointMode();
    // Only the flush bits are added, so rounding and exception masks stay as they were: on x86 the
    // default 0x1F80 becomes 0x9FC0. With kFlushBits at 0 nothing is written.
    if ((mode & kFlushBits) != kFlushBits) setFloatingPointMode(mode | kFlushBits);
}

bool flushToZeroEnabled() noexcept { return kFlushBits != 0 && (floatingPointMode() & kFlushBits) == kFlushBits; }

bool requestRealtimeScheduling(int priority) noexcept {
    const int highest = sched_get_priority_max(SCHED_FIFO);
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    if (highest < 0 || lowest < 0) return false;
    sched_param param{};
    // On Linux the range is 1 to 99, so a request for 200 becomes 99 and one for 0 becomes 1.
    param.sched_priority = priority < lowest ? lowest : (priority > highest ? highest : priority);
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// Clearing the mark leaves flush-to-zero on, and a thread inside a RealtimeScope still counts as
// real-time.
void markCurrentThreadRealtime(bool realtime) noexcept {
    tMarked = realtime;
    if (realtime) enableFlushToZero();
}

bool isCurrentThreadRealtime() noexcept { return tMarked || tScopeDepth > 0; }

// The mode is saved before flushing is enabled. A nested scope therefore saves the already
// flushing mode, and only the outermost one brings the original back.
RealtimeScope::RealtimeScope() noexcept : previousMode_(floatingPointMode()) {
    ++tScopeDepth;
    enableFlushToZero();
}

RealtimeScope::~RealtimeScope() {
    --tScopeDepth;
    // The whole control word is compared and restored, not just the flush bits; on x86 that
    // includes the sticky exception flags raised during the scope.
    if (floatingPointMode() != previousMode_) setFloatingPointMode(previousMode_);
}

bool allocationTrapInstalled() noexcept { return gTrapInstalled.load(std::memory_order_relaxed); }

void setAllocationTrapMode(AllocationTrapMode mode) noexcept {
    gTrapMode.store(static_cast<int>(mode), std::memory_order_relaxed);
}

std::uint64_t realtimeAllocationCount() noexcept { return gAllocations.load(); }
std::uint64_t realtimeDeallocationCount() noexcept { return gDeallocations.load(); }

namespace detail {

void declareAllocationTrapInstalled() noexcept { gTrapInstalled.store(true, std::memory_order_relaxed); }

void noteAllocation() noexcept {
    if (!isCurrentThreadRealtime()) return;
    // Counted before the heap is asked, so a failed allocation counts as well. Relaxed order is
    // enough, as the counter publishes no other data.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gTrapMode.load(std::memory_order_relaxed) == static_cast<int>(AllocationTrapMode::Abort))
        abortOnRealtimeHeapUse("allocation");
}

void* trappedAllocate(std::size_t size) noexcept {
    noteAllocation();
    // malloc(0) may return null, which the operators would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* trappedAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    noteAllocation();
    std::size_t a = static_cast<std::size_t>(alignment);
    // posix_memalign rejects alignments below the pointer size; on a 64-bit system a request for 4
    // is raised to 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
}

void trappedRelease(void* p) noexcept {
    // Deleting null is a no-op and must not count as a release.
    if (p == nullptr) return;
    noteDeallocation();
    std::free(p);
}

void noteDeallocation() noexcept {
    if (!isCurrentThreadRealtime()) return;
    gDeallocations.fetch_add(1, std::memory_order_relaxed);
    if (gTrapMode.load(std::memory_order_relaxed) == static_cast<int>(AllocationTrapMode::Abort))
        abortOnRealtimeHeapUse("release");
}

}  // namespace detail

}  // namespace veltro::realtime
