// The receiver against notifications that arrive on other threads: the
// in-process centre delivering from a posting thread, and the session bus.
#include "Network/NowPlaying/MetadataReceiver.hpp"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Desktop/DBusNotificationCenter.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "support/PrivateSessionBus.hpp"

namespace veltro {
namespace {

// The vector has no lock. Records are delivered by the main executor, which the tests run on their
// own thread, so the same thread writes and reads it.
class RecordingReceiverDelegate final : public MetadataReceiverDelegate {
public:
    std::vector<NowPlayingMetadata> records;
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& m) noexcept override { records.push_back(m); }
};

// Bounded in real time; runs the main queue between checks.
bool eventually(ManualExecutor& main, const std::function<bool()>& condition) {
    // The deadline uses the real clock because the wait is for real threads; a VirtualClock would
    // not move while waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        main.runPending();
        if (condition()) return true;
        std::this_thread::yield();
    }
    // One last check, so a condition met just as the time ran out still counts.
    return condition();
}

// Destroys the receiver while a second thread keeps posting, 20 times over, to give the two a
// chance to meet at different points. The main queue runs only after the receiver is gone, so no
// record may reach the delegate in any round.
TEST(MetadataReceiverThreads, DestroyedWhileAnotherThreadDelivers) {
    ScopedMemoryLog log;
    VirtualClock clock;
    ManualExecutor main{clock};
    InProcessNotificationCenter center;
    RecordingReceiverDelegate delegate;
    for (int round = 0; round < 20; ++round) {
        auto receiver = MetadataReceiver::create(center, main, clock);
        receiver->setDelegate(&delegate);
        receiver->start();
        std::atomic<bool> done{false};
        std::atomic<int> posted{0};
        // The thread captures done and posted by reference, so it must be joined before the round
        // ends and they go out of scope.
        std::thread poster([&] {
            while (!done) {
                center.post(MetadataReceiver::kNotificationName,
                            NotificationUserInfo{{"title", std::string("T")}, {"bpm", 100.0}});
                // Counted after post() returns, so reaching five means that five posts have run to
                // completion against a live receiver.
                ++posted;
            }
        });
        while (posted < 5) std::this_thread::yield();
        receiver.reset();  // stops, waiting for a delivery in progress
        // Checked while the poster is still running: the registration must be gone as soon as the
        // destructor returns, not once the posts stop.
        EXPECT_EQ(center.observerCount(), 0u);
        done = true;
        poster.join();
        main.runPending();  // queued steps find the receiver gone
    }
    EXPECT_TRUE(delegate.records.empty());
}

// A second connection to the private bus that emits raw signals.
class Emitter {
public:
    Emitter() { ok_ = sd_bus_open_user(&bus_) >= 0; }
    ~Emitter() { sd_bus_flush_close_unref(bus_); }
    bool ok() const { return ok_; }

    // Emits interface.member with the arguments that `append` writes.
    bool emit(const std::function<int(sd_bus_message*)>& append, const char* interface = "ai.brindlecrest.veltro.player",
              const char* member = "nowPlaying") {
        sd_bus_message* m = nullptr;
        // The first negative result is kept in r and skips the steps that follow. The unref still
        // runs, and accepts the null left by a failed creation.
        int r = sd_bus_message_new_signal(bus_, &m, "/some/player", interface, member);
        if (r >= 0 && append) r = append(m);
        if (r >= 0) r = sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
        // Sending may only queue the message in this connection; the flush pushes it out, so a
        // true result means it has left for the bus.
        if (r >= 0) r = sd_bus_flush(bus_);
        return r >= 0;
    }

private:
    sd_bus* bus_ = nullptr;
    bool ok_ = false;
};

