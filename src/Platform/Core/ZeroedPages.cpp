// Fresh anonymous mappings: zero from the kernel, unmapped whole when done.
#include "Platform/Core/ZeroedPages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace veltro {

ZeroedPages::ZeroedPages(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const bool large = bytes >= kHugePageBytes;
    const std::size_t unit = large ? kHugePageBytes : page;
    if (bytes > SIZE_MAX - 2 * unit) throw std::bad_alloc();
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + unit - 1) / unit * unit;
    // A large block is mapped one huge page longer and used from its first huge-page boundary.
    mappedBytes_ = rounded + (large ? kHugePageBytes : 0);
    void* at = ::mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    mapping_ = at;
    data_ = at;
    if (large) {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        data_ = reinterpret_cast<void*>((address + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
        // Only advice: without huge pages the block still works, page by page.
        (void)::madvise(data_, rounded, MADV_HUGEPAGE);
    }
}

ZeroedPages::~ZeroedPages() { ::munmap(mapping_, mappedBytes_); }

}  // namespace veltro
