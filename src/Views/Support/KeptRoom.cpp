/*
 * Hides a bar but leaves its layout space reserved while the pointer is over the bar's parent.
 * setBarVisible gives the bar a RoomKeeper child before hiding it; the keeper filters the parent's
 * events and lets the space go on Leave or Hide, or when the bar is shown again.
 */
#include "Views/Support/KeptRoom.hpp"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSizePolicy>
#include <QWidget>

#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

constexpr const char* kKeeperName = "keptRoom";

// Watches the view under the pointer and gives the bar's room up when the pointer leaves it.
class RoomKeeper final : public QObject {
public:
    RoomKeeper(QWidget* bar, QWidget* area) : QObject(bar), bar_(bar), area_(area) {
        setObjectName(QString::fromLatin1(kKeeperName));
        keep(true);
        area->installEventFilter(this);
    }
    ~RoomKeeper() override {
        if (area_) area_->removeEventFilter(this);
    }
    void release() {
        keep(false);
        // Deferred, because release() can run inside this object's own event filter.
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_ && (event->type() == QEvent::Leave || event->type() == QEvent::Hide)) {
            if (area_) area_->removeEventFilter(this);
            release();
        }
        return false;
    }

private:
    void keep(bool on) {
        if (!bar_) return;
        QSizePolicy policy = bar_->sizePolicy();
        if (policy.retainSizeWhenHidden() == on) return;
        policy.setRetainSizeWhenHidden(on);
        bar_->setSizePolicy(policy);
    }

    QPointer<QWidget> bar_;
    QPointer<QWidget> area_;
};

RoomKeeper* keeperOf(QWidget* bar) { return bar->findChild<RoomKeeper*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly); }

}  // namespace

void setBarVisible(QWidget* bar, bool visible) {
    markBanner(bar);
    RoomKeeper* keeper = keeperOf(bar);
    if (visible) {
        if (keeper != nullptr) keeper->release();
        bar->setVisible(true);
        return;
    }
    QWidget* area = bar->parentWidget();
    // The keeper has to exist before the bar is hidden: isVisible() must still be true for this
    // test, and the retain flag must be set by then or the layout would close the gap under the
    // pointer.
    if (keeper == nullptr && bar->isVisible() && area != nullptr && area->underMouse()) new RoomKeeper(bar, area);
    bar->setVisible(false);
}

}  // namespace veltro
