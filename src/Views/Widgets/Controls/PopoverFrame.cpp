#include "Views/Widgets/Controls/PopoverFrame.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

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
    }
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
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        if (at.y() + height() > area.bottom()) at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height());
    }
    move(at);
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
}

void PopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (open_) {
        open_ = false;
        Q_EMIT closed();
    }
}

}  // namespace veltro
