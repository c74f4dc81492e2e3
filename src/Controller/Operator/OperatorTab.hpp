#pragma once

namespace veltro {

// The tabs of the Operator window, in their order.
enum class OperatorTab { Routing, ParametricEQ, Measure, Profiles, Settings };

}  // namespace veltro
