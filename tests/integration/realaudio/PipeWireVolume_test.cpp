// The default sink's volume and mute on the PipeWire hardware against a
// private headless session: default and volume notices, the desktop's volume
// scale, the capture sink standing in for the default, and the volume monitor
// across a start of processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "PipeWireProbe.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

class PipeWireVolume : public PipeWireHardwareTest {
protected:
    void TearDown() override {
        if (!hw) return;
        // Every test starts from the left speaker as the default, at full volume, unmuted.
        runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + std::string(kLeftSpeaker) +
                "\"}' Spa:String:JSON");
        pumpUntil(executor, [&] { return hw->currentDefaultSinkName() == kLeftSpeaker; });
        for (const char* uid : {kLeftSpeaker, kRightSpeaker}) {
            const AudioObjectID id = *hw->deviceWithUID(uid);
            hw->setVolume(id, 0, 1.0f);
            hw->setMute(id, 0, 0);
        }
        hw.reset();
    }

    AudioObjectID device(const char* uid) { return *hw->deviceWithUID(uid); }

    // Waits until the device reports this volume on element 0.
    bool volumeReaches(AudioObjectID id, float value) {
        return pumpUntil(executor, [&] {
            const auto v = hw->volume(id, 0);
            return v.ok() && std::fabs(v.value - value) < 0.001f;
        });
    }
};

// Channel 0 of what the capture delivers, kept in a buffer made before it starts.
struct CaptureTape {
    std::vector<float> samples = std::vector<float>(48000 * 60);
    std::atomic<std::size_t> frames{0};

    void keep(const float* data, std::uint32_t count, std::uint32_t channels) {
        std::size_t at = frames.load();
        for (std::uint32_t i = 0; i < count && at < samples.size(); ++i) samples[at++] = data[i * channels];
        frames.store(at);
    }
    // Peak level in dB of 0.2 s that starts 0.2 s after `from` frames (after a change
    // has settled); a peak, so that a cycle a loaded machine drops does not count.
    std::optional<double> levelAfter(std::size_t from) {
        const std::size_t start = from + 9600;
        if (!waitFor([&] { return frames.load() >= start + 9600; })) return std::nullopt;
        float peak = 0.0f;
        for (std::size_t i = start; i < start + 9600; ++i) peak = std::max(peak, std::fabs(samples[i]));
        return 20.0 * std::log10(static_cast<double>(peak));
    }
};

std::vector<float> stereoSine(double seconds, float amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    return out;
}

}  // namespace

TEST_F(PipeWireVolume, DefaultSinkChangesAreDelivered) {
    EXPECT_EQ(hw->defaultVolumeDevice().value, device(kLeftSpeaker));
    int notices = 0;
    const auto listener = hw->addDefaultDeviceListener([&] { ++notices; });
    ASSERT_TRUE(listener.ok());
    runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + std::string(kRightSpeaker) +
            "\"}' Spa:String:JSON");
    ASSERT_TRUE(pumpUntil(executor, [&] { return notices > 0; }));
    EXPECT_EQ(hw->defaultVolumeDevice().value, device(kRightSpeaker));
    EXPECT_EQ(hw->defaultOutputDevice().value, device(kRightSpeaker));
    EXPECT_EQ(hw->removeListener(listener.value), audiostatus::kOK);
}

TEST_F(PipeWireVolume, DesktopVolumeAndMuteArriveOnItsScale) {
    const AudioObjectID left = device(kLeftSpeaker);
    ASSERT_TRUE(hw->isVolumeSettable(left, 0).value);
    ASSERT_TRUE(hw->isMuteSettable(left, 0).value);
    std::vector<std::pair<float, bool>> delivered;
    const auto listener = hw->addVolumeListener(left, [&] {
        delivered.emplace_back(hw->volume(left, 0).value, hw->mute(left, 0).value != 0);
    });
    ASSERT_TRUE(listener.ok());

    runTool("wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.5");
    ASSERT_TRUE(pumpUntil(executor, [&] { return !delivered.empty() && std::fabs(delivered.back().first - 0.5f) < 0.001f; }));
    EXPECT_NEAR(hw->volume(left, 1).value, 0.5f, 0.001f);  // every channel on the same scale
    runTool("wpctl set-mute @DEFAULT_AUDIO_SINK@ 1");
    ASSERT_TRUE(pumpUntil(executor, [&] { return delivered.back().second; }));
    EXPECT_NEAR(delivered.back().first, 0.5f, 0.001f);

    // Our write of 0.8 reads back as 0.8 in the desktop's own tool.
    ASSERT_EQ(hw->setVolume(left, 0, 0.8f), audiostatus::kOK);
    EXPECT_NE(runTool("wpctl get-volume @DEFAULT_AUDIO_SINK@").find("Volume: 0.80"), std::string::npos);
    hw->removeListener(listener.value);
}

