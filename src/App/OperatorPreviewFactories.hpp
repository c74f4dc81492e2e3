#pragma once

#include <optional>

#include "App/OperatorPreviewScreens.hpp"
#include "Models/Uuid.hpp"

class QWidget;

namespace veltro {

class DspAppState;

namespace preview {

// How a screen sits in its preview window: filling it, or at its own size, centred (and clipped
// where it is larger than the window).
enum class Placement { Fill, Centred };

struct BuiltScreen {
    QWidget* widget = nullptr;  // parentless; the caller owns it
    Placement placement = Placement::Fill;
};

// Builds the view the entry shows, on `state`; `selectedBus` is the bus the run's list was built for.
BuiltScreen buildScreen(DspAppState& state, const PreviewScreen& entry, const std::optional<Uuid>& selectedBus);

}  // namespace preview

}  // namespace veltro
