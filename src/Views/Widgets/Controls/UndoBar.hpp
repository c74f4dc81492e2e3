#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "Views/Widgets/Kit/TintedPanel.hpp"

class QPushButton;
class QVBoxLayout;

namespace veltro {

class ElidedLabel;
class UndoShelf;

// The shelf's offers in place in the view that made them, newest first, one line each: its text
// (cut with "…" where narrow, whole in the tooltip) and its button (Undo, or Redo after an undo). Hidden while nothing is offered.
// Main thread only; the shelf outlives it.
class UndoBar final : public TintedPanel {
public:
    explicit UndoBar(UndoShelf& shelf, QWidget* parent = nullptr);

    // The control that shows what an undo brought back (the restored row), or null. A keyboard
    // undo with the focus on the bar (its button, or the view's undo key) puts the focus there once
    // it succeeded; where nothing came back, on the nearest control after the bar on which Space
    // changes nothing. Never on the bar, whose button then offers the Redo.
    using BroughtBack = std::function<QWidget*()>;
    void setBroughtBack(BroughtBack broughtBack) { broughtBack_ = std::move(broughtBack); }

private:
    void focusWhatCameBack();
    struct Line {
        QWidget* widget = nullptr;
        ElidedLabel* text = nullptr;
        QPushButton* button = nullptr;
        std::uint64_t offer = 0;
    };
    void sync();
    // The line at `index`: it undoes whichever offer it shows when pressed.
    void addLine(std::size_t index);

    UndoShelf& shelf_;
    QVBoxLayout* column_;
    std::vector<Line> lines_;  // at least one, kept while the bar lives
    BroughtBack broughtBack_;
};

}  // namespace veltro
