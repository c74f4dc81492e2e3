#pragma once

#include <cstddef>

namespace veltro {

// A block of memory that starts zero, on pages of its own that go back to the system when it
// goes: a work array of many MiB made for one computation stays resident no longer than it.
// Blocks of kHugePageBytes and more are aligned to that size and asked for as huge pages, so
// writing them costs a few page faults rather than one per 4 KiB. Throws std::bad_alloc.
class ZeroedPages {
public:
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

    explicit ZeroedPages(std::size_t bytes);
    ~ZeroedPages();
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    // At least `bytes` bytes, aligned to a page (to kHugePageBytes for a large block).
    void* data() const { return data_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    void* data_ = nullptr;
};

}  // namespace veltro
