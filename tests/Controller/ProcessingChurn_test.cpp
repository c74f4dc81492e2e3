// Memory stays flat over many processing starts and stops and over profile
// loads while processing: whatever a start makes is freed by its stop. Under
// AddressSanitizer freed memory is held back on purpose, so there only its leak
// checker judges (at the end of the program).
#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "ControllerTestFixture.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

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

struct Growth {
    long resident = 0;  // bytes
    long heapInUse = 0;  // bytes the allocator holds for live blocks
};

constexpr int kCycles = 500;

struct ChurnRig : ControllerFixture {
    ChurnRig() {
        for (const char* uid : {"sim:a", "sim:b", "sim:c", "sim:d"}) addDevice(uid);
        DspAppState& s = makeController();
        TestWrite::set(s.buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b"), bus("C", "sim:c"), bus("D", "sim:d")});
    }
    // The test's own records (log lines, calls to the fake control server) are no part of the program.
    void forgetRecords() {
        log.sink().clear();
        serverCalls->order.clear();
        serverCalls->rebuilding.clear();
        serverCalls->startup.clear();
    }
    // Growth over kCycles runs of `cycle`, after a few to warm up.
    Growth growth(const std::function<void()>& cycle) {
        for (int i = 0; i < 20; ++i) cycle();
        forgetRecords();
        const long resident = residentBytes();
        const auto heap = ::mallinfo2().uordblks;
        for (int i = 0; i < kCycles; ++i) {
            cycle();
            forgetRecords();
        }
        const Growth grown{residentBytes() - resident,
                           static_cast<long>(::mallinfo2().uordblks) - static_cast<long>(heap)};
        std::printf("over %d cycles: resident %+ld bytes, heap in use %+ld bytes\n", kCycles, grown.resident,
                    grown.heapInUse);
        return grown;
    }
};

void expectFlat(const Growth& grown) {
    if (!kMeasured) return;
    EXPECT_LT(grown.resident, 2L * 1024 * 1024);
    // A few hundred bytes kept by each start would show here.
    EXPECT_LT(grown.heapInUse, 64L * 1024);
}

TEST(ProcessingChurn, StartsAndStopsKeepNothing) {
    ChurnRig f;
    DspAppState& s = *f.state;
    expectFlat(f.growth([&] {
        s.processing().startProcessing();
        ASSERT_TRUE(s.status().isProcessing.get());
        f.executor.advance(std::chrono::milliseconds(100));
        s.processing().stopProcessing(true);
        f.executor.advance(std::chrono::milliseconds(50));
    }));
}

TEST(ProcessingChurn, ProfileLoadsWhileProcessingKeepNothing) {
    ChurnRig f;
    DspAppState& s = *f.state;
    Profile room("Room");
    room.outputBuses = s.buses().outputBusConfigs.get();
    ASSERT_TRUE(s.profileManager().save(room));
    s.processing().startProcessing();
    ASSERT_TRUE(s.status().isProcessing.get());
    expectFlat(f.growth([&] {
        std::string why;
        ASSERT_TRUE(s.profiles().loadProfile("Room", &why)) << why;
        ASSERT_TRUE(s.status().isProcessing.get());
        f.executor.advance(std::chrono::milliseconds(100));
    }));
    s.processing().stopProcessing(true);
}

}  // namespace
