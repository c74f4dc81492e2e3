/*
 * Shows any content in a popup that sits against an anchor widget and deletes itself when closed.
 * present() builds the content, sizes the frame, places it and then shows it. From there the event
 * handlers take over: showing gives a first control the focus, Tab cycles within the frame, and
 * hiding emits closed() once per showing.
 */
#include "Views/Widgets/Controls/PopoverFrame.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

PopoverFrame::PopoverFrame(QWidget* anchor) : QFrame(anchor, Qt::Popup), anchor_(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
}

PopoverFrame* PopoverFrame::present(QWidget* anchor, const Content& content) {
    auto* frame = new PopoverFrame(anchor);
    // The content may keep its close function longer than the frame lives; the guard then makes
    // the call do nothing.
    QPointer<PopoverFrame> guard(frame);
    if (content) {
        QWidget* inner = content([guard]() {
            if (guard) guard->close();
        });
        if (inner != nullptr) frame->layout()->addWidget(inner);
    }
    // Sized before placing, because the placement reads width() and height().
    frame->adjustSize();
    frame->placeUnderAnchor();
    frame->show();
    return frame;
}

void PopoverFrame::placeUnderAnchor() {
    if (!anchor_) return;
    QPoint at = anchor_->mapToGlobal(QPoint(0, anchor_->height()));
    if (const QScreen* screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919, a frame 300 wide under an anchor at 1800 moves left to 1619.
        // The inner max keeps the clamp's bounds in order for a frame wider than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // Without room below, the frame goes above the anchor.
        if (at.y() + height() > area.bottom()) at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height());
    }
    move(at);
}

// Its controls lie in the anchor's window's focus chain: Tab goes round its own, never to that window.
bool PopoverFrame::focusNextPrevChild(bool next) {
    std::vector<QWidget*> stops;
    for (QWidget* stop : tabStopsWithin(this))
        if (stop->isVisibleTo(this) && stop->isEnabled()) stops.push_back(stop);
    if (stops.empty()) return false;
    const auto at = std::find(stops.begin(), stops.end(), focusWidget());
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = next ? 0 : count - 1;
    // Adding count keeps the remainder from going negative: with 3 stops, back from 0 gives (0 - 1
    // + 3) % 3 = 2.
    if (at != stops.end()) index = ((at - stops.begin()) + (next ? 1 : -1) + count) % count;
    stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PopoverFrame::mousePressEvent(QMouseEvent* event) {
    if (!rect().contains(event->position().toPoint()) && anchor_) {
        // The closing press must not reach the anchor again (the window system replays it there).
        const QPoint onAnchor = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        if (anchor_->rect().contains(onAnchor)) setAttribute(Qt::WA_NoMouseReplay);
    }
    QFrame::mousePressEvent(event);
}

void PopoverFrame::showEvent(QShowEvent* event) {
    // Takes back what an earlier closing press may have set.
    setAttribute(Qt::WA_NoMouseReplay, false);
    open_ = true;
    QFrame::showEvent(event);
    // The keys act in it at once: its first control has the focus.
    if (focusWidget() == nullptr) focusNextPrevChild(true);
}

void PopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (open_) {
        open_ = false;
        Q_EMIT closed();
    }
}

}  // namespace veltro
