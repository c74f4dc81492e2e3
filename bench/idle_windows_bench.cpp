// What the program's windows cost while nothing moves: processing stopped, one bus of 64 bands, the
// program idle in the tray, with its mixer window open, and with its Operator window open, each a
// process of its own, beside a bare Qt tray program (bench_plain_qt_peer --tray: an icon and a 20 Hz
// timer doing nothing). For each: wake-ups a second (voluntary context switches of all its threads,
// the kernel's figures) and CPU (share of one core), after 2 s to settle, in rounds that alternate
// the order. The aim: no window wakes the program more often than its tray alone does.
//
//   bench_idle_windows_bench [seconds per case, default 5]
//
// It needs an X server (DISPLAY) for the tray host of its own; without one it says so.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "EQBenchBands.hpp"
#include "ProgramProcess.hpp"
#ifdef VELTRO_BENCH_XCB
#include "TrayDock.hpp"
#endif
#include "Models/EQBand.hpp"

namespace {

using namespace veltro;

constexpr int kRounds = 3;

// Voluntary context switches of every thread of `pid` so far.
long wakeups(pid_t pid) {
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        for (std::string key; status >> key;) {
            if (key != "voluntary_ctxt_switches:") continue;
            long n = 0;
            status >> n;
            total += n;
        }
    }
    ::closedir(dir);
    return total;
}

struct Idle {
    double wakeupsPerSecond = -1.0;
    double cpuShare = -1.0;
};

enum class Case { peer, tray, mixer, operatorWindow };
const char* nameOf(Case c) {
    switch (c) {
        case Case::peer: return "bare Qt tray";
        case Case::tray: return "ours, tray only";
        case Case::mixer: return "ours, mixer window";
        case Case::operatorWindow: return "ours, Operator window";
    }
    return "";
}

bool ok(const std::string& reply) { return reply.find(" 200") != std::string::npos; }

