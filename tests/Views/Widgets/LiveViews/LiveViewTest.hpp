#pragma once

#include <chrono>
#include <cmath>

#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

namespace veltro::testing {

// The fixture of the views that redraw on the clock's schedules.
class LiveViewTest : public ControllerViewTest {
protected:
    // Virtual time until the next instant of `interval`'s grid, as the schedule computes it.
    std::chrono::nanoseconds untilNextInstant(double interval) {
        const double now = machine().clock.wallSeconds();
        return std::chrono::nanoseconds(std::llround((ConsoleClock::nextGridInstant(now, interval) - now) * 1e9));
    }
};

}  // namespace veltro::testing
