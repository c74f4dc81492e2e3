/*
 * Defines a wizard step and a list builder, both with empty bodies.
 */
#include "Views/DetailWindow/RoomWizardSteps.hpp"

namespace veltro {

void stepViewResponse(RoomCorrectionView&, QVBoxLayout&) {}

void measurementPositionsList(RoomCorrectionView&, QWidget&) {}

}  // namespace veltro
