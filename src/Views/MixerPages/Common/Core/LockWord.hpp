#pragma once

#include <string_view>

#include "Models/Uuid.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

class BusReadings;
class MeterReadings;
class StallReadings;

// Whether a bus produces output and whether its latency lock holds the target, in one word.
struct LockWord {
    enum class State { Stalled, Waiting, Locked, Acquiring, NoOutput };
    State state;
    std::string_view word;
    ColorRole color;
    friend bool operator==(const LockWord&, const LockWord&) = default;
};

// First match wins: stalled; locked when rendering with a measured latency above 0 within 0.25 ms of
// the target (NaN never locks); acquiring while rendering; otherwise no output.
LockWord lockWord(bool stalled, bool rendering, double targetMs, double measuredMs);

// The word for one bus from the stalled set, the waiting set and the meters' rendering set and
// timing record: a bus that is not stalled but waits for the next start of processing reads
// "WAITING"; a figure that is missing or not a number (text included) reads as 0.
LockWord lockWordFor(StallReadings& stalls, BusReadings& buses, const MeterReadings& meters, const Uuid& busId);

}  // namespace veltro
