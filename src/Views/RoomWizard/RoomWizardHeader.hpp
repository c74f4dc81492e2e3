#pragma once

#include <QToolButton>
#include <QWidget>

#include <array>

#include "Platform/Async/Observable.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"

namespace veltro {

class RoomWizardPresenter;

// One step of the wizard's header: circle with number or checkmark over the step's label, a flat
// button that is disabled while its step is unreachable.
class StepIndicator final : public QToolButton {
public:
    explicit StepIndicator(int step, QWidget* parent = nullptr);
    int step() const { return step_; }
    void setLook(roomwizard::IndicatorLook look);
    const roomwizard::IndicatorLook& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width the label needs at its widest (semibold).
    static double widestLabelWidth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int step_;
    roomwizard::IndicatorLook look_;
};

// The six step indicators joined by connectors. A click on an enabled indicator makes its step the
// current one and does nothing else.
class RoomWizardHeader final : public QWidget {
public:
    explicit RoomWizardHeader(RoomWizardPresenter& wizard, QWidget* parent = nullptr);
    // The indicators are "stepIndicator1" … "stepIndicator6" by object name.
    roomwizard::HeaderColumns columns() const { return columns_; }
    int refreshes() const { return refreshes_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void place();

    RoomWizardPresenter& wizard_;
    std::array<StepIndicator*, roomwizard::kTotalSteps> indicators_{};
    roomwizard::HeaderColumns columns_;
    int refreshes_ = 0;
};

}  // namespace veltro
