// Memory stays flat over many processing starts and stops and over profile
// loads while processing: whatever a start makes is freed by its stop.
#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Controller/DspAppState.hpp"
#include "ControllerTestFixture.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Resident memory in bytes, after handing freed heap pages back.
long residentBytes() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct ChurnRig : ControllerFixture {
    ChurnRig() {
        for (const char* uid : {"sim:a", "sim:b", "sim:c", "sim:d"}) addDevice(uid);
        DspAppState& s = makeController();
        s.outputBusConfigs().set({bus("A", "sim:a"), bus("B", "sim:b"), bus("C", "sim:c"), bus("D", "sim:d")});
    }
    // Growth of resident memory over `cycles` runs of `cycle`, after a few to warm up.
    long growth(int cycles, const std::function<void()>& cycle) {
        for (int i = 0; i < 20; ++i) cycle();
        log.sink().clear();
        const long before = residentBytes();
        for (int i = 0; i < cycles; ++i) {
            cycle();
            log.sink().clear();  // the test's own record of log lines is no part of the program
        }
        const long after = residentBytes();
        std::printf("resident: %ld -> %ld bytes over %d cycles (%.1f bytes a cycle)\n", before, after, cycles,
                    static_cast<double>(after - before) / cycles);
        return after - before;
    }
};

constexpr long kBound = 2 * 1024 * 1024;

TEST(ProcessingChurn, StartsAndStopsKeepNothing) {
    ChurnRig f;
    DspAppState& s = *f.state;
    const long grown = f.growth(500, [&] {
        s.startProcessing();
        ASSERT_TRUE(s.isProcessing().get());
        f.executor.advance(std::chrono::milliseconds(100));
        s.stopProcessing();
        f.executor.advance(std::chrono::milliseconds(50));

    });
    EXPECT_LT(grown, kBound);
}

TEST(ProcessingChurn, ProfileLoadsWhileProcessingKeepNothing) {
    ChurnRig f;
    DspAppState& s = *f.state;
    Profile room("Room");
    room.outputBuses = s.outputBusConfigs().get();
    ASSERT_TRUE(s.profileManager().save(room));
    s.startProcessing();
    ASSERT_TRUE(s.isProcessing().get());
    const long grown = f.growth(500, [&] {
        std::string why;
        ASSERT_TRUE(s.loadProfile("Room", &why)) << why;
        f.executor.advance(std::chrono::milliseconds(100));
    });
    EXPECT_TRUE(s.isProcessing().get());
    s.stopProcessing();
    EXPECT_LT(grown, kBound);
}

}  // namespace
