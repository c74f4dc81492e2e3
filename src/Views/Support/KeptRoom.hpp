#pragma once

class QWidget;

namespace veltro {

// Shows or hides a bar that comes and goes by itself or by a click (an undo offer that ends, a
// dismissed banner). Going while the pointer is over the view it sits in, the bar keeps its room
// until the pointer leaves that view, so no other button moves under the pointer; away from the
// pointer it goes at once. Every such bar is shown and hidden through here, which marks it as a
// banner for the focus rule (markBanner: its controls before the page's in the Tab order).
void setBarVisible(QWidget* bar, bool visible);

}  // namespace veltro
