// A control server on a free loopback port with a fake controller that keeps
// the writes the console's smoke scenario makes, serving the console's files.
// Prints "port N" once listening; ends on SIGTERM or SIGINT.
//
//   console_smoke_server <console folder>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Platform/ThreadExecutor.hpp"

using namespace veltro;

namespace {

// Set by the signal handlers and polled by the tick in main. A volatile sig_atomic_t is a type a
// handler may write to.
volatile std::sig_atomic_t endRequested = 0;

class SmokeDelegate final : public veltro::testing::RecordingDelegate {
public:
    void setMasterVolume(float db) noexcept override { masterDb = db; }
    void updateBusVolume(const Uuid& id, float db) noexcept override { bus(id).volumeDb = db; }
    void toggleBusMute(const Uuid& id) noexcept override { bus(id).isMuted = !bus(id).isMuted; }
    // Solo is exclusive: soloing one bus clears the flag on the others, and soloed == false clears
    // it on every bus, whichever id is passed.
    void updateBusSolo(const Uuid& id, bool soloed) noexcept override {
        for (auto& b : buses) b.isSoloed = soloed && b.id == id;
    }
    void updateBusPolarity(const Uuid& id, bool inverted) noexcept override { bus(id).polarityInverted = inverted; }
    void updateBusName(const Uuid& id, const std::string& name) noexcept override { bus(id).name = name; }
    bool updateBusPEQ(const Uuid& id, const std::string& json) noexcept override {
        bus(id).peqJSON = json;
        return true;
    }

private:
    // An unknown id falls back to the first bus, so buses must hold an entry before a write
    // arrives; main adds two before it starts the server.
    OutputBusConfig& bus(const Uuid& id) {
        for (auto& b : buses) {
            if (b.id == id) return b;
        }
        return buses.front();
    }
};

// The level falls with frequency and swings by 6 dB as t advances: at 100 Hz the fixed part is -30
// - 20 * log10(2), about -36 dB.
nlohmann::json spectrumDocument(double t) {
    nlohmann::json centres = nlohmann::json::array();
    nlohmann::json master = nlohmann::json::array();
    for (const double f : SpectrumAnalyzer::defaultBandCenters()) {
        centres.push_back(f);
        master.push_back(-30.0 - 20.0 * std::log10(f / 100.0 + 1.0) + 6.0 * std::sin(t * 3.0 + f / 500.0));
    }
    return {{"ts", t}, {"bandsHz", centres}, {"master", master}, {"buses", nlohmann::json::object()},
            {"peakHold", {{"master", master}}}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <console folder>\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { endRequested = 1; });
    std::signal(SIGINT, [](int) { endRequested = 1; });

    ThreadExecutor main;
    SmokeDelegate delegate;
    delegate.processing = true;
    delegate.rendering = true;
    for (const char* name : {"Left", "Right"}) {
        OutputBusConfig config(name, std::string("sim:") + name);
        delegate.buses.push_back(config);
    }
    for (const char* uid : {"sim:Left", "sim:Right"}) {
        AudioOutputDevice device;
        device.uid = uid;
        // Skips the four characters of "sim:", so "sim:Left" is named "Left".
        device.name = uid + 4;
        device.channelCount = 2;
        device.sampleRate = 48000;
        delegate.devices.push_back(device);
    }

    LocalAPIServer::Settings settings;
    // Port 0 lets the system pick a free port, so the number is known only in onReady.
    settings.port = 0;
    settings.consoleRoot = std::filesystem::path(argv[1]);
    auto server = LocalAPIServer::create(&delegate, main, Clock::shared(), settings);
    server->onReady = [](std::uint16_t port) {
        std::printf("port %u\n", static_cast<unsigned>(port));
        // Piped output is normally block-buffered; without the flush a parent process would wait
        // for the port line.
        std::fflush(stdout);
    };
    server->start();

    double t = 0.0;
    // The function reposts itself through a reference, so it must stay alive until run() returns.
    std::function<void()> tick = [&] {
        t += 0.05;
        for (std::size_t i = 0; i < delegate.buses.size(); ++i) {
            // Levels stay between 0.05 and 0.45; adding i shifts the phase so the buses move
            // differently.
            const auto level = static_cast<float>(0.25 + 0.2 * std::sin(t * 2.0 + static_cast<double>(i)));
            delegate.peaks[delegate.buses[i].id] = {level, level * 0.8f};
        }
        delegate.spectrum = spectrumDocument(t);
        server->refreshReadSnapshots();
        // Returning without reposting ends the chain of ticks. A signal is noticed at the next
        // tick, about 50 ms later at most.
        if (endRequested) {
            main.stop();
            return;
        }
        main.postAfter(std::chrono::milliseconds(50), tick);
    };
    main.post(tick);
    main.run();
    server->setDelegate(nullptr);
    return 0;
}
