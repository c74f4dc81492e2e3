// Memory of the program over many processing stops and starts with its windows: the program itself
// (a process of its own, first start in folders of its own) with one bus of 64 bands, its mixer and
// Operator windows open and, on an X server, its icon docked in a tray host of the benchmark's own;
// processing started and stopped through the control API, the resident memory printed every 1,000
// cycles. The aim: flat, at most 1 MiB of growth from the 1,000th cycle to the last.
//
//   bench_stop_start_memory_bench [--platform offscreen|xcb] [cycles, default 10000, at least 2000]
//
// Without --platform it runs on the X server DISPLAY names (xcb, with the tray), else offscreen
// (the windows without a tray).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

constexpr int kBands = 64;
constexpr int kReportEvery = 1000;
constexpr double kAimMiB = 1.0;

bool ok(const std::string& reply) { return reply.find(" 200") != std::string::npos; }


}  // namespace

int main(int argc, char** argv) {
    std::string platform;
    int cycles = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--platform" && i + 1 < argc) platform = argv[++i];
        // Google Benchmark's flags (the summary passes them to every program) are not a count.
        else if (std::string(argv[i]).rfind("--", 0) != 0) cycles = std::atoi(argv[i]);
    }
    // The growth is read from the 1,000th cycle on: at least as many cycles again.
    cycles = std::max(cycles, 2 * kReportEvery);
    const char* display = std::getenv("DISPLAY");
    if (platform.empty()) platform = display != nullptr && *display != '\0' ? "xcb" : "offscreen";

#ifdef VELTRO_BENCH_XCB
    std::optional<bench::TrayDock> dock;
    if (platform == "xcb") dock.emplace();
    const bool tray = dock && dock->running();
#else
    const bool tray = false;
#endif
    if (platform == "xcb" && !tray) std::fprintf(stderr, "no tray host on the X server: the windows alone\n");
    const std::string what = std::string(tray ? "windows and tray" : "windows") + ", " + platform;

    bench::ProgramProcess program(VELTRO_PROGRAM_PATH, {"--mixer"},
                                  {{"QT_QPA_PLATFORM", platform}, {"VELTRO_API_PORT", "0"}, {"QT_SCALE_FACTOR", ""},
                                   {"DESKTOP_STARTUP_ID", ""}, {"XDG_ACTIVATION_TOKEN", ""}});
    const auto address = program.waitForLine("Control API: http://127.0.0.1:", 30.0, true);
    const int port = address ? std::atoi(address->c_str()) : 0;
    if (port == 0 || !bench::addBandedBus(port, kBands)) {
        std::fprintf(stderr, "the program did not listen or refused the bus:\n%s\n", program.errorText().c_str());
        return 1;
    }
    if (!ok(bench::askProgram(port, "POST", "/window/show"))) {
        std::fprintf(stderr, "the Operator window did not open\n");
        return 1;
    }
    program.stayFor(1.0);  // the windows' first paints

    std::printf("%d processing stops and starts, %s, one bus of %d bands; resident memory (MiB):\n", cycles,
                what.c_str(), kBands);
    std::printf("%8s %10s %10s\n", "cycles", "resident", "seconds");
    const double began = bench::monotonicNs();
    const double atStart = program.residentMiB();
    std::printf("%8d %10.2f %10.1f\n", 0, atStart, 0.0);
    double atFirstReport = atStart, atEnd = atStart;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (const char* path : {"/processing/start", "/processing/stop"}) {
            const std::string reply = bench::askProgram(port, "POST", path);
            if (!ok(reply)) {
                std::fprintf(stderr, "POST %s at cycle %d: %s\n", path, cycle, reply.c_str());
                return 1;
            }
        }
        program.errorText();  // drains the program's log pipe, which would otherwise fill and stop it
        if (cycle % kReportEvery != 0) continue;
        atEnd = program.residentMiB();
        if (cycle == kReportEvery) atFirstReport = atEnd;
        std::printf("%8d %10.2f %10.1f\n", cycle, atEnd, (bench::monotonicNs() - began) / 1e9);
        std::fflush(stdout);
    }
    const double growth = atEnd - atFirstReport;
    const double perCycleKiB = growth * 1024.0 / (cycles - kReportEvery);
    std::printf("growth from cycle %d to %d: %.2f MiB (%.3f KiB a cycle)\n", kReportEvery, cycles, growth, perCycleKiB);

    char counts[32];
    std::snprintf(counts, sizeof counts, "%d", cycles);
    bench::summaryRow(std::string("memory over ") + counts + " stop/start cycles with windows (" + what +
                          ", one bus of 64 bands)",
                      bench::figure(growth, "MiB") + " growth after the first 1,000",
                      "resident " + bench::figure(atStart, "MiB") + " at start, " + bench::figure(atFirstReport, "MiB") +
                          " at 1,000, " + bench::figure(atEnd, "MiB") + " at the end",
                      bench::figure(perCycleKiB, "KiB") + " a cycle",
                      bench::Aim::atMost(bench::shown(growth), kAimMiB, "flat: at most 1 MiB growth after the first 1,000"));
    return 0;
}
