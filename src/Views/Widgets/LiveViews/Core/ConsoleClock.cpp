/*
 * Drives periodic redraws from shared timers aligned to a wall-clock grid. schedule() hands out
 * one ConsoleSchedule per executor and interval, which sets a new one-shot timer at each fire and
 * then calls its subscribers. SettlingTicks holds one such subscription for a view and drops it
 * after a quiet second, until it is woken or started again. The cache refers to schedules weakly;
 * the subscribers' connections keep them alive.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Connection.hpp"

namespace veltro {

double ConsoleClock::nextGridInstant(double wallNow, double interval) {
    const double sinceEpoch = wallNow - kEpochUnixSeconds;
    // Adding 1 to the floor picks the instant after now: 12.34 s past the epoch at interval 0.5
    // gives k = 25, so 12.5. At 12.4995 that instant is only 0.0005 s ahead, so the loop moves on
    // to 13.0.
    double k = std::floor(sinceEpoch / interval) + 1.0;
    // Fractions such as 0.1 and 1/30 are not exact in binary: a fire can land a hair before its
    // instant, which then must not count as still ahead.
    while (kEpochUnixSeconds + k * interval - wallNow <= kGridTolerance) k += 1.0;
    return kEpochUnixSeconds + k * interval;
}

std::shared_ptr<ConsoleSchedule> ConsoleClock::schedule(Executor& executor, double interval) {
    // Schedules live while subscribed; an entry whose schedule is gone is replaced.
    static std::map<std::pair<Executor*, double>, std::weak_ptr<ConsoleSchedule>> schedules;
    auto& entry = schedules[{&executor, interval}];
    if (auto existing = entry.lock()) return existing;
    // The sweep also erases the entry looked up above, which is empty or expired here. The
    // reference `entry` dangles from then on, so the map is indexed afresh below.
    for (auto it = schedules.begin(); it != schedules.end();) it = it->second.expired() ? schedules.erase(it) : std::next(it);
    auto created = std::make_shared<ConsoleSchedule>(executor, interval);
    schedules[{&executor, interval}] = created;
    return created;
}

ConsoleSchedule::ConsoleSchedule(Executor& executor, double interval) : executor_(executor), interval_(interval) {}

ConsoleSchedule::~ConsoleSchedule() {
    if (timer_ != 0) executor_.cancel(timer_);
}

// The schedule must be owned by a shared_ptr, as shared_from_this() throws otherwise. The first
// subscription starts the timer; later ones join it.
Connection ConsoleSchedule::subscribe(std::function<void()> onFire) {
    Connection connection = fired_.connect(std::move(onFire));
    connection.keepSourceAlive(shared_from_this());
    if (timer_ == 0) arm();
    return connection;
}

void ConsoleSchedule::arm() {
    const double now = executor_.clock().wallSeconds();
    const double delay = ConsoleClock::nextGridInstant(now, interval_) - now;
    const auto nanos = std::chrono::nanoseconds(std::llround(delay * 1e9));
    // Held weakly, so a pending timer does not keep a schedule alive that has lost its
    // subscribers.
    std::weak_ptr<ConsoleSchedule> weak = weak_from_this();
    timer_ = executor_.postAfter(nanos, [weak] {
        if (auto self = weak.lock()) self->fire();
    });
}

void ConsoleSchedule::fire() {
    timer_ = 0;
    // Armed before the emit, so a subscription made during it finds a timer set and does not start
    // a second one.
    arm();
    // A subscriber may end its own or another subscription while the others are called.
    const auto keepAlive = shared_from_this();
    fired_.emit();
}

SettlingTicks::SettlingTicks(std::function<std::shared_ptr<ConsoleSchedule>()> schedule, std::function<bool()> processing,
                             std::function<bool()> refresh)
    : schedule_(std::move(schedule)), processing_(std::move(processing)), refresh_(std::move(refresh)) {}

void SettlingTicks::start() {
    started_ = true;
    subscribe();
}

void SettlingTicks::stop() {
    started_ = false;
    connection_.disconnect();
}

void SettlingTicks::wake() {
    if (started_) subscribe();
}

void SettlingTicks::subscribe() {
    // Reset even while still connected, so a wake always grants a full settling period.
    stillFires_ = 0;
    if (connection_.connected()) return;
    const std::shared_ptr<ConsoleSchedule> schedule = schedule_();
    // Interval 0.5 gives 2 fires and 1/30 gives 30; subtracting the tolerance stops a quotient a
    // hair above 30 from becoming 31.
    firesToRest_ = std::max(1, static_cast<int>(std::ceil(kSettleSeconds / schedule->interval() - ConsoleClock::kGridTolerance)));
    connection_ = schedule->subscribe([this] { fire(); });
}

void SettlingTicks::fire() {
    // refresh_() must stand first: behind a true processing_() it would be skipped and nothing
    // redrawn.
    if (refresh_() || processing_()) {
        stillFires_ = 0;
    } else if (++stillFires_ >= firesToRest_) {
        connection_.disconnect();
    }
}

}  // namespace veltro
