#pragma once

#include <cstdint>
#include <string>

namespace veltro {

// Everything on one bus's path that a listener can hear as a glitch, counted
// since the bus started: silent frames of a starved lock, losses and
// re-establishments of the lock, read-position jumps, blocks that never
// reached the lock or the device, timeline breaks and cycles the audio server
// reports lost on the capture or the output stream.
struct GlitchCounters {
    std::int64_t starvedSamples = 0;          // output samples played as silence while starved
    std::int64_t lockLosses = 0;              // the lock lost to starvation
    std::int64_t relocks = 0;                 // hard relocks after the first lock
    std::int64_t softRelocks = 0;             // a frame served only after a late write
    std::int64_t positionJumps = 0;           // the read position jumped
    std::int64_t droppedBlocks = 0;           // capture chunks or output blocks lost on the way
    std::int64_t captureDiscontinuities = 0;  // breaks in the capture timeline
    std::int64_t outputDiscontinuities = 0;   // breaks in the output timeline
    std::int64_t captureXruns = 0;            // capture cycles the server reports lost
    std::int64_t outputXruns = 0;             // output cycles the server reports lost

    std::int64_t total() const {
        return starvedSamples + lockLosses + relocks + softRelocks + positionJumps + droppedBlocks +
               captureDiscontinuities + outputDiscontinuities + captureXruns + outputXruns;
    }
    bool clean() const { return total() == 0; }
    // What happened after `earlier` (counters only grow while a bus runs).
    GlitchCounters since(const GlitchCounters& earlier) const;
    // "clean", or the non-zero counters as "name=value" words.
    std::string text() const;

    bool operator==(const GlitchCounters&) const = default;
};

}  // namespace veltro
