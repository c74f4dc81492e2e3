#pragma once

#include <QWidget>

#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"

class QLabel;
class QPushButton;

namespace veltro {

class MasterReadings;
class VolumeMonitor;

// One strip: whether the volume keys drive the master level (the controller's sentence, followed as
// it changes) and the steps that make them do so. The buttons are always enabled; the settings
// button is shown only while the desktop offers a settings page for the keys.
class KeyboardVolumeControl final : public QWidget {
    // Its page's texts.
    const settings::KeyboardVolumeTexts& texts_;

public:
    KeyboardVolumeControl(MasterReadings& master, VolumeMonitor& volumeMonitor,
                          const settings::KeyboardVolumeTexts& texts = settings::kKeyboardVolumeTexts,
                          QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void updateColors();

    MasterReadings& master_;
    VolumeMonitor& volumeMonitor_;
    QLabel* symbol_;
    QLabel* status_;
    QPushButton* enable_;
    QPushButton* check_;
    QPushButton* settings_;
};

}  // namespace veltro
