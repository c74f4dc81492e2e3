#pragma once
// The benchmarks on a private PipeWire session (scripts/bench.sh starts one): whether it runs,
// and the hardware on it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Platform/Async/Executor.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro::bench {

// False, after saying the benchmark is skipped, without a private session.
inline bool pipeWireSessionRuns() {
    if (std::getenv("VELTRO_PW_SESSION")) return true;
    std::printf("skipped: no private PipeWire session (run through scripts/bench.sh)\n");
    return false;
}

// The session's hardware with `settings` as its store; null, after saying so, when no daemon answers.
inline std::unique_ptr<PipeWireAudioHardware> connectToPipeWire(Executor& executor, Settings& settings) {
    PipeWireAudioHardware::Options options;
    options.settings = &settings;
    options.timeout = std::chrono::seconds(10);
    auto hardware = PipeWireAudioHardware::connect(executor, options);
    if (!hardware) std::printf("no PipeWire daemon answers\n");
    return hardware;
}

}  // namespace veltro::bench
