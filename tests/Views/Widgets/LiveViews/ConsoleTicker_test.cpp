/*
 * Drives the shared ConsoleTicker on virtual time with small widgets that record the ticks they
 * get. A widget registers with add(); the ticker then calls consoleTick() with the running frame
 * number, and the returned flag says whether that view still moves. The tests tell apart three
 * states without a timer: nothing registered, all views settled, and no view on screen. Because
 * the ticker is shared between tests, they leave no view registered at the end and compare frame
 * numbers with one read earlier.
 */
#include <QWidget>

#include <chrono>

#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

// A thirtieth of a second cut to whole nanoseconds. Thirty of them make 999,999,990 ns, so thirty
// ticks still fit inside one second.
constexpr std::chrono::nanoseconds kTickerTick{33'333'333};

// Counts the ticks it receives and the frame numbers they carry.
class TickCounter final : public QWidget, public ConsoleTicking {
public:
    bool consoleTick(std::int64_t frame) override {
        ++ticks;
        lastFrame = frame;
        // The ticker rests its timer once the views it ticks return false, so a test flips
        // `moving` to settle a view or set it going.
        return moving;
    }
    bool moving = true;
    int ticks = 0;
    std::int64_t lastFrame = 0;
};

class ConsoleTickerTest : public ViewTest {
protected:
    ConsoleTicker& ticker = ConsoleTicker::shared();
};

TEST_F(ConsoleTickerTest, OneTimerExistsWhileAViewIsRegisteredAndTheCountNeverResets) {
    // Other timers may already be pending on the executor, so the tests count relative to this
    // number rather than to zero.
    const std::size_t idle = executor.pendingCount();
    TickCounter a, b;
    a.show();
    b.show();
    pump();
    ticker.add(&a);
    ticker.add(&b);
    // Adding a view a second time must not register it twice: the view count stays at 2, and the
    // single remove(&a) below is enough to take it out.
    ticker.add(&a);
    EXPECT_EQ(executor.pendingCount(), idle + 1) << "two adds make one timer";
    EXPECT_EQ(ticker.viewCount(), 2u);

    const std::int64_t start = ticker.frame();
    advance(kTickerTick);
    advance(kTickerTick);
    EXPECT_EQ(ticker.frame(), start + 2);
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.lastFrame, start + 2);

    ticker.remove(&a);
    EXPECT_TRUE(ticker.timerArmed());
    ticker.remove(&b);
    EXPECT_FALSE(ticker.timerArmed());
    EXPECT_EQ(executor.pendingCount(), idle) << "removing the last view cancels the timer";
    // A timer left running would add about 30 frames in this second.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(ticker.frame(), start + 2);

    ticker.add(&b);
    EXPECT_EQ(executor.pendingCount(), idle + 1);
    advance(kTickerTick);
    EXPECT_EQ(b.lastFrame, start + 3) << "a new timer continues the count";
    ticker.remove(&b);
}

// Views on screen that have all settled cost no timer until one moves again: a still window wakes
// nobody.
TEST_F(ConsoleTickerTest, SettledViewsRestTheTimerUntilWoken) {
    const std::size_t idle = executor.pendingCount();
    TickCounter still, moving;
    still.moving = false;
    for (TickCounter* view : {&still, &moving}) view->show();
    pump();
    ticker.add(&still);
    ticker.add(&moving);
    advance(kTickerTick);
    EXPECT_TRUE(ticker.timerArmed()) << "one view still moves";
    moving.moving = false;
    advance(kTickerTick);
    EXPECT_FALSE(ticker.timerArmed()) << "both settled";
    EXPECT_EQ(executor.pendingCount(), idle);
    // Both views have been ticked equally often up to here, which is why this count taken from
    // `still` also serves as the baseline for `moving` below.
    const int ticks = still.ticks;
    advance(std::chrono::seconds(2));
    EXPECT_EQ(still.ticks, ticks) << "no ticks while everything is still";
    EXPECT_FALSE(ticker.parked()) << "resting is not parking: the windows are on screen";

    moving.moving = true;
    // Setting the flag alone restarts nothing, since a resting ticker no longer asks its views;
    // wake() arms the timer again.
    ticker.wake();
    EXPECT_TRUE(ticker.timerArmed());
    advance(kTickerTick);
    advance(kTickerTick);
    EXPECT_EQ(moving.ticks, ticks + 2) << "woken, it ticks at its rate again";
    for (TickCounter* view : {&still, &moving}) ticker.remove(view);
}

TEST_F(ConsoleTickerTest, ViewsOffScreenAreSkippedWhileTheCountAdvances) {
    TickCounter shown, hidden, minimised;
    shown.show();
    minimised.showMinimized();
    pump();
    for (TickCounter* view : {&shown, &hidden, &minimised}) ticker.add(view);
    const std::int64_t start = ticker.frame();
    // Calls tick() directly, so the result depends on which views are visible and not on when the
    // timer is due.
    ticker.tick();
    ticker.tick();
    EXPECT_EQ(ticker.frame(), start + 2);
    EXPECT_EQ(shown.ticks, 2);
    EXPECT_EQ(hidden.ticks, 0) << "never shown";
    EXPECT_EQ(minimised.ticks, 0);

    shown.hide();
    ticker.tick();
    EXPECT_EQ(shown.ticks, 2);
    EXPECT_EQ(ticker.frame(), start + 3);
    for (TickCounter* view : {&shown, &hidden, &minimised}) ticker.remove(view);
}

