#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Signal.hpp"

namespace veltro {

class ConsoleSchedule;

// One grid for every periodically redrawn element of the views: a schedule fires at epoch + k × interval
// of the wall clock, so elements on the same interval change at the same instants however late they
// appeared.
namespace ConsoleClock {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
inline constexpr double kEpochUnixSeconds = 978307200.0;
inline constexpr double meters = 1.0 / 30.0;
inline constexpr double spectrum = 1.0 / 15.0;
inline constexpr double loudness = 0.1;
inline constexpr double status = 0.5;
inline constexpr double events = 1.0;
// A grid instant closer than this counts as reached, so rounding never makes a schedule fire twice.
inline constexpr double kGridTolerance = 0.001;

// The first grid instant (wall seconds) more than the tolerance after `wallNow`.
double nextGridInstant(double wallNow, double interval);
// The shared schedule of `interval` on `executor`: one timer per interval for all its subscribers.
std::shared_ptr<ConsoleSchedule> schedule(Executor& executor, double interval);

}  // namespace ConsoleClock

// A periodic source on the executor's main queue, timed by its clock's wall time: at each grid instant
// it calls its subscribers in the order they subscribed, then aims at the next grid instant from the
// wall time of that moment, so a step of the wall clock is healed at the next fire. Its timer exists
// while the schedule does; a subscription's connection keeps the schedule alive.
class ConsoleSchedule : public std::enable_shared_from_this<ConsoleSchedule> {
public:
    ConsoleSchedule(Executor& executor, double interval);
    ~ConsoleSchedule();
    ConsoleSchedule(const ConsoleSchedule&) = delete;
    ConsoleSchedule& operator=(const ConsoleSchedule&) = delete;

    // `onFire` runs at every grid instant while the returned connection lives.
    [[nodiscard]] Connection subscribe(std::function<void()> onFire);
    double interval() const { return interval_; }
    std::size_t subscriberCount() const { return fired_.size(); }

private:
    void arm();
    void fire();

    Executor& executor_;
    double interval_;
    Executor::TimerId timer_ = 0;
    Signal<> fired_;
};

// A view's subscription to one grid that rests while what the view shows stands still: `refresh`
// redraws what changed and answers whether anything did. With processing stopped, once a second's
// fires in a row changed nothing, the subscription ends until wake() (which the view calls when
// processing starts or stops, and on any change it follows by signal) or start() subscribes again.
class SettlingTicks {
public:
    static constexpr double kSettleSeconds = 1.0;

    SettlingTicks(std::function<std::shared_ptr<ConsoleSchedule>()> schedule, std::function<bool()> processing,
                  std::function<bool()> refresh);
    SettlingTicks(const SettlingTicks&) = delete;
    SettlingTicks& operator=(const SettlingTicks&) = delete;

    // Subscribed from now (a view shown) until stop() (hidden).
    void start();
    void stop();
    // Subscribes again when started and resting.
    void wake();
    bool started() const { return started_; }
    bool ticking() const { return connection_.connected(); }

private:
    void subscribe();
    void fire();

    std::function<std::shared_ptr<ConsoleSchedule>()> schedule_;
    std::function<bool()> processing_;
    std::function<bool()> refresh_;
    Connection connection_;
    bool started_ = false;
    int stillFires_ = 0;
    int firesToRest_ = 1;
};

}  // namespace veltro
