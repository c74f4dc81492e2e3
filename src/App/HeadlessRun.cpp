/*
 * Runs the controller without windows on an executor's loop and prints a status line about once a
 * second. The controller's creation, the reports and the end are all posted as tasks to that loop,
 * so they share state without locks. A second thread waits for ending signals and does no more
 * than post the end. The port parser and the line builders are plain helpers that keep no state.
 */
#include "App/HeadlessRun.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/ProgramSetup.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerEnvironment.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/SharedUpdateChecker.hpp"
#include "Models/PlaybackState.hpp"
#include "Platform/Core/TerminalLine.hpp"
#include "Platform/Process/ApplicationLaunch.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Process/TerminationSignals.hpp"
#include "Platform/Async/ThreadExecutor.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

// Waits on the signals' self-pipe and hands the end to the main loop; ends
// itself when stopped.
class StopSignalWatcher {
public:
    // `onSignal` runs on the executor, not on the waiting thread. The thread keeps a reference to
    // the executor, which therefore has to outlive this object.
    StopSignalWatcher(Executor& executor, std::function<void()> onSignal) {
        if (::pipe2(quit_, O_CLOEXEC) != 0) quit_[0] = quit_[1] = -1;
        thread_ = std::thread([this, &executor, onSignal = std::move(onSignal)] {
            pollfd fds[2] = {{terminationsignals::wakeDescriptor(), POLLIN, 0}, {quit_[0], POLLIN, 0}};
            for (;;) {
                if (::poll(fds, 2, -1) < 0) {
                    // A signal handled on this thread can interrupt the wait; that is no reason to
                    // stop watching.
                    if (errno == EINTR) continue;
                    return;
                }
                // Checked before the signal pipe, so a stop wins when both are ready.
                if (fds[1].revents != 0) return;
                if (fds[0].revents != 0) {
                    char drain[16];
                    // Emptying the pipe keeps the next poll from returning at once for the same
                    // bytes; however many were waiting, one post follows.
                    while (::read(fds[0].fd, drain, sizeof drain) > 0) {
                    }
                    executor.post(onSignal);
                }
            }
        });
    }
    // The byte wakes the thread out of its endless poll. The descriptors are closed after the
    // join, because until then the thread may still be polling them.
    ~StopSignalWatcher() {
        if (quit_[1] >= 0) {
            const char byte = 1;
            (void)!::write(quit_[1], &byte, 1);
        }
        if (thread_.joinable()) thread_.join();
        for (int fd : quit_)
            if (fd >= 0) ::close(fd);
    }
    // The thread holds this object's address, so the object must not be copied.
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

private:
    int quit_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

// An unset variable gives the default port; a set one must be one to five digits up to 65535, or
// the result is empty. "08080" gives 8080 and "0" gives 0, while "", "+80" and "70000" are
// refused.
std::optional<std::uint16_t> apiPortFromEnvironment(const char* value) {
    if (!value) return ControllerEnvironment::kDefaultAPIPort;
    const std::string text(value);
    // Five digits make at most 99999, so the sum below cannot overflow.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned long port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string controlAPIAddressLine(std::uint16_t port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    return "Control API: " + base + " (console: " + base + "console/)";
}

// Reads the controller's live state, so it belongs on the loop's thread. Elapsed time is rounded
// down: 12.9 seconds shows as "[12s]".
std::string headlessStatusLine(DspAppState& state, double elapsedSeconds) {
    const auto& buses = state.buses().outputBusConfigs.get();
    std::size_t rendering = 0;
    for (const auto& bus : buses)
        if (state.buses().busRendering(bus.id)) ++rendering;
    auto& router = state.router();
    std::string line = "[" + std::to_string(static_cast<long long>(std::floor(elapsedSeconds))) + "s] processing: ";
    line += state.status().isProcessing.get() ? "on" : "off";
    // What it plays, when processing is on and not all of it does.
    if (const PlaybackState& playback = state.status().playbackState.get(); playback.troubled())
        line += std::string(" (") + playback.kindText() + ": " + playback.reason + ")";
    line += ", buses: " + std::to_string(rendering) + " of " + std::to_string(buses.size()) + " rendering";
    line += ", target: ";
    // The target's figure appears only once acquisition is complete; a stopped router shows a
    // dash, whatever it reached before.
    if (!router.isRunning())
        line += "-";
    else if (router.acquisitionComplete())
        line += "published " + numtext::fixed(router.latencyTargetMs(), 1) + " ms";
    else
        line += "acquiring";
    line += ", master: " + support::levelText(static_cast<double>(state.master().masterVolumeDb.get()));
    if (state.master().isMasterMuted.get()) line += " (muted)";
    if (state.master().isPanicActive.get()) line += ", panic: on (every bus silent until it is cleared)";
    // Left out when there is no banner, unlike the error part, which then says "none".
    if (const auto& banner = state.processing().deviceChangeBanner.get()) line += ", devices: " + *banner;
    const auto& error = state.status().errorMessage.get();
    line += ", error: " + (error ? *error : std::string("none"));
    line += ", audio: " + state.environment().audioBackend;
    return line;
}

// Returns 1 when the setup fails, before a controller exists, and 0 after an ordinary end. A
// `--seconds` value of zero or less sets no time limit.
int runHeadless(const ApplicationLaunch& launch, std::uint16_t apiPort, int argc, char** argv) {
    const double seconds = launch.options().seconds;
    ThreadExecutor executor;
    auto setup = prepareProgram(executor, apiPort, argc, argv);
    if (!setup) return 1;
    auto started = std::chrono::steady_clock::now();
    // The update checker of the headless run: no desktop to open a download on.
    UpdateCheckerInstallation updates({setup->settings.get(), &executor, &Clock::shared(), nullptr,
                                       UpdateChecker::configuredBaseURL()});

    // The controller is made, runs and ends on the loop's thread, its main thread.
    std::unique_ptr<DspAppState> state;
    bool ending = false;
    // A signal, the time limit and an early end request may each post this; the first one counts
    // and later ones return at once. Without a controller it does nothing.
    auto end = [&] {
        if (ending || !state) return;
        ending = true;
        // A measurement the stop cancelled ends its task before the loop does.
        if (state->handleWillTerminate())
            executor.postAfter(DspAppState::kMeasurementUnwind, [&executor] { executor.stop(); });
        else
            executor.stop();
    };
    // Status lines wait for the address line (or the news that the port is retried).
    std::function<void()> report = [&] {
        // While a delayed stop is pending the loop still runs; returning here also ends the chain
        // of reports.
        if (ending) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (setup->addressShown || setup->listenerRetrying) {
            writeTerminalLine(stdout, headlessStatusLine(*state, elapsed));
        }
        // Each report queues the next, so the gap is a second plus the time the report took. The
        // seconds shown come from the clock, not from a count of lines.
        executor.postAfter(std::chrono::seconds(1), report);
    };
    executor.post([&] {
        state = std::make_unique<DspAppState>(std::move(setup->environment));
        // An end requested during the launch is taken up here, as `end` has no effect until the
        // controller exists.
        if (ApplicationLaunch::endRequested()) executor.post(end);
        // Counted from the controller's creation, with fractions kept: 1.5 becomes 1,500,000,000
        // ns.
        if (seconds > 0)
            executor.postAfter(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9))), end);
        executor.postAfter(std::chrono::seconds(1), report);
    });
    // Started after the creation is posted: an end that ran ahead of it would find no controller
    // and be lost.
    StopSignalWatcher watcher(executor, end);
    executor.run();

    // The controller goes first, so that the flush also covers settings changed up to its end.
    state.reset();
    setup->settings->flush();
    return 0;
}

}  // namespace veltro
