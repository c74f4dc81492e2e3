// Headless run until the application's entry point exists. With a PipeWire
// session, the system's audio is captured and played through one bus on the
// output device that was the default; without one, a generated programme is
// captured from a simulated machine and played on three simulated speakers.
// One status line per second.
//
//   veltro-dsp [--seconds N]     (N = 0 or absent: until asked to end)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Audio/Router/RouterStatusLine.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Platform/ApplicationLaunch.hpp"
#include "Platform/Clock.hpp"
#include "Platform/AudioBackend.hpp"
#include "Platform/Settings.hpp"
#include "Platform/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/ThreadExecutor.hpp"

using namespace veltro;

namespace {

constexpr const char* kMachine = R"({
  "devices": [
    {"uid": "sim:system-output", "name": "System Output", "rate": 48000},
    {"uid": "sim:left", "name": "Left Speaker", "rate": 48000, "driftPpm": -120, "latency": 24},
    {"uid": "sim:right", "name": "Right Speaker", "rate": 48000, "driftPpm": 150, "latency": 24},
    {"uid": "sim:sub", "name": "Subwoofer", "rate": 44100, "driftPpm": 40, "latency": 64}
  ],
  "defaultOutput": "sim:system-output",
  "capture": {"kind": "sweep", "amplitude": 0.5, "frequency": 30, "endFrequency": 16000, "durationSeconds": 8}
})";

}  // namespace

int main(int argc, char** argv) {
    // The command line, the single instance and the ending signals come first:
    // nothing below runs for a second instance or a bad argument.
    ApplicationLaunch launch(argc, argv);
    if (const auto status = launch.exitStatus()) return *status;
    const double seconds = launch.options().seconds;

    ThreadExecutor executor;
    JsonFileSettings settings(JsonFileSettings::defaultFile(), &executor);
    AudioBackend backend = makeAudioBackend(executor, &settings, kMachine);
    std::printf("%s\n", backend.choice.reason.c_str());
    if (!backend.hardware) return 1;
    AudioHardware& hardware = *backend.hardware;

    std::vector<OutputBusConfig> buses;
    auto add = [&](const std::string& name, const std::string& uid, AudioObjectID device) -> OutputBusConfig& {
        OutputBusConfig config(name, uid);
        config.deviceID = device;
        buses.push_back(config);
        return buses.back();
    };
    if (backend.simulated) {
        auto device = [&](const char* uid) { return backend.simulated->deviceWithUID(uid).value_or(0); };
        add("Left", "sim:left", device("sim:left")).channelRouting = ChannelRouting::leftOnly;
        add("Right", "sim:right", device("sim:right")).channelRouting = ChannelRouting::rightOnly;
        auto& sub = add("Sub", "sim:sub", device("sim:sub"));
        sub.channelRouting = ChannelRouting::monoSum;
        sub.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 120.0f, 4};
        sub.volumeDb = -3.0f;
    } else {
        const auto device = hardware.defaultOutputDevice();
        const auto uid = device.ok() ? hardware.deviceUID(device.value) : AudioResult<std::string>::failure(device.status);
        if (!device.ok() || device.value == 0 || !uid.ok()) {
            std::fprintf(stderr, "no output device to play on\n");
            return 1;
        }
        add("Main", uid.value, device.value);
    }

    AudioRouter router(hardware);
    try {
        router.start(buses);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not start: %s\n", e.what());
        return 1;
    }
    for (const auto& failure : router.busStartErrors())
        std::fprintf(stderr, "bus '%s' did not start: %s\n", failure.name.c_str(), failure.error.c_str());

    const auto started = std::chrono::steady_clock::now();
    long long tick = 0;
    std::function<void()> poll = [&] {
        router.pollDiagnostics();
        ++tick;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (tick % 20 == 0) {
            std::printf("%s\n", routerStatusLine(router, elapsed).c_str());
            std::fflush(stdout);
        }
        if (ApplicationLaunch::endRequested() || (seconds > 0 && elapsed >= seconds)) {
            executor.stop();
            return;
        }
        executor.postAfter(std::chrono::milliseconds(50), poll);
    };
    executor.postAfter(std::chrono::milliseconds(50), poll);
    executor.run();
    router.stop();
    return 0;
}
