#pragma once

#include <QPointer>
#include <QWidget>

#include "Models/OutputBusConfig.hpp"
#include "Views/MixerPages/Strips/Core/ChannelStripPresenter.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace veltro {

class BusMeterView;
class BusEditor;
struct ControllerStatus;
class MeterReadings;
class OperatorWindow;
class StallMonitor;
class StripToggle;
class VerticalFader;

// A narrow mixer strip for one bus: stall warning, processing badges, the name (renamed in place
// after a double click), the device name, the bus meter, the level readout and fader, mute and solo,
// the limiter and clip labels, and ways into the bus's EQ and its settings sheet. It draws the copy
// of the bus its embedder hands it (`setBus` whenever the bus list changes) and updates its widgets
// in place, so a drag, a rename in progress and the meter survive; the solo rule and the stall
// warning follow the controller. Its presenter holds the bus, the rename in progress and the
// operations; it changes the bus only through the controller. Main thread only.
class ChannelStripView final : public QWidget {
public:
    // The controller's collaborators the strip shows and drives.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        StallMonitor& stalls;
        OperatorWindow& window;
        const MeterReadings& meters;
    };
    ChannelStripView(Faces faces, OutputBusConfig bus, QWidget* parent = nullptr);
    ~ChannelStripView() override;

    void setBus(OutputBusConfig bus);
    const OutputBusConfig& bus() const { return presenter_.bus(); }

    bool isSilenced() const { return silenced_; }
    bool isRenaming() const { return presenter_.isRenaming(); }
    bool isShowingDetail() const { return !sheet_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Controls {
        QWidget* stallWarning = nullptr;
        QWidget* badgeRow = nullptr;
        QLabel* name = nullptr;
        QLineEdit* nameField = nullptr;
        QLabel* device = nullptr;
        BusMeterView* meter = nullptr;
        QLabel* readout = nullptr;
        VerticalFader* fader = nullptr;
        StripToggle* mute = nullptr;
        StripToggle* solo = nullptr;
        QLabel* limiter = nullptr;
        QLabel* clip = nullptr;
        QPushButton* eq = nullptr;
        QToolButton* settings = nullptr;
    };

    void refresh();
    void showBadges();
    // The badge texts shown, in order.
    QStringList badgeTexts() const;
    void restyle();
    void startRenaming();
    void submitName();
    void openEQ();
    void openSettings();

    LiveMeterSources meterSources_;
    ChannelStripPresenter presenter_;
    Controls c_;
    bool silenced_ = false;  // as last shown
    QPointer<Sheet> sheet_;
};

}  // namespace veltro
