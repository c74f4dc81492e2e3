// Host/Origin guard, connection cap and send deadline over real sockets.
#include "Network/LocalAPIServer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/ControlAPIHarness.hpp"
#include "Network/Http/PeerOwner.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using testing::ControlAPIHarness;
using testing::TestClient;
using testing::waitUntil;

void answerOk(ControlAPIHarness& h, std::atomic<int>* handled = nullptr) {
    auto weak = std::weak_ptr<LocalAPIServer>(h.server);
    h.server->setRequestHandler([weak, handled](std::string, std::shared_ptr<APIConnection> connection) {
        if (handled) handled->fetch_add(1);
        if (const auto server = weak.lock()) server->sendResponse(connection, 200, nlohmann::json{{"ok", true}});
    });
}

TEST(LocalAPIServerGuard, ForeignHostsAndOriginsAreRefusedBeforeTheHandOn) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    std::atomic<int> handled{0};
    answerOk(h, &handled);
    h.startServer();
    const std::string p = std::to_string(h.port);
    const std::string other = std::to_string(h.port == 65535 ? 1 : h.port + 1);
    struct Row {
        std::string headers;
        int status;
        std::string error;
    };
    const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
    const Row rows[] = {
        {"", 400, "Missing Host header"},
        {"Host:\r\n", 400, "Missing Host header"},
        {host, 200, ""},
        {"Host: localhost:" + p + "\r\n", 200, ""},
        {"Host: LOCALHOST:" + p + "\r\n", 200, ""},
        {"Host: evil.example:" + p + "\r\n", 403, "Host not allowed"},
        {"Host: 127.0.0.1\r\n", 403, "Host not allowed"},
        {"Host: 127.0.0.1:" + other + "\r\n", 403, "Host not allowed"},
        {host + "Origin: http://127.0.0.1:" + p + "\r\n", 200, ""},
        // localhost may be ::1, held by someone else: a page from there is not the console.
        {host + "Origin: http://localhost:" + p + "\r\n", 403, "Origin not allowed"},
        {host + "Origin: http://[::1]:" + p + "\r\n", 403, "Origin not allowed"},
        {host + "Origin: https://127.0.0.1:" + p + "\r\n", 403, "Origin not allowed"},
        {host + "Origin: null\r\n", 403, "Origin not allowed"},
        {host + "Origin: http://evil.example\r\n", 403, "Origin not allowed"},
        {host + "Host: evil.example:" + p + "\r\n", 403, "Host not allowed"},
    };
    int allowed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.headers);
        const auto r = h.request("POST /master-volume HTTP/1.1\r\n" + row.headers +
                                 "Content-Type: text/plain\r\nContent-Length: 11\r\n\r\n{\"db\": 12 }");
        EXPECT_EQ(r.status, row.status);
        if (row.status != 200) {
            EXPECT_EQ(r.json(), (nlohmann::json{{"error", row.error}}));
            EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
        } else {
            ++allowed;
        }
    }
    const auto preflight = h.request("OPTIONS /bus/add HTTP/1.1\r\nHost: evil.example:" + p +
                                     "\r\nOrigin: http://evil.example\r\n"
                                     "Access-Control-Request-Method: POST\r\n\r\n");
    EXPECT_EQ(preflight.status, 403);
    EXPECT_EQ(handled.load(), allowed);
}

// The console's page asked for at localhost would load scripts the guard refuses (their Origin is
// not the console's): a plain page says at once where to open it, with the link. Its files, the API
// and the page at 127.0.0.1 go on as before.
TEST(LocalAPIServerGuard, TheConsoleAskedForAtLocalhostLinksToItsOwnAddress) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    std::atomic<int> handled{0};
    answerOk(h, &handled);
    h.startServer();
    const std::string p = std::to_string(h.port);
    const std::string url = "http://127.0.0.1:" + p + "/console/";
    const std::string link = "<a href=\"" + url + "\">" + url + "</a>";
    for (const char* target : {"/console/", "/console/index.html", "/console/?view=eq"}) {
        for (const std::string& host : {"localhost:" + p, "LocalHost:" + p}) {
            SCOPED_TRACE(std::string(target) + " at " + host);
            const auto r = h.request("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(r.body.find(link), std::string::npos) << r.body;
            EXPECT_EQ(r.body.find("<script"), std::string::npos) << r.body;
        }
    }
    const auto head = h.request("HEAD /console/ HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(handled.load(), 0);
    // Anything else at localhost, and the console at its own address, are handed on.
    h.request("GET /console/js/app.js HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n");
    h.request("GET /status HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n");
    h.request("GET /console/ HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n");
    EXPECT_EQ(handled.load(), 3);
}

TEST(LocalAPIServerLimits, AtTheCapTheOldestIdleConnectionMakesRoom) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    answerOk(h);
    h.startServer();
    std::list<TestClient> idle;
    for (std::size_t i = 0; i < LocalAPIServer::kMaxConnections; ++i) {
        idle.emplace_back(h.port);
        ASSERT_TRUE(idle.back().connected());
    }
    // Each accepted connection arms its read deadline on the virtual timers.
    ASSERT_TRUE(waitUntil([&] { return h.timerQueue.pendingCount() == LocalAPIServer::kMaxConnections; }));

    // A new client is served at once, without any deadline passing.
    const auto served = h.request(h.get("/x"));
    EXPECT_EQ(served.status, 200);
    EXPECT_TRUE(idle.front().read().closed) << "the oldest idle connection was closed for it";
    EXPECT_TRUE(h.log.sink().contains("LocalAPI", "Connection limit reached (128)"));

    // Every later client is served the same way, and the spell at the cap is logged once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.request(h.get("/y")).status, 200);
    int limitLines = 0;
    for (const auto& r : h.log.sink().records())
        if (r.message == "Connection limit reached (128)") ++limitLines;
    EXPECT_EQ(limitLines, 1);
}

