/*
 * Exercises a simulated microphone system end to end: devices are added by hand or from a JSON
 * description, then read back through the property calls, recorded from through seats, and bound
 * to capture engines. Time and callbacks come from a virtual clock and a manual executor, so
 * permission answers and device list changes arrive when a test runs the executor, and timed
 * effects end when it advances the clock. Expected failures are injected per property or per
 * device and checked as status codes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedHardwareDescription.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
namespace st = audiostatus;

// Fixture with one output device and two microphones. Each object is built from the one declared
// above it, so the member order is also the required construction order, and destruction runs the
// other way round.
struct InputRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    // Zero is only a placeholder; the constructor stores the ids that addDevice returns.
    AudioObjectID usb = 0;
    AudioObjectID phone = 0;

    InputRig() {
        SimulatedDeviceSpec out;
        out.uid = "sim:speaker";
        hardware.addDevice(out);
        SimulatedInputDeviceSpec a;
        a.uid = "sim:usb-mic";
        a.name = "USB Measurement Mic";
        // Two streams with one and two channels, so a capture format on this device is expected to
        // have 1 + 2 = 3 channels.
        a.inputStreams = {1, 2};
        a.nominalRate = 44100.0;
        a.transport = 0x75736220;  // 'usb '
        usb = input.addDevice(a);
        // Stream layout and rate are left at the spec's defaults here, unlike the first
        // microphone, which sets both.
        SimulatedInputDeviceSpec b;
        b.uid = "sim:phone";
        b.name = "Phone Microphone";
        b.transport = 0x6363776C;  // 'ccwl'
        phone = input.addDevice(b);
    }
};

// Reads every property through a fresh query in each of two passes, so a read that altered or used
// up state would show in the second one. The list must keep the order in which the devices were
// added.
TEST(SimulatedAudioInput, EnumerationReportsTheDescriptionsTheSameEveryTime) {
    InputRig rig;
    for (int pass = 0; pass < 2; ++pass) {
        const auto list = rig.input.inputDevices();
        ASSERT_TRUE(list.ok());
        ASSERT_EQ(list.value, (std::vector<AudioObjectID>{rig.usb, rig.phone}));
        EXPECT_EQ(rig.input.inputStreamChannels(rig.usb).value, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(rig.input.deviceUID(rig.usb).value, "sim:usb-mic");
        EXPECT_EQ(rig.input.deviceName(rig.usb).value, "USB Measurement Mic");
        EXPECT_EQ(rig.input.nominalSampleRate(rig.usb).value, 44100.0);
        EXPECT_EQ(rig.input.transportType(rig.phone).value, 0x6363776Cu);
    }
    // Output devices are not input devices.
    EXPECT_EQ(rig.hardware.deviceWithUID("sim:usb-mic"), std::nullopt);
}

// For each fault, only the matching read may return kIO while the others return kOK. This catches
// a fault that leaks into a neighbouring property or onto the second microphone.
TEST(SimulatedAudioInput, EachPropertyReadCanFailOnItsOwn) {
    using Fa = SimulatedInputFault;
    for (Fa fault : {Fa::DeviceList, Fa::InputStreams, Fa::DeviceUID, Fa::DeviceName, Fa::NominalRate, Fa::Transport}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // A new rig per fault keeps an earlier injected failure from still being active in this
        // round.
        InputRig rig;
        // The device list belongs to no single device, so its fault is registered under id 0; the
        // other faults name the USB microphone.
        rig.input.injectFault(fault, st::kIO, fault == Fa::DeviceList ? 0 : rig.usb);
        EXPECT_EQ(rig.input.inputDevices().status, fault == Fa::DeviceList ? st::kIO : st::kOK);
        EXPECT_EQ(rig.input.inputStreamChannels(rig.usb).status, fault == Fa::InputStreams ? st::kIO : st::kOK);
        EXPECT_EQ(rig.input.deviceUID(rig.usb).status, fault == Fa::DeviceUID ? st::kIO : st::kOK);
        EXPECT_EQ(rig.input.deviceName(rig.usb).status, fault == Fa::DeviceName ? st::kIO : st::kOK);
        EXPECT_EQ(rig.input.nominalSampleRate(rig.usb).status, fault == Fa::NominalRate ? st::kIO : st::kOK);
        EXPECT_EQ(rig.input.transportType(rig.usb).status, fault == Fa::Transport ? st::kIO : st::kOK);
        // The other device reads normally.
        EXPECT_TRUE(rig.input.deviceName(rig.phone).ok());
    }
}

// Parses a description, applies it to the hardware and the input, and checks what can be read
// back. The second half feeds malformed inputs and expects the error text to contain the path of
// the offending field.
TEST(SimulatedAudioInput, DescribedInJsonWithItsRoomAndUnreadableProperties) {
    const auto d = SimulatedHardwareDescription::parse(R"({
        "devices": [{"uid": "sim:speaker", "name": "Speaker"}],
        "inputs": [
            {"uid": "sim:usb-mic", "name": "USB Mic", "streams": [1, 2], "rate": 44100, "transport": "usb ",
             "noiseRms": 0.001, "noiseSeed": 5, "unreadable": ["name", "rate"],
             "room": [{"device": "sim:speaker", "gain": 0.5, "delaySeconds": 0.01, "channels": [1],
                       "impulseResponse": [0.0, 1.0, 0.25]}]},
            {"uid": "sim:phone", "name": "Phone", "transport": 1667463020}
        ]})",
                                                       nullptr);
    ASSERT_TRUE(d.has_value());
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    std::string error;
    ASSERT_TRUE(d->applyTo(hardware, &error));
    ASSERT_TRUE(d->applyTo(input, &error));
    const auto list = input.inputDevices().value;
    // Asserted rather than expected because list[0] and list[1] are indexed below.
    ASSERT_EQ(list.size(), 2u);
    const AudioObjectID usb = list[0];
    EXPECT_EQ(input.deviceUID(usb).value, "sim:usb-mic");
    EXPECT_EQ(input.inputStreamChannels(usb).value, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(input.transportType(usb).value, 0x75736220u);
    EXPECT_EQ(input.transportType(list[1]).value, 0x6363776Cu);  // 'ccwl' as a number
    // A property listed as unreadable fails when queried, yet the microphone spec further down
    // still holds the described rate of 44100.
    EXPECT_FALSE(input.deviceName(usb).ok());
    EXPECT_FALSE(input.nominalSampleRate(usb).ok());
    EXPECT_TRUE(input.deviceName(list[1]).ok());
    const SimulatedMicrophoneSpec& mic = input.microphone(usb)->spec();
    EXPECT_EQ(mic.sampleRate, 44100.0);
    // The sum of the streams [1, 2], not the number of streams.
    EXPECT_EQ(mic.channels, 3u);
    EXPECT_EQ(mic.noiseRms, 0.001);
    ASSERT_EQ(mic.room.size(), 1u);
    EXPECT_EQ(mic.room[0].deviceUID, "sim:speaker");
    EXPECT_EQ(mic.room[0].impulseResponse, (std::vector<float>{0.0f, 1.0f, 0.25f}));
    EXPECT_EQ(mic.room[0].channels, (std::vector<std::uint32_t>{1}));

    // Pairs the JSON text of an inputs array with the field path its error must mention.
    struct Bad {
        const char* inputs;
        const char* error;
    };
    // Each entry carries one defect. The transport "usb" has three characters where the accepted
    // text above, "usb ", has four, and in the duplicate uid case the second entry is the one
    // blamed.
    for (const Bad& c : std::vector<Bad>{
             {R"([{"uid": "a", "name": "A", "room": [{"device": "sim:nothing"}]}])", "inputs[0].room[0].device"},
             {R"([{"uid": "a", "name": "A", "unreadable": ["colour"]}])", "inputs[0].unreadable"},
             {R"([{"uid": "a", "name": "A", "transport": "usb"}])", "inputs[0].transport"},
             {R"([{"uid": "a", "name": "A", "streams": []}])", "inputs[0].streams"},
             {R"([{"uid": "a", "name": "A"}, {"uid": "a", "name": "B"}])", "inputs[1].uid"},
             {R"([{"uid": "a", "name": "A", "room": [{"device": "sim:speaker", "impulseResponse": []}]}])",
              "inputs[0].room[0].impulseResponse"},
         }) {
        // The wrapper declares sim:speaker, so the entry with an empty impulse response fails for
        // that reason and not for an unknown device.
        const std::string json =
            std::string(R"({"devices": [{"uid": "sim:speaker", "name": "S"}], "inputs": )") + c.inputs + "}";
        EXPECT_FALSE(SimulatedHardwareDescription::parse(json, &error).has_value()) << c.inputs;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.inputs << " gave: " << error;
    }
}

// Level in dB of a response at `hz` (a plain DFT at 48 kHz).
double levelAt(const std::vector<float>& h, double hz) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        // Sample n lies n / 48000 seconds into the response. At 500 Hz, sample 96 gives 500 * 96 /
        // 48000 = 1, a full turn.
        const double phase = 2.0 * 3.141592653589793 * hz * static_cast<double>(n) / 48000.0;
        re += static_cast<double>(h[n]) * std::cos(phase);
        im -= static_cast<double>(h[n]) * std::sin(phase);
    }
    // The sum is a squared magnitude, hence 10 and not 20 times the logarithm. A lone sample of 1
    // gives 0 dB, one of 0.5 gives 10 * log10(0.25), about -6 dB, and an all-zero response gives
    // minus infinity.
    return 10.0 * std::log10(re * re + im * im);
}

// A microphone with seats hears the room from another place each time it starts
// recording: the speaker's delay and level, the reflections and the modes' strength
// differ from seat to seat, the same for the same seed.
TEST(SimulatedAudioInput, EachSeatHearsItsOwnRoom) {
    const char* description = R"({
        "devices": [{"uid": "sim:speaker", "name": "Speaker"}],
        "inputs": [{"uid": "sim:mic", "name": "Mic", "seats": {"count": 3, "seed": 7},
                    "room": [{"device": "sim:speaker", "gain": 0.5, "delaySeconds": 0.006,
                              "reflections": [{"delaySeconds": 0.0029, "gain": 0.35}],
                              "modes": [{"frequency": 47, "gainDb": 8, "q": 6}]}]}]})";
    const auto d = SimulatedHardwareDescription::parse(description, nullptr);
    ASSERT_TRUE(d.has_value());
    // Parsing the same text twice must give equal seats, which shows that the variation comes from
    // the seed and not from outside state.
    EXPECT_EQ(SimulatedHardwareDescription::parse(description, nullptr)->inputs[0].spec.seats, d->inputs[0].spec.seats);
    const auto& seats = d->inputs[0].spec.seats;
    ASSERT_EQ(seats.size(), 3u);
    // Seat 0 is the room as described; the other seats are the variations.
    EXPECT_EQ(seats[0], d->inputs[0].spec.room);
    // Seat to seat, the level heard differs by a decibel or more somewhere (the mode, the
    // reflections' comb), the arrival differs, and the mode's level spreads over the seats.
    const auto heard = [&](std::size_t seat, double hz) {
        const SimulatedRoomPath& p = seats[seat][0];
        // The path gain is kept apart from the impulse response, so it is added in dB: a gain of
        // 0.5 contributes about -6 dB.
        return levelAt(p.impulseResponse, hz) + 20.0 * std::log10(p.gain);
    };
    // The starting values lie beyond any level expected here, so the first seat replaces both.
    double modeLow = 100.0, modeHigh = -100.0;
    for (std::size_t a = 0; a < 3; ++a) {
        modeLow = std::min(modeLow, heard(a, 47.0));
        modeHigh = std::max(modeHigh, heard(a, 47.0));
        for (std::size_t b = a + 1; b < 3; ++b) {
            SCOPED_TRACE(::testing::Message() << "seats " << a << " and " << b);
            double most = 0.0;
            // Two seats need to differ clearly at just one of these frequencies, since a comb of
            // reflections can leave them nearly equal at others.
            for (const double hz : {47.0, 120.0, 500.0, 1000.0, 3000.0})
                most = std::max(most, std::fabs(heard(a, hz) - heard(b, hz)));
            EXPECT_GT(most, 1.0);
            // The threshold of 1e-5 s is about half a sample at 48 kHz (0.48).
            EXPECT_GT(std::fabs(seats[a][0].delaySeconds - seats[b][0].delaySeconds), 1e-5);
        }
    }
    EXPECT_GT(modeHigh - modeLow, 1.0);

    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    std::string error;
    ASSERT_TRUE(d->applyTo(hardware, &error));
    ASSERT_TRUE(d->applyTo(input, &error));
    SimulatedMicrophone& mic = *input.microphone(input.inputDevices().value.at(0));
    struct Listener final : SimulatedMicrophoneConsumer {
        void microphoneBlock(const SimulatedMicrophoneBlock&) override {}
    } listener;
    // Each attach after a detach counts as a new recording and moves on one seat. With three
    // seats, the fourth start wraps round to seat 0.
    for (const std::size_t seat : {0u, 1u, 2u, 0u}) {
        mic.attach(&listener);
        EXPECT_EQ(mic.seat(), seat);
        EXPECT_EQ(mic.spec().room, seats[seat]);
        mic.detach(&listener);
    }
}

TEST(SimulatedAudioInput, PermissionAnswersOnTheMainExecutorPromptingOnlyWhenUndetermined) {
    using P = MicrophonePermission;
    struct Case {
        P state;
        bool answer;
        bool granted;
        int prompts;
        P after;
    };
    // For the settled states the prepared answer is the opposite of the expected result, so a
    // request that consulted it would fail. Only NotDetermined uses the answer, counts one prompt
    // and changes the stored state.
    const Case cases[] = {
        {P::Authorized, false, true, 0, P::Authorized},
        {P::Denied, true, false, 0, P::Denied},
        {P::Restricted, true, false, 0, P::Restricted},
        {P::NotDetermined, true, true, 1, P::Authorized},
        {P::NotDetermined, false, false, 1, P::Denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        InputRig rig;
        rig.input.setPermission(c.state);
        rig.input.setPermissionAnswer(c.answer);
        EXPECT_EQ(rig.input.permission(), c.state);
        // Empty until the callback runs, which keeps "not answered yet" apart from "refused"; an
        // empty value also compares unequal to false in the check below.
        std::optional<bool> got;
        rig.input.requestPermission([&](bool granted) {
            EXPECT_TRUE(rig.executor.isMainThread());
            got = granted;
        });
        EXPECT_FALSE(got.has_value());  // never answered inside the request
        rig.executor.runPending();
        EXPECT_EQ(got, c.granted);
        EXPECT_EQ(rig.input.permissionPrompts(), c.prompts);
        EXPECT_EQ(rig.input.permission(), c.after);
    }
}

// Follows one engine through binding, a refused bind and the loss of its device, while a listener
// counts list changes.
TEST(SimulatedAudioInput, ListChangesReachListenersAndBindingReportsItsStatus) {
    InputRig rig;
    int changes = 0;
    const auto listener = rig.input.addDeviceListListener([&] { ++changes; });
    ASSERT_TRUE(listener.ok());

    auto engine = rig.input.makeEngine();
    EXPECT_TRUE(engine->hasCaptureNode());
    EXPECT_EQ(engine->inputFormat().channelCount, 0u);  // unbound: unusable
    EXPECT_EQ(engine->bindDevice(rig.usb), st::kOK);
    EXPECT_EQ(engine->inputFormat(), (AudioTapFormat{44100.0, 3, AudioSampleFormat::Float32, false}));

    // The injected status must come back from bindDevice unchanged. The refusal leaves the engine
    // on the USB microphone, which is why start fails later although the phone is still listed.
    rig.input.injectFault(SimulatedInputFault::Bind, -10851, rig.phone);
    EXPECT_EQ(engine->bindDevice(rig.phone), -10851);

    rig.input.removeDevice(rig.usb);
    // The notice is queued on the executor, so the count moves only once pending work has run.
    EXPECT_EQ(changes, 0);
    rig.executor.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rig.input.inputDevices().value, std::vector<AudioObjectID>{rig.phone});
    EXPECT_EQ(engine->bindDevice(rig.usb), st::kNoDevice);
    const auto error = engine->start();  // still bound to the vanished device
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, st::kNoDevice);

    rig.input.setNoCaptureNode(true);
    EXPECT_FALSE(rig.input.makeEngine()->hasCaptureNode());

    EXPECT_EQ(rig.input.removeListener(listener.value), st::kOK);
    SimulatedInputDeviceSpec extra;
    extra.uid = "sim:extra";
    rig.input.addDevice(extra);
    // Pending work has to run before the last check; otherwise a notice still waiting in the queue
    // would go unnoticed and the count would be 1 regardless.
    rig.executor.runPending();
    EXPECT_EQ(changes, 1);
}

// Covers both forms of setUnusableFormat: with a duration the usual format returns by itself,
// without one it stays replaced.
TEST(SimulatedAudioInput, AFormatStaysUnusableForItsTimeOrForGood) {
    InputRig rig;
    auto engine = rig.input.makeEngine();
    ASSERT_EQ(engine->bindDevice(rig.phone), st::kOK);
    const AudioTapFormat usual = engine->inputFormat();
    const AudioTapFormat bad{48000.0, 1, AudioSampleFormat::Int16, false};
    rig.input.setUnusableFormat(rig.phone, bad, 500ms);
    EXPECT_EQ(engine->inputFormat(), bad);
    EXPECT_EQ(engine->outputFormat(), bad);
    // Checks both sides of the limit: at 499 ms the bad format still holds, and at exactly 500 ms
    // the usual one is back, without binding again.
    rig.executor.advance(499ms);
    EXPECT_EQ(engine->inputFormat(), bad);
    rig.executor.advance(1ms);
    EXPECT_EQ(engine->inputFormat(), usual);

    rig.input.setUnusableFormat(rig.phone, bad);
    rig.executor.advance(60s);
    EXPECT_EQ(engine->inputFormat(), bad);
}

}  // namespace
}  // namespace veltro
