// Microphone input on PipeWire against a private headless session: a virtual
// source made by the test, fed a 1 kHz tone, is listed, captured and lost;
// sinks and our own capture sink are never input devices.
#include "PipeWireProbe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "PipeWireTestSession.hpp"
#include "VirtualMicrophone.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

constexpr double kToneHz = 1000.0;
constexpr double kToneLevel = 0.5;

std::vector<float> stereoTone(double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * PipeWireProbe::kRate) * 2);
    for (std::size_t i = 0; i < out.size() / 2; ++i)
        out[2 * i] = out[2 * i + 1] =
            static_cast<float>(kToneLevel * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) /
                                                     PipeWireProbe::kRate));
    return out;
}

// What the tap delivered (tap thread), read by the test thread.
struct Received {
    std::mutex mutex;
    std::vector<float> left;
    std::int64_t next = -1;
    int discontinuities = 0;
    std::vector<std::int64_t> jumps;  // sample time minus the expected one, at each discontinuity
    int missingTimes = 0;
    double rate = 0;
    std::atomic<std::uint64_t> frames{0};

    AudioTapBlock tap() {
        return [this](const AudioTapBuffer& b) {
            std::lock_guard lock(mutex);
            if (!b.sampleTime) ++missingTimes;
            else if (next >= 0 && *b.sampleTime != next) {
                ++discontinuities;
                jumps.push_back(*b.sampleTime - next);
            }
            if (b.sampleTime) next = *b.sampleTime + b.frames;
            rate = b.sampleRate;
            left.insert(left.end(), b.channels[0], b.channels[0] + b.frames);
            frames.fetch_add(b.frames);
        };
    }
};

// Level of the `hz` component of `x` (amplitude) and the share of the power it holds.
std::pair<double, double> toneIn(const std::vector<float>& x, double hz, double rate) {
    double re = 0, im = 0, power = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        const auto v = static_cast<double>(x[n]);
        re += v * std::cos(w);
        im += v * std::sin(w);
        power += v * v;
    }
    const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
    const double tonePower = amplitude * amplitude / 2.0;
    return {amplitude, power > 0 ? tonePower / (power / static_cast<double>(x.size())) : 0.0};
}

class PipeWireMicrophone : public PipeWireHardwareTest {
protected:
    void SetUp() override {
        PipeWireHardwareTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        input = std::make_unique<PipeWireAudioInput>(*hw, executor);
        listener = input->addDeviceListListener([this] { ++listChanges; }).value;
    }
    void TearDown() override {
        if (input) input->removeListener(listener);
        input.reset();
    }

    std::vector<std::string> listedUIDs() {
        std::vector<std::string> out;
        for (AudioObjectID id : input->inputDevices().value) out.push_back(input->deviceUID(id).value);
        return out;
    }

    std::unique_ptr<PipeWireAudioInput> input;
    AudioListenerID listener = 0;
    int listChanges = 0;
};

