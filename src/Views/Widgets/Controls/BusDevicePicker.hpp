#pragma once

#include <QWidget>

#include "Models/OutputBusConfig.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Widgets/Controls/Core/BusDeviceEntries.hpp"

class QComboBox;
class QLabel;

namespace veltro {

class BusEditor;
class UndoBar;
struct ControllerStatus;

// The output device of one bus, chosen among the devices the controller lists. Works on a copy of the
// bus that it never writes; the embedder hands it a fresh copy after the bus list changes. The
// entries are read from the device list when the copy arrives or processing starts or stops, never
// on a device-list change alone. Disabled while processing runs.
class BusDevicePicker final : public QWidget {
public:
    BusDevicePicker(ControllerStatus& status, BusEditor& buses, OutputBusConfig bus, QWidget* parent = nullptr);
    ~BusDevicePicker() override;

    void setBus(OutputBusConfig bus);
    const OutputBusConfig& bus() const { return bus_; }
    // The undo of the last pick, offered under the row until another bus is shown or processing starts.
    UndoShelf& undoShelf() { return undo_; }
    const BusDeviceEntries& entries() const { return entries_; }

private:
    void rebuild();
    void showSelection();
    void choose(int index);

    ControllerStatus& status_;
    BusEditor& buses_;
    OutputBusConfig bus_;
    BusDeviceEntries entries_;
    QLabel* title_;
    QComboBox* combo_;
    UndoShelf undo_;
    UndoBar* undoBar_;
};

}  // namespace veltro
