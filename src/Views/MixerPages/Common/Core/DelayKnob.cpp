/*
 * Narrows an optional delay to float; none and a stored 0 both give 0.
 */
#include "Views/MixerPages/Common/Core/DelayKnob.hpp"

namespace veltro::mixerpages {

float delayKnobValue(const std::optional<double>& delayMs) { return delayMs ? static_cast<float>(*delayMs) : 0.0f; }

}  // namespace veltro::mixerpages
