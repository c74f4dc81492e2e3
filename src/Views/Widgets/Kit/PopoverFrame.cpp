#include "Views/Widgets/Kit/PopoverFrame.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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
    QPointer<PopoverFrame> guard(frame);
    if (content) {
        QWidget* inner = content([guard]() {
            if (guard) guard->close();
        });
        if (inner != nullptr) frame->layout()->addWidget(inner);
        // Assistive technology reads the popover as a window named by its content (or its button).
        if (inner != nullptr && !inner->accessibleName().isEmpty()) {
            frame->setAccessibleName(inner->accessibleName());
        } else if (anchor != nullptr) {
            frame->setAccessibleName(anchor->accessibleName());
        }
    }
    frame->fitOnScreen();
    frame->show();
    return frame;
}

namespace {

// The free area of the screen the anchor is on.
QRect freeAreaOf(const QWidget* anchor) {
    const QScreen* screen = QGuiApplication::screenAt(anchor->mapToGlobal(anchor->rect().center()));
    if (screen == nullptr) screen = anchor->screen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

void PopoverFrame::fitOnScreen() {
    if (!anchor_) {
        adjustSize();
        return;
    }
    const QRect area = freeAreaOf(anchor_);
    if (area.isValid()) {
        const int below = area.bottom() + 1 - anchor_->mapToGlobal(QPoint(0, anchor_->height())).y();
        const int above = anchor_->mapToGlobal(QPoint(0, 0)).y() - area.top();
        setMaximumHeight(std::max({below, above, minimumSizeHint().height()}));
    }
    layout()->activate();
    adjustSize();
    placeUnderAnchor();
}

void PopoverFrame::placeUnderAnchor() {
    if (!anchor_) return;
    QPoint at = anchor_->mapToGlobal(QPoint(0, anchor_->height()));
    const QRect area = freeAreaOf(anchor_);
    if (area.isValid()) {
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
        // Above the anchor where it does not fit below; inside the area either way.
        if (at.y() + height() > area.bottom() + 1) at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height());
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
    }
    move(at);
}

// Content that grows while open (a question in it) keeps the frame on the screen.
bool PopoverFrame::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible() && !fitting_) {
        fitting_ = true;
        fitOnScreen();
        fitting_ = false;
    }
    return handled;
}

// Its controls lie in the anchor's window's focus chain: Tab goes round its own, never to that window.
bool PopoverFrame::focusNextPrevChild(bool next) {
    QWidget* stop = nextStop(next);
    if (stop == nullptr) return false;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    bringIntoView(stop);
    return true;
}

QWidget* PopoverFrame::nextStop(bool next) {
    std::vector<QWidget*> stops;
    for (QWidget* stop : tabStopsWithin(this))
        if (stop->isVisibleTo(this) && stop->isEnabled()) stops.push_back(stop);
    if (stops.empty()) return nullptr;
    const auto at = std::find(stops.begin(), stops.end(), focusWidget());
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = next ? 0 : count - 1;
    if (at != stops.end()) index = ((at - stops.begin()) + (next ? 1 : -1) + count) % count;
    return stops[static_cast<std::size_t>(index)];
}

// A row scrolled out of a long list comes into view.
void PopoverFrame::bringIntoView(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up != nullptr && up != this; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(control, 0, 0);
            break;
        }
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
    setAttribute(Qt::WA_NoMouseReplay, false);
    open_ = true;
    QFrame::showEvent(event);
    // The keys act in it at once: its first control has the focus. Its lists open at their top,
    // with that control in view, once they have their sizes (a list scrolled to the control while
    // it was still being laid out would stop part-way, above rows before it).
    if (focusWidget() == nullptr)
        if (QWidget* first = nextStop(true)) first->setFocus(Qt::PopupFocusReason);
    QMetaObject::invokeMethod(this, [self = QPointer<PopoverFrame>(this)] {
        if (!self) return;
        // Layouts still pending (the frame fitted to the screen) settle first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QScrollArea* list : self->findChildren<QScrollArea*>()) list->verticalScrollBar()->setValue(0);
        if (self->focusWidget() != nullptr) self->bringIntoView(self->focusWidget());
    }, Qt::QueuedConnection);
}

void PopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (open_) {
        open_ = false;
        Q_EMIT closed();
    }
}

}  // namespace veltro
