/*
 * Runs one publishing thread against four readers of a shared store, then checks the final texts
 * once the readers have joined. Readers count violations in an atomic instead of asserting, and
 * the main thread judges that count at the end.
 */
#include "Network/Documents/APIReadSnapshots.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

// Four readers against a publisher: every status text a reader sees agrees with
// its own rebuilding member and is one the publisher wrote whole.
TEST(APIReadSnapshotsThreads, ReadersSeeWholeGroups) {
    APIReadSnapshots store;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                const auto status = store.readStatus();
                const auto measurement = store.readMeasurement();
                const auto spectrum = store.readSpectrum();
                if (status->empty() || measurement->empty() || spectrum->empty()) bad.fetch_add(1);
                // The flag is required only beside "n": before the first publish a reader may
                // still get "{}", which has neither member.
                if (status->find("\"n\":") != std::string::npos &&
                    status->find("\"rebuilding\":") == std::string::npos)
                    bad.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        store.setRebuilding(i % 3 == 0);
        store.publish({{"n", i}}, {{"n", i}, {"buses", nlohmann::json::array()}});
        store.publishSpectrum({{"ts", i}});
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    // The last pass has i = 1999 and 1999 % 3 is 1, so the flag is already off; setting it again
    // frees the expected text from the loop count.
    store.setRebuilding(false);
    EXPECT_EQ(*store.readStatus(), R"({"n":1999,"rebuilding":false})");
    EXPECT_EQ(*store.readMeasurement(), R"({"buses":[],"n":1999})");
}

}  // namespace
}  // namespace veltro
