// The controller's 20 Hz tick stopped (as the tray idles) and with
// 1, 8 and 32 playing buses on simulated devices in virtual time, with the real
// control server start-up made (the tick rebuilds its status, measurement and
// spectrum documents), against the router's diagnostics poll alone (the
// baseline, measured in the same run) and the server's snapshot refresh alone,
// and as a share of the 50 ms tick period. Then the device-list handling with 8
// buses whose outputs are really rebuilt on simulated devices in real time: each
// call follows an unplug or a replug of one device. Its floor is the router's
// 15 ms fade before the outputs stop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/DspAppStateParts.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Platform/Async/ThreadExecutor.hpp"
#include "support/TestWrite.hpp"

namespace veltro {

// The controller's private device-list handling, for this program.
struct DspAppStateTestAccess {
    static void handleDeviceListChanged(DspAppState& s) { s.parts_->processing.handleDeviceListChanged(); }
};

}  // namespace veltro

using namespace veltro;

namespace {

constexpr auto kTickPeriod = std::chrono::milliseconds(50);

struct SharedClock {
    explicit SharedClock(Clock& c) { Clock::setShared(&c); }
    ~SharedClock() { Clock::setShared(nullptr); }
};

using Surroundings = bench::ControllerSurroundings;

AudioObjectID addDevice(SimulatedAudioHardware& hardware, const std::string& uid) {
    SimulatedDeviceSpec spec;
    spec.uid = uid;
    spec.name = uid;
    spec.bufferFrames = 256;
    return hardware.addDevice(spec);
}

std::vector<OutputBusConfig> buses(int count) {
    std::vector<OutputBusConfig> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back("Bus " + std::to_string(i + 1), "bench-" + std::to_string(i));
    return list;
}

enum class Timed { tick, diagnosticsPoll, snapshotRefresh };

// Playing buses in virtual time (none: stopped, as the tray idles); each
// iteration times one tick (or the router's diagnostics poll, or the server's
// snapshot refresh, alone) after 50 ms of device callbacks, in which the
// controller's own tick ran too.
void runTicks(benchmark::State& state, Timed timed) {
    const int count = static_cast<int>(state.range(0));
    VirtualClock clock{1000LL * 1'000'000'000LL};
    SharedClock shared{clock};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    hardware.setDefaultOutputDevice(addDevice(hardware, "bench-system"));
    for (int i = 0; i < count; ++i) addDevice(hardware, "bench-" + std::to_string(i));
    hardware.setCaptureSignal(bench::sine());
    Surroundings around;
    DspAppState controller(around.environment(executor, clock, hardware));
    if (count > 0) {
        TestWrite::set(controller.buses().outputBusConfigs, buses(count));
        controller.processing().startProcessing();
    }
    if (controller.router().outputBuses().size() != static_cast<std::size_t>(count)) {
        state.SkipWithError("not every bus started");
        return;
    }
    if (!controller.controlServer()) {
        state.SkipWithError("no control server");
        return;
    }
    for (int i = 0; i < 60; ++i) executor.advance(kTickPeriod);
    for (auto _ : state) {
        executor.advance(kTickPeriod);
        const auto t0 = std::chrono::steady_clock::now();
        if (timed == Timed::diagnosticsPoll) controller.router().pollDiagnostics();
        else if (timed == Timed::snapshotRefresh) controller.controlServer()->refreshReadSnapshots();
        else controller.tick().updatePeakLevels();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(controller.meters().peakLevels);
    state.counters["buses"] = count;
}

void BM_Tick(benchmark::State& state) { runTicks(state, Timed::tick); }
void BM_DiagnosticsPollAlone(benchmark::State& state) { runTicks(state, Timed::diagnosticsPoll); }
void BM_SnapshotRefreshAlone(benchmark::State& state) { runTicks(state, Timed::snapshotRefresh); }
BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiagnosticsPollAlone)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotRefreshAlone)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Eight buses on real-time simulated devices; every handled change rebuilds.
void BM_DeviceListChange(benchmark::State& state) {
    SystemClock clock;
    SharedClock shared{clock};
    ThreadExecutor executor{clock};
    // This thread becomes the executor's main thread.
    executor.post([&] { executor.stop(); });
    executor.run();
    SimulatedAudioHardware hardware{executor, SimulatedAudioHardware::RealTime{}};
    hardware.setDefaultOutputDevice(addDevice(hardware, "bench-system"));
    std::vector<AudioObjectID> devices;
    for (int i = 0; i < 8; ++i) devices.push_back(addDevice(hardware, "bench-" + std::to_string(i)));
    hardware.setCaptureSignal(bench::sine());
    Surroundings around;
    DspAppState controller(around.environment(executor, clock, hardware));
    TestWrite::set(controller.buses().outputBusConfigs, buses(8));
    controller.processing().startProcessing();
    if (controller.router().outputBuses().size() != 8) {
        state.SkipWithError("not every bus started");
        return;
    }
    AudioObjectID last = devices.back();
    bool present = true;
    for (auto _ : state) {
        if (present) hardware.unplug(last);
        else last = hardware.replug(last);
        present = !present;
        const auto t0 = std::chrono::steady_clock::now();
        DspAppStateTestAccess::handleDeviceListChanged(controller);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (controller.router().outputBuses().size() != (present ? 8u : 7u)) {
            state.SkipWithError("the outputs were not rebuilt");
            break;
        }
    }
    controller.processing().stopProcessing(true);
}
BENCHMARK(BM_DeviceListChange)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// Prints the tick against the poll alone and against its period.
class TickReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            // With repetitions, the mean stands for the runs.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            const std::string name = r.benchmark_name();
            const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1e3);
            const std::size_t from = name.find('/') + 1;
            const auto buses = [&] { return std::stoi(name.substr(from, name.find('/', from) - from)); };
            if (name.rfind("BM_Tick/", 0) == 0) tick_[buses()] = ns;
            if (name.rfind("BM_DiagnosticsPollAlone/", 0) == 0) poll_[buses()] = ns;
            if (name.rfind("BM_SnapshotRefreshAlone/", 0) == 0) refresh_[buses()] = ns;
            if (name.rfind("BM_DeviceListChange/", 0) == 0) change_ = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [buses, ns] : tick_) {
            const auto poll = poll_.find(buses);
            std::printf("tick with %d bus(es): %.0f ns, %.3f %% of the 50 ms period", buses, ns,
                        ns / 50e6 * 100.0);
            if (poll != poll_.end() && poll->second > 0)
                std::printf(", %.2f x the router's diagnostics poll alone (%.0f ns)", ns / poll->second, poll->second);
            if (const auto refresh = refresh_.find(buses); refresh != refresh_.end())
                std::printf(", of it the control server's snapshot refresh %.0f ns", refresh->second);
            std::printf("\n");
        }
        if (change_ > 0)
            std::printf("device-list change with 8 rebuilt buses: %.2f ms (15 ms of it the output fade)\n",
                        change_ / 1e6);
    }

private:
    std::map<int, double> tick_;
    std::map<int, double> poll_;
    std::map<int, double> refresh_;
    double change_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks<TickReporter>(argc, argv); }
