/*
 * Defines two wizard steps whose bodies leave the layout untouched.
 */
#include "Views/DetailWindow/RoomWizardSteps.hpp"

namespace veltro {

void stepSelectDevices(RoomCorrectionView&, QVBoxLayout&) {}

void stepCalibrateLevels(RoomCorrectionView&, QVBoxLayout&) {}

}  // namespace veltro
