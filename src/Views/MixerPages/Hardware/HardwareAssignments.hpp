#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "Views/MixerPages/Hardware/Core/HardwareAssignmentsPresenter.hpp"
#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/RowReconciler.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace veltro {

class BusDevicePicker;
class DeviceChannelPairPicker;

// One bus's hardware: a dot telling whether its device is detected, its name in the bus colour, a
// remove button (disabled while processing runs; asks first, naming what goes), and the device and channel-pair
// pickers below. Updated in place from a fresh copy of the bus; its embedder redraws it when
// processing starts or stops.
class BusHardwareRow final : public QWidget {
    // Its page's texts.
    const mixerpages::HardwareTexts& texts_;

public:
    static constexpr int kDotSize = 8;

    BusHardwareRow(HardwareAssignmentsPresenter& page, OutputBusConfig bus, ColorRole tint,
                   const mixerpages::HardwareTexts& texts = mixerpages::kHardwareTexts, QWidget* parent = nullptr);

    // Shows this copy of the bus in this colour, and reads the device list and processing again.
    void setBus(OutputBusConfig bus, ColorRole tint);

    const OutputBusConfig& bus() const { return bus_; }
    ColorRole tint() const { return tint_; }
    bool connected() const { return connected_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void display();
    void restyle();

    HardwareAssignmentsPresenter& page_;
    OutputBusConfig bus_;
    ColorRole tint_;
    bool connected_ = false;
    QWidget* dot_;
    QLabel* name_;
    QToolButton* remove_;
    BusDevicePicker* devicePicker_;
    DeviceChannelPairPicker* pairPicker_;
};

// The buses tied to physical outputs, in one column: the processing lock row with start or stop and
// rescan, one row per bus (each followed by a divider), the "Add output" menu offering every detected
// device, and the collapsible list of detected devices with the buses on each. Redrawn when
// processing or the bus list changes, and at once after a rescan; the device list is read afresh at
// every redraw. Its only state is whether the device list is expanded (collapsed at first), which its
// presenter keeps with the page's operations.
class HardwareAssignments final : public QWidget {
    // Its page's texts.
    const mixerpages::HardwareTexts& texts_;

public:
    static constexpr int kSpacing = 14;

    explicit HardwareAssignments(ConsoleHardwareFaces faces,
                                 const mixerpages::HardwareTexts& texts = mixerpages::kHardwareTexts, QWidget* parent = nullptr);
    ~HardwareAssignments() override;

    void refresh();

    bool isDeviceListExpanded() const { return presenter_.isDeviceListExpanded(); }
    // Bus ids of the rows, top to bottom.
    std::vector<Uuid> rowOrder() const;
    // The two lines of each listed device, top to bottom: label, device line, users, UID.
    struct DeviceLines {
        QString label, line, users, uid;
    };
    std::vector<DeviceLines> deviceLines() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    BusHardwareRow* row(const Uuid& busId) const;
    QWidget* makeBusEntry(const Uuid& id);
    QWidget* makeDeviceEntry(const AudioObjectID& id);
    void restyle();

    HardwareAssignmentsPresenter presenter_;
    bool processingShown_ = false;
    QWidget* lockSymbol_;
    QLabel* lockText_;
    QPushButton* processing_;
    QPushButton* rescan_;
    QVBoxLayout* busLayout_;
    std::unique_ptr<RowReconciler<Uuid>> busRows_;
    QPushButton* addOutput_;
    QMenu* addMenu_;
    QToolButton* devicesToggle_;
    QWidget* deviceList_;
    QVBoxLayout* deviceLayout_;
    std::unique_ptr<RowReconciler<AudioObjectID>> deviceRows_;
};

// The mixer window's hardware page: a vertically scrolling column with the title, a help text and the
// hardware assignments in a page card (`ConsolePanel`). Built anew at every visit.
class ConsoleHardware final : public QWidget {
    // Its page's texts.
    const mixerpages::HardwareTexts& texts_;

public:
    explicit ConsoleHardware(ConsoleHardwareFaces faces,
                             const mixerpages::HardwareTexts& texts = mixerpages::kHardwareTexts, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QScrollArea* scroll_;
    QLabel* title_;
    QLabel* help_;
    HardwareAssignments* assignments_;
};

}  // namespace veltro
