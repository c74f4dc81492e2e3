#pragma once

#include <QWidget>

#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"

class QLabel;
class QPushButton;
class QToolButton;

namespace veltro {

struct ControllerStatus;
class MasterControl;
class Meters;
class ProcessingControl;
class ProfileControl;
class ElidedLabel;
class LoudnessReadout;
class SteppedSlider;

// The Operator window's toolbar row on a flat tinted bar: Start/Stop, the status pill, the A/B
// button while processing, a flexible space, the loudness readout while processing, the master
// mute, slider and level text, and the active profile's name. It watches the five controller values
// it shows and updates its widgets in place; each control calls one controller operation. It binds
// no key: the window owns its shortcuts. Main thread only.
class OperatorToolbar final : public QWidget {
    // Its page's texts.
    const operatorwindow::OperatorToolbarTexts& texts_;

public:
    // The controller's collaborators the toolbar shows and drives.
    struct Faces {
        ControllerStatus& status;
        ProcessingControl& processing;
        MasterControl& master;
        ProfileControl& profiles;
        const Meters& meters;
    };
    explicit OperatorToolbar(Faces faces,
                             const operatorwindow::OperatorToolbarTexts& texts = operatorwindow::kOperatorToolbarTexts,
                             QWidget* parent = nullptr);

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

    Faces faces_;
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
