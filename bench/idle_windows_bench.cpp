// What the program costs while nothing moves: processing stopped, one bus of 64 bands, the program
// headless, idle in the tray, with its mixer window open and with its Operator window open, each a
// process of its own, beside a bare Qt tray icon (bench_plain_qt_peer --tray: an icon and nothing
// else, no timer). For each: wake-ups a second (voluntary context switches of all its threads, the
// kernel's figures) and CPU (share of one core), after 2 s to settle, in rounds that alternate the
// order. The aim: at most 2 wake-ups a second in every case.
//
//   bench_idle_windows_bench [seconds per case, default 5]
//
// The tray and the windows need an X server (DISPLAY) for the tray host of its own; without one
// only the headless case runs and the others say so.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ProgramProcess.hpp"
#ifdef VELTRO_BENCH_XCB
#include "TrayDock.hpp"
#endif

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

enum class Case { peer, headless, tray, mixer, operatorWindow };
const char* nameOf(Case c) {
    switch (c) {
        case Case::peer: return "bare Qt tray icon";
        case Case::headless: return "ours, headless";
        case Case::tray: return "ours, tray only";
        case Case::mixer: return "ours, mixer window";
        case Case::operatorWindow: return "ours, Operator window";
    }
    return "";
}
bool needsDisplay(Case c) { return c != Case::headless; }

bool ok(const std::string& reply) { return reply.find(" 200") != std::string::npos; }

#ifdef VELTRO_BENCH_XCB
using Dock = bench::TrayDock;
#else
struct Dock {
    long docked() const { return 0; }
};
#endif

// `dock` is the tray host the tray cases wait to be docked in (none for the headless case).
Idle idleRun(Case c, const Dock* dock, double seconds) {
    Idle idle;
    const bool ours = c != Case::peer;
    std::vector<std::string> args;
    if (c == Case::peer) args = {"--tray"};
    if (c == Case::headless) args = {"--headless"};
    if (c == Case::mixer) args = {"--mixer"};
    const long dockedBefore = dock != nullptr ? dock->docked() : 0;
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
        bench::addBandedBus(port, 64);
        if (c == Case::operatorWindow && !ok(bench::askProgram(port, "POST", "/window/show")))
            std::fprintf(stderr, "the Operator window did not open\n");
    }
    for (int i = 0; i < 3000 && dock != nullptr && dock->docked() == dockedBefore; ++i) process.stayFor(0.01);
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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(std::atof(argv[1]), 1.0) : 5.0;
    const char* display = std::getenv("DISPLAY");
#ifdef VELTRO_BENCH_XCB
    const bool xcb = display != nullptr && *display != '\0';
    std::unique_ptr<bench::TrayDock> dock;
    if (xcb) {
        dock = std::make_unique<bench::TrayDock>();
        if (!dock->running()) {
            std::fprintf(stderr, "no tray host on the X server\n");
            return 1;
        }
    }
    const Dock* tray = dock.get();
#else
    const bool xcb = false;
    const Dock* tray = nullptr;
#endif
    if (!xcb) std::printf("no X server (DISPLAY is not set): only the headless case runs\n");
    std::vector<Case> cases;
    for (Case c : {Case::peer, Case::headless, Case::tray, Case::mixer, Case::operatorWindow}) {
        if (xcb || !needsDisplay(c)) cases.push_back(c);
    }
    std::map<Case, std::vector<double>> wakes, cpu;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Case> order = cases;
        if (round % 2 == 1) std::reverse(order.begin(), order.end());
        for (Case c : order) {
            const Idle idle = idleRun(c, needsDisplay(c) ? tray : nullptr, seconds);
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

    constexpr double kAim = 2.0;
    const std::string aim = "at most 2 wake-ups a second";
    const std::string peer =
        xcb ? std::string(nameOf(Case::peer)) + " (no timer) " + bench::figure(bench::medianOf(wakes[Case::peer]), "/s") +
                  " (CPU " + bench::percentText(bench::medianOf(cpu[Case::peer])) + ")"
            : std::string("-");
    for (Case c : {Case::headless, Case::tray, Case::mixer, Case::operatorWindow}) {
        const std::string what = std::string("idle, processing stopped, one bus of 64 bands, ") + nameOf(c) +
                                 ": wake-ups a second of all its threads";
        if (wakes[c].empty()) {
            bench::summaryRow(what, "not run", "", "", bench::Aim::notJudged(aim, "no X server: DISPLAY is not set"));
            continue;
        }
        const double ours = bench::medianOf(wakes[c]);
        bench::summaryRow(what, bench::figure(ours, "/s") + " (CPU " + bench::percentText(bench::medianOf(cpu[c])) + ")",
                          peer, xcb ? bench::figure(ours - bench::medianOf(wakes[Case::peer]), "/s") + " more" : "-",
                          bench::Aim::atMost(bench::shown(ours), kAim, aim));
    }
    return 0;
}