TEST(LocalAPIServerLimits, AtTheCapWithNoIdleConnectionANewOneIsRefused) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    // Requests are held unanswered: no connection is idle.
    std::mutex mutex;
    std::vector<std::shared_ptr<APIConnection>> held;
    h.server->setRequestHandler([&](std::string, std::shared_ptr<APIConnection> connection) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(connection));
    });
    h.startServer();
    std::list<TestClient> busy;
    for (std::size_t i = 0; i < LocalAPIServer::kMaxConnections; ++i) {
        busy.emplace_back(h.port);
        busy.back().send(h.get("/held"));
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return held.size() == LocalAPIServer::kMaxConnections;
    }));
    TestClient extra(h.port);
    extra.send(h.get("/x"));
    const auto refused = extra.read();
    EXPECT_TRUE(refused.closed);
    EXPECT_EQ(refused.raw, "");
    EXPECT_TRUE(waitUntil([&] { return h.log.sink().contains("LocalAPI", "Connection limit reached (128)"); }));
    // Answering one frees its place.
    {
        std::lock_guard lock(mutex);
        h.server->sendResponse(held.front(), 200, nlohmann::json{{"ok", true}});
    }
    EXPECT_EQ(busy.front().read().status, 200);
}

// Another user's connections, however many it holds open, cost the owner nothing:
// each is answered and closed at once, and the refusals make a bounded log.
TEST(LocalAPIServerLimits, AnotherUsersHeldConnectionsNeverFailTheOwner) {
    // Clients from 127.0.0.2 play another user's.
    constexpr std::array<std::uint8_t, 4> kForeignAddress{127, 0, 0, 2};
    auto options = ControlAPIHarness::deferred();
    options.ownerOf = [&](const peerowner::Endpoint& client, const peerowner::Endpoint& server) {
        if (client.address == kForeignAddress) return std::optional<unsigned>(::geteuid() + 1);
        return peerowner::loopbackClientOwner(client, server);
    };
    ControlAPIHarness h(std::move(options));
    answerOk(h);
    h.startServer();
    TestClient ownersIdle(h.port);
    ASSERT_TRUE(ownersIdle.connected());

    constexpr int kRounds = 500;
    std::list<TestClient> foreign;
    int ownerFailures = 0;
    for (int i = 0; i < kRounds; ++i) {
        foreign.emplace_back(h.port, 0, 0x7F000002u);
        ASSERT_TRUE(foreign.back().connected());
        foreign.back().send(h.get("/held"));
        if (h.request(h.get("/mine")).status != 200) ++ownerFailures;
    }
    EXPECT_EQ(ownerFailures, 0);
    // Each foreign connection got its refusal and was closed without waiting for a deadline.
    for (auto* held : {&foreign.front(), &foreign.back()}) {
        const auto r = held->read();
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.json(), (nlohmann::json{{"error", "This control API answers only the user it runs as"}}));
        EXPECT_TRUE(r.closed);
    }
    // The owner's own connection, opened before all of them, is still served.
    ownersIdle.send(h.get("/kept"));
    EXPECT_EQ(ownersIdle.read([&] { h.main.runPending(); }).status, 200);
    EXPECT_FALSE(h.log.sink().containsSubstring("Connection limit reached"));

    const auto refusalLines = [&] {
        int lines = 0;
        for (const auto& r : h.log.sink().records())
            if (r.message.find("Refused") != std::string::npos) ++lines;
        return lines;
    };
    EXPECT_EQ(refusalLines(), 1);
    h.timerQueue.advance(LocalAPIServer::kRefusalLogInterval);
    ASSERT_TRUE(waitUntil([&] { return refusalLines() == 2; }));
    EXPECT_TRUE(h.log.sink().containsSubstring("Refused " + std::to_string(kRounds - 1) +
                                                " more connections of other users in the last 10 s (" +
                                                std::to_string(kRounds) + " in all)"));
    // A quiet interval ends the spell without a line.
    h.timerQueue.advance(LocalAPIServer::kRefusalLogInterval);
    h.timerQueue.advance(LocalAPIServer::kRefusalLogInterval);
    EXPECT_EQ(refusalLines(), 2);
}

TEST(LocalAPIServerLimits, SendDeadlineCutsAClientThatNeverReads) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    auto weak = std::weak_ptr<LocalAPIServer>(h.server);
    h.server->setRequestHandler([weak](std::string, std::shared_ptr<APIConnection> connection) {
        if (const auto server = weak.lock())
            server->sendResponse(connection, 200, std::make_shared<const std::string>(32u << 20, 'x'), "text/plain",
                                 false);
    });
    h.startServer();
    TestClient client(h.port, 4096);
    client.send(h.get("/big"));
    // The reply has started: the read deadline is cancelled and the send deadline armed.
    ASSERT_TRUE(waitUntil([&] {
        pollfd p{client.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }));
    ASSERT_EQ(h.timerQueue.pendingCount(), 1u);
    h.timerQueue.advance(9s);
    EXPECT_FALSE(h.log.sink().containsSubstring("Send error"));
    h.timerQueue.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return h.log.sink().containsSubstring("Send error: "); }));
    const auto r = client.read();
    EXPECT_TRUE(r.closed);
    EXPECT_LT(r.raw.size(), std::size_t{32u << 20});
}

}  // namespace
}  // namespace veltro