TEST_F(PipeWireVolume, CaptureSinkTakesTheDefaultsVolumeAndLeavesTheSignalAlone) {
    const AudioObjectID left = device(kLeftSpeaker);
    ASSERT_EQ(hw->setVolume(left, 0, 0.6f), audiostatus::kOK);
    ASSERT_EQ(hw->setMute(left, 0, 1), audiostatus::kOK);

    auto tape = std::make_unique<CaptureTape>();
    SystemAudioCapture capture(*hw);
    capture.onAudioCaptured = [&](float* samples, std::uint32_t frames, std::uint32_t channels, const AudioTimeStamp&,
                                  const CaptureChunkTiming&) { tape->keep(samples, frames, channels); };
    capture.start(true, 256, false);
    ASSERT_TRUE(capture.isActive());
    const auto sinkName = hw->currentDefaultSinkName();
    ASSERT_TRUE(sinkName && sinkName->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0) == 0);
    const AudioObjectID sink = *hw->deviceWithUID(*sinkName);
    EXPECT_EQ(hw->defaultVolumeDevice().value, sink);
    EXPECT_EQ(hw->defaultOutputDevice().value, left);
    EXPECT_TRUE(volumeReaches(sink, 0.6f));
    EXPECT_EQ(hw->mute(sink, 0).value, 1u);
    EXPECT_TRUE(hw->isVolumeSettable(sink, 0).value);

    PipeWireProbe probe(256);
    auto& play = probe.player("", stereoSine(30.0, 0.25f));  // into the default sink, as any application plays
    ASSERT_TRUE(waitFor([&] { return play.streaming(); }));
    PipeWireProbe::start(play);

    ASSERT_EQ(hw->setMute(sink, 0, 0), audiostatus::kOK);
    ASSERT_EQ(hw->setVolume(sink, 0, 1.0f), audiostatus::kOK);
    const auto full = tape->levelAfter(tape->frames.load());
    ASSERT_TRUE(full.has_value());
    EXPECT_NEAR(*full, 20.0 * std::log10(0.25), 0.1);  // the sine arrives whole

    runTool("wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.5");
    ASSERT_TRUE(volumeReaches(sink, 0.5f));
    const auto half = tape->levelAfter(tape->frames.load());
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(*half, *full, 0.1);

    runTool("wpctl set-mute @DEFAULT_AUDIO_SINK@ 1");
    ASSERT_TRUE(pumpUntil(executor, [&] { return hw->mute(sink, 0).value == 1u; }));
    const auto muted = tape->levelAfter(tape->frames.load());
    ASSERT_TRUE(muted.has_value());
    EXPECT_NEAR(*muted, *full, 0.1);
    capture.stop();
}

TEST_F(PipeWireVolume, StartingProcessingMovesTheMonitorBeforeTheBusesRaiseTheirSinks) {
    const AudioObjectID left = device(kLeftSpeaker);
    ASSERT_EQ(hw->setVolume(left, 0, 0.5f), audiostatus::kOK);
    executor.runPending();

    FakeMediaKeys keys;
    VolumeMonitor monitor(*hw, keys, executor);
    EXPECT_EQ(monitor.currentDeviceID(), left);
    std::vector<float> delivered;
    monitor.onVolumeChanged = [&](float v) { delivered.push_back(v); };

    AudioRouter router(*hw);
    OutputBusConfig bus("Left", kLeftSpeaker);
    bus.deviceID = left;
    router.start({bus}, false, 40.0, 256);
    ASSERT_EQ(router.outputBuses().size(), 1u);
    EXPECT_TRUE(volumeReaches(left, 1.0f));  // the bus raised its sink to full volume
    const AudioObjectID sink = hw->defaultVolumeDevice().value;
    ASSERT_NE(sink, left);
    ASSERT_TRUE(pumpUntil(executor, [&] { return monitor.currentDeviceID() == sink; }));
    EXPECT_NEAR(monitor.currentVolume(), 0.5f, 0.001f);  // the capture sink took the old default's volume

    // A desktop change reaches the monitor from the capture sink.
    runTool("wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.4");
    ASSERT_TRUE(pumpUntil(executor, [&] { return !delivered.empty() && std::fabs(delivered.back() - 0.4f) < 0.001f; }));
    for (float v : delivered) EXPECT_LT(v, 0.999f);

    router.stop();
    ASSERT_TRUE(pumpUntil(executor, [&] { return monitor.currentDeviceID() == left; }));
}
