#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Models/MeterBallistics.hpp"
#include "Models/Uuid.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

class Clock;
class MeterReadings;
class Settings;

// The drawn stereo peak meter, for one bus or (without a bus) the master: −60…0 dBFS
// in two lanes with a 2-pt gap, bars falling at 24 dB/s, a held peak line, a 2-pt clip mark at the
// 0 dBFS end, and a grey hatch for a bus whose output is not rendering. Vertical meters grow upwards;
// a horizontal one is the same drawing turned a quarter turn, growing to the right with the left
// channel in the upper lane. Ballistics run on monotonic time, so a step of the wall clock neither
// holds a peak nor keeps the clip mark lit longer.
class ConsoleMeter {
public:
    static constexpr double kLaneGap = 2.0;
    static constexpr double kClipMarkHeight = 2.0;
    static constexpr double kHatchStart = -20.0;
    static constexpr double kHatchStep = 8.0;

    explicit ConsoleMeter(std::optional<Uuid> busId = std::nullopt, bool horizontal = false)
        : busId_(std::move(busId)), horizontal_(horizontal) {}

    void setBus(std::optional<Uuid> busId) { busId_ = std::move(busId); }
    void setHorizontal(bool horizontal) { horizontal_ = horizontal; }
    const std::optional<Uuid>& busId() const { return busId_; }
    bool horizontal() const { return horizontal_; }

    // The redraw decision of one tick: every tick while processing runs, exactly one after it stopped.
    bool tick(bool isProcessing);
    bool drewStopped() const { return drewStopped_; }

    // One paint of a `width` × `height` meter: runs the ballistics with the meters' current peaks
    // (reset while processing is stopped) and returns what to draw, in the meter's own coordinates.
    // Hold and latch times are read from `settings`, the time from the clock's monotonic seconds.
    DrawPlan paint(const MeterReadings& meters, bool processing, double width, double height, const Settings& settings,
                   const Clock& clock);
    // The same into `plan`, emptied first: a plan kept from tick to tick keeps its storage.
    void paint(const MeterReadings& meters, bool processing, double width, double height, const Settings& settings,
               const Clock& clock, DrawPlan& plan);

    // Linear (left, right) peaks: a bus's entry (none: silence), or for the master the per-channel
    // maximum over every bus.
    static std::pair<float, float> levels(const MeterReadings& meters, const std::optional<Uuid>& busId);
    // Red at −0.1 dB and above, yellow above −6 dB, green at −6 dB and below.
    static ColorRole barColor(float levelDb);
    // Whether two plans of this meter light the same device pixels at `scale` device pixels per
    // point: the same primitives and colours, every rectangle edge on the same pixel boundary.
    static bool samePixels(const DrawPlan& a, const DrawPlan& b, double scale);
    // Where going from plan `a` to plan `b` changes device pixels at `scale`: nothing when they light
    // the same pixels (as samePixels), `whole` when their primitives differ, else the bounds of the
    // changed rectangles' moved edges in whole device pixels (a rising bar: the rows between its old
    // and new top).
    static std::optional<RectF> changedArea(const DrawPlan& a, const DrawPlan& b, double scale, const RectF& whole);

    const std::vector<MeterBallistics>& channels() const { return channels_.channels; }

private:
    void reset() { channels_ = MeterDrawingState{}; }

    std::optional<Uuid> busId_;
    bool horizontal_;
    MeterDrawingState channels_;
    bool drewStopped_ = false;
};

}  // namespace veltro
