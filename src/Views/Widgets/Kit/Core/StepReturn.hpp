#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace veltro {

// How a stepped control (knob, fader, slider, EQ handle; keys and wheel alike) comes back to the
// value it was given. Steps land on a grid, so the first step from a value off the grid (a stored
// Q of 2.8095512) moves it onto the grid; a later step that comes back to where the given value
// shows (within half the resolution it is shown at) writes that value itself, not its grid
// neighbour, and a step that would pass it stops on it: notches up and then as many down leave
// what is stored exactly as it was. A value outside the control's range (a level the API or a file
// may hold below the fader's end) shows where the range's end shows: the first step from it goes one
// step into the range, and the step back onto the end writes it again.
class StepReturn {
public:
    // The range a control shows values within; a value outside it shows at the nearer end.
    struct Shown {
        double lower;
        double upper;
    };
    // `resolution`: the smallest difference the control shows (0.01 for "%.2f").
    explicit StepReturn(double resolution, std::optional<Shown> shown = std::nullopt);
    // `showsAs(value, given)`: whether the control shows `value` where it shows `given` (a slider:
    // on the same step).
    explicit StepReturn(std::function<bool(double value, double given)> showsAs) : showsAs_(std::move(showsAs)) {}

    // What a step from `current` (the control's value now) writes; `step` gives where one step
    // from a value goes. A `current` other than the last value written came from elsewhere and is
    // the given value from then on. The first step from the given value shows a change: one that
    // would only take it onto the grid where it shows the same goes a step further.
    double land(double current, const std::function<double(double)>& step);

    // The resolution a printf-style number format shows: "%.2f" gives 0.01, "%+.0f Hz" 1.
    static double resolutionOf(const char* format);

private:
    std::function<bool(double, double)> showsAs_;
    std::optional<double> given_;
    std::optional<double> written_;
};

}  // namespace veltro
