#pragma once

class QWidget;

namespace veltro {

class DspAppState;

namespace OperatorPreview {

// Called each time the mixer window's content is shown; the preview decides by
// itself whether to take pictures of it.
void capture(DspAppState& state, QWidget* content);

}  // namespace OperatorPreview

}  // namespace veltro
