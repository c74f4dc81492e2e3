#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"

class QLabel;
class QVBoxLayout;

namespace veltro {

class RoutingPresenter;

// One device of the add-bus popover: its label over its channels and rate, and a plus sign.
class DevicePickerRow final : public QAbstractButton {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    DevicePickerRow(const AudioOutputDevice& device, const QString& label, const QString& detail,
                    const routing::RoutingTexts& texts = routing::kRoutingTexts, QWidget* parent = nullptr);

    const AudioOutputDevice& device() const { return device_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateColors();

    AudioOutputDevice device_;
    QLabel* label_;
    QLabel* detail_;
    QLabel* symbol_;
};

// The content of the bus list's add popover: the devices the page offers (those no bus uses yet). A
// click adds a bus for the device, then closes the popover. The list is read when the content is
// made and after every bus-list change.
class DevicePickerPopover final : public QWidget {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    DevicePickerPopover(RoutingPresenter& page, std::function<void()> close,
                        const routing::RoutingTexts& texts = routing::kRoutingTexts, QWidget* parent = nullptr);

    // What the bus list's add button shows; `page` and `texts` must outlive the popovers it makes.
    static PopoverFrame::Content content(RoutingPresenter& page,
                                         const routing::RoutingTexts& texts = routing::kRoutingTexts);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void add(const AudioOutputDevice& device);
    void updateColors();

    RoutingPresenter& page_;
    std::function<void()> close_;
    QLabel* title_;
    QLabel* allAssigned_;
    QWidget* allAssignedBlock_;
    QVBoxLayout* rowsLayout_;
    std::vector<DevicePickerRow*> rows_;
};

}  // namespace veltro
