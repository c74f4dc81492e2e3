/*
 * Exercises notification delivery by name, first inside the process and then over a D-Bus session
 * bus. observe() returns a token that remove() takes back, and post() hands an optional map of
 * values to the callbacks registered under that name. Callbacks may run on other threads, so
 * results are gathered in a locked inbox and, for the bus, polled with a time limit. The bus tests
 * use a private bus or an address where none listens, so they do not depend on the user's session.
 */
#include "Platform/Desktop/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Desktop/DBusNotificationCenter.hpp"
#include "Platform/Core/Logger.hpp"
#include "support/PrivateSessionBus.hpp"

namespace veltro {
namespace {

using testing::PrivateSessionBus;

// Waits, bounded in real time, until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    // One last look, in case the condition came true between the final check and the deadline.
    return condition();
}

// Collects what a registration receives, from whichever thread.
struct Inbox {
    std::mutex mutex;
    std::vector<std::optional<NotificationUserInfo>> received;
    NotificationCenter::Callback callback() {
        // The lock covers the append, because a test may ask for size() while a callback runs. The
        // block holds this, so the inbox must stay in place while the callback can run.
        return [this](const std::optional<NotificationUserInfo>& info) {
            std::lock_guard lock(mutex);
            received.push_back(info);
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    std::optional<NotificationUserInfo> at(std::size_t i) {
        std::lock_guard lock(mutex);
        return received.at(i);
    }
};

TEST(InProcessNotificationCenter, DeliversByNameUntilRemoved) {
    InProcessNotificationCenter center;
    Inbox a, b;
    const auto ta = center.observe("x.y.a", a.callback());
    center.observe("x.y.b", b.callback());
    const NotificationUserInfo info{{"k", std::string("v")}, {"n", std::int64_t{-2}}};
    center.post("x.y.a", info);
    center.post("x.y.a", std::nullopt);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.at(0), info);
    EXPECT_EQ(a.at(1), std::nullopt);
    EXPECT_EQ(b.size(), 0u);
    center.remove(ta);
    center.remove(ta);  // unknown now: ignored
    center.post("x.y.a", info);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(InProcessNotificationCenter, RemoveWaitsForACallbackRunningOnAnotherThread) {
    InProcessNotificationCenter center;
    // entered and release hold the callback open: the test knows that it is running and decides
    // when it ends.
    std::atomic<bool> entered{false}, release{false}, finished{false};
    const auto token = center.observe("x.y.z", [&](const std::optional<NotificationUserInfo>&) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread poster([&] { center.post("x.y.z", std::nullopt); });
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        center.remove(token);
        removed = true;
    });
    // The remover is held while the callback runs.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    // The yields give the remover time to return too early if it does not wait.
    EXPECT_FALSE(removed.load());
    release = true;
    remover.join();
    // Checked before the poster is joined, so only the wait inside remove() can have ensured that
    // the callback finished.
    EXPECT_TRUE(finished.load());
    poster.join();

    // A callback that removes its own registration is not waited for.
    NotificationCenter::Token self = 0;
    int calls = 0;
    self = center.observe("x.y.self", [&](const std::optional<NotificationUserInfo>&) {
        ++calls;
        center.remove(self);
    });
    center.post("x.y.self", std::nullopt);
    center.post("x.y.self", std::nullopt);
    EXPECT_EQ(calls, 1);
}

TEST(DBusNotificationCenter, RoundTripOfEveryKindOnThePrivateBus) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready());
    ScopedMemoryLog log;
    DBusNotificationCenter center;
    Inbox inbox, other;
    center.observe("ai.brindlecrest.veltro.player.nowPlaying", inbox.callback());
    center.observe("ai.brindlecrest.veltro.player.elsewhere", other.callback());
    EXPECT_TRUE(center.isConnected());

    // 1 << 63 lies above the int64_t range, so it arrives equal only if the unsigned kind is kept.
    const NotificationUserInfo info{{"text", std::string("Song ✓")},  {"empty", std::string()},
                                    {"flag", true},                    {"signed", std::int64_t{-7}},
                                    {"unsigned", std::uint64_t{1} << 63}, {"real", 120.5},
                                    {"other", OtherNotificationValue{}}};
    center.post("ai.brindlecrest.veltro.player.nowPlaying", info);
    center.post("ai.brindlecrest.veltro.player.nowPlaying", std::nullopt);
    center.post("ai.brindlecrest.veltro.player.nowPlaying", NotificationUserInfo{});
    // Bus messages arrive later, so the count is polled. No map and an empty map must stay
    // different on the way.
    ASSERT_TRUE(eventually([&] { return inbox.size() == 3; }));
    EXPECT_EQ(inbox.at(0), info);
    EXPECT_EQ(inbox.at(1), std::nullopt);
    EXPECT_EQ(inbox.at(2), NotificationUserInfo{});
    EXPECT_EQ(other.size(), 0u);

    // Names the bus cannot carry are refused with a log line.
    center.post("nodots", std::nullopt);
    center.observe("bad name.x", inbox.callback());
    EXPECT_TRUE(log.sink().containsSubstring("Not a notification name that the session bus can carry: nodots"));
    EXPECT_TRUE(log.sink().containsSubstring("Not a notification name that the session bus can carry: bad name.x"));
}

TEST(DBusNotificationCenter, WithoutASessionBusNothingIsDeliveredAndTheReasonIsLoggedOnce) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltro/bus", 1);
    ScopedMemoryLog log;
    {
        DBusNotificationCenter center;
        Inbox inbox;
        // Two registrations and a post all meet the missing bus, yet only one error line is
        // expected below.
        const auto token = center.observe("ai.brindlecrest.veltro.player.nowPlaying", inbox.callback());
        center.observe("ai.brindlecrest.veltro.player.nowPlaying", inbox.callback());
        center.post("ai.brindlecrest.veltro.player.nowPlaying", NotificationUserInfo{});
        center.remove(token);
        EXPECT_FALSE(center.isConnected());
        EXPECT_EQ(inbox.size(), 0u);
    }
    int unavailable = 0;
    for (const auto& r : log.sink().records()) {
        if (r.message.find("Session bus unavailable") != std::string::npos) {
            ++unavailable;
            EXPECT_EQ(r.level, LogLevel::Error);
        }
    }
    EXPECT_EQ(unavailable, 1);
    // The environment is shared by the whole process, so the variable is set back, or removed if
    // it was unset before.
    if (previous) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace veltro
