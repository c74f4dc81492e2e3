#pragma once

#include <QWidget>

#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"

class QLabel;
class QPushButton;
class QToolButton;

namespace veltro {

class Meters;
class OperatorWindowPresenter;
class ElidedLabel;
class LoudnessReadout;
class SteppedSlider;

// The Operator window's toolbar row on a flat tinted bar: Start/Stop, the status pill, the A/B
// button while processing, a flexible space, the loudness readout while processing, the master
// mute, slider and level text, and the active profile's name. It shows its presenter's look,
// updating its widgets in place when the presenter says it changed; each control calls one of the
// presenter's actions. It binds no key: the window owns its shortcuts. Main thread only; the presenter
// outlives it.
class OperatorToolbar final : public QWidget {
    // Its page's texts.
    const operatorwindow::OperatorToolbarTexts& texts_;

public:
    // Its texts are the presenter's; the loudness readout reads `meters`.
    OperatorToolbar(OperatorWindowPresenter& presenter, const Meters& meters, QWidget* parent = nullptr);

    StartStopButton* startStopButton() const { return startStop_; }
    const operatorwindow::ToolbarLook& look() const { return look_; }

    // Never counts the loudness readout, which steps aside when the row is too short for it.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void sync();
    void restyle();
    // What the row needs without the loudness readout: with the profile name whole and the master
    // slider at its least, or with everything at its least.
    int widthWithoutLoudness(bool whole) const;
    void placeLoudness();

    OperatorWindowPresenter& presenter_;
    operatorwindow::ToolbarLook look_;
    StartStopButton* startStop_;
    QWidget* pill_;
    QWidget* dot_;
    QLabel* status_;
    QPushButton* ab_;
    QWidget* loudnessSlot_;
    LoudnessReadout* loudness_;
    QWidget* loudnessDivider_;
    QToolButton* mute_;
    SteppedSlider* volume_;
    QLabel* level_;
    QWidget* profileDivider_;
    ElidedLabel* profile_;
};

}  // namespace veltro
