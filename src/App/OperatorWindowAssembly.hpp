#pragma once

#include <optional>

#include "Controller/Operator/OperatorTab.hpp"

class QWidget;

namespace veltro {

class DspAppState;
class OperatorWindowView;

// The Operator window's content on the controller: its presenter on the collaborators it uses, and
// its five pages. `initialTab`, when given and different from the controller's selected tab, is
// written to it once. Every place that shows the Operator window builds it here. Main thread only.
OperatorWindowView* assembleOperatorWindowView(DspAppState& state, std::optional<OperatorTab> initialTab,
                                               QWidget* parent = nullptr);

}  // namespace veltro
