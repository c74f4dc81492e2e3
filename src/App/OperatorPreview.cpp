#include "App/OperatorPreview.hpp"

namespace veltro::OperatorPreview {

void capture(DspAppState&, QWidget*) {}

}  // namespace veltro::OperatorPreview