// Member order matters here. The bus is declared first, so it exists before the emitter, whose
// constructor opens a connection, and it outlives both users. The centre and the receiver are made
// in SetUp instead, after the bus is known to be ready.
class MetadataReceiverDBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ready());
        center = std::make_unique<DBusNotificationCenter>();
        ASSERT_TRUE(center->isConnected());
        receiver = MetadataReceiver::create(*center, main, clock);
        receiver->setDelegate(&delegate);
        receiver->start();
        ASSERT_TRUE(emitter.ok());
    }
    // The receiver goes first because it was created on *center, which must still exist while the
    // receiver stops.
    void TearDown() override {
        receiver.reset();
        center.reset();
    }
    // Waiting also runs the main queue, so the delegate may already hold the record when this
    // returns.
    bool logged(const std::string& line) {
        return eventually(main, [&] { return log.sink().contains("MetadataReceiver", line); });
    }

    testing::PrivateSessionBus bus;
    ScopedMemoryLog log;
    VirtualClock clock;
    ManualExecutor main{clock};
    std::unique_ptr<DBusNotificationCenter> center;
    RecordingReceiverDelegate delegate;
    std::shared_ptr<MetadataReceiver> receiver;
    Emitter emitter;
};

// Sends each argument form as a real signal and waits for its log line, then for the record. The
// integer, boolean and double bpm kinds all become a double, but text does not.
TEST_F(MetadataReceiverDBus, SignalsBecomeRecordsOnTheMainExecutor) {
    struct Case {
        const char* what;
        std::function<int(sd_bus_message*)> append;
        std::optional<NowPlayingMetadata> expected;
        const char* line;
    };
    const auto bpm = [](double v) {
        NowPlayingMetadata m;
        m.bpm = v;
        return m;
    };
    NowPlayingMetadata titled;
    titled.title = "Song";
    NowPlayingMetadata artistOnly;
    artistOnly.artist = "Band";
    // For a{sv} the arguments are the entry count, then key, value type and value for each entry.
    // The u case, 4000000000, is above the signed 32-bit range and would turn negative if read as
    // i; the x case is -2^40, which a double holds exactly.
    const Case cases[] = {
        {"title as s", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "title", "s", "Song"); },
         titled, "Now playing: Song by ?"},
        {"bpm as d", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "d", 120.5); },
         bpm(120.5), "Now playing: ? by ?"},
        {"bpm as i", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "i", -90); },
         bpm(-90), "Now playing: ? by ?"},
        {"bpm as u", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "u", 4000000000u); },
         bpm(4000000000.0), "Now playing: ? by ?"},
        {"bpm as x",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "x", std::int64_t{-1} << 40); },
         bpm(-1099511627776.0), "Now playing: ? by ?"},
        {"bpm as y",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "y", std::uint8_t{200}); },
         bpm(200), "Now playing: ? by ?"},
        {"bpm as b", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "b", 1); }, bpm(1),
         "Now playing: ? by ?"},
        {"bpm as s", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "bpm", "s", "120"); },
         std::nullopt, "Now-playing notification had no usable fields — ignoring"},
        {"numeric title, other kinds skipped",
         [](sd_bus_message* m) {
             // Of the four entries only the artist is usable: the title is an integer, the tags
             // are an array, and the genre is a variant inside the variant. None of them stops the
             // later entries from being read.
             return sd_bus_message_append(m, "a{sv}", 4, "title", "i", 5, "tags", "as", 2, "a", "b", "genre", "v", "s",
                                          "Jazz", "artist", "s", "Band");
         },
         artistOnly, "Now playing: ? by Band"},
        {"empty map", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }, std::nullopt,
         "Now-playing notification had no usable fields — ignoring"},
        {"no argument", nullptr, std::nullopt, "Now-playing notification received with no userInfo — ignoring"},
        {"first argument of another type",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "sa{sv}", "x", 1, "title", "s", "Song"); },
         std::nullopt, "Now-playing notification received with no userInfo — ignoring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases expect the same line, so one left over from the previous case would
        // satisfy the wait before the new signal had arrived.
        log.sink().clear();
        delegate.records.clear();
        ASSERT_TRUE(emitter.emit(c.append));
        ASSERT_TRUE(logged(c.line));
        // An ignored signal leaves only its log line as a sign that it arrived, which is why that
        // wait comes before the check for no records.
        if (c.expected) {
            ASSERT_TRUE(eventually(main, [&] { return !delegate.records.empty(); }));
            EXPECT_EQ(delegate.records[0], *c.expected);
        } else {
            EXPECT_TRUE(delegate.records.empty());
        }
    }
}

