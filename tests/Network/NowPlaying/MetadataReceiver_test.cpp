/*
 * Posts notifications through an in-process centre and checks what MetadataReceiver makes of them:
 * the log line, the record given to the delegate, and the current metadata with its time. A post
 * only queues the delivery, and main.runPending() carries it out, so the tests can change the
 * delegate or destroy the receiver in between. The clock is virtual and moves only when a test
 * advances it, which makes the recorded times exact.
 */
#include "Network/NowPlaying/MetadataReceiver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace veltro {
namespace {

constexpr const char* kNoUserInfo = "Now-playing notification received with no userInfo — ignoring";
constexpr const char* kNoFields = "Now-playing notification had no usable fields — ignoring";

class RecordingReceiverDelegate final : public MetadataReceiverDelegate {
public:
    std::vector<NowPlayingMetadata> records;
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& m) noexcept override { records.push_back(m); }
};

// The receiver is declared last because its initializer uses the centre, the executor and the
// clock, and so that it is destroyed before them and before the delegate. It is not started here;
// a test that expects deliveries must call start().
class MetadataReceiverTest : public ::testing::Test {
protected:
    MetadataReceiverTest() { receiver->setDelegate(&delegate); }

    void post(const std::optional<NotificationUserInfo>& info) {
        center.post(MetadataReceiver::kNotificationName, info);
    }
    // Keeps only the receiver's own category, so lines logged by other parts do not upset the
    // exact line counts.
    std::vector<LogRecord> receiverLog() {
        std::vector<LogRecord> out;
        for (auto& r : log.sink().records()) {
            if (r.category == "MetadataReceiver") out.push_back(r);
        }
        return out;
    }

    ScopedMemoryLog log;
    VirtualClock clock{1'000'000'000, 1'800'000'123.5};
    ManualExecutor main{clock};
    InProcessNotificationCenter center;
    RecordingReceiverDelegate delegate;
    std::shared_ptr<MetadataReceiver> receiver = MetadataReceiver::create(center, main, clock);
};

// An argument of {} leaves the field absent, while "" makes it present but empty; the record
// comparison tells the two apart.
NowPlayingMetadata record(std::optional<std::string> title, std::optional<std::string> artist,
                          std::optional<double> bpm = std::nullopt) {
    NowPlayingMetadata m;
    m.title = std::move(title);
    m.artist = std::move(artist);
    m.bpm = bpm;
    return m;
}