#ifdef VELTRO_BENCH_XCB
Idle idleRun(Case c, const bench::TrayDock& dock, double seconds) {
    Idle idle;
    const bool ours = c != Case::peer;
    std::vector<std::string> args;
    if (c == Case::peer) args = {"--tray"};
    if (c == Case::mixer) args = {"--mixer"};
    const long dockedBefore = dock.docked();
    bench::ProgramProcess process(ours ? VELTRO_PROGRAM_PATH : VELTRO_PEER_PATH, args,
                                  {{"QT_QPA_PLATFORM", "xcb"}, {"VELTRO_API_PORT", "0"}, {"QT_SCALE_FACTOR", ""},
                                   {"DESKTOP_STARTUP_ID", ""}, {"XDG_ACTIVATION_TOKEN", ""}});
    if (ours) {
        const auto address = process.waitForLine("Control API: http://127.0.0.1:", 30.0, true);
        const int port = address ? std::atoi(address->c_str()) : 0;
        if (port == 0) {
            std::fprintf(stderr, "the program did not listen:\n%s\n", process.errorText().c_str());
            return idle;
        }
        const std::string device = bench::jsonText(bench::askProgram(port, "GET", "/devices"), "uid");
        const std::string bus =
            bench::jsonText(bench::askProgram(port, "POST", "/bus/add", "{\"deviceUID\": \"" + device + "\"}"), "busId");
        std::string bands;
        for (const EQBand& band : bench::bandsOf(64)) {
            char text[128];
            std::snprintf(text, sizeof text, "%s{\"type\": \"peaking\", \"freq\": %.2f, \"q\": %.2f, \"gain\": %.2f}",
                          bands.empty() ? "" : ", ", static_cast<double>(band.frequency), static_cast<double>(band.q),
                          static_cast<double>(band.gain));
            bands += text;
        }
        if (!ok(bench::askProgram(port, "POST", "/bus/" + bus + "/eq", "{\"bands\": [" + bands + "]}")))
            std::fprintf(stderr, "no 64-band bus\n");
        if (c == Case::operatorWindow && !ok(bench::askProgram(port, "POST", "/window/show")))
            std::fprintf(stderr, "the Operator window did not open\n");
    }
    for (int i = 0; i < 3000 && dock.docked() == dockedBefore; ++i) process.stayFor(0.01);
    process.stayFor(2.0);  // settle: first paints, what waits for the loop, meters falling to rest
    const long wokeBefore = wakeups(process.pid());
    const double cpuBefore = process.cpuNs();
    const double wallBefore = bench::monotonicNs();
    process.stayFor(seconds);
    const double wall = bench::monotonicNs() - wallBefore;
    idle.wakeupsPerSecond = static_cast<double>(wakeups(process.pid()) - wokeBefore) / (wall / 1e9);
    idle.cpuShare = (process.cpuNs() - cpuBefore) / wall;
    return idle;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(std::atof(argv[1]), 1.0) : 5.0;
    const char* display = std::getenv("DISPLAY");
#ifdef VELTRO_BENCH_XCB
    const bool xcb = display != nullptr && *display != '\0';
#else
    const bool xcb = false;
#endif
    if (!xcb) {
        std::printf("no X server (DISPLAY is not set): the idle windows are measured beside a tray on one\n");
        bench::summaryRow("idle windows, processing stopped: wake-ups a second beside the tray", "not run: DISPLAY is not set",
                          "", "", bench::Aim{"run with DISPLAY naming an X server"});
        return 0;
    }
#ifdef VELTRO_BENCH_XCB
    bench::TrayDock dock;
    if (!dock.running()) {
        std::fprintf(stderr, "no tray host on the X server\n");
        return 1;
    }
    const std::vector<Case> cases = {Case::peer, Case::tray, Case::mixer, Case::operatorWindow};
    std::map<Case, std::vector<double>> wakes, cpu;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Case> order = cases;
        if (round % 2 == 1) std::reverse(order.begin(), order.end());
        for (Case c : order) {
            const Idle idle = idleRun(c, dock, seconds);
            wakes[c].push_back(idle.wakeupsPerSecond);
            cpu[c].push_back(idle.cpuShare);
            std::printf("round %d  %-24s wake-ups %6.1f /s   CPU %6.2f %%\n", round + 1, nameOf(c), idle.wakeupsPerSecond,
                        100.0 * idle.cpuShare);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians over %d rounds of %.0f s:\n", kRounds, seconds);
    for (Case c : cases)
        std::printf("  %-24s wake-ups %6.1f /s   CPU %6.2f %%\n", nameOf(c), bench::medianOf(wakes[c]),
                    100.0 * bench::medianOf(cpu[c]));

    const double tray = bench::medianOf(wakes[Case::tray]);
    const double peer = bench::medianOf(wakes[Case::peer]);
    for (Case c : {Case::mixer, Case::operatorWindow}) {
        const double ours = bench::medianOf(wakes[c]);
        // A wake-up a second of slack: the windows' timers and the tray's may fall apart or together.
        bench::summaryRow(std::string("idle ") + (c == Case::mixer ? "mixer window" : "Operator window") +
                              ", processing stopped, 64 bands: wake-ups a second (CPU " +
                              bench::percentText(bench::medianOf(cpu[c])) + ")",
                          bench::figure(ours, "/s"),
                          "ours in the tray alone " + bench::figure(tray, "/s") + " (CPU " +
                              bench::percentText(bench::medianOf(cpu[Case::tray])) + "); bare Qt tray " +
                              bench::figure(peer, "/s") + " (CPU " + bench::percentText(bench::medianOf(cpu[Case::peer])) + ")",
                          bench::timesText(tray > 0.0 ? ours / tray : 0.0) + " the tray",
                          bench::Aim::atMost(bench::shown(ours), bench::shown(tray) + 1.0,
                                             "no more wake-ups than the tray alone (+1/s)"));
    }
#endif
    return 0;
}
