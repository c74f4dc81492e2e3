#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Views/Widgets/Controls/Core/BusHardwareFaces.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

class QComboBox;
class QEvent;
class QLabel;

namespace veltro {

class UndoBar;

// One choice of a bus's output (its device or its channel pair) in a titled list, with the undo of
// the last pick under it and, where given, a caption shown while processing runs. Works on a copy
// of the bus that it never writes; the embedder hands it a fresh copy after the bus list changes.
// The entries are read again when the copy arrives or processing starts or stops. A pick that
// changes the output offers to put the previous device and pair back, until another bus is shown or
// processing starts.
class BusOutputPicker : public QWidget {
public:
    struct Texts {
        const char* title;
        const char* toolTip;
        const char* processingCaption = nullptr;  // none: no caption
        // Object names of the title, the list and the caption.
        const char* titleName;
        const char* comboName;
        const char* captionName = nullptr;
    };
    // What the list shows, read from the bus copy, the devices and processing.
    struct Choices {
        std::vector<std::string> texts;
        std::size_t selected = 0;
        bool enabled = true;
    };

    void setBus(OutputBusConfig bus);
    const OutputBusConfig& bus() const { return bus_; }
    // The undo of the last pick.
    UndoShelf& undoShelf() { return undo_; }

protected:
    BusOutputPicker(BusHardwareFaces faces, OutputBusConfig bus, const Texts& texts, QWidget* parent);
    // Called by the derived constructor once it can answer choices().
    void start();
    // Makes the picker's entries from the copy; the list shows what it returns.
    virtual Choices choices(bool processing) = 0;
    // The entry at `index` was picked.
    virtual void choose(std::size_t index) = 0;
    // Makes the change (false when refused) and offers its undo.
    void change(std::function<bool()> act);

    void changeEvent(QEvent* event) override;

    BusHardwareFaces faces_;
    OutputBusConfig bus_;

private:
    void rebuild();
    void showName();
    void showSelection();
    void updateCaptionColor();

    const char* titleText_ = "";
    QLabel* title_;
    QComboBox* combo_;
    UndoShelf undo_;
    UndoBar* undoBar_;
    QLabel* caption_ = nullptr;
    std::size_t selected_ = 0;
    std::size_t count_ = 0;
};

}  // namespace veltro