// Repeated calls must change nothing: two starts leave one observer, and the four calls together
// log two lines.
TEST_F(MetadataReceiverTest, StartAndStopAreIdempotentAndLogOnce) {
    receiver->start();
    receiver->start();
    EXPECT_EQ(center.observerCount(), 1u);
    receiver->stop();
    receiver->stop();
    EXPECT_EQ(center.observerCount(), 0u);
    const auto lines = receiverLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Listening for now-playing notifications");
    EXPECT_EQ(lines[1].message, "Stopped listening for now-playing notifications");
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].level, LogLevel::Info);

    // Not listening: nothing is read.
    post(NotificationUserInfo{{"title", std::string("Song")}});
    main.runPending();
    EXPECT_TRUE(delegate.records.empty());
    EXPECT_EQ(receiver->currentMetadata(), std::nullopt);

    // Started again, it listens again; destruction stops it.
    receiver->start();
    receiver.reset();
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(MetadataReceiverTest, UserInformationBecomesTheRecord) {
    struct Case {
        const char* what;
        std::optional<NotificationUserInfo> info;
        std::optional<NowPlayingMetadata> expected;  // nothing: ignored
        const char* line;
    };
    NowPlayingMetadata full;
    full.title = "Song";
    full.artist = "Band";
    full.album = "Album";
    full.genre = "Jazz";
    full.bpm = 120.0;
    full.mood = "calm";
    full.isrc = "not-an-isrc";
    // A boolean bpm becomes 1.0 or 0.0, so false still counts as a usable field. An empty title is
    // kept and printed as nothing between two spaces, whereas an absent one prints "?". A value of
    // the wrong kind drops just its own field: the numeric title is lost and "Band" stays.
    const Case cases[] = {
        {"no user information", std::nullopt, std::nullopt, kNoUserInfo},
        {"empty map", NotificationUserInfo{}, std::nullopt, kNoFields},
        {"only unknown keys", NotificationUserInfo{{"year", std::int64_t{1999}}}, std::nullopt, kNoFields},
        {"bpm as text", NotificationUserInfo{{"bpm", std::string("120")}}, std::nullopt, kNoFields},
        {"all seven, unknown keys ignored",
         NotificationUserInfo{{"title", std::string("Song")}, {"artist", std::string("Band")},
                              {"album", std::string("Album")}, {"genre", std::string("Jazz")},
                              {"bpm", 120.0}, {"mood", std::string("calm")}, {"isrc", std::string("not-an-isrc")},
                              {"extra", std::string("x")}},
         full, "Now playing: Song by Band"},
        {"bpm alone, signed", NotificationUserInfo{{"bpm", std::int64_t{-3}}}, record({}, {}, -3.0),
         "Now playing: ? by ?"},
        {"bpm unsigned", NotificationUserInfo{{"bpm", std::uint64_t{90}}}, record({}, {}, 90.0),
         "Now playing: ? by ?"},
        {"bpm true", NotificationUserInfo{{"bpm", true}}, record({}, {}, 1.0), "Now playing: ? by ?"},
        {"bpm false", NotificationUserInfo{{"bpm", false}}, record({}, {}, 0.0), "Now playing: ? by ?"},
        {"empty title", NotificationUserInfo{{"title", std::string()}}, record("", {}), "Now playing:  by ?"},
        {"numeric title", NotificationUserInfo{{"title", std::int64_t{5}}, {"artist", std::string("Band")}},
         record({}, "Band"), "Now playing: ? by Band"},
        {"title of another kind", NotificationUserInfo{{"title", OtherNotificationValue{}}, {"bpm", 99.5}},
         record({}, {}, 99.5), "Now playing: ? by ?"},
    };
    receiver->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.sink().clear();
        delegate.records.clear();
        // The receiver lives through all the cases, so an ignored post has to leave the record of
        // an earlier case in place.
        const auto before = receiver->currentMetadata();
        // Moving the clock by a second per case gives each record its own time, so a stamp left
        // from the previous case would not match.
        clock.advance(std::chrono::seconds(1));
        post(c.info);
        // Nothing reaches the delegate before the main executor runs.
        EXPECT_TRUE(delegate.records.empty());
        main.runPending();
        const auto lines = receiverLog();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.line);
        if (!c.expected) {
            EXPECT_EQ(lines[0].level, LogLevel::Debug);
            EXPECT_TRUE(delegate.records.empty());
            EXPECT_EQ(receiver->currentMetadata(), before);
            continue;
        }
        EXPECT_EQ(lines[0].level, LogLevel::Info);
        ASSERT_EQ(delegate.records.size(), 1u);
        EXPECT_EQ(delegate.records[0], *c.expected);
        // A new record replaces the old one instead of being merged into it: after the full
        // record, the bpm-only case must leave no title or artist behind.
        EXPECT_EQ(receiver->currentMetadata(), c.expected);
        EXPECT_EQ(receiver->lastUpdated(), clock.wallSeconds());
    }
}

// Covers what may happen between a post and its main step. Equal records in a row are not
// collapsed, so A, A, B gives three deliveries.
TEST_F(MetadataReceiverTest, RepeatsAreDeliveredInOrderAndAGoneDelegateGetsNothing) {
    receiver->start();
    post(NotificationUserInfo{{"title", std::string("A")}});
    post(NotificationUserInfo{{"title", std::string("A")}});
    post(NotificationUserInfo{{"title", std::string("B")}});
    main.runPending();
    ASSERT_EQ(delegate.records.size(), 3u);
    EXPECT_EQ(delegate.records[0].title, "A");
    EXPECT_EQ(delegate.records[1].title, "A");
    EXPECT_EQ(delegate.records[2].title, "B");

    // The delegate leaves after the post, before the main step runs.
    post(NotificationUserInfo{{"title", std::string("C")}});
    // C is already queued with the delegate still set, yet it must not be delivered, so the
    // delegate is looked up when the step runs and not when the post is made.
    receiver->setDelegate(nullptr);
    clock.advance(std::chrono::seconds(5));
    post(NotificationUserInfo{{"title", std::string("D")}});
    main.runPending();
    EXPECT_EQ(delegate.records.size(), 3u);
    // The state is updated even with no delegate: D was posted last and becomes the current
    // record, with the time after the five-second advance.
    EXPECT_EQ(receiver->currentMetadata()->title, "D");
    EXPECT_EQ(receiver->lastUpdated(), clock.wallSeconds());

    // The receiver goes away with a step still queued.
    receiver->setDelegate(&delegate);
    post(NotificationUserInfo{{"title", std::string("E")}});
    // The delegate is set again, so only the receiver's absence can keep E from being recorded.
    // The queued step must not keep the receiver alive or touch it once it is gone.
    receiver.reset();
    main.runPending();
    EXPECT_EQ(delegate.records.size(), 3u);
}

}  // namespace
}  // namespace veltro
