#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

class PipeWireGraph;
struct PipeWireNode;

// One I/O callback: while started, a pw_stream of its own targeting its node
// (playback to a sink, the monitor of our capture sink, or a microphone's
// source), whose process callback runs the block on PipeWire's real-time data
// thread. Everything but the process callback runs with the loop lock held.
struct PipeWireStream {
    // The format the graph settled on with the stream.
    struct Format {
        double rate = 0;
        std::uint32_t channels = 0;
        bool planarFloat = false;
    };

    PipeWireGraph* graph = nullptr;
    AudioIOProcID id = 0;
    AudioObjectID device = 0;
    AudioIOBlock block;
    bool capture = false;
    // A capture of a source's own ports (a microphone) rather than a sink's
    // monitor: one input buffer per channel, at `rate` as set by the caller.
    bool source = false;
    // Frames per cycle asked for; else the node's request or the graph's quantum.
    std::optional<std::uint32_t> quantum;
    std::uint32_t channels = 2;
    double rate = 48000;
    // The name the desktop lists the stream by, beside the program's (an output bus's); empty: none.
    std::string name;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    std::string error;
    std::optional<Format> format;           // once negotiated
    std::atomic<double> formatRate{0};      // the negotiated rate, for the data thread; 0 before
    std::vector<DeviceBuffer> planes;       // a source's per-channel buffers (data thread)
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> epoch{0};  // odd while a callback is inside
    std::atomic<std::uint32_t> lastFrames{0};
    std::uint64_t framesDone = 0;  // data thread only
    // The graph position seen by the previous callback and how far one cycle
    // should move it (data thread only): a larger step is a lost cycle.
    std::uint64_t lastTicks = 0;
    double lastAdvance = 0;
    std::uint32_t blocksAhead = 0;  // playback blocks queued beyond the current cycle
    bool repeated = false;    // this callback came at the previous one's graph position
    bool lostBefore = false;  // the previous callback reported lost cycles

    // Connects to `node` and waits until it streams; a failed start leaves no
    // stream. Without `wait`, the stream streams once the graph links it.
    AudioStatus start(PipeWireNode& node, bool wait = true);
    // Waits until a connected stream streams; when it does not, logs why and tears it down.
    AudioStatus awaitStreaming(PipeWireNode& node);
    // Stops the callbacks and destroys the stream; when it returns no callback runs.
    void teardown();
    // Names the stream (`name`); a connected stream's description follows at once.
    void setName(const std::string& streamName);
    // Asks the graph for another quantum ("frames/rate").
    void setLatency(const std::string& latency);

    // Data thread: cycles of the graph that passed between the previous
    // callback and this one without a block of ours.
    std::uint32_t lostCycles(const pw_time& t) noexcept;
    // Data thread, after `lostCycles`: where a block of `frames` that came
    // `xruns` lost cycles after the previous one starts on the stream's sample
    // line, or nothing when it is dropped. A capture stream called again within
    // the cycle that reported a loss gets that cycle's block: the first was the
    // lost cycle's, late, and already holds this cycle's place.
    std::optional<double> blockSampleTime(std::uint32_t frames, std::uint32_t xruns) noexcept;

private:
    // "Veltro DSP — <name>", or the program's name and the stream's kind without one.
    std::string description() const;

    static void onState(void* data, pw_stream_state old, pw_stream_state state, const char* error) noexcept;
    static void onParam(void* data, std::uint32_t id, const spa_pod* param) noexcept;
    static void onProcess(void* data) noexcept;
};

}  // namespace veltro