TEST_F(MetadataReceiverDBus, OtherSignalsAreNotDelivered) {
    const auto titled = [](const char* title) {
        return [title](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "title", "s", title); };
    };
    ASSERT_TRUE(emitter.emit(titled("wrong member"), "ai.brindlecrest.veltro.player", "nowPaused"));
    ASSERT_TRUE(emitter.emit(titled("wrong interface"), "ai.brindlecrest.veltro.other", "nowPlaying"));
    ASSERT_TRUE(emitter.emit(titled("marker")));
    // Signals of one sender arrive in order: the marker comes after the others.
    ASSERT_TRUE(eventually(main, [&] { return !delegate.records.empty(); }));
    // Exactly one record shows that the two earlier signals were filtered out rather than still on
    // their way.
    ASSERT_EQ(delegate.records.size(), 1u);
    EXPECT_EQ(delegate.records[0].title, "marker");
}

TEST_F(MetadataReceiverDBus, NothingRunsOnceStopHasReturned) {
    // A second registration on the same connection sees the same signals in order.
    std::atomic<int> seen{0};
    const auto witness = center->observe(MetadataReceiver::kNotificationName,
                                         [&](const std::optional<NotificationUserInfo>&) { ++seen; });
    // This signal may be handled before or after stop(), so the test takes either result and
    // compares with the state captured right after stop() returns.
    ASSERT_TRUE(emitter.emit([](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "title", "s", "A"); }));
    receiver->stop();
    const auto atStop = receiver->currentMetadata();
    const auto updatedAtStop = receiver->lastUpdated();
    log.sink().clear();
    ASSERT_TRUE(emitter.emit([](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "title", "s", "B"); }));
    // The witness counts A and B, so a count of 2 proves that B has come through the connection.
    // Without it, the checks below could pass merely because B was late.
    ASSERT_TRUE(eventually(main, [&] { return seen.load() == 2; }));
    EXPECT_EQ(receiver->currentMetadata(), atStop);
    EXPECT_EQ(receiver->lastUpdated(), updatedAtStop);
    EXPECT_FALSE(log.sink().containsSubstring("Now playing: B"));
    for (const auto& record : delegate.records) EXPECT_NE(record.title, "B");
    // The callback holds a reference to the local counter, so it is removed before the counter
    // goes away.
    center->remove(witness);
}

TEST(MetadataReceiverNoBus, StartsAndLogsOnceWithoutASessionBus) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied, since the pointer from getenv may stop being valid once setenv changes
    // the variable.
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veltro/bus", 1);
    ScopedMemoryLog log;
    VirtualClock clock;
    ManualExecutor main{clock};
    {
        DBusNotificationCenter center;
        auto receiver = MetadataReceiver::create(center, main, clock);
        // The receiver starts twice, yet the missing bus must be logged as one error in total.
        // Starting still reports that it is listening.
        receiver->start();
        receiver->stop();
        receiver->start();
        EXPECT_TRUE(log.sink().contains("MetadataReceiver", "Listening for now-playing notifications"));
    }
    int errors = 0;
    for (const auto& r : log.sink().records()) errors += r.level == LogLevel::Error ? 1 : 0;
    EXPECT_EQ(errors, 1);
    // The environment belongs to the whole process, so the old state is put back for later tests;
    // a variable that was unset is unset again rather than left empty.
    if (previous) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace veltro
