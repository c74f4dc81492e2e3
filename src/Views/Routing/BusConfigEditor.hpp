#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace veltro {

class BusDevicePicker;
class BusMeterView;
class DeviceChannelPairPicker;
class BusEditor;
struct ControllerStatus;
class MeterReadings;
class OutputCapControl;
class SteppedSlider;
class UnavailableView;

// A section the bus editor shows under its own. The editor hands it a fresh copy of the edited bus
// after every bus-list change (`anotherBus` false) and when it turns to another bus (true).
class BusEditorSection : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setBus(const OutputBusConfig& bus, bool anotherBus) = 0;
};

// The editor of one output bus: a scrolling form of titled sections (general, volume, the output's
// limiter and clip ceiling, time alignment, then the sections added with addSection()). It finds its
// bus by id on every read and shows a placeholder when the list no longer holds it. Every control
// shows the stored value and every change goes at once through a controller operation, after which
// the control shows what was stored (a refused change springs back). A bus-list change updates the
// controls in place, so a field being typed in keeps its text and caret; only turning to another
// bus loads other values.
class BusConfigEditor final : public QWidget {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    BusConfigEditor(ControllerStatus& status, BusEditor& buses, const MeterReadings& meters,
                    std::optional<Uuid> busId = std::nullopt,
                    const routing::RoutingTexts& texts = routing::kRoutingTexts, QWidget* parent = nullptr);
    ~BusConfigEditor() override;

    // Follows the selection; nothing shows the placeholder.
    void setBusId(std::optional<Uuid> busId);
    const std::optional<Uuid>& busId() const { return busId_; }
    // Appends a section under the last one. The editor takes it and hands it the bus from now on.
    void addSection(BusEditorSection* section);
    // False while the placeholder shows.
    bool showsBus() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QGroupBox* makeGeneral(const OutputBusConfig& bus);
    QGroupBox* makeVolume(const OutputBusConfig& bus);
    QGroupBox* makeTimeAlignment();
    // Reads the bus again and shows it, or the placeholder.
    void refresh(bool anotherBus = false);
    void display(const OutputBusConfig& bus, bool anotherBus);
    void updateColors();

    ControllerStatus& status_;
    BusEditor& buses_;
    const MeterReadings& meters_;
    std::optional<Uuid> busId_;
    std::optional<Uuid> shownBus_;  // the bus whose values the form holds
    QStackedLayout* stack_;
    UnavailableView* placeholder_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    std::vector<QWidget*> sections_;
    std::vector<BusEditorSection*> added_;
    QLineEdit* name_ = nullptr;
    QLabel* nameNote_ = nullptr;
    BusDevicePicker* devicePicker_ = nullptr;
    DeviceChannelPairPicker* channelPairPicker_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* solo_ = nullptr;
    QCheckBox* muted_ = nullptr;
    QCheckBox* polarity_ = nullptr;
    QWidget* polarityDot_ = nullptr;
    QWidget* notConnected_ = nullptr;
    QLabel* notConnectedSymbol_ = nullptr;
    QLabel* notConnectedText_ = nullptr;
    SteppedSlider* volumeSlider_ = nullptr;
    QLabel* volumeText_ = nullptr;
    QHBoxLayout* volumeRow_ = nullptr;
    BusMeterView* meter_ = nullptr;
    OutputCapControl* outputCap_ = nullptr;
    SteppedSlider* delaySlider_ = nullptr;
    QLabel* delayText_ = nullptr;
    QLabel* distance_ = nullptr;
};

}  // namespace veltro
