#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace veltro {

// Where every question and dialog of the program opens: its frame centred over its window's frame,
// inside the free area of that window's screen, at each showing. One placement serves the
// questions, the file dialogs and the sheets.

// The outer frame's top-left (what QWidget::move takes for a window) for a dialog whose content is
// `size` and whose window manager's frame adds `decoration`, centred over `over` (a window's outer
// frame) and moved inside `area`; where it is larger than the area, its title bar stays on it.
QPoint centredFrameOrigin(QSize size, QMargins decoration, QRect over, QRect area);

// Places `dialog` so each time it is shown, also when its size settles while it opens (a question
// sizes itself on its text). A dialog without a shown window is centred on the screen.
void openCentredOverItsWindow(QWidget* dialog);

}  // namespace veltro
