#pragma once

#include <QColor>
#include <QGroupBox>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include "Platform/Async/Executor.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace veltro {

class BusSweepPanel;
class RoomWizardPresenter;
class SteppedSlider;

// The Measure button: the sweep symbol and "Measure", or while busy a small turning indicator and
// "Measuring...". The indicator turns on the main executor's timers while it is shown.
class MeasureRunButton final : public QPushButton {
    // Its page's texts.
    const roomwizard::RoomWizardMeasureTexts& texts_;

public:
    explicit MeasureRunButton(const roomwizard::RoomWizardMeasureTexts& texts = roomwizard::kRoomWizardMeasureTexts,
                              QWidget* parent = nullptr);
    ~MeasureRunButton() override;
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    int frame() const { return frame_; }
    // The turning indicator at `frame` in `color`.
    static QIcon busyIcon(int frame, const QColor& color);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateIcon();
    void scheduleFrame();
    void stopFrames();

    bool busy_ = false;
    int frame_ = 0;
    Executor::TimerId timer_ = 0;
};

// The wizard's measuring step below its title: sweep length, test level and position name, the
// measuring buttons with the sweep's progress and the status, the bus sweeps' panel while it has
// results, and the placement hint until a position exists. A run started from the keyboard keeps
// the focus on the step: on Cancel while it runs, back on the button that started it afterwards.
class MeasureStepView final : public QWidget {
    // Its page's texts.
    const roomwizard::RoomWizardMeasureTexts& texts_;

public:
    // Measures positions and sweeps the buses through the presenter, following what it publishes.
    MeasureStepView(RoomWizardPresenter& wizard,
                    const roomwizard::RoomWizardMeasureTexts& texts = roomwizard::kRoomWizardMeasureTexts,
                    QWidget* parent = nullptr);

    // Its parts are found by object name: "sweepDurationSlider" and "sweepDurationText",
    // "signalLevelSlider" and "signalLevelText", "positionLabelField", "measureButton",
    // "measureAllBusesButton", "cancelMeasurementButton", "sweepProgress" and "sweepProgressText",
    // "measureStatusBadge", "measurementCountText", "perBusSweepsGroup" holding "busSweepPanel",
    // and "placementHint".

    // The Measure button's action: one position, then step 4 when it succeeded on step 3.
    void runMeasurement();
    void measureAllBuses();

private:
    void refresh();

    RoomWizardPresenter& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    QGroupBox* settings_;
    QLabel* sweepText_;
    SteppedSlider* sweepSlider_;
    SteppedSlider* levelSlider_;
    QLabel* levelText_;
    QLineEdit* labelField_;
    MeasureRunButton* measure_;
    QPushButton* measureAll_;
    QPushButton* cancel_;
    QWidget* progressGroup_;
    QProgressBar* progress_;
    QLabel* progressText_;
    PhaseBadge* badge_;
    RoleLabel* countText_;
    QGroupBox* sweepsGroup_;
    BusSweepPanel* panel_;
    WarningBox* hint_;
    WarningBox* captureWarnings_;  // what makes the last capture untrustworthy, one line each
};

}  // namespace veltro
