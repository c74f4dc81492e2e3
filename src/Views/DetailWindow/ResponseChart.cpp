#include "Views/DetailWindow/RoomWizardSteps.hpp"

namespace veltro {

void frequencyResponseChart(RoomCorrectionView&, QWidget&) {}

}  // namespace veltro
