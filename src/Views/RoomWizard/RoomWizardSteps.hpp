#pragma once

class QVBoxLayout;
class QWidget;

namespace veltro {

class RoomCorrectionView;

// The wizard's step pages and the split layout's left pane, each filled once when the wizard is
// built: a step adds its items under the page's title; a pane piece goes into its slot.
void stepSelectDevices(RoomCorrectionView& wizard, QVBoxLayout& page);
void stepCalibrateLevels(RoomCorrectionView& wizard, QVBoxLayout& page);
void stepRunMeasurement(RoomCorrectionView& wizard, QVBoxLayout& page);
void stepViewResponse(RoomCorrectionView& wizard, QVBoxLayout& page);
void stepConfigureCorrection(RoomCorrectionView& wizard, QVBoxLayout& page);
void stepApplyCorrection(RoomCorrectionView& wizard, QVBoxLayout& page);
void frequencyResponseChart(RoomCorrectionView& wizard, QWidget& slot);
void measurementPositionsList(RoomCorrectionView& wizard, QWidget& slot);

}  // namespace veltro
