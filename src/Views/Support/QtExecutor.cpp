#include "Views/Support/QtExecutor.hpp"

#include <QMetaObject>
#include <QTimer>

namespace veltro {

QtExecutor::QtExecutor(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), mainThreadId_(std::this_thread::get_id()) {}

QtExecutor::~QtExecutor() {
    for (auto& [id, timer] : timers_) delete timer;
}

void QtExecutor::post(Work work) {
    QMetaObject::invokeMethod(this, [w = std::move(work)]() { w(); }, Qt::QueuedConnection);
}

Executor::TimerId QtExecutor::postAfter(std::chrono::nanoseconds delay, Work work) {
    const TimerId id = nextId_.fetch_add(1);
    const Deadline due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(id, std::move(work));
    }
    if (isMainThread()) {
        arm(id, due);
    } else {
        QMetaObject::invokeMethod(this, [this, id, due]() { arm(id, due); }, Qt::QueuedConnection);
    }
    return id;
}

Executor::TimerId QtExecutor::postEvery(std::chrono::nanoseconds period, Work work) {
    const TimerId id = nextId_.fetch_add(1);
    const auto interval =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(period), std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        repeating_.emplace(id, std::make_shared<Work>(std::move(work)));
    }
    if (isMainThread()) {
        armRepeating(id, interval);
    } else {
        QMetaObject::invokeMethod(this, [this, id, interval]() { armRepeating(id, interval); }, Qt::QueuedConnection);
    }
    return id;
}

bool QtExecutor::cancel(TimerId id) {
    {
        std::lock_guard lock(mutex_);
        if (pending_.erase(id) == 0 && repeating_.erase(id) == 0) return false;
    }
    // From another thread the timer stays armed; it finds nothing to run when it fires.
    if (isMainThread()) {
        if (auto it = timers_.find(id); it != timers_.end()) {
            it->second->stop();
            it->second->deleteLater();
            timers_.erase(it);
        }
    }
    return true;
}

bool QtExecutor::isMainThread() const { return std::this_thread::get_id() == mainThreadId_; }

void QtExecutor::arm(TimerId id, Deadline due) {
    {
        std::lock_guard lock(mutex_);
        if (pending_.find(id) == pending_.end()) return;  // cancelled before it was armed
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(left, std::chrono::milliseconds(0)));
    connect(timer, &QTimer::timeout, this, [this, id]() { fire(id); });
    timers_.emplace(id, timer);
    timer->start();
}

void QtExecutor::armRepeating(TimerId id, std::chrono::milliseconds period) {
    {
        std::lock_guard lock(mutex_);
        if (repeating_.find(id) == repeating_.end()) return;  // cancelled before it was armed
    }
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(period);
    connect(timer, &QTimer::timeout, this, [this, id]() { fireRepeating(id); });
    timers_.emplace(id, timer);
    timer->start();
}

void QtExecutor::fireRepeating(TimerId id) {
    std::shared_ptr<Work> work;
    {
        std::lock_guard lock(mutex_);
        auto it = repeating_.find(id);
        if (it == repeating_.end()) {
            // Cancelled from another thread: the timer goes now.
            if (auto t = timers_.find(id); t != timers_.end()) {
                t->second->stop();
                t->second->deleteLater();
                timers_.erase(t);
            }
            return;
        }
        work = it->second;
    }
    (*work)();
}

void QtExecutor::fire(TimerId id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->deleteLater();
        timers_.erase(it);
    }
    Work work;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        work = std::move(it->second);
        pending_.erase(it);
    }
    work();
}

}  // namespace veltro
