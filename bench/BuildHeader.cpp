// Linked into every benchmark program: before main runs, prints what the figures below come from
// (build type, compiler and flags, CPU model, load average), so that no printout is read without it;
// after main, the program's summary rows.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"

#ifndef VELTRO_BENCH_BUILD_TYPE
// Without a type from the build the header says "unknown", which also brings up the note that this
// is not a Release build.
#define VELTRO_BENCH_BUILD_TYPE "unknown"
#endif
#ifndef VELTRO_BENCH_CXX_FLAGS
#define VELTRO_BENCH_CXX_FLAGS ""
#endif

namespace veltro::bench {

const char* buildType() { return VELTRO_BENCH_BUILD_TYPE; }

namespace {

// Takes the first "model name" line, as every core repeats it: "model name : Foo 9" gives "Foo 9".
// Where the file or such a line is absent, the result is "unknown".
std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "unknown";
}

const char* sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
    return ", AddressSanitizer";
#elif defined(__SANITIZE_THREAD__)
    return ", ThreadSanitizer";
#else
    return "";
#endif
}

struct PrintHeader {
    PrintHeader() {
        double load[3] = {0, 0, 0};
        // Returns how many averages it filled in, or -1 on failure; only all three are printed.
        const int loads = getloadavg(load, 3);
        std::printf("build     %s, %s %s, flags \"%s\"%s%s\n", buildType(),
#if defined(__clang__)
                    "clang++",
#else
                    "g++",
#endif
                    __VERSION__, VELTRO_BENCH_CXX_FLAGS, sanitizers(),
#if defined(__OPTIMIZE__)
                    ""
#else
                    ", NOT OPTIMISED"
#endif
        );
        std::printf("cpu       %s, %u logical cores\n", cpuModel().c_str(), std::thread::hardware_concurrency());
        if (loads == 3) std::printf("load      %.2f %.2f %.2f (1, 5, 15 min) at start\n", load[0], load[1], load[2]);
        else std::printf("load      unknown\n");
        if (std::string(buildType()) != "Release")
            std::printf("note      not a Release build: figures are not comparable with Release figures\n");
        std::printf("\n");
        // Pushes the header out before main starts, even when stdout is a buffered pipe or file.
        std::fflush(stdout);
    }
    // Runs at normal exit, once main has returned, which puts the rows below the program's own
    // report.
    ~PrintHeader() {
        if (!rows.empty()) std::printf("\n");
        for (const auto& row : rows) std::printf("%s\n", row.c_str());
        std::fflush(stdout);
    }
    std::vector<std::string> rows;
};

// Its construction and destruction do the printing. Rows can be added only while it lives, so from
// main, not from another file's static initialiser.
PrintHeader header;

}  // namespace

void summaryRow(const std::string& what, const std::string& ours, const std::string& peer, const std::string& ratio,
                const Aim& aim) {
    // The fields are joined unescaped, so none of the texts may contain a '|' itself.
    header.rows.push_back("summary|" + what + "|" + ours + "|" + peer + "|" + ratio + "|" + aim.verdictText() + "|" +
                          buildType());
}

}  // namespace veltro::bench
