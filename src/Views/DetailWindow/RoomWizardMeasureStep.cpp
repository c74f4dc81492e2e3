/*
 * Defines one wizard step whose body leaves the layout untouched.
 */
#include "Views/DetailWindow/RoomWizardSteps.hpp"

namespace veltro {

void stepRunMeasurement(RoomCorrectionView&, QVBoxLayout&) {}

}  // namespace veltro
