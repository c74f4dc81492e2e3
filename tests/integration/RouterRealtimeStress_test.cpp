// The router's capture step, the buses' device callbacks and the main thread's
// operations on three threads at once; run under ThreadSanitizer in CI. The
// simulated devices only provide the buses' start; the test drives both
// real-time paths itself with synthetic time stamps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Router/AudioRouter.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;

// Runs 1500 blocks of 256 frames, 8 s of audio at 48 kHz, through a router with two buses as fast
// as the threads can go. One thread feeds a sine into the router, one renders both buses in turn,
// and the test's own thread keeps changing volumes, the measurement signal and diagnostics until
// both have finished. The audio itself is not checked: the assertions cover the bus count and each
// bus's number of render calls.
TEST(RouterRealtimeStress, CaptureOutputAndMainThreadsShareTheRouter) {
    constexpr int kBlocks = 1500;
    constexpr std::uint32_t kFrames = 256;
    VirtualClock unused;
    ManualExecutor executor(unused);  // never advanced: the devices never call back on their own
    SimulatedAudioHardware hardware(executor);
    SimulatedDeviceSpec system;
    system.uid = "stress:system";
    hardware.setDefaultOutputDevice(hardware.addDevice(system));
    std::vector<OutputBusConfig> configs;
    for (int i = 0; i < 2; ++i) {
        SimulatedDeviceSpec spec;
        spec.uid = "stress:" + std::to_string(i);
        OutputBusConfig config("Bus " + std::to_string(i), spec.uid);
        config.deviceID = hardware.addDevice(spec);
        config.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])");
        configs.push_back(config);
    }
    AudioRouter router(hardware);
    router.start(configs);
    const auto buses = router.outputBuses();
    // Has to come before the threads exist: a failed ASSERT returns from the test, and destroying
    // a std::thread that is still joinable ends the process.
    ASSERT_EQ(buses.size(), 2u);

    const double base = Clock::shared().uptimeSeconds();
    auto stamp = [](double seconds, double sampleTime) {
        AudioTimeStamp ts;
        ts.mHostTime = static_cast<std::uint64_t>(seconds * 1e9);
        ts.mSampleTime = sampleTime;
        ts.mFlags = AudioTimeStamp::kHostTimeValid | AudioTimeStamp::kSampleTimeValid;
        return ts;
    };
    std::atomic<int> finished{0};
    buses[0]->latencyLock().setAcquisitionReady(true);  // renders; bus 1 stays in the silent dry run

    std::thread capture([&] {
        std::vector<float> chunk(kFrames * 2);
        for (int b = 0; b < kBlocks; ++b) {
            // The phase runs on from block to block: block 1 starts at sample 256, right after
            // sample 255 of block 0.
            for (std::uint32_t i = 0; i < kFrames; ++i)
                chunk[2 * i] = chunk[2 * i + 1] = static_cast<float>(0.3 * std::sin(0.05 * (b * kFrames + i)));
            const auto ts = stamp(base + b * kFrames / 48000.0, b * kFrames);
            router.routeAudio(chunk.data(), kFrames, 2, &ts, nullptr);
        }
        ++finished;
    });
    std::thread devices([&] {
        std::vector<std::vector<float>> memory(buses.size(), std::vector<float>(kFrames * 2));
        for (int b = 0; b < kBlocks; ++b) {
            for (std::size_t i = 0; i < buses.size(); ++i) {
                DeviceBuffer buffer{2, kFrames * 2 * sizeof(float), memory[i].data()};
                // Same sample time as the captured block, but 5 ms (240 frames) later: block 1 is
                // captured at base + 5.33 ms and rendered at base + 10.33 ms.
                const auto ts = stamp(base + 0.005 + b * kFrames / 48000.0, b * kFrames);
                buses[i]->renderOutput(std::span<DeviceBuffer>(&buffer, 1), &ts);
            }
        }
        ++finished;
    });

    std::optional<Uuid> owner;
    // The number of rounds depends on thread timing, so nothing after the loop may rely on it.
    for (int round = 0; finished.load() < 2; ++round) {
        router.setMasterVolume(round % 2 ? 0.5f : 1.0f);
        buses[round % 2]->setVolume(-1.0f * static_cast<float>(round % 7), round % 3 == 0);
        // Rounds 0, 4, 8 begin and arm a signal of 4800 samples, 0.1 s, on bus 1; rounds 2, 6, 10
        // end it, so one round in between runs with it armed.
        if (round % 4 == 0) {
            owner = router.measurementSignal().begin(buses[1]->id());
            router.measurementSignal().arm(*owner, std::vector<float>(4800, 0.1f), 48000.0, 0.01);
            (void)router.measurementSignal().progress(*owner);
        } else if (round % 4 == 2) {
            router.measurementSignal().end(owner);
        }
        router.pollDiagnostics();
        (void)router.spectrumReadings();
        (void)buses[0]->ioDiagnostics();
        (void)buses[1]->dsp().peakLevel(0);
    }
    // Both threads use this function's locals by reference, so they must be joined before the
    // counts are compared and the router stops.
    capture.join();
    devices.join();
    for (const auto& bus : buses) EXPECT_EQ(bus->ioDiagnostics().calls, kBlocks);
    router.stop();
}
