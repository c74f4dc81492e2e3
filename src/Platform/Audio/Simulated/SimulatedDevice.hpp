#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Audio/Simulated/SimulatedDeviceSpec.hpp"
#include "Platform/Audio/Simulated/SimulatedRecorder.hpp"

namespace veltro {

// The state of one simulated device: what the main thread configures, what its
// clock runs, and the recorder of what it played.
struct SimulatedDevice {
    enum SlotState : int { Free = 0, Created = 1, Running = 2 };
    struct Slot {
        std::atomic<int> state{Free};
        AudioIOProcID id = 0;
        AudioIOBlock block;
        std::string name;  // setIOProcName's
        std::vector<float> scratch;
        std::vector<DeviceBuffer> buffers;
    };

    AudioObjectID id = 0;
    SimulatedDeviceSpec spec;
    bool isCapture = false;
    bool present = true;  // false once unplugged or destroyed
    std::atomic<bool> alive{true};
    std::vector<AudioObjectID> streams;
    std::vector<std::uint32_t> streamStart;  // 0-based first device channel of each stream
    std::vector<std::uint32_t> channelLatency;  // device + stream latency of each output channel
    std::uint32_t outputChannels = 0;
    std::uint32_t inputChannels = 0;
    bool planarInput = false;  // one mono buffer per channel instead of one interleaved buffer
    std::uint32_t maxFrames = 0;

    std::atomic<double> nominalRate{48000.0};
    std::atomic<std::uint32_t> bufferFrames{512};
    std::atomic<bool> stalled{false};
    std::atomic<std::uint32_t> cyclesToLose{0};
    std::atomic<std::uint64_t> configGen{1};
    std::array<Slot, kSimulatedMaxProcsPerDevice> slots;
    int runningProcs = 0;

    // Touched only by the device's clock (its thread, or virtual-time callbacks).
    std::uint64_t seenGen = 0;
    std::int64_t epochNanos = 0;
    double epochSample = 0;
    std::uint64_t cycle = 0;
    double runRate = 48000.0;
    std::uint32_t runFrames = 512;
    double nextSample = 0;
    std::uint32_t lostCycles = 0;  // run without callbacks since the last delivered cycle
    std::uint64_t rng = 1;
    std::vector<float> mix;
    std::vector<float> input;
    std::vector<DeviceBuffer> inBuffers;

    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<double> lastSampleTime{0};

    SimulatedRecorder recorder;

    // Clock driver.
    bool clockRunning = false;
    Executor::TimerId timer = 0;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<std::uint64_t> cycleEpoch{0};

    std::uint32_t effectiveFrames() const {
        const std::uint32_t f = spec.grantedBufferFrames ? *spec.grantedBufferFrames : bufferFrames.load();
        return std::clamp<std::uint32_t>(f, 1, maxFrames);
    }
    std::optional<std::size_t> slotIndex(AudioIOProcID proc) const {
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].state.load() != Free && slots[i].id == proc) return i;
        return std::nullopt;
    }
};

}  // namespace veltro
