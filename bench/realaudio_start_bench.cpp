// The time from the controller's startProcessing() to the bus's first
// rendering heartbeat, on a private PipeWire session (scripts/bench.sh starts
// one): the real controller on a plain event loop with one bus on a test sink,
// started and stopped again several times. Prints each take and their median.
//
//   bench_realaudio_start_bench [--takes N]   (7 when absent)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "ControllerBench.hpp"
#include "Controller/DspAppState.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Async/ThreadExecutor.hpp"
#include "PipeWireBench.hpp"

using namespace veltro;

// Runs as a chain of callbacks on one executor: a posted setup builds the controller and adds the
// bus, then take stamps the clock and starts processing, and watch polls until the bus renders.
// Each success stops processing and schedules the next take, so the takes share one controller and
// one hardware connection. A failure sets status and stops the executor, which lets main leave
// run(), tear down and skip the summary.
int main(int argc, char** argv) {
    int takes = 7;
    // A trailing --takes with no value is ignored, and a value that atoi reads as 0 or less
    // becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--takes") == 0) takes = std::max(1, std::atoi(argv[i + 1]));
    if (!bench::pipeWireSessionRuns()) return 0;
    SystemClock clock;
    Clock::setShared(&clock);
    ThreadExecutor executor{clock};
    bench::ControllerSurroundings around;
    auto hardware = bench::connectToPipeWire(executor, around.settings);
    if (!hardware) return 1;
    const std::string sink = "veltro-test-speaker-left";

    std::unique_ptr<DspAppState> controller;
    std::vector<double> millis;
    int status = 0;
    std::chrono::steady_clock::time_point started;
    // Declared ahead of watch, which captures it by reference to schedule the next take; it is
    // assigned further down, before the executor runs.
    std::function<void()> take;
    std::function<void()> watch = [&] {
        const Uuid bus = controller->buses().outputBusConfigs.get().front().id;
        if (controller->buses().busRendering(bus)) {
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            std::printf("take %zu: first rendering heartbeat %.1f ms after startProcessing()\n", millis.size(),
                        millis.back());
            std::fflush(stdout);
            controller->processing().stopProcessing(true);
            // The last take ends the loop; otherwise a second passes between stopping and the next
            // start.
            if (static_cast<int>(millis.size()) == takes) executor.stop();
            else executor.postAfter(std::chrono::seconds(1), take);
            return;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) {
            std::printf("the bus did not render within 10 s: %s\n",
                        controller->status().errorMessage.get().value_or("no error").c_str());
            status = 1;
            executor.stop();
            return;
        }
        // Polling every 500 microseconds means a reading can come out about half a millisecond
        // late, or more if the executor is busy.
        executor.postAfter(std::chrono::microseconds(500), watch);
    };
    take = [&] {
        // Stamped before the call, so time spent inside startProcessing() counts towards the take.
        started = std::chrono::steady_clock::now();
        controller->processing().startProcessing();
        if (!controller->status().isProcessing.get()) {
            std::printf("processing did not start: %s\n", controller->status().errorMessage.get().value_or("").c_str());
            status = 1;
            executor.stop();
            return;
        }
        watch();
    };
    executor.post([&] {
        controller = std::make_unique<DspAppState>(around.environment(executor, clock, *hardware));
        if (!controller->buses().addBusByDeviceUID(sink)) {
            std::printf("no test sink %s in the session\n", sink.c_str());
            status = 1;
            executor.stop();
            return;
        }
        executor.postAfter(std::chrono::milliseconds(200), take);
    });
    executor.run();
    // Destroyed while the shared clock is still set and the executor and hardware it was built on
    // still exist.
    controller.reset();
    Clock::setShared(nullptr);
    if (status != 0 || millis.empty()) return status == 0 ? 1 : status;
    std::vector<double> sorted = millis;
    std::sort(sorted.begin(), sorted.end());
    // With an even number of takes this is the upper of the two middle values: 4 takes pick index
    // 2, 7 takes pick index 3.
    std::printf("startProcessing() to the first rendering heartbeat over %zu takes: median %.1f ms, min %.1f ms, "
                "max %.1f ms\n",
                sorted.size(), sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
