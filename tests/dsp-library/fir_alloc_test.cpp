// The convolver's processing must not touch the heap, inside the FFT library
// included, so this program counts malloc-family calls itself (sanitizer builds,
// which own malloc, skip it).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "filters/fir_conv.hpp"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
// The __libc_ entry points belong to glibc, hence the guard; the test skips itself when this is
// not defined.
#define COUNT_MALLOC 1
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {
// Per thread, so allocations made by other threads are not charged to the test.
thread_local bool counting = false;
thread_local long calls = 0;
void note() {
    if (counting) ++calls;
}
}  // namespace

// Defining malloc in the program also catches calls from shared libraries. Forwarding to glibc's
// own allocator keeps the blocks valid for the ordinary free, which is not replaced.
extern "C" void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t a, std::size_t b) {
    note();
    return __libc_calloc(a, b);
}
extern "C" void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note();
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : 12;  // ENOMEM
}
#endif

namespace {

TEST(FirConvolverAllocation, ProcessAndResetAllocateNothing) {
#ifndef COUNT_MALLOC
    GTEST_SKIP() << "malloc belongs to the sanitizer here";
#else
    for (std::size_t taps : {1u, 512u, 8192u, 65536u}) {
        std::vector<float> h(taps, 0.001f), x(4096, 0.1f);
        veltro::dsp::FirConvolver conv(h.data(), h.size());
        // Switched on after the vectors and the convolver are built, and off before the assertion,
        // which may allocate itself.
        counting = true;
        calls = 0;
        for (int i = 0; i < 8; ++i) {
            conv.process(x.data(), x.size());
            // Seven samples shift the position within a block, so later runs start mid-block.
            conv.process(x.data(), 7);
        }
        conv.reset();
        conv.process(x.data(), x.size());
        counting = false;
        EXPECT_EQ(calls, 0) << taps << " taps";
    }
#endif
}

}  // namespace
