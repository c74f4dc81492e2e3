/*
 * Drives a running control API server over loopback sockets and checks reply bytes, statuses, log
 * lines and retry timing. Most server tests build a deferred harness, install a request handler
 * and then start the server, so that no request arrives before there is something to answer it.
 * Handlers run away from the test thread, so the tests poll with waitUntil until a state is
 * reached and then go on. Deadlines and retry waits hang on the harness's timer queue, which the
 * tests advance by hand, so minutes of waiting take no real time. The retry schedule and the
 * process start time are also tested alone, without a server.
 */
#include "Network/LocalAPIServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <vector>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Network/ControlAPIHarness.hpp"
#include "Network/Documents/HealthClocks.hpp"
#include "Network/Http/ListenerRetry.hpp"
#include "support/HeldLoopbackPort.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using testing::ControlAPIHarness;
using testing::Response;
using testing::TestClient;
using testing::waitUntil;

// Replies are compared byte for byte, so the order of these headers is part of what is checked,
// not just their presence.
constexpr const char* kTail =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Length: %LEN%\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Connection: close\r\n";

// Builds a reply head without the blank line that ends it; callers append that line and the body.
// The lines in `before` must each carry their own line break, and may be several, as with Location
// and Content-Type.
std::string expectedHead(const std::string& statusLine, const std::string& before, std::size_t length) {
    std::string tail = kTail;
    // The 5 is the length of the placeholder itself. For the 34-byte body {"error":"Request body
    // too large"} the line becomes "Content-Length: 34".
    tail.replace(tail.find("%LEN%"), 5, std::to_string(length));
    return statusLine + "\r\n" + before + tail;
}

// The dispatcher stand-in: answers on the server thread from the request's path.
void answerByPath(ControlAPIHarness& h) {
    // The server keeps this handler, so capturing a shared_ptr to the server would make it own
    // itself and it would not be destroyed with the harness.
    auto weak = std::weak_ptr<LocalAPIServer>(h.server);
    h.server->setRequestHandler([weak](std::string request, std::shared_ptr<APIConnection> connection) {
        const auto server = weak.lock();
        if (!server) return;
        // Cut down to the request line, so text in a header or body cannot pick the branch.
        const auto path = request.substr(0, request.find("\r\n"));
        if (path.find(" /redirect ") != std::string::npos) {
            server->sendResponse(connection, 308, std::make_shared<const std::string>(), "text/html", false);
        } else if (path.rfind("HEAD ", 0) == 0) {
            // The final true leaves the body out but still announces its length, here 5 for
            // "body!".
            server->sendResponse(connection, 200, std::make_shared<const std::string>("body!"), "text/plain", true);
        } else {
            // Echoing the whole request lets a test prove that it arrived complete and in order.
            server->sendResponse(connection, 200, nlohmann::json{{"ok", true}, {"echo", request}});
        }
    });
}

