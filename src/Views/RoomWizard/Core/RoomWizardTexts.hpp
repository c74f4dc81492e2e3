#pragma once

#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"

namespace veltro::roomwizard {

// The texts of every step of the wizard, handed to it as one: the devices and levels steps, the
// measuring step, the review step with the positions list, and the correction steps with the
// wizard's own frame. Each refers to texts that outlive the wizard.
struct RoomWizardTexts {
    const RoomWizardDeviceTexts& devices;
    const RoomWizardMeasureTexts& measure;
    const RoomWizardReviewTexts& review;
    const RoomWizardCorrectionTexts& correction;
};
inline constexpr RoomWizardTexts kRoomWizardTexts{kRoomWizardDeviceTexts, kRoomWizardMeasureTexts, kRoomWizardReviewTexts,
                                                  kRoomWizardCorrectionTexts};

}  // namespace veltro::roomwizard
