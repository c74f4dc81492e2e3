#pragma once

#include <QWidget>

#include "Models/OutputBusConfig.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Widgets/Controls/Core/ChannelPairEntries.hpp"

class QComboBox;
class QLabel;

namespace veltro {

class BusEditor;
class UndoBar;
struct ControllerStatus;

// The pair of device channels one bus plays on. Works on a copy of the bus that it never writes; the
// embedder hands it a fresh copy after the bus list changes. Entries follow the copy, processing and
// the device list as read when either changes. A pick re-enumerates the devices before the
// controller checks it, so a device gone since is seen; a refusal is reported as the error text.
class DeviceChannelPairPicker final : public QWidget {
public:
    DeviceChannelPairPicker(ControllerStatus& status, BusEditor& buses, OutputBusConfig bus, QWidget* parent = nullptr);
    ~DeviceChannelPairPicker() override;

    void setBus(OutputBusConfig bus);
    const OutputBusConfig& bus() const { return bus_; }
    // The undo of the last pick, offered under the row until another bus is shown or processing starts.
    UndoShelf& undoShelf() { return undo_; }
    const ChannelPairEntries& entries() const { return entries_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void showSelection();
    void choose(int index);
    void updateCaptionColor();

    ControllerStatus& status_;
    BusEditor& buses_;
    OutputBusConfig bus_;
    ChannelPairEntries entries_;
    QLabel* title_;
    QComboBox* combo_;
    UndoShelf undo_;
    UndoBar* undoBar_;
    QLabel* caption_;
};

}  // namespace veltro
