#include "Views/Support/DialogPlacement.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace veltro {

namespace {

QMargins decorationOf(const QWidget& window) {
    const QRect frame = window.frameGeometry(), content = window.geometry();
    return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
            frame.bottom() - content.bottom()};
}

// The dialog's shown window (null when it has none) and the free area of the screen it stands on;
// no area when there is no screen.
struct Surroundings {
    const QWidget* owner = nullptr;
    QRect area;
};
std::optional<Surroundings> surroundingsOf(const QWidget& dialog) {
    const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    if (owner != nullptr && !owner->isVisible()) owner = nullptr;
    QScreen* screen = owner != nullptr ? QGuiApplication::screenAt(owner->frameGeometry().center()) : nullptr;
    if (screen == nullptr && owner != nullptr) screen = owner->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return Surroundings{owner, screen->availableGeometry()};
}

// Centres the dialog over its window now.
void place(QWidget& dialog) {
    if (dialog.isMaximized() || dialog.isFullScreen()) return;
    const auto around = surroundingsOf(dialog);
    if (!around) return;
    const QWidget* owner = around->owner;
    const QRect area = around->area;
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
            if (delivering_) return false;
            // The dialog's own showing goes first: a question sizes itself on its text and title
            // there, and a dialog would move itself. Then the window, created but not yet mapped,
            // is moved once, for its final size, before the window manager sees it mapped: a later
            // move could cross with the window manager's own placement and leave it in the
            // screen's corner.
            dialog_->setAttribute(Qt::WA_Moved);
            created_ = dialog_->geometry().topLeft();
            seenInPlace_ = false;
            delivering_ = true;
            QCoreApplication::sendEvent(dialog_, event);
            delivering_ = false;
            opening_ = true;
            checks_ = kChecks;
            place(*dialog_);
            placedSize_ = dialog_->size();
            // Once the showing is over (the window mapped), a resize is the user's.
            QMetaObject::invokeMethod(this, [self = QPointer<CentredOverWindow>(this)] {
                if (self) self->opening_ = false;
            }, Qt::QueuedConnection);
            return true;
        } else if (event->type() == QEvent::Resize && opening_) {
            place(*dialog_);
            placedSize_ = dialog_->size();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                   event->type() == QEvent::WindowActivate) {
            checkFramed();
        }
        return false;
    }

private:
    // A busy window manager may still put the mapped window where it was created (the screen's
    // corner), also after it first stood in place: a frame found elsewhere before it stood in place
    // (before the user could move it), or back where it was created after, is moved back, at most
    // this many times, so that it never fights a window manager that keeps it elsewhere. A user's
    // move never takes the content to where it was created: the window manager keeps the title bar
    // on the screen.
    static constexpr int kChecks = 2;
    // A window manager's own placement is far off; a pixel or two is the rounding of the readings.
    static constexpr int kTolerance = 4;

    void checkFramed() {
        // Only the size it was placed at, with a whole frame above and left of the content, is
        // read: the window manager may still report an earlier size, or extents before the place.
        if (checks_ == 0 || dialog_->size() != placedSize_) return;
        const QMargins frame = decorationOf(*dialog_);
        if (frame.top() <= 0 || frame.left() < 0 || frame.right() < 0 || frame.bottom() < 0) return;
        const auto around = surroundingsOf(*dialog_);
        if (!around || around->owner == nullptr) return;
        const QPoint origin = centredFrameOrigin(placedSize_, frame, around->owner->frameGeometry(), around->area);
        const QPoint off = dialog_->frameGeometry().topLeft() - origin;
        if (std::abs(off.x()) <= kTolerance && std::abs(off.y()) <= kTolerance) {
            seenInPlace_ = true;
            return;
        }
        if (seenInPlace_ && dialog_->geometry().topLeft() != created_) return;
        --checks_;
        dialog_->move(origin);
    }

    QWidget* dialog_;
    bool delivering_ = false;  // the showing is passed on to the dialog itself
    bool opening_ = false;
    int checks_ = 0;
    QSize placedSize_;
    QPoint created_;  // the content's place when the window was created
    bool seenInPlace_ = false;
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
