#include "Platform/Core/ZeroedPages.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace veltro;

namespace {

// The process's resident bytes, from /proc/self/statm.
long residentBytesNow() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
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
        if (c.bytes > 0) {
            EXPECT_EQ(bytes[c.bytes - 1], 0xab);
        }
    }
}

TEST(ZeroedPages, ABlockWrittenWholeIsNoLongerResidentOnceGone) {
    constexpr std::size_t kBytes = std::size_t{16} << 20;
    const long before = residentBytesNow();
    std::optional<ZeroedPages> block(std::in_place, kBytes);
    std::memset(block->data(), 1, kBytes);
    EXPECT_GE(residentBytesNow() - before, static_cast<long>(kBytes) * 3 / 4);
    block.reset();
    EXPECT_LT(residentBytesNow() - before, 1l << 20);
}
