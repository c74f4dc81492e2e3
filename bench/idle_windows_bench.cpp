// What the program costs while nothing moves: processing stopped, one bus of 64 bands, the program
// headless, idle in the tray, with its mixer window open and with its Operator window open, each a
// process of its own, beside a bare Qt tray icon (bench_plain_qt_peer --tray: an icon and nothing
// else, no timer). For each: wake-ups a second (voluntary context switches of all its threads, the
// kernel's figures) and CPU (share of one core), after 2 s to settle, in rounds that alternate the
// order. The aim: at most 2 wake-ups a second in every case.
//
// And headless on simulated devices with the browser console open in headless Chromium (through
// the console tests' browser support, bench/console_page.mjs under node): the program's wake-ups
// before the page opens and with it open (aim: at most 10 a second), and, each round, the time
// from a processing start made by another client until the console's master meter is lit (aim:
// within 1 s in every round).
//
//   bench_idle_windows_bench [seconds per case, default 5]
//
// The tray and the windows need an X server (DISPLAY) for the tray host of its own; without one
// only the headless cases run and the others say so.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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

// Voluntary context switches of every thread of `pid` so far, or -1.
long wakeups(pid_t pid) {
    long total = 0;
    const bool found = bench::forEachThreadFile(pid, "status", [&](std::ifstream& status) {
        for (std::string key; status >> key;) {
            if (key != "voluntary_ctxt_switches:") continue;
            long n = 0;
            status >> n;
            total += n;
        }
    });
    return found ? total : -1;
}

// The processes descended from `pid` (not `pid` itself).
std::vector<pid_t> descendants(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t child = std::atoi(entry->d_name);
        if (child <= 0) continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) children.emplace(parent, child);
    }
    ::closedir(dir);
    std::vector<pid_t> found;
    std::vector<pid_t> open{pid};
    while (!open.empty()) {
        const pid_t p = open.back();
        open.pop_back();
        for (auto [at, end] = children.equal_range(p); at != end; ++at) {
            found.push_back(at->second);
            open.push_back(at->second);
        }
    }
    return found;
}

// CPU time so far of every thread of `pids`, in ns.
double cpuNsOf(const std::vector<pid_t>& pids) {
    double total = 0.0;
    for (pid_t pid : pids) total += std::max(bench::processCpuNs(pid), 0.0);
    return total;
}

// `name` found on PATH, or an empty text.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t from = 0; from <= folders.size();) {
        const auto end = std::min(folders.find(':', from), folders.size());
        const std::string candidate = folders.substr(from, end - from) + "/" + name;
        if (end > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = end + 1;
    }
    return {};
}

struct Idle {
    double wakeupsPerSecond = -1.0;
    double cpuShare = -1.0;
    // The console case: the program before the page opened, the browser's CPU (share of one core)
    // while the program was counted, and how long the console's meter took to light after a start.
    double aloneWakeupsPerSecond = -1.0;
    double browserCpuShare = -1.0;
    std::optional<double> metersMs;
    std::string missing;  // why the console case could not run
};

enum class Case { peer, headless, tray, mixer, operatorWindow, console };
const char* nameOf(Case c) {
    switch (c) {
        case Case::peer: return "bare Qt tray icon";
        case Case::headless: return "ours, headless";
        case Case::tray: return "ours, tray only";
        case Case::mixer: return "ours, mixer window";
        case Case::operatorWindow: return "ours, Operator window";
        case Case::console: return "ours, console open";
    }
    return "";
}
bool needsDisplay(Case c) { return c != Case::headless && c != Case::console; }

bool ok(const std::string& reply) { return reply.find(" 200") != std::string::npos; }

#ifdef VELTRO_BENCH_XCB
using Dock = bench::TrayDock;
#else
struct Dock {
    long docked() const { return 0; }
};
#endif

// Wake-ups a second and CPU share of `process` over `seconds`, and the CPU share of `others`.
Idle counted(bench::ProgramProcess& process, double seconds, const std::vector<pid_t>& others = {}) {
    Idle idle;
    const long wokeBefore = wakeups(process.pid());
    const double cpuBefore = process.cpuNs();
    const double othersBefore = cpuNsOf(others);
    const double wallBefore = bench::monotonicNs();
    process.stayFor(seconds);
    const double wall = bench::monotonicNs() - wallBefore;
    idle.wakeupsPerSecond = static_cast<double>(wakeups(process.pid()) - wokeBefore) / (wall / 1e9);
    idle.cpuShare = (process.cpuNs() - cpuBefore) / wall;
    if (!others.empty()) idle.browserCpuShare = (cpuNsOf(others) - othersBefore) / wall;
    return idle;
}

