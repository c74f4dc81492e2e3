#include "Views/Widgets/Kit/Core/KeySteps.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

namespace {

constexpr double kOctaveAnchor = 1000.0;
// A value this close to a grid value (in grid units) counts as on it.
constexpr double kOnGrid = 1e-3;
// More grid values than any range holds: the walk of an octave grid always ends before.
constexpr int kMaxWalk = 100000;

double linearStep(double value, int direction, double grid) {
    const double units = value / grid;
    const double from = direction > 0 ? std::floor(units + kOnGrid) : std::ceil(units - kOnGrid);
    // Printed with the grid's own decimals: on a 0.1 grid 3 steps from 0 give 0.3, not 0.30000000000000004.
    return (from + direction) * grid;
}

double octaveValue(int index, int divisions, double roundTo) {
    const double exact = kOctaveAnchor * std::exp2(static_cast<double>(index) / divisions);
    return std::max(roundTo, std::round(exact / roundTo) * roundTo);
}

double octaveStep(double value, int direction, int divisions, double roundTo) {
    const double position = value > 0.0 ? divisions * std::log2(value / kOctaveAnchor) : -1e6;
    int index = static_cast<int>(direction > 0 ? std::floor(position) : std::ceil(position));
    // Rounded grid values can fall on each other or on the value itself: walk on until one moves.
    for (int walked = 0; walked < kMaxWalk; ++walked) {
        const double next = octaveValue(index, divisions, roundTo);
        if (direction > 0 ? next > value : next < value) return next;
        index += direction;
    }
    return value;
}

}  // namespace

float KeySteps::after(float value, int steps, bool fine, float lower, float upper) const {
    if (std::isnan(value) || steps == 0) return value;
    const int direction = steps > 0 ? 1 : -1;
    const double given = static_cast<double>(value);
    double v = std::clamp(given, static_cast<double>(lower), static_cast<double>(upper));
    // Off the range, the first step goes to the range's end, or nowhere when it leads away.
    if (v != given) return (direction > 0) == (given < v) ? static_cast<float>(v) : value;
    for (int i = 0; i < std::abs(steps); ++i) {
        v = kind == Kind::linear ? linearStep(v, direction, fine ? fineStep : step)
                                 : octaveStep(v, direction, fine ? fineDivisions : divisions, roundTo);
        v = std::clamp(v, static_cast<double>(lower), static_cast<double>(upper));
    }
    return static_cast<float>(v);
}

double limitedStep(double from, double to, double lower, double upper) {
    if ((from < lower && !(to > from)) || (from > upper && !(to < from))) return from;
    return std::clamp(to, lower, upper);
}

double KeySteps::stepSizeAt(float value, float lower, float upper) const {
    const float up = after(value, 1, false, lower, upper);
    if (up != value) return std::abs(static_cast<double>(up) - static_cast<double>(value));
    return std::abs(static_cast<double>(value) - static_cast<double>(after(value, -1, false, lower, upper)));
}

}  // namespace veltro
