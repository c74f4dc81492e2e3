/*
 * Checks the DeviceTiming queries and settings against simulated devices whose ranges, streams,
 * rates and controls are set case by case. Two styles of failure are pinned down: uint and
 * outputLatency throw a DSPError with a readable text, while setBufferFrameSize, rate and
 * alternateRate return an empty optional. Setting a rate reports success as a bool, and
 * maximizeOutputGain skips what it cannot change. Faults are injected after a device is added,
 * since they are tied to its id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;

namespace {

// The clock must come before the executor and the executor before the hardware, as each is built
// from the one above it.
struct Rig {
    VirtualClock clock{0};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hw{executor};

    // Takes the spec by value because it may fill in the uid before moving it on, so a caller's
    // spec stays as it was and can be reused.
    AudioObjectID add(SimulatedDeviceSpec spec) {
        if (spec.uid.empty()) spec.uid = "dev";
        return hw.addDevice(std::move(spec));
    }
};

// Returns the error's text, or "(no error)" when nothing is thrown, so that an unexpected success
// shows up as a plain text mismatch. Exceptions other than DSPError pass through and fail the
// test.
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const DSPError& e) {
        return e.errorDescription();
    }
    return "(no error)";
}

}  // namespace

TEST(DeviceTiming, BufferFrameRequestsSnapToTheNearestSize) {
    // A tie goes to the smaller size: 96 is 32 away from both 64 and 128 and becomes 64. The
    // extreme 64-bit values are included because a plain subtraction to find the distance could
    // overflow on them.
    const struct {
        std::int64_t requested;
        std::int64_t snapped;
    } cases[] = {
        {96, 64},     {100, 128},   {192, 128},   {256, 256}, {300, 256},
        {768, 512},   {2000, 1024}, {4096, 1024}, {5000, 1024},
        {0, 64},      {-5, 64},     {INT64_MIN, 64},      {INT64_MIN + 1, 64},
        {INT64_MAX, 1024},          {INT64_MAX - 1, 1024},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceTiming::snappedBufferFrames(c.requested), c.snapped) << c.requested;
}

TEST(DeviceTiming, BufferFrameSizeIsClampedSetAndReadBack) {
    const struct {
        AudioValueRange range;
        std::int64_t requested;
        // The size the device settles on whatever is requested; when empty, it takes the requested
        // size.
        std::optional<std::uint32_t> granted;
        // The size read back after the write, or empty when the size could not be set.
        std::optional<std::int64_t> expected;
    } cases[] = {
        {{14, 4096}, 256, {}, 256},
        {{14, 4096}, 0, {}, 14},  // the target becomes 1, then the minimum
        {{14, 4096}, -5, {}, 14},
        {{14, 4096}, 8192, {}, 4096},
        {{14.5, 4096}, 1, {}, 15},  // rounded half away from zero
        {{14, 4096}, 512, 480u, 480},
        {{0, 512}, 256, {}, std::nullopt},
        {{512, 256}, 256, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        SimulatedDeviceSpec spec;
        spec.bufferFrameRange = c.range;
        // No case expects 300, so finding it afterwards proves that the size was never written.
        spec.bufferFrames = 300;
        spec.grantedBufferFrames = c.granted;
        const AudioObjectID id = rig.add(spec);
        // The request is clamped to the device's range before it is written: 8192 becomes 4096. A
        // minimum of 0 or a maximum below the minimum makes the range unusable, and the call gives
        // up.
        EXPECT_EQ(DeviceTiming::setBufferFrameSize(rig.hw, id, c.requested), c.expected) << c.requested;
        if (!c.expected) {  // nothing written
            EXPECT_EQ(rig.hw.readUInt(id, AudioUIntProperty::BufferFrameSize, AudioScope::Global).value, 300u);
        }
    }

    Rig rig;
    const AudioObjectID id = rig.add({});
    // Reading the range, writing the size and reading it back can each fail, and each failure
    // alone must give an empty result.
    for (auto fault : {SimulatedFault::BufferFrameSizeRange, SimulatedFault::SetBufferFrameSize,
                       SimulatedFault::BufferFrameSize}) {
        // Without this, the fault of the previous round would still be active and could hide the
        // one under test.
        rig.hw.clearFaults();
        rig.hw.injectFault(fault, audiostatus::kIO, id);
        EXPECT_EQ(DeviceTiming::setBufferFrameSize(rig.hw, id, 256), std::nullopt);
    }
}

TEST(DeviceTiming, UIntReadFailureCarriesTheStatus) {
    Rig rig;
    const AudioObjectID id = rig.add({});
    rig.hw.injectFault(SimulatedFault::SafetyOffset, -50, id);
    EXPECT_EQ(errorText([&] { DeviceTiming::uint(rig.hw, id, AudioUIntProperty::SafetyOffset); }),
              "Audio format error: Device timing query failed: -50");
    // The injected fault affects the safety offset only, so another property of the same device
    // can still be read.
    EXPECT_EQ(DeviceTiming::uint(rig.hw, id, AudioUIntProperty::IsAlive, AudioScope::Global), 1u);
}

TEST(DeviceTiming, OutputLatencyUsesOnlyTheStreamsThatCarryTheBus) {
    const struct {
        std::vector<SimulatedStreamSpec> streams;
        std::uint32_t deviceLatency;
        // The bus is given by a zero-based channel offset and a channel count: offset 2 with 2
        // channels means channels 3 and 4.
        std::int64_t offset, channels;
        // Empty when the query must throw; error then holds the text after the common prefix.
        std::optional<double> latencyFrames;
        const char* error;
    } cases[] = {
        {{{2, 10}, {2, 20}}, 4, 2, 2, 24.0, nullptr},  // channels 3-4: the second stream only
        {{{2, 10}, {2, 20}}, 4, 0, 2, 14.0, nullptr},
        {{{8, 6}}, 4, 2, 2, 10.0, nullptr},
        {{{2, 24}, {2, 32}}, 0, 1, 2, std::nullopt, "Routed streams have unequal latency; use separate buses"},
        {{{2, 24}, {2, 24}}, 0, 1, 2, 24.0, nullptr},
        {{{2, 0}}, 24, 0, 2, 24.0, nullptr},
        {{{2, 0}}, 0, 2, 2, std::nullopt, "No routed stream latency"},
        {{}, 0, 0, 2, std::nullopt, "No output stream timing"},
    };
    for (const auto& c : cases) {
        Rig rig;
        SimulatedDeviceSpec spec;
        spec.outputStreams = c.streams;
        spec.latencyFrames = c.deviceLatency;
        const AudioObjectID id = rig.add(spec);
        if (c.latencyFrames) {
            // The device's latency and the routed stream's are added and divided by the rate: 4 +
            // 20 = 24 frames at 48000 Hz are 0.5 ms.
            EXPECT_DOUBLE_EQ(DeviceTiming::outputLatency(rig.hw, id, c.offset, c.channels, 48000.0),
                             *c.latencyFrames / 48000.0);
        } else {
            // At offset 1 a two-channel bus straddles both streams. Latencies of 24 and 32 then
            // have no single answer and throw, whereas 24 and 24 give 24.
            EXPECT_EQ(errorText([&] { DeviceTiming::outputLatency(rig.hw, id, c.offset, c.channels, 48000.0); }),
                      std::string("Audio format error: ") + c.error);
        }
    }
    Rig rig;
    SimulatedDeviceSpec spec;
    spec.latencyFrames = 24;
    EXPECT_DOUBLE_EQ(DeviceTiming::outputLatency(rig.hw, rig.add(spec), 0, 2, 48000.0), 0.0005);
}

TEST(DeviceTiming, OutputLatencyReadFailures) {
    // Stream 2 is not routed for a bus on channels 1-2, yet its unreadable
    // starting channel or format still fails the query.
    const struct {
        SimulatedFault fault;
        int stream;  // -1 = the device
        const char* error;
    } cases[] = {
        {SimulatedFault::Latency, -1, "Device timing query failed: -5"},
        {SimulatedFault::OutputStreams, -1, "Cannot query output stream latencies"},
        {SimulatedFault::StreamStartingChannel, 1, "Device timing query failed: -5"},
        {SimulatedFault::StreamFormat, 1, "Cannot query routed stream format"},
        {SimulatedFault::StreamLatency, 0, "Device timing query failed: -5"},
    };
    for (const auto& c : cases) {
        Rig rig;
        SimulatedDeviceSpec spec;
        spec.outputStreams = {{2, 0}, {2, 0}};
        const AudioObjectID id = rig.add(spec);
        // The stream ids are fetched before the fault goes in, because one case makes the stream
        // list itself unreadable.
        const auto streams = rig.hw.outputStreams(id).value;
        rig.hw.injectFault(c.fault, audiostatus::kIO, c.stream < 0 ? id : streams[static_cast<std::size_t>(c.stream)]);
        EXPECT_EQ(errorText([&] { DeviceTiming::outputLatency(rig.hw, id, 0, 2, 48000.0); }),
                  std::string("Audio format error: ") + c.error);
    }
}

TEST(DeviceTiming, RateReadsAndAlternateRates) {
    // The result must differ from the original rate. The wide range from 8000 to 192000 yields
    // 44100 and not its minimum, while a device offering only the original rate has no
    // alternative.
    const struct {
        std::vector<AudioValueRange> ranges;
        double original;
        std::optional<double> expected;
    } cases[] = {
        {{{44100, 44100}, {48000, 48000}}, 48000, 44100.0},
        {{{44100, 44100}, {48000, 48000}}, 44100, 48000.0},
        {{{32000, 32000}}, 48000, 32000.0},
        {{{48000, 48000}}, 48000, std::nullopt},
        {{{8000, 192000}}, 48000, 44100.0},
        {{{0, 22050}}, 48000, 22050.0},  // a minimum of 0 is passed over
        {{}, 48000, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        SimulatedDeviceSpec spec;
        spec.availableRates = c.ranges;
        const AudioObjectID id = rig.add(spec);
        EXPECT_EQ(DeviceTiming::alternateRate(rig.hw, id, c.original), c.expected) << c.original;
    }

    Rig rig;
    const AudioObjectID id = rig.add({});
    EXPECT_EQ(DeviceTiming::rate(rig.hw, id), 48000.0);
    EXPECT_TRUE(DeviceTiming::setRate(rig.hw, id, 44100.0));
    EXPECT_EQ(DeviceTiming::rate(rig.hw, id), 44100.0);
    // A rate the device does not offer is refused.
    EXPECT_FALSE(DeviceTiming::setRate(rig.hw, id, 12345.0));
    rig.hw.injectFault(SimulatedFault::NominalSampleRate, audiostatus::kIO, id);
    rig.hw.injectFault(SimulatedFault::AvailableSampleRates, audiostatus::kIO, id);
    // Unlike uint, a failed rate read gives an empty result and does not throw.
    EXPECT_EQ(DeviceTiming::rate(rig.hw, id), std::nullopt);
    EXPECT_EQ(DeviceTiming::alternateRate(rig.hw, id, 48000), std::nullopt);
}

TEST(DeviceTiming, MaximizeOutputGainRaisesSettableVolumesAndUnmutes) {
    Rig rig;
    SimulatedDeviceSpec spec;
    // Element 0 can be set, element 1 has a fixed volume and element 2 has no volume control at
    // all.
    spec.volume = {SimulatedControl{true, 0.5f}, SimulatedControl{false, 0.2f}, std::nullopt};
    spec.mute = {SimulatedControl{true, 0.0f}, std::nullopt, std::nullopt};
    const AudioObjectID a = rig.add(spec);
    // Only real changes are listed. Element 1 is not settable, and the mute on element 0 is
    // already off, so neither appears.
    EXPECT_EQ(DeviceTiming::maximizeOutputGain(rig.hw, a), (std::vector<std::string>{"volume element 0 50% -> 100%"}));
    EXPECT_EQ(rig.hw.volume(a, 0).value, 1.0f);
    EXPECT_EQ(rig.hw.volume(a, 1).value, 0.2f);

    spec.uid = "b";
    spec.volume = {SimulatedControl{true, 0.9995f}, SimulatedControl{true, 0.25f}, SimulatedControl{true, 0.0f}};
    spec.mute = {SimulatedControl{true, 1.0f}, std::nullopt, SimulatedControl{true, 1.0f}};
    const AudioObjectID b = rig.add(spec);
    // Volume changes are listed before unmutes, each in element order.
    EXPECT_EQ(DeviceTiming::maximizeOutputGain(rig.hw, b),
              (std::vector<std::string>{"volume element 1 25% -> 100%", "volume element 2 0% -> 100%",
                                        "unmuted element 0", "unmuted element 2"}));
    EXPECT_EQ(rig.hw.volume(b, 0).value, 0.9995f);  // close enough to full: left alone

    // Failures are skipped silently.
    spec.uid = "c";
    spec.volume = {SimulatedControl{true, 0.5f}, std::nullopt, std::nullopt};
    const AudioObjectID c = rig.add(spec);
    rig.hw.injectFault(SimulatedFault::SetVolume, audiostatus::kIO, c);
    rig.hw.injectFault(SimulatedFault::Mute, audiostatus::kIO, c);
    // A change that failed is not reported, so the list never claims a gain that was not applied.
    EXPECT_TRUE(DeviceTiming::maximizeOutputGain(rig.hw, c).empty());
}