// The program headless on simulated devices (a signal to light the meters once started): counted
// alone, then with its console open in headless Chromium; then started by another client until the
// console's meter is lit, and stopped again.
Idle consoleRun(double seconds) {
    Idle idle;
    const std::string node = onPath("node");
    if (node.empty()) {
        idle.missing = "node is not installed";
        return idle;
    }
    bench::ProgramProcess process(VELTRO_PROGRAM_PATH, {"--headless"},
                                  {{"VELTRO_AUDIO_BACKEND", "simulated"}, {"VELTRO_API_PORT", "0"}, {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""}, {"QT_SCALE_FACTOR", ""}});
    const auto address = process.waitForLine("Control API: http://127.0.0.1:", 30.0, true);
    const int port = address ? std::atoi(address->c_str()) : 0;
    if (port == 0) {
        idle.missing = "the program did not listen";
        std::fprintf(stderr, "the program did not listen:\n%s\n", process.errorText().c_str());
        return idle;
    }
    bench::addBandedBus(port, 64);
    process.stayFor(2.0);
    idle.aloneWakeupsPerSecond = counted(process, seconds).wakeupsPerSecond;

    bench::ProgramProcess page(node, {VELTRO_CONSOLE_PAGE_PATH, "http://127.0.0.1:" + std::to_string(port)}, {});
    for (;;) {
        const auto line = page.waitForLine("", 120.0, true);
        if (!line || line->rfind("missing ", 0) == 0) {
            idle.missing = line ? line->substr(8) : "the console page did not open: " + page.errorText();
            return idle;
        }
        if (*line == "ready") break;
    }
    process.stayFor(2.0);  // settle: the page's first reads, its meters falling to rest
    const Idle open = counted(process, seconds, descendants(page.pid()));
    idle.wakeupsPerSecond = open.wakeupsPerSecond;
    idle.cpuShare = open.cpuShare;
    idle.browserCpuShare = open.browserCpuShare;
    page.writeLine("start");
    if (const auto moved = page.waitForLine("moved ", 30.0, true)) idle.metersMs = std::atof(moved->c_str());
    page.writeLine("stop");
    page.waitForLine("stopped", 30.0, true);
    return idle;
}

// `dock` is the tray host the tray cases wait to be docked in (none for the headless case).
Idle idleRun(Case c, const Dock* dock, double seconds) {
    if (c == Case::console) return consoleRun(seconds);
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
    return counted(process, seconds);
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
    if (!xcb) std::printf("no X server (DISPLAY is not set): only the headless cases run\n");
    std::vector<Case> cases;
    for (Case c : {Case::peer, Case::headless, Case::tray, Case::mixer, Case::operatorWindow, Case::console}) {
        if (xcb || !needsDisplay(c)) cases.push_back(c);
    }
    std::map<Case, std::vector<double>> wakes, cpu;
    std::vector<double> alone, browserCpu, metersMs;
    std::string consoleMissing;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Case> order = cases;
        if (round % 2 == 1) std::reverse(order.begin(), order.end());
        for (Case c : order) {
            if (c == Case::console && !consoleMissing.empty()) continue;
            const Idle idle = idleRun(c, needsDisplay(c) ? tray : nullptr, seconds);
            if (c == Case::console) {
                if (!idle.missing.empty()) {
                    consoleMissing = idle.missing;
                    std::printf("round %d  %-24s not run: %s\n", round + 1, nameOf(c), idle.missing.c_str());
                    continue;
                }
                alone.push_back(idle.aloneWakeupsPerSecond);
                browserCpu.push_back(idle.browserCpuShare);
                // A meter that never lit counts as the 30 s waited for it.
                metersMs.push_back(idle.metersMs.value_or(30000.0));
                std::printf("round %d  %-24s before the page opened: wake-ups %6.1f /s; browser CPU %6.2f %%; "
                            "meter lit %s after a start\n",
                            round + 1, nameOf(c), idle.aloneWakeupsPerSecond, 100.0 * idle.browserCpuShare,
                            idle.metersMs ? bench::figure(*idle.metersMs, "ms").c_str() : "never (30 s)");
            }
            wakes[c].push_back(idle.wakeupsPerSecond);
            cpu[c].push_back(idle.cpuShare);
            std::printf("round %d  %-24s wake-ups %6.1f /s   CPU %6.2f %%\n", round + 1, nameOf(c), idle.wakeupsPerSecond,
                        100.0 * idle.cpuShare);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians over %d rounds of %.0f s:\n", kRounds, seconds);
    for (Case c : cases) {
        if (wakes[c].empty()) continue;
        std::printf("  %-24s wake-ups %6.1f /s   CPU %6.2f %%\n", nameOf(c), bench::medianOf(wakes[c]),
                    100.0 * bench::medianOf(cpu[c]));
    }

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

    const std::string consoleWhat =
        "idle, processing stopped, one bus of 64 bands, ours, headless, console open in headless Chromium: "
        "wake-ups a second of all its threads";
    const std::string consoleAim = "at most 10 wake-ups a second";
    const std::string startWhat =
        "console open in headless Chromium, processing started by another client: until the console's meter is lit "
        "(worst of the rounds)";
    const std::string startAim = "within 1 s in every round";
    if (!consoleMissing.empty()) {
        bench::summaryRow(consoleWhat, "not run", "", "", bench::Aim::notJudged(consoleAim, consoleMissing));
        bench::summaryRow(startWhat, "not run", "", "", bench::Aim::notJudged(startAim, consoleMissing));
        return 0;
    }
    const double open = bench::medianOf(wakes[Case::console]);
    const double before = bench::medianOf(alone);
    bench::summaryRow(consoleWhat,
                      bench::figure(open, "/s") + " (CPU " + bench::percentText(bench::medianOf(cpu[Case::console])) +
                          "; the browser's CPU " + bench::percentText(bench::medianOf(browserCpu)) + ")",
                      "the same program before the page opened " + bench::figure(before, "/s"),
                      bench::figure(open - before, "/s") + " more",
                      bench::Aim::atMost(bench::shown(open), 10.0, consoleAim));
    const double worst = *std::max_element(metersMs.begin(), metersMs.end());
    bench::summaryRow(startWhat,
                      bench::figure(worst, "ms") + " (median " + bench::figure(bench::medianOf(metersMs), "ms") + ")",
                      "bound 1000 ms", "-", bench::Aim::atMost(bench::shown(worst), 1000.0, startAim));
    return 0;
}
