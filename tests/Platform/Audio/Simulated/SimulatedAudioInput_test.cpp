#include <gtest/gtest.h>

#include <chrono>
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

struct InputRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    AudioObjectID usb = 0;
    AudioObjectID phone = 0;

    InputRig() {
        SimulatedDeviceSpec out;
        out.uid = "sim:speaker";
        hardware.addDevice(out);
        SimulatedInputDeviceSpec a;
        a.uid = "sim:usb-mic";
        a.name = "USB Measurement Mic";
        a.inputStreams = {1, 2};
        a.nominalRate = 44100.0;
        a.transport = 0x75736220;  // 'usb '
        usb = input.addDevice(a);
        SimulatedInputDeviceSpec b;
        b.uid = "sim:phone";
        b.name = "Phone Microphone";
        b.transport = 0x6363776C;  // 'ccwl'
        phone = input.addDevice(b);
    }
};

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

TEST(SimulatedAudioInput, EachPropertyReadCanFailOnItsOwn) {
    using Fa = SimulatedInputFault;
    for (Fa fault : {Fa::DeviceList, Fa::InputStreams, Fa::DeviceUID, Fa::DeviceName, Fa::NominalRate, Fa::Transport}) {
        SCOPED_TRACE(static_cast<int>(fault));
        InputRig rig;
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
    ASSERT_EQ(list.size(), 2u);
    const AudioObjectID usb = list[0];
    EXPECT_EQ(input.deviceUID(usb).value, "sim:usb-mic");
    EXPECT_EQ(input.inputStreamChannels(usb).value, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(input.transportType(usb).value, 0x75736220u);
    EXPECT_EQ(input.transportType(list[1]).value, 0x6363776Cu);  // 'ccwl' as a number
    EXPECT_FALSE(input.deviceName(usb).ok());
    EXPECT_FALSE(input.nominalSampleRate(usb).ok());
    EXPECT_TRUE(input.deviceName(list[1]).ok());
    const SimulatedMicrophoneSpec& mic = input.microphone(usb)->spec();
    EXPECT_EQ(mic.sampleRate, 44100.0);
    EXPECT_EQ(mic.channels, 3u);
    EXPECT_EQ(mic.noiseRms, 0.001);
    ASSERT_EQ(mic.room.size(), 1u);
    EXPECT_EQ(mic.room[0].deviceUID, "sim:speaker");
    EXPECT_EQ(mic.room[0].impulseResponse, (std::vector<float>{0.0f, 1.0f, 0.25f}));
    EXPECT_EQ(mic.room[0].channels, (std::vector<std::uint32_t>{1}));

    struct Bad {
        const char* inputs;
        const char* error;
    };
    for (const Bad& c : std::vector<Bad>{
             {R"([{"uid": "a", "name": "A", "room": [{"device": "sim:nothing"}]}])", "inputs[0].room[0].device"},
             {R"([{"uid": "a", "name": "A", "unreadable": ["colour"]}])", "inputs[0].unreadable"},
             {R"([{"uid": "a", "name": "A", "transport": "usb"}])", "inputs[0].transport"},
             {R"([{"uid": "a", "name": "A", "streams": []}])", "inputs[0].streams"},
             {R"([{"uid": "a", "name": "A"}, {"uid": "a", "name": "B"}])", "inputs[1].uid"},
             {R"([{"uid": "a", "name": "A", "room": [{"device": "sim:speaker", "impulseResponse": []}]}])",
              "inputs[0].room[0].impulseResponse"},
         }) {
        const std::string json =
            std::string(R"({"devices": [{"uid": "sim:speaker", "name": "S"}], "inputs": )") + c.inputs + "}";
        EXPECT_FALSE(SimulatedHardwareDescription::parse(json, &error).has_value()) << c.inputs;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.inputs << " gave: " << error;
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

    rig.input.injectFault(SimulatedInputFault::Bind, -10851, rig.phone);
    EXPECT_EQ(engine->bindDevice(rig.phone), -10851);

    rig.input.removeDevice(rig.usb);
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
    rig.executor.runPending();
    EXPECT_EQ(changes, 1);
}

TEST(SimulatedAudioInput, AFormatStaysUnusableForItsTimeOrForGood) {
    InputRig rig;
    auto engine = rig.input.makeEngine();
    ASSERT_EQ(engine->bindDevice(rig.phone), st::kOK);
    const AudioTapFormat usual = engine->inputFormat();
    const AudioTapFormat bad{48000.0, 1, AudioSampleFormat::Int16, false};
    rig.input.setUnusableFormat(rig.phone, bad, 500ms);
    EXPECT_EQ(engine->inputFormat(), bad);
    EXPECT_EQ(engine->outputFormat(), bad);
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
