/*
 * Defines two wizard steps whose bodies add nothing to the layout.
 */
#include "Views/DetailWindow/RoomWizardSteps.hpp"

namespace veltro {

void stepConfigureCorrection(RoomCorrectionView&, QVBoxLayout&) {}

void stepApplyCorrection(RoomCorrectionView&, QVBoxLayout&) {}

}  // namespace veltro
