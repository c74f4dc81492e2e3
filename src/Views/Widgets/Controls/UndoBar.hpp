#pragma once

#include <QWidget>

#include "Views/Widgets/Controls/TintedPanel.hpp"

class QPushButton;

namespace veltro {

class ElidedLabel;
class UndoShelf;

// The shelf's offer in place in the view that made it: its text (cut with "…" where narrow, whole
// in the tooltip) and its button (Undo, or Redo after an undo). Hidden while nothing is offered.
// Main thread only; the shelf outlives it.
class UndoBar final : public TintedPanel {
public:
    explicit UndoBar(UndoShelf& shelf, QWidget* parent = nullptr);

private:
    void sync();

    UndoShelf& shelf_;
    ElidedLabel* text_;
    QPushButton* undo_;
};

}  // namespace veltro