TEST(LocalAPIServer, ExactResponseBytes) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    answerByPath(h);
    h.startServer();
    ASSERT_NE(h.port, 0);

    const auto ok = h.request(h.get("/x"));
    // Built with the same JSON library, which sorts object keys, so "echo" comes before "ok"
    // whatever order they are written in here.
    const std::string okBody = nlohmann::json{{"ok", true}, {"echo", h.get("/x")}}.dump();
    EXPECT_EQ(ok.raw, expectedHead("HTTP/1.1 200 OK", "Content-Type: application/json\r\n", okBody.size()) + "\r\n" +
                          okBody);
    EXPECT_TRUE(ok.closed);

    // The handler names no target, so the Location header expected below is supplied by the
    // server.
    const auto redirect = h.request("GET /redirect HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n");
    EXPECT_EQ(redirect.raw,
              expectedHead("HTTP/1.1 308 Permanent Redirect", "Location: /console/\r\nContent-Type: text/html\r\n", 0) +
                  "\r\n");

    const auto head = h.request("HEAD /file HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n");
    EXPECT_EQ(head.raw, expectedHead("HTTP/1.1 200 OK", "Content-Type: text/plain\r\n", 5) + "\r\n");

    // 1048577 is 1 MiB plus one byte. No body byte follows, so the refusal has to rest on the
    // declared length alone.
    const auto tooLarge = h.request("POST / HTTP/1.1\r\nHost: " + h.host() + "\r\nContent-Length: 1048577\r\n\r\n");
    const std::string tooLargeBody = R"({"error":"Request body too large"})";
    EXPECT_EQ(tooLarge.raw, expectedHead("HTTP/1.1 413 Unknown", "Content-Type: application/json\r\n",
                                         tooLargeBody.size()) +
                                "\r\n" + tooLargeBody);

    TestClient client(h.port);
    // 64 KiB plus one byte with no line break in it: the header block has no end, and the server
    // must give up on size.
    client.send(std::string(65'537, 'h'));
    const auto headers = client.read();
    EXPECT_EQ(headers.status, 431);
    // 23 characters cover the status line (20), its line break (2) and the first letter of the
    // next header.
    EXPECT_EQ(headers.head.substr(0, 23), "HTTP/1.1 431 Unknown\r\nC");
    EXPECT_EQ(headers.body, R"({"error":"Headers too large"})");
}

TEST(LocalAPIServer, TrickledSplitAndHalfClosedRequests) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    answerByPath(h);
    h.startServer();
    const std::string request = "POST /p HTTP/1.1\r\nHost: " + h.host() + "\r\nContent-Length: 4\r\n\r\nbody";
    {
        TestClient client(h.port);
        // The echo matches only if the server joined the pieces in order and waited for the four
        // body bytes after the blank line.
        client.trickle(request, 1);
        const auto r = client.read();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json()["echo"], request);
    }
    {
        TestClient client(h.port);
        // Ten bytes are declared and five are sent. Closing just the write half tells the server
        // that no more will come, yet leaves the client able to read the 400.
        client.send("POST /p HTTP/1.1\r\nHost: " + h.host() + "\r\nContent-Length: 10\r\n\r\nshort");
        client.shutdownWrite();
        const auto r = client.read();
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, R"({"error":"Incomplete request body"})");
    }
    {
        TestClient client(h.port);
        // Here the input ends inside the request line. Unlike the short body above, this gets no
        // error reply, just a close.
        client.send("GET / HT");
        client.shutdownWrite();
        const auto r = client.read();
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.raw, "");
    }
}

TEST(LocalAPIServer, MainThreadRepliesWaitForTheMainQueue) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    auto weak = std::weak_ptr<LocalAPIServer>(h.server);
    std::atomic<bool> posted{false};
    h.server->setRequestHandler([weak, &h, &posted](std::string, std::shared_ptr<APIConnection> connection) {
        // The handler returns without replying. The queued step holds its own reference to the
        // connection, which keeps that object alive until the main queue runs.
        h.main.post([weak, connection] {
            if (const auto server = weak.lock()) server->sendResponse(connection, 200, nlohmann::json{{"ok", true}});
        });
        posted = true;
    });
    h.startServer();
    TestClient client(h.port);
    client.send(h.get("/x"));
    ASSERT_TRUE(waitUntil([&] { return posted.load(); }));
    pollfd p{client.fd(), POLLIN, 0};
    // A zero timeout asks about this very moment. Both an early reply and an early close would
    // make the socket readable and the result 1.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing before the main queue ran";
    // The callback runs the queued main steps while the client reads; the reply is sent from one
    // of them.
    const auto r = client.read([&] { h.main.runPending(); });
    EXPECT_EQ(r.body, R"({"ok":true})");
}

TEST(LocalAPIServer, ReadDeadlineClosesSilentlyAfterFiveSeconds) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    answerByPath(h);
    h.startServer();
    {
        TestClient client(h.port);
        // The blank line that ends the headers is held back, so the server stays waiting for the
        // rest of the request.
        client.send("GET /slow HTTP/1.1\r\nHost: " + h.host() + "\r\n");
        // The deadline must be armed before the clock moves; otherwise the time advanced would not
        // count towards it.
        ASSERT_TRUE(waitUntil([&] { return h.timerQueue.pendingCount() == 1; }));
        // One millisecond short of the deadline, so the missing blank line still completes the
        // request and earns a 200.
        h.timerQueue.advance(4999ms);
        client.send("\r\n");
        EXPECT_EQ(client.read().status, 200);
    }
    // The first connection has ended (its lingering close is no longer pending).
    ASSERT_TRUE(waitUntil([&] { return h.timerQueue.pendingCount() == 0; }));
    {
        TestClient client(h.port);
        client.send("GET /slow HTTP/1.1\r\nHost: " + h.host() + "\r\n");
        ASSERT_TRUE(waitUntil([&] { return h.timerQueue.pendingCount() == 1; }));
        // The full five seconds this time. The client sees a close with no bytes, not an error
        // status.
        h.timerQueue.advance(5s);
        const auto r = client.read();
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.raw, "");
    }
    // Running into the deadline is an expected end and must not be logged as a failed receive.
    EXPECT_FALSE(h.log.sink().containsSubstring("Connection receive error"));
}

