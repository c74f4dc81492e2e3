// Real-audio soak on a private PipeWire session (scripts/bench.sh starts one):
// a 1 kHz sine at -6 dBFS played into the default sink goes through the
// router to one bus, while the same sine is played straight into a second
// sink as the baseline (the control). Both monitors are recorded in one-minute
// takes and searched for glitches. Prints glitches per minute for the
// programme and for the control, and the glitch counters of the bus. A bare
// real-time timer thread that runs beside them, waking once a cycle with no
// audio at all, shows how late the machine itself wakes a thread.
//
//   bench_realaudio_glitch_bench [--minutes N] [--frames F]
//   (10 minutes at the desktop's default quantum of 1024 frames when absent)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Audio/Router/AudioRouter.hpp"
#include "Audio/Router/RouterStatusLine.hpp"
#include "GlitchDetector.hpp"
#include "PipeWireBench.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Sleeps to the start of each cycle at real-time priority and notes how late
// it woke: the wake-up latency the machine gives any audio thread.
class BareTimerThread {
public:
    explicit BareTimerThread(double period)
        : period_(static_cast<std::int64_t>(period * 1e9)), thread_([this] { run(); }) {}
    ~BareTimerThread() {
        stop_.store(true);
        thread_.join();
    }
    struct Window {
        double latest = 0.0;       // seconds
        std::uint64_t missed = 0;  // wake-ups more than a cycle late
    };
    Window take() {
        Window w;
        w.latest = static_cast<double>(latest_.exchange(0)) * 1e-9;
        w.missed = missed_.exchange(0);
        return w;
    }

private:
    std::int64_t now() const { return clock_.monotonicNanos(); }
    void run() {
        realtime::requestRealtimeScheduling(80);
        std::int64_t next = now();
        while (!stop_.load()) {
            next += period_;
            const timespec due{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            const std::int64_t late = now() - next;
            if (late > latest_.load()) latest_.store(late);
            if (late > period_) {
                missed_.fetch_add(1);
                next += (late / period_) * period_;
            }
        }
    }
    const SystemClock clock_;
    const std::int64_t period_;
    std::atomic<std::int64_t> latest_{0};
    std::atomic<std::uint64_t> missed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    int minutes = 10;
    int frames = 1024;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::clamp(std::atoi(argv[i + 1]), 32, 8192);
    }
    if (!bench::pipeWireSessionRuns()) return 0;
    VirtualClock clock;
    ManualExecutor executor{clock};
    InMemorySettings settings;
    auto hw = bench::connectToPipeWire(executor, settings);
    if (!hw) return 1;
    const auto defaultSink = hw->currentDefaultSinkName();
    const std::string left = "veltro-test-speaker-left", right = "veltro-test-speaker-right";
    if (!defaultSink || (*defaultSink != left && *defaultSink != right)) {
        std::printf("the session's default sink is not one of its two test sinks\n");
        return 1;
    }
    const std::string programSink = *defaultSink;
    const std::string controlSink = programSink == left ? right : left;

