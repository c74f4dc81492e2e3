#include "Views/Support/DialogPlacement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace veltro {

namespace {

QMargins decorationOf(const QWidget& window) {
    const QRect frame = window.frameGeometry(), content = window.geometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

// Centres the dialog over its window now.
void place(QWidget& dialog) {
    if (dialog.isMaximized() || dialog.isFullScreen()) return;
    const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    if (owner != nullptr && !owner->isVisible()) owner = nullptr;
    QScreen* screen = owner != nullptr ? QGuiApplication::screenAt(owner->frameGeometry().center()) : nullptr;
    if (screen == nullptr && owner != nullptr) screen = owner->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // Before the window manager framed it, the dialog is taken to get the frame its window has.
    const bool framed = dialog.isVisible() && dialog.frameGeometry() != dialog.geometry();
    const QMargins decoration = framed ? decorationOf(dialog) : owner != nullptr ? decorationOf(*owner) : QMargins();
    const QPoint origin = centredFrameOrigin(dialog.size(), decoration, owner != nullptr ? owner->frameGeometry() : area, area);
    // Before it is framed, a move of a created window places its content where the window
    // manager keeps it (static gravity): the content goes below and right of the guessed frame.
    const QPoint target = framed || !dialog.testAttribute(Qt::WA_WState_Created)
                              ? origin
                              : origin + QPoint(decoration.left(), decoration.top());
    if (target != dialog.pos()) dialog.move(target);
}

// Places the dialog when it is shown and while its size settles in the same showing.
class CentredOverWindow final : public QObject {
public:
    explicit CentredOverWindow(QWidget* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_) return false;
        if (event->type() == QEvent::Show) {
            opening_ = true;
            place(*dialog_);
            // Once the showing is over (the window mapped), a resize is the user's.
            QMetaObject::invokeMethod(this, [self = QPointer<CentredOverWindow>(this)] {
                if (self) self->opening_ = false;
            }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Resize && opening_) {
            place(*dialog_);
        }
        return false;
    }

private:
    QWidget* dialog_;
    bool opening_ = false;
};

}  // namespace

QPoint centredFrameOrigin(QSize size, QMargins decoration, QRect over, QRect area) {
    const QSize outer = size.grownBy(decoration);
    const QPoint centred(over.center().x() + 1 - outer.width() / 2, over.center().y() + 1 - outer.height() / 2);
    const int x = std::max(area.left(), std::min(centred.x(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(centred.y(), area.top() + area.height() - outer.height()));
    return {x, y};
}

void openCentredOverItsWindow(QWidget* dialog) {
    if (dialog != nullptr) new CentredOverWindow(dialog);
}

}  // namespace veltro