TEST_F(PipeWireMicrophone, VirtualSourceIsListedCapturedAtItsLevelAndLost) {
    VirtualMicrophone source;
    PipeWireProbe probe(1024);
    ASSERT_TRUE(probe.connected());
    ASSERT_TRUE(pumpUntil(executor, [&] { return input->deviceWithUID(kMicrophone).has_value() && listChanges > 0; }));
    const AudioObjectID mic = *input->deviceWithUID(kMicrophone);

    EXPECT_EQ(input->deviceName(mic).value, "Test microphone");
    EXPECT_EQ(input->inputStreamChannels(mic).value, std::vector<std::uint32_t>{2});
    EXPECT_EQ(input->nominalSampleRate(mic).value, 48000.0);
    EXPECT_EQ(input->transportType(mic).value, 0u);
    // Sinks (the feed among them) and their monitors are not input devices.
    for (const std::string& uid : listedUIDs())
        for (const char* sink : {kLeftSpeaker, kRightSpeaker}) EXPECT_NE(uid, sink);

    ASSERT_TRUE(source.feedFromLeftSpeaker());
    PipeWireProbe::Stream& tone = probe.player(kLeftSpeaker, stereoTone(60.0));
    ASSERT_TRUE(waitFor([&] { return tone.streaming(); }));
    PipeWireProbe::start(tone);

    // Up to five 5 s captures, until one has no gap: a cycle an overloaded
    // machine misses loses its frames (and the sample times show it), wrong
    // sample times spoil every one.
    const AudioTapFormat expected{48000.0, 2, AudioSampleFormat::Float32, false};
    std::unique_ptr<Received> got;
    std::unique_ptr<AudioRecordingEngine> engine;
    for (int attempt = 0; attempt < 5 && (!got || got->discontinuities > 0); ++attempt) {
        if (engine) engine->stop();
        got = std::make_unique<Received>();
        engine = input->makeEngine();
        ASSERT_EQ(engine->bindDevice(mic), audiostatus::kOK);
        engine->prepare();
        EXPECT_EQ(engine->outputFormat(), expected);
        // The hardware side reads as unknown until the stream has negotiated.
        ASSERT_TRUE(waitFor([&] { return engine->inputFormat() == expected; }));
        engine->installTap(1024, engine->outputFormat(), got->tap());
        EXPECT_THROW(engine->installTap(1024, engine->outputFormat(), got->tap()), AudioBackendException);
        ASSERT_EQ(engine->start(), std::nullopt);
        ASSERT_TRUE(waitFor([&] { return got->frames.load() >= 5 * 48000; }, std::chrono::seconds(30)));
    }
    {
        std::lock_guard lock(got->mutex);
        EXPECT_EQ(got->discontinuities, 0);
        EXPECT_EQ(got->missingTimes, 0);
        EXPECT_EQ(got->rate, 48000.0);
        // The last 4 s: the tone at its level, and nothing else.
        const std::vector<float> last(got->left.end() - 4 * 48000, got->left.end());
        const auto [amplitude, share] = toneIn(last, kToneHz, 48000.0);
        EXPECT_NEAR(20.0 * std::log10(amplitude / kToneLevel), 0.0, 0.5);
        EXPECT_GT(share, 0.99);
    }

    // The source goes: the list changes and the capture delivers nothing more,
    // while the graph runs on (a monitor of a speaker keeps recording).
    PipeWireProbe::Stream& clock = probe.record(kLeftSpeaker, 10.0);
    ASSERT_TRUE(waitFor([&] { return clock.frames() > 0; }));
    const int changesBefore = listChanges;
    source.destroy();
    ASSERT_TRUE(pumpUntil(executor, [&] { return listChanges > changesBefore; }));
    EXPECT_FALSE(input->deviceWithUID(kMicrophone).has_value());
    const std::uint64_t framesAtLoss = got->frames.load();
    const std::uint64_t clockAtLoss = clock.frames();
    ASSERT_TRUE(waitFor([&] { return clock.frames() >= clockAtLoss + 24000; }));
    EXPECT_LE(got->frames.load(), framesAtLoss + 8192);  // what was already under way, at most
    engine->stop();
    EXPECT_EQ(engine->bindDevice(mic), audiostatus::kNoDevice);
}

TEST_F(PipeWireMicrophone, FramesLostWhileTheDataThreadStallsShowAsAJumpInSampleTimes) {
    VirtualMicrophone source;
    ASSERT_TRUE(pumpUntil(executor, [&] { return input->deviceWithUID(kMicrophone).has_value(); }));
    Received got;
    auto engine = input->makeEngine();
    ASSERT_EQ(engine->bindDevice(*input->deviceWithUID(kMicrophone)), audiostatus::kOK);
    engine->prepare();
    engine->installTap(1024, engine->outputFormat(), got.tap());
    ASSERT_EQ(engine->start(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return got.frames.load() >= 48000; }));
    {
        std::lock_guard lock(got.mutex);
        got.jumps.clear();
    }
    // Our process callbacks run on this data loop: holding it for 300 ms loses about 14400 frames.
    pw_loop* data = pw_data_loop_get_loop(pw_context_get_data_loop(hw->graph().context));
    const auto stall = [](spa_loop*, bool, std::uint32_t, const void*, std::size_t, void*) -> int {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
    };
    pw_loop_invoke(data, stall, 0, nullptr, 0, false, nullptr);
    const std::uint64_t before = got.frames.load();
    ASSERT_TRUE(waitFor([&] { return got.frames.load() >= before + 48000; }));
    engine->stop();
    std::lock_guard lock(got.mutex);
    // The stall's jump (a loaded machine may add a missed cycle of its own elsewhere).
    ASSERT_FALSE(got.jumps.empty());
    const std::int64_t lost = *std::max_element(got.jumps.begin(), got.jumps.end());
    EXPECT_GT(lost, 48000 * 2 / 10);
    EXPECT_LT(lost, 48000 * 45 / 100);
}

TEST_F(PipeWireMicrophone, OurCaptureSinkIsNoInputAndPermissionIsAuthorised) {
    SystemAudioCapture capture(*hw);
    capture.onAudioCaptured = [](float*, std::uint32_t, std::uint32_t, const AudioTimeStamp&,
                                 const CaptureChunkTiming&) {};
    capture.start(true, 256, false);
    ASSERT_TRUE(capture.isActive());
    const auto sinkName = settings.getString(PipeWireAudioHardware::kCaptureSinkKey);
    ASSERT_TRUE(sinkName.has_value());
    ASSERT_TRUE(hw->deviceWithUID(*sinkName).has_value());
    for (const std::string& uid : listedUIDs()) EXPECT_NE(uid, *sinkName);
    EXPECT_FALSE(input->deviceWithUID(*sinkName).has_value());
    capture.stop();

    EXPECT_EQ(input->permission(), MicrophonePermission::Authorized);
    std::optional<bool> answer;
    input->requestPermission([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer.has_value());  // answered on the main executor, not inside the call
    ASSERT_TRUE(pumpUntil(executor, [&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

}  // namespace
