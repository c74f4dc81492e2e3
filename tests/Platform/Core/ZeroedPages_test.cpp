/*
 * Checks memory blocks that come zeroed and page-aligned, or aligned to the huge page size once
 * they are that large, and that are unmapped when destroyed. Contents are checked by reading and
 * writing the block, the release by asking the kernel about its address range while it is fresh,
 * once it is written and after its end.
 */
#include "Platform/Core/ZeroedPages.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

using namespace veltro;

namespace {

// How many of the pages of [at, at + bytes) are resident; nullopt once the range is no longer
// mapped. The block's own pages are asked, not the process's total, which a sanitizer's shadow
// memory also moves.
std::optional<std::size_t> residentPages(void* at, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, so the count rounds up: 4097 bytes on 4096-byte pages need
    // 2.
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (::mincore(at, bytes, pages.data()) != 0) return std::nullopt;
    // Only the lowest bit tells residency; the others are masked off.
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

}  // namespace

TEST(ZeroedPages, BlocksStartZeroAreAlignedAndWritable) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const struct {
        std::size_t bytes;
        std::uintptr_t alignment;
    } cases[] = {
        {0, page},
        {1, page},
        {100 * 1024 + 3, page},
        {ZeroedPages::kHugePageBytes - 1, page},
        {ZeroedPages::kHugePageBytes, ZeroedPages::kHugePageBytes},
        {(std::size_t{8} << 20) + 1, ZeroedPages::kHugePageBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ZeroedPages block(c.bytes);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % c.alignment, 0u);
        auto* bytes = static_cast<unsigned char*>(block.data());
        EXPECT_TRUE(std::all_of(bytes, bytes + c.bytes, [](unsigned char b) { return b == 0; }));
        std::memset(bytes, 0xab, c.bytes);
        // A block of 0 bytes still has an address, but no last byte to read.
        if (c.bytes > 0) {
            EXPECT_EQ(bytes[c.bytes - 1], 0xab);
        }
    }
}

TEST(ZeroedPages, ABlockWrittenWholeIsNoLongerResidentOnceGone) {
    constexpr std::size_t kBytes = std::size_t{16} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::optional<ZeroedPages> block(std::in_place, kBytes);
    // Kept beyond the block's life only as an address to ask about; it is not read or written
    // after the reset.
    void* const at = block->data();
    EXPECT_EQ(residentPages(at, kBytes), std::optional<std::size_t>(0));
    std::memset(at, 1, kBytes);
    EXPECT_EQ(residentPages(at, kBytes), std::optional<std::size_t>(kBytes / page));
    block.reset();
    EXPECT_EQ(residentPages(at, kBytes), std::nullopt);
}
