#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Executor.hpp"
#include "Platform/Audio/Simulated/SimulatedOutputObserver.hpp"

namespace veltro {

class Clock;
class ManualExecutor;
class SimulatedAudioHardware;

// How the microphone hears one output device of the same machine.
struct SimulatedRoomPath {
    std::string deviceUID;                      // a replugged device is heard again
    std::vector<float> impulseResponse{1.0f};   // at the device's nominal rate
    double gain = 1.0;
    double delaySeconds = 0.0;                  // on top of the response's own delay
    std::vector<std::uint32_t> channels;        // device channels heard (summed); empty = all

    bool operator==(const SimulatedRoomPath&) const = default;
};

// What one microphone hears and how it delivers it.
struct SimulatedMicrophoneSpec {
    double sampleRate = 48000.0;
    std::uint32_t channels = 1;
    std::vector<SimulatedRoomPath> room;
    // The rooms heard from each listening place, when it has several: it starts at the
    // first (in place of `room`) and moves on to the next, in turn, each time it starts again.
    std::vector<std::vector<SimulatedRoomPath>> seats;
    double noiseRms = 0.0;  // white noise of this RMS level on every channel, each its own
    std::uint64_t noiseSeed = 1;
    double driftPpm = 0.0;  // its clock against the host clock: it takes rate x (1 + drift) samples a second
};

// One block a microphone delivers: `channels` pointers of `frames` samples.
struct SimulatedMicrophoneBlock {
    const float* const* channels = nullptr;
    std::uint32_t channelCount = 0;
    std::uint32_t frames = 0;
    double sampleRate = 0;
    std::optional<std::int64_t> sampleTime;
    std::uint64_t hostTime = 0;  // when its first frame was heard, in the clock's nanoseconds
};

// Receives the microphone's blocks on its delivery thread (not a real-time thread).
class SimulatedMicrophoneConsumer {
public:
    virtual void microphoneBlock(const SimulatedMicrophoneBlock& block) = 0;

protected:
    ~SimulatedMicrophoneConsumer() = default;
};

// A microphone in a simulated room. It hears output devices of one
// SimulatedAudioHardware, each through its room path (its impulse response,
// convolved with the DSP library's FIR convolver, at a gain and a delay that may
// fall between samples), by the
// time the device presents each frame, converted to its own rate when the
// device runs at another, plus seeded white noise. Mic sample n is the sound
// at host time epoch + n / rate; the epoch is the clock's time when it first
// starts, so sample times are exact and continuous for as long as it runs.
//
// While a consumer is attached it delivers blocks of kBlockFrames frames,
// kDeliveryDelay after their last frame was heard: under virtual time on the
// manual executor's real-time lane (outside a real-time scope), in real-time
// mode on a thread of its own. Faults: stall, a sample-time offset (gap or
// overlap), one block labelled with another rate, missing sample times, a gain
// (clips at full scale), a clip level below full scale, and removal.
//
// Control methods are for the main thread.
class SimulatedMicrophone final : private SimulatedOutputObserver {
public:
    static constexpr std::uint32_t kBlockFrames = 1024;
    static constexpr std::chrono::milliseconds kDeliveryDelay{100};

    SimulatedMicrophone(SimulatedAudioHardware& hardware, SimulatedMicrophoneSpec spec);
    ~SimulatedMicrophone();
    SimulatedMicrophone(const SimulatedMicrophone&) = delete;
    SimulatedMicrophone& operator=(const SimulatedMicrophone&) = delete;

    const SimulatedMicrophoneSpec& spec() const { return spec_; }

    // Delivery runs while at least one consumer is attached. detach() is
    // synchronous: when it returns, the consumer is not called again.
    void attach(SimulatedMicrophoneConsumer* consumer);
    void detach(SimulatedMicrophoneConsumer* consumer);
    bool isRunning() const { return running_; }

    // Moves the microphone: a new set of paths from the next block on.
    void setRoom(std::vector<SimulatedRoomPath> room);
    // The seat it listens from (0 without seats).
    std::size_t seat() const { return seat_; }
    void setNoise(double rms, std::uint64_t seed);

    // Sample time of the sound at host time `nanos` (exact while it runs).
    double sampleTimeAt(std::int64_t nanos) const;
    std::optional<std::int64_t> epochNanos() const { return epoch_; }

    // --- faults ---
    void setStalled(bool stalled);            // no blocks; time runs on, so a gap follows
    void offsetSampleTimes(std::int64_t frames);  // added to every later sample time
    void deliverNextBlockAtRate(double rate);  // one block labelled with this rate
    void setSampleTimesValid(bool valid);
    void setGain(double gain);                // samples clip at ±1
    // An input stage that clips before the converter: the sound (before the gain) is cut
    // flat at ±level; 0 turns it off.
    void setClipLevel(double level);
    // The microphone is gone: no block is delivered any more.
    void remove();
    bool removed() const { return removed_.load(); }

private:
    struct Path;

    void outputBlock(const SimulatedOutputBlock& block) noexcept override;
    void start();
    void stop();
    void scheduleVirtual(std::int64_t at);
    void threadLoop();
    // Takes what the paths heard, then delivers every block due by `now`; the
    // time of the next delivery.
    std::int64_t runDelivery(std::int64_t now);
    void mixPaths();
    // Adds what a path made to the room, its first sample heard at sample time `base`
    // (between samples by a fractional delay).
    void placeHeard(Path& p, double base, const float* output, std::size_t count);
    void deliverBlock();
    // Samples a second of host time: the nominal rate on the microphone's own clock.
    double clockRate() const { return spec_.sampleRate * (1.0 + spec_.driftPpm * 1e-6); }
    std::int64_t deliveryTime(std::int64_t firstSample) const;
    std::vector<std::unique_ptr<Path>> makePaths(const std::vector<SimulatedRoomPath>& room) const;

    SimulatedAudioHardware& hardware_;
    ManualExecutor* manual_;
    Clock& clock_;
    SimulatedMicrophoneSpec spec_;

    std::recursive_mutex mutex_;  // consumers, paths and the mix, on the delivery side
    std::vector<SimulatedMicrophoneConsumer*> consumers_;
    std::vector<std::unique_ptr<Path>> paths_;
    std::vector<float> room_;  // heard sound by absolute sample index, masked
    std::int64_t nextSample_ = 0;  // first sample not yet delivered
    std::vector<std::vector<float>> out_;
    std::vector<const float*> outPointers_;
    std::mt19937_64 noise_;
    std::normal_distribution<double> gauss_;
    std::optional<std::int64_t> epoch_;

    bool running_ = false;
    bool startedBefore_ = false;
    std::size_t seat_ = 0;
    Executor::TimerId timer_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};

    std::atomic<bool> stalled_{false};
    std::atomic<std::int64_t> timeOffset_{0};
    std::atomic<double> oneBlockRate_{0.0};
    std::atomic<bool> timesValid_{true};
    std::atomic<double> gain_{1.0};
    std::atomic<double> clipLevel_{0.0};
    std::atomic<bool> removed_{false};
};

}  // namespace veltro
