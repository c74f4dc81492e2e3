/*
 * Turns the glitch counts of a bus into differences and into a short text. The difference is taken
 * field by field, while the text walks a list of names and values, so a counter added to the
 * struct must be added in both places.
 */
#include "Audio/Bus/GlitchCounters.hpp"

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Calls f for one counter after another in a fixed order, which is also the order of the words in
// text().
template <class F>
void eachCounter(F&& f, const GlitchCounters& c) {
    f("starvedSamples", c.starvedSamples);
    f("lockLosses", c.lockLosses);
    f("relocks", c.relocks);
    f("softRelocks", c.softRelocks);
    f("positionJumps", c.positionJumps);
    f("droppedBlocks", c.droppedBlocks);
    f("captureDiscontinuities", c.captureDiscontinuities);
    f("outputDiscontinuities", c.outputDiscontinuities);
    f("captureXruns", c.captureXruns);
    f("outputXruns", c.outputXruns);
}

}  // namespace

// The earlier snapshot must come from the same run: 5 relocks now and 3 then give 2, but counters
// set back to zero in between would give negative values.
GlitchCounters GlitchCounters::since(const GlitchCounters& e) const {
    GlitchCounters d;
    d.starvedSamples = starvedSamples - e.starvedSamples;
    d.lockLosses = lockLosses - e.lockLosses;
    d.relocks = relocks - e.relocks;
    d.softRelocks = softRelocks - e.softRelocks;
    d.positionJumps = positionJumps - e.positionJumps;
    d.droppedBlocks = droppedBlocks - e.droppedBlocks;
    d.captureDiscontinuities = captureDiscontinuities - e.captureDiscontinuities;
    d.outputDiscontinuities = outputDiscontinuities - e.outputDiscontinuities;
    d.captureXruns = captureXruns - e.captureXruns;
    d.outputXruns = outputXruns - e.outputXruns;
    return d;
}

std::string GlitchCounters::text() const {
    std::string s;
    eachCounter(
        [&](const char* name, std::int64_t value) {
            // Two relocks and one lost output cycle read "relocks=2 outputXruns=1".
            if (value == 0) return;
            if (!s.empty()) s += ' ';
            s += std::string(name) + "=" + numtext::integer(value);
        },
        *this);
    return s.empty() ? "clean" : s;
}

}  // namespace veltro
