#include "Network/Documents/APIReadSnapshots.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
    store.setRebuilding(false);
    EXPECT_EQ(*store.readStatus(), R"({"n":1999,"rebuilding":false})");
    EXPECT_EQ(*store.readMeasurement(), R"({"buses":[],"n":1999})");
}

// Readers that write published inputs and readings while the publisher goes on: every text is
// whole, and the last read gives the last publish.
TEST(APIReadSnapshotsThreads, ReadersWritePublishedInputsWhole) {
    APIReadSnapshots store;
    const ReadDocuments::StatusMembers members{"pipewire", false};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                const auto status = store.readStatus();
                const auto measurement = store.readMeasurement();
                const auto spectrum = store.readSpectrum();
                if (!nlohmann::json::accept(*status) || !nlohmann::json::accept(*measurement) ||
                    !nlohmann::json::accept(*spectrum))
                    bad.fetch_add(1);
                if (*status != "{}" && status->find("\"rebuilding\":") == std::string::npos) bad.fetch_add(1);
            }
        });
    }
    ReadDocuments::Inputs last;
    for (int i = 0; i < 2000; ++i) {
        auto inputs = std::make_shared<ReadDocuments::Inputs>();
        inputs->masterVolumeDb = -0.5f * static_cast<float>(i % 100);
        inputs->processing = i % 2 == 0;
        last = *inputs;
        store.publishInputs(std::move(inputs), members);
        auto readings = std::make_shared<SpectrumReadings>();
        readings->ts = i;
        readings->master = {-static_cast<float>(i % 90), -50.0f};
        store.publishSpectrumReadings(std::move(readings), true);
        if (i % 5 == 0) store.restampSpectrum(i + 0.5);
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    ReadDocuments::Texts texts;
    ReadDocuments::TextCache cache;
    ASSERT_TRUE(ReadDocuments::write(last, &members, texts, cache));
    EXPECT_EQ(*store.readStatus(), texts.status);
    EXPECT_EQ(*store.readMeasurement(), texts.measurement);
    EXPECT_EQ(nlohmann::json::parse(*store.readSpectrum())["ts"], 1999.0);
}

}  // namespace
}  // namespace veltro
