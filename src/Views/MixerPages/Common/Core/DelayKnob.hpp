#pragma once

#include <optional>

namespace veltro::mixerpages {

// A delay knob's value: the stored delay, 0 when there is none.
float delayKnobValue(const std::optional<double>& delayMs);

}  // namespace veltro::mixerpages