TEST(LocalAPIServer, ListensOnTheLoopbackAddressOnly) {
    ControlAPIHarness h;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char portHex[8];
    // The kernel prints ports as four upper-case hex digits, so 19877 would be ":4DA5". Eight
    // bytes hold the colon, the digits and the terminator.
    std::snprintf(portHex, sizeof portHex, ":%04X", h.port);
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A means listening. The address takes the first 8 characters and the port starts
        // at index 8; the table's heading line drops out because its fourth word is not 0A.
        if (state == "0A" && local.size() > 8 && local.substr(8) == portHex) {
            found = true;
            EXPECT_EQ(local.substr(0, 8), "0100007F");
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(h.log.sink().contains("LocalAPI", "Local API server listening on 127.0.0.1:" + std::to_string(h.port)));
}

// A port held far longer than any fixed number of retries: every attempt is reported with the
// holder and a wait that grows to a minute and stays there; once the holder lets go the next
// attempt, at most a minute later, binds it.
TEST(LocalAPIServer, RetriesAHeldPortForAsLongAsItRunsAndBindsOnceItIsFree) {
    test::HeldLoopbackPort holder;
    const std::uint16_t held = holder.port();
    ASSERT_NE(held, 0);

    ControlAPIHarness h(ControlAPIHarness::deferred(held));
    answerByPath(h);
    std::mutex reportsMutex;
    std::vector<LocalAPIServer::ListenFailure> reports;
    // The callback runs while the test thread polls the same vector, so both sides take the mutex.
    h.server->onListenFailed = [&](const LocalAPIServer::ListenFailure& failure) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(failure);
    };
    auto reported = [&] {
        std::lock_guard lock(reportsMutex);
        return reports.size();
    };
    h.server->start();
    // The waits between fourteen attempts add up to 2 + 4 + 8 + 16 + 32 + 8 x 60 s, more than the
    // eight and a half minutes after which the listener once gave up.
    constexpr std::size_t kAttempts = 14;
    std::chrono::seconds waited{0};
    for (std::size_t attempt = 1; attempt <= kAttempts; ++attempt) {
        // Waiting for the report and the armed timer together matters: if the clock moved between
        // the two, the next wait would start late and the millisecond checks below would fail.
        ASSERT_TRUE(waitUntil([&] { return reported() == attempt && h.timerQueue.pendingCount() == 1; })) << attempt;
        // Attempt 1 gives 2 s and attempt 5 gives 32 s; from attempt 6 on, 64 s and more is cut to
        // 60 s.
        const auto delay = std::chrono::seconds(attempt < 6 ? (1L << attempt) : 60L);
        // The last wait is left pending, so that it can run out after the port has been released.
        if (attempt == kAttempts) break;
        // Stopping a millisecond early and then adding it pins the wait from both sides.
        h.timerQueue.advance(delay - 1ms);
        EXPECT_EQ(reported(), attempt) << "no attempt before " << delay.count() << " s";
        h.timerQueue.advance(1ms);
        waited += delay;
    }
    // Thirteen waits have passed: 62 s while doubling plus 8 x 60 s, 542 s in all.
    EXPECT_GT(waited, 510s);
    {
        std::lock_guard lock(reportsMutex);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reports[i].attempt, static_cast<long>(i + 1));
            // The same schedule as above, shifted because i starts at 0: i = 0 gives 2 s, i = 4
            // gives 32 s.
            EXPECT_EQ(reports[i].nextAttemptIn, std::chrono::seconds(i < 5 ? (2L << i) : 60L));
            EXPECT_TRUE(reports[i].portInUse);
            // The port is held by this very process, which may read its own descriptors.
            EXPECT_NE(reports[i].holder.find("(uid " + std::to_string(::geteuid()) + ")"), std::string::npos)
                << reports[i].holder;
            EXPECT_NE(reports[i].holder.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
                << reports[i].holder;
        }
    }
    EXPECT_FALSE(h.log.sink().containsSubstring("giving up"));

    holder.release();
    // The freed port is not noticed by itself; the clock has to reach the next attempt.
    EXPECT_EQ(h.readyCount(), 0);
    h.timerQueue.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return h.readyCount() == 1; }));
    // The server was started directly on a chosen port, so the harness is told where its requests
    // should go.
    h.port = held;
    EXPECT_EQ(h.request(h.get("/after")).status, 200);
    // The attempt that succeeds must not add a failure report.
    EXPECT_EQ(reported(), kAttempts);
}