    auto router = std::make_unique<AudioRouter>(*hw);
    OutputBusConfig config("Main", programSink);
    config.deviceID = hw->deviceWithUID(programSink).value_or(0);
    router->start({config}, false, 40.0, frames);
    if (router->outputBuses().size() != 1) {
        std::printf("the bus did not start\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    // How late our streams ran, from the router's one-second timing windows: the
    // capture callback's lag behind its block's last frame (negative while on
    // time), the output callback's lead on its block's first frame.
    double captureLagMax = -1.0, outputLeadMin = 1.0;
    auto pump = [&] {
        executor.runPending();
        router->pollDiagnostics();
        captureLagMax = std::max(captureLagMax, router->capture().captureLag().maximum);
        for (const auto& bus : router->outputBuses())
            if (bus->outputLead().count > 0) outputLeadMin = std::min(outputLeadMin, bus->outputLead().minimum);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    while (!router->acquisitionComplete()) {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
            std::printf("the latency target was not acquired\n");
            return 1;
        }
        pump();
    }
    const OutputBus& bus = *router->outputBuses()[0];
    const auto before = router->glitchCounters(bus);
    std::int64_t programGlitches = 0, controlGlitches = 0;
    std::uint64_t probeLostCycles = 0;
    // Minutes in which the probe's own players and recorders lost nothing (the
    // measurement held; the program's own lost cycles count), and of those the
    // minutes in which the bus's streams lost nothing either.
    int measuredMinutes = 0;
    std::int64_t measuredProgramGlitches = 0, measuredControlGlitches = 0;
    int keptMinutes = 0;
    std::int64_t keptProgramGlitches = 0, keptControlGlitches = 0;
    int takes = 0;
    double machineLatest = 0.0;
    std::uint64_t machineMissed = 0;
    BareTimerThread timer(static_cast<double>(frames) / 48000.0);
    for (int minute = 0; minute < minutes; ++minute) {
        // The bus's counters over the time the sine played and was recorded.
        GlitchCounters playedBefore, played;
        captureLagMax = -1.0, outputLeadMin = 1.0;
        timer.take();
        const auto take = playSineTake(programSink, controlSink, 1000.0, 0.5011872336272722, 60.0,
                                       static_cast<std::uint32_t>(frames), pump, [&](bool done) {
                                           if (done) {
                                               played = router->glitchCounters(bus).since(playedBefore);
                                           } else {
                                               playedBefore = router->glitchCounters(bus);
                                           }
                                       });
        if (!take.recorded) {
            std::printf("minute %d: the probe's streams did not start or fill\n", minute + 1);
            continue;
        }
        const auto machine = timer.take();
        ++takes;
        machineLatest = std::max(machineLatest, machine.latest);
        machineMissed += machine.missed;
        programGlitches += take.program.events;
        controlGlitches += take.control.events;
        probeLostCycles += take.probeLostCycles;
        if (take.probeLostCycles == 0) {
            ++measuredMinutes;
            measuredProgramGlitches += take.program.events;
            measuredControlGlitches += take.control.events;
        }
        if (take.probeLostCycles == 0 && played.captureXruns + played.outputXruns == 0) {
            ++keptMinutes;
            keptProgramGlitches += take.program.events;
            keptControlGlitches += take.control.events;
        }
        std::printf("minute %d: program %s\n          control %s\n          bus %s; cycles the probe lost %llu%s\n",
                    minute + 1, take.program.text().c_str(), take.control.text().c_str(),
                    played.text().c_str(),
                    static_cast<unsigned long long>(take.probeLostCycles), take.probeLosses.c_str());
        std::printf("          late: capture lag up to %.1f ms, output lead down to %.1f ms; probe woke up to %.1f ms "
                    "after its cycle began;\n          a bare timer thread woke up to %.1f ms late, %llu time(s) "
                    "more than a cycle late\n",
                    captureLagMax * 1e3, outputLeadMin * 1e3, take.probeLatestWakeUp * 1e3, machine.latest * 1e3,
                    static_cast<unsigned long long>(machine.missed));
        std::fflush(stdout);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto counted = router->glitchCounters(bus).since(before);
    std::printf("%s\n", routerStatusLine(*router, elapsed).c_str());
    if (takes > 0) {
        std::printf("glitches per minute at a %d-frame quantum: program %.2f, control (baseline) %.2f over %d minute(s)\n",
                    frames, static_cast<double>(programGlitches) / takes, static_cast<double>(controlGlitches) / takes,
                    takes);
    }
    if (measuredMinutes > 0) {
        std::printf("in the %d minute(s) the probe lost no cycle: program %.2f, control %.2f glitches per minute\n",
                    measuredMinutes, static_cast<double>(measuredProgramGlitches) / measuredMinutes,
                    static_cast<double>(measuredControlGlitches) / measuredMinutes);
    }
    if (keptMinutes > 0) {
        std::printf("in the %d minute(s) no stream lost a cycle: program %.2f, control %.2f glitches per minute\n",
                    keptMinutes, static_cast<double>(keptProgramGlitches) / keptMinutes,
                    static_cast<double>(keptControlGlitches) / keptMinutes);
    }
    std::printf("the bare timer thread woke up to %.1f ms late, %llu time(s) more than a cycle late\n",
                machineLatest * 1e3, static_cast<unsigned long long>(machineMissed));
    std::printf("bus glitch counters over the run: %s\n", counted.text().c_str());
    std::printf("cycles the graph ran without the probe's players and recorders: %llu\n",
                static_cast<unsigned long long>(probeLostCycles));
    router->stop();
    return 0;
}
