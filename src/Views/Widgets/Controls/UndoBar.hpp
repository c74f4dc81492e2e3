#pragma once

#include <cstdint>
#include <map>

#include <QWidget>

#include "Views/Widgets/Controls/TintedPanel.hpp"

class QVBoxLayout;

namespace veltro {

class UndoShelf;

// The shelf's offers in place in the view that made them, newest first, one line each: its text
// (cut with "…" where narrow, whole in the tooltip) and its button (Undo, or Redo after an undo). Hidden while nothing is offered.
// Main thread only; the shelf outlives it.
class UndoBar final : public TintedPanel {
public:
    explicit UndoBar(UndoShelf& shelf, QWidget* parent = nullptr);

private:
    void sync();
    QWidget* makeLine(std::uint64_t id);

    UndoShelf& shelf_;
    QVBoxLayout* lines_;
    std::map<std::uint64_t, QWidget*> shown_;
};

}  // namespace veltro