// With the main thread busy (work that makes each tick late) the ticks still come 30 a second;
// after a stall of more than a period the cadence starts afresh rather than catch up in a burst.
TEST_F(ConsoleTickerTest, TheRateHoldsWhenTicksComeLate) {
    struct SlowView final : QWidget, ConsoleTicking {
        explicit SlowView(VirtualClock& c) : clock(c) {}
        bool consoleTick(std::int64_t) override {
            ++ticks;
            // Moves the clock inside the callback, as a slow paint would, so the ticker finds
            // later time on return than when it made the call.
            clock.advance(work);
            return true;
        }
        VirtualClock& clock;
        std::chrono::nanoseconds work{};
        int ticks = 0;
    } view(clock);
    view.show();
    pump();
    ticker.add(&view);
    // Other work takes 7 ms of every 10 ms on the main thread.
    const auto busy = executor.postEvery(std::chrono::milliseconds(10), [this] { clock.advance(std::chrono::milliseconds(7)); });
    // Measures by the clock and not by the number of steps, because the busy callback pushes the
    // clock on by 7 ms more than the executor was asked to advance.
    const auto runFor = [this](std::int64_t nanos) {
        const std::int64_t from = clock.monotonicNanos();
        while (clock.monotonicNanos() - from < nanos) executor.advance(std::chrono::milliseconds(1));
    };
    runFor(1'000'000'000);
    EXPECT_EQ(view.ticks, 30) << "one second with the main thread busy";
    // With the other load gone, the stall below comes from the view's own work alone.
    executor.cancel(busy);

    // 100 ms is three periods, so a ticker that made up for lost ticks would show a burst
    // afterwards.
    view.work = std::chrono::milliseconds(100);
    const int before = view.ticks;
    while (view.ticks == before) executor.advance(std::chrono::milliseconds(1));
    view.work = {};
    runFor(200'000'000);
    // The 1 is the tick that stalled. The 7 are the tick already overdue when the stall ends, plus
    // six periods of 33.3 ms in the 200 ms that follow.
    EXPECT_EQ(view.ticks, before + 1 + 7) << "the tick armed before the stall, then one every 33 ms: no burst";
    ticker.remove(&view);
}

// A registered view whose window is not on screen (covered, unmapped) costs no timer until its
// window is shown, exposed or restored.
TEST_F(ConsoleTickerTest, ATickWithNoViewOnScreenParksTheTimerUntilAWindowComesBack) {
    const std::size_t idle = executor.pendingCount();
    TickCounter waiting;
    ticker.add(&waiting);
    EXPECT_TRUE(ticker.timerArmed()) << "a view just shown may not be exposed yet";
    advance(kTickerTick);
    EXPECT_FALSE(ticker.timerArmed());
    EXPECT_TRUE(ticker.parked());
    EXPECT_EQ(executor.pendingCount(), idle);
    const std::int64_t parkedAt = ticker.frame();
    advance(std::chrono::seconds(1));
    EXPECT_EQ(ticker.frame(), parkedAt);

    TickCounter other;
    ticker.add(&other);
    EXPECT_TRUE(ticker.parked()) << "another view off screen does not wake it";

    // No wake() is called here: showing the window and letting its events run is enough to end the
    // parking.
    waiting.show();
    pump();
    EXPECT_FALSE(ticker.parked());
    EXPECT_TRUE(ticker.timerArmed());
    advance(kTickerTick);
    EXPECT_EQ(waiting.ticks, 1);
    EXPECT_EQ(other.ticks, 0);
    ticker.remove(&waiting);
    ticker.remove(&other);
    // Removing the last view also clears the parked state, so the next test starts from an idle
    // ticker.
    EXPECT_FALSE(ticker.timerArmed());
    EXPECT_FALSE(ticker.parked());
    EXPECT_EQ(executor.pendingCount(), idle);
}

TEST_F(ConsoleTickerTest, AViewDestroyedWithoutLeavingDropsOut) {
    const std::size_t idle = executor.pendingCount();
    auto* view = new TickCounter;
    view->show();
    pump();
    ticker.add(view);
    // Deleted while still registered: the ticker must notice this itself, as the view made no call
    // to remove().
    delete view;
    ticker.tick();  // a destroyed view is not called
    EXPECT_EQ(ticker.viewCount(), 0u);
    // A null view is accepted and changes nothing.
    ticker.remove(nullptr);
    EXPECT_EQ(executor.pendingCount(), idle);
}

}  // namespace
}  // namespace veltro::testing
