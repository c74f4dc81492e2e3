// Cost of reading the status text from the snapshot store, alone and against a
// publisher replacing the documents at 20 Hz, beside a bare mutex + shared
// pointer copy (the floor). A read copies no bytes of the document.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "BenchSupport.hpp"
#include "Network/Documents/APIReadSnapshots.hpp"

using veltro::APIReadSnapshots;

namespace {

// `n` reaches only each bus's `peak`, so successive documents keep their shape, eight buses, while
// their values change.
nlohmann::json statusDocument(int n) {
    nlohmann::json buses = nlohmann::json::array();
    for (int i = 0; i < 8; ++i) buses.push_back({{"id", std::to_string(i)}, {"volumeDb", -6.5}, {"peak", n}});
    return {{"isProcessing", true}, {"masterVolumeDb", -3.0}, {"buses", buses}};
}

void BM_Floor_MutexSharedCopy(benchmark::State& state) {
    std::mutex m;
    // The text is allocated once, outside the loop; an iteration copies just the pointer, so the
    // 4096 characters don't add to the floor.
    auto text = std::make_shared<const std::string>(std::string(4096, 'x'));
    for (auto _ : state) {
        std::shared_ptr<const std::string> copy;
        {
            // The inner block holds the lock for the copy alone; `copy` outlives it, so its
            // reference is dropped after unlocking, still within the iteration.
            std::lock_guard lock(m);
            copy = text;
        }
        benchmark::DoNotOptimize(copy.get());
    }
}

void BM_ReadStatus(benchmark::State& state) {
    APIReadSnapshots store;
    store.publish(statusDocument(0), {{"buses", nlohmann::json::array()}});
    for (auto _ : state) {
        auto text = store.readStatus();
        benchmark::DoNotOptimize(text.get());
    }
}

// A publisher at 20 Hz on another thread, as the controller's tick does.
void BM_ReadStatus_With20HzPublisher(benchmark::State& state) {
    APIReadSnapshots store;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread publisher([&] {
        int n = 0;
        std::unique_lock lock(m);
        while (!stop) {
            // Building and publishing run unlocked, so the benchmark thread can set `stop` without
            // waiting for a publish to end.
            lock.unlock();
            store.publish(statusDocument(n++), {{"buses", nlohmann::json::array()}});
            lock.lock();
            // Sleeps 50 ms between publishes, so the period is 50 ms plus the publish itself; the
            // predicate ends the wait early on `stop` and ignores spurious wakeups.
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop; });
        }
    });
    for (auto _ : state) {
        auto text = store.readStatus();
        benchmark::DoNotOptimize(text.get());
    }
    {
        // Setting `stop` under `m` keeps the change from falling between the publisher's check and
        // its sleep, where the notify would be lost.
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    // The thread uses this function's locals by reference, so it must end before they are
    // destroyed.
    publisher.join();
}

BENCHMARK(BM_Floor_MutexSharedCopy);
BENCHMARK(BM_ReadStatus);
BENCHMARK(BM_ReadStatus_With20HzPublisher)->UseRealTime();

class Ratios : public veltro::bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The floor divides both ratios, so zero ends the report early; a floor of 20 ns and a
        // read of 30 ns print 1.50x.
        const double floor = times_["BM_Floor_MutexSharedCopy"];
        if (floor <= 0) return;
        std::printf("readStatus: %.1f ns (%.2fx floor); with 20 Hz publisher: %.1f ns (%.2fx floor)\n",
                    times_["BM_ReadStatus"], times_["BM_ReadStatus"] / floor,
                    times_["BM_ReadStatus_With20HzPublisher"], times_["BM_ReadStatus_With20HzPublisher"] / floor);
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<Ratios>(argc, argv); }
