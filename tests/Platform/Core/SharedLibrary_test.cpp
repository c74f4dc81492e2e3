/*
 * Loads shared libraries by soname and binds C functions into a struct of pointers. load() takes
 * that struct and a callback that calls find() for its functions, and is expected to succeed only
 * if the library opened and the callback returned true; error() then tells which step failed. The
 * outcome is settled by the first load() and shared by later and concurrent calls.
 */
#include "Platform/Core/SharedLibrary.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

using namespace veltro;

namespace {

struct TextFunctions {
    std::size_t (*length)(const char*) = nullptr;
    int (*compare)(const char*, const char*) = nullptr;
};

}  // namespace

TEST(SharedLibrary, LoadsWhatIsThereAndSaysWhatIsMissing) {
    const struct {
        const char* soname;
        const char* secondFunction;
        bool loads;
        std::string error;  // the start of error()
    } cases[] = {
        {"libc.so.6", "strcmp", true, ""},
        {"libc.so.6", "veltro_no_such_function", false, "libc.so.6 lacks veltro_no_such_function"},
        {"libveltro-absent.so.0", "strcmp", false, "libveltro-absent.so.0 could not be loaded: libveltro-absent.so.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.secondFunction);
        SharedLibrary library(c.soname);
        TextFunctions f;
        // The && stops at the first function not found, so the error names that one.
        const bool loaded = library.load(f, [&](SharedLibrary& lib, TextFunctions& functions) {
            return lib.find(functions.length, "strlen") && lib.find(functions.compare, c.secondFunction);
        });
        EXPECT_EQ(loaded, c.loads);
        // Only the start is compared, because the loader's own words for an absent file follow it.
        EXPECT_EQ(library.error().substr(0, c.error.size()), c.error) << library.error();
        if (c.loads) {
            EXPECT_TRUE(library.error().empty()) << library.error();
            EXPECT_EQ(f.length("seven c"), 7u);
            EXPECT_EQ(f.compare("same", "same"), 0);
        }
    }
}

TEST(SharedLibrary, LoadsOnceWhateverTheThreadsAndKeepsTheFirstOutcome) {
    for (const char* soname : {"libc.so.6", "libveltro-absent.so.0"}) {
        SCOPED_TRACE(soname);
        SharedLibrary library(soname);
        TextFunctions f;
        std::atomic<int> binds{0};
        std::atomic<int> loaded{0};
        const auto bind = [&](SharedLibrary& lib, TextFunctions& functions) {
            // Counts runs of the callback: one for eight threads when the library opens, none when
            // it does not, as there is nothing to search.
            ++binds;
            return lib.find(functions.length, "strlen");
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (library.load(f, bind)) ++loaded;
            });
        // Joining first makes the counters final before they are compared.
        for (std::thread& t : threads) t.join();
        const bool present = std::string(soname) == "libc.so.6";
        EXPECT_EQ(binds.load(), present ? 1 : 0);
        EXPECT_EQ(loaded.load(), present ? 8 : 0);
        // A later call gives the same outcome without trying again.
        EXPECT_EQ(library.load(f, bind), present);
        EXPECT_EQ(binds.load(), present ? 1 : 0);
        EXPECT_EQ(library.error().empty(), present) << library.error();
    }
}
