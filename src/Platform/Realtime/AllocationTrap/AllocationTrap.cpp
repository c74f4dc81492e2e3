// The allocation trap: replaces the global operator new and delete of the
// program it is linked into, so that heap use on threads marked real-time is
// counted (see RealtimeThread.hpp). Built as its own object library, linked
// only by the programs that check it.
#include <cstddef>
#include <new>

#include "Platform/Realtime/RealtimeThread.hpp"

namespace {
// The constructor runs during static initialisation and sets the flag that
// allocationTrapInstalled() reads. Counting does not wait for that flag: heap use by static
// initialisers that run earlier already goes through the operators below.
struct AllocationTrapDeclaration {
    AllocationTrapDeclaration() noexcept { veltro::realtime::detail::declareAllocationTrapInstalled(); }
};
const AllocationTrapDeclaration allocationTrapDeclaration;
}  // namespace

// trappedAllocate() is noexcept and reports failure as null; this form has to turn that into an
// exception, because a throwing operator new may not return null. A zero size still yields a
// usable pointer, since one byte is then requested from malloc.
void* operator new(std::size_t size) {
    if (void* p = veltro::realtime::detail::trappedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = veltro::realtime::detail::trappedAllocate(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand the null straight to the caller, who has to test for it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return veltro::realtime::detail::trappedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return veltro::realtime::detail::trappedAllocate(size);
}
// Picked by the compiler for types aligned more strictly than plain operator new guarantees; the
// memory then comes from posix_memalign instead of malloc.
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = veltro::realtime::detail::trappedAllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = veltro::realtime::detail::trappedAllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return veltro::realtime::detail::trappedAllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return veltro::realtime::detail::trappedAllocateAligned(size, alignment);
}
// All delete forms end in the same call because free() takes memory from malloc and posix_memalign
// alike, so the size and alignment arguments are not needed for the release.
void operator delete(void* p) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete[](void* p) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { veltro::realtime::detail::trappedRelease(p); }
// The nothrow deletes run when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete(void* p, std::align_val_t) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete[](void* p, std::align_val_t) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { veltro::realtime::detail::trappedRelease(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    veltro::realtime::detail::trappedRelease(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    veltro::realtime::detail::trappedRelease(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    veltro::realtime::detail::trappedRelease(p);
}