TEST(LocalAPIServer, ListenerAttemptSucceedsOnceThePortIsFree) {
    test::HeldLoopbackPort holder;
    const std::uint16_t held = holder.port();
    ASSERT_NE(held, 0);

    ControlAPIHarness h(ControlAPIHarness::deferred(held));
    answerByPath(h);
    h.server->start();
    // A pending timer shows that the first attempt has failed. Releasing the port earlier could
    // let that attempt succeed and leave nothing to retry.
    ASSERT_TRUE(waitUntil([&] { return h.timerQueue.pendingCount() == 1; }));
    holder.release();
    h.timerQueue.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return h.readyCount() == 1; }));
    h.port = held;
    EXPECT_EQ(h.request(h.get("/after")).status, 200);
}

TEST(ListenerRetry, ScheduleGrowsToAMinuteAndStartsAgainAfterSuccess) {
    ListenerRetry retry;
    const long expected[] = {2, 4, 8, 16, 32, 60, 60, 60, 60, 60, 60, 60};
    for (const long seconds : expected) EXPECT_EQ(retry.onFailure(), std::chrono::seconds(seconds));
    // A delay made by shifting or doubling with the failure count would overflow long before a
    // thousand failures; it has to stay at the ceiling.
    for (int n = 0; n < 1000; ++n) EXPECT_EQ(retry.onFailure(), ListenerRetry::kLongestDelay);
    retry.onReady();
    EXPECT_EQ(retry.count(), 0);
    EXPECT_EQ(retry.onFailure(), 2s);
}

// A time scale shortens every wait alike; one that is no factor of at most 1 leaves them whole.
TEST(ListenerRetry, ATimeScaleShortensEveryWait) {
    struct Case {
        double scale;
        std::chrono::milliseconds first, sixth;
    } const cases[] = {
        {0.01, 20ms, 600ms}, {0.5, 1000ms, 30000ms}, {1e-9, 1ms, 1ms},
        {0.0, 2000ms, 60000ms}, {-1.0, 2000ms, 60000ms}, {2.0, 2000ms, 60000ms},
        {std::numeric_limits<double>::quiet_NaN(), 2000ms, 60000ms},
    };
    // The unscaled first and sixth waits are 2 s and 60 s, so 0.01 gives 20 ms and 600 ms. A tiny
    // factor stops at 1 ms instead of rounding to no wait. NaN fails every ordered comparison, so
    // a plain range check can let it slip through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ListenerRetry retry(c.scale);
        EXPECT_EQ(retry.onFailure(), c.first);
        // Failures two to five, so that the next call is the sixth, the first to reach the
        // ceiling.
        for (int n = 0; n < 4; ++n) retry.onFailure();
        EXPECT_EQ(retry.onFailure(), c.sixth);
    }
}

TEST(LocalAPIServer, PeerGoneBeforeItsReplyDoesNotEndTheProcess) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    std::mutex m;
    std::shared_ptr<APIConnection> held;
    h.server->setRequestHandler([&](std::string, std::shared_ptr<APIConnection> connection) {
        std::lock_guard lock(m);
        // Keeps the connection without answering, so the client can vanish before the reply is
        // written.
        held = std::move(connection);
    });
    h.startServer();
    {
        TestClient client(h.port);
        client.send(h.get("/x"));
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(m);
            return held != nullptr;
        }));
        client.abort();
    }
    // Replies from the main thread, several times the socket buffers.
    std::shared_ptr<APIConnection> connection;
    {
        std::lock_guard lock(m);
        connection = held;
    }
    // 8 MiB cannot vanish into the socket buffers, so the write meets the missing peer. Writing to
    // such a socket raises SIGPIPE by default, which would end the process; a logged send error is
    // wanted instead.
    h.server->sendResponse(connection, 200, std::make_shared<const std::string>(8 << 20, 'x'), "text/plain", false);
    ASSERT_TRUE(waitUntil([&] { return h.log.sink().containsSubstring("Send error: "); }));
    // Replaces the handler that merely stores connections, which would leave the next request
    // unanswered.
    answerByPath(h);  // the server keeps serving
    EXPECT_EQ(h.request(h.get("/next")).status, 200);
}

TEST(LocalAPIServer, ReplyReachesAClientStillSendingItsBody) {
    ControlAPIHarness h;
    TestClient client(h.port);
    client.send("POST /big HTTP/1.1\r\nHost: " + h.host() + "\r\nContent-Length: 2000000\r\n\r\n");
    // Less than the declared 2000000 bytes, so the server is still owed data when it refuses.
    // Closing a TCP socket with unread input sends a reset, which can destroy a reply the client
    // has not read yet.
    client.send(std::string(1 << 20, 'b'));
    const auto r = client.read();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, R"({"error":"Request body too large"})");
}

TEST(LocalAPIServer, DestroyedWhileAMainStepHoldsAConnection) {
    auto h = std::make_unique<ControlAPIHarness>(ControlAPIHarness::deferred());
    auto weak = std::weak_ptr<LocalAPIServer>(h->server);
    bool ran = false;
    std::atomic<bool> posted{false};
    h->server->setRequestHandler([weak, &h, &ran, &posted](std::string, std::shared_ptr<APIConnection> connection) {
        h->main.post([weak, connection, &ran] {
            ran = true;
            if (const auto server = weak.lock()) server->sendResponse(connection, 200, std::nullopt);
        });
        posted = true;
    });
    h->startServer();
    TestClient client(h->port);
    client.send(h->get("/x"));
    ASSERT_TRUE(waitUntil([&] { return posted.load(); }));
    // The server goes while the queued step still holds a connection. The step must then run, fail
    // to lock its weak pointer and send nothing, and the client must see a plain close.
    h->server.reset();
    h->main.runPending();
    EXPECT_TRUE(ran);
    const auto r = client.read();
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.raw, "");
}

TEST(LocalAPIServer, HealthClocks) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    EXPECT_EQ(h.server->initializedAt(), h.clock.wallSeconds());
    EXPECT_EQ(h.server->processClock(), h.clock.uptimeSeconds());
    EXPECT_EQ(h.server->appVersion(), "0.1.0");
    // The server has not been started, so it has no port yet.
    EXPECT_EQ(h.server->port(), 0);
    EXPECT_FALSE(h.server->consoleRoot().has_value());
    // The real process started in the past, before the server was made.
    SystemClock system;
    const double start = HealthClocks::processStartTime(system);
    // A second of slack, because the start time is put together from coarser kernel figures than
    // the wall clock.
    EXPECT_LE(start, system.wallSeconds() + 1.0);
    EXPECT_GT(start, system.wallSeconds() - 3600.0);
}

TEST(HealthClocks, ProcessStartFromProcTexts) {
    // The process name itself holds spaces and brackets, so fields can be counted only after the
    // last closing bracket. The state is field 3, which makes 250 field 22, the start time in
    // ticks since boot.
    const std::string self = "4242 (a (strange) name) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 250 19 20\n";
    const std::string system = "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n";
    // 250 ticks at 100 per second are 2.5 s, added to the boot time 1700000000.
    EXPECT_EQ(HealthClocks::processStartTime(self, system, 100), 1700000002.5);
    // No result rather than a wrong one: here the boot time is absent, then the start field, and
    // last the tick rate is zero, which could not be divided by.
    EXPECT_EQ(HealthClocks::processStartTime(self, "cpu 1\n", 100), std::nullopt);
    EXPECT_EQ(HealthClocks::processStartTime("4242 (x) S 1 2", system, 100), std::nullopt);
    EXPECT_EQ(HealthClocks::processStartTime(self, system, 0), std::nullopt);
}

}  // namespace
}  // namespace veltro
