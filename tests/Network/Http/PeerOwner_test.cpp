/*
 * Checks how the user behind a loopback connection or a listening port is found, and that the
 * control API serves just the user it runs as. Hand-written socket tables exercise the text
 * lookups without depending on the machine. A real connected socket pair then exercises the
 * kernel's own lookup. The last test joins the parts: it talks to a running server as its owner
 * and, when run as root, from a forked child that has switched to another user.
 */
#include "Network/Http/PeerOwner.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "Network/ControlAPIHarness.hpp"

namespace veltro {
namespace {

using peerowner::Endpoint;

// Put before each table under test, so the lookups must pass over the heading line as they would
// in a real one.
constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Lays out one table line in the kernel's column order. The lookups depend on the ends, state, uid
// and inode; the other columns are filler that keeps those in their places.
std::string row(const std::string& local, const std::string& remote, const std::string& state, const std::string& uid,
                const std::string& inode) {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 " + inode + " 1 0000000000000000 20 4 30 10 -1\n";
}

TEST(PeerOwner, FindsTheClientEndOfTheConnectionInTheSocketTable) {
    // Client 127.0.0.1:40000 (9C40) connected to the listener 127.0.0.1:19877 (4DA5).
    const Endpoint client{{127, 0, 0, 1}, 40000};
    const Endpoint server{{127, 0, 0, 1}, 19877};
    const std::string v4Client = "0100007F:9C40", v4Server = "0100007F:4DA5";
    const std::string v6Client = "0000000000000000FFFF00000100007F:9C40";
    const std::string v6Server = "0000000000000000FFFF00000100007F:4DA5";
    struct Case {
        const char* name;
        bool ipv6;
        std::string table;
        std::optional<unsigned> owner;
    };
    // A connection inside one machine has two rows with the ends swapped, and just the row whose
    // local end is the client names the client's user. Orphaned and time-wait rows show uid 0
    // without belonging to root, so reading them would credit the wrong user.
    const Case cases[] = {
        {"the client's entry", false, row(v4Client, v4Server, "01", "1000", "4242"), 1000u},
        {"the server's own end does not count", false, row(v4Server, v4Client, "01", "1000", "4243"), std::nullopt},
        {"both ends, the client's wins", false,
         row(v4Server, v4Client, "01", "1000", "1") + row(v4Client, v4Server, "01", "65534", "2"), 65534u},
        {"another port", false, row("0100007F:9C41", v4Server, "01", "1000", "4242"), std::nullopt},
        {"another address", false, row("0200007F:9C40", v4Server, "01", "1000", "4242"), std::nullopt},
        {"orphaned socket (inode 0)", false, row(v4Client, v4Server, "04", "0", "0"), std::nullopt},
        {"time-wait entry", false, row(v4Client, v4Server, "06", "0", "7"), std::nullopt},
        {"a client on an IPv6 socket", true, row(v6Client, v6Server, "01", "1001", "99"), 1001u},
        {"an IPv6 address that maps nothing", true,
         row("00000000000000000000000001000000:9C40", v6Server, "01", "1001", "99"), std::nullopt},
        {"malformed rows are skipped", false,
         "garbage\n   1: 0100007F:ZZZZ " + v4Server + " 01\n" + row(v4Client, v4Server, "01", "12", "5"), 12u},
        {"empty table", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerowner::ownerInTable(kHeader + c.table, c.ipv6, client, server), c.owner);
    }
}

TEST(PeerOwner, FindsWhoListensOnAPortInTheSocketTable) {
    // The IPv6 address :: in the table's form, 32 zero digits.
    const std::string anyV6 = std::string(32, '0');
    struct Case {
        const char* name;
        bool ipv6;
        std::string table;
        std::optional<unsigned> owner;
        std::uint64_t inode;
    };
    const Case cases[] = {
        {"a listener on 127.0.0.1", false, row("0100007F:4DA5", "00000000:0000", "0A", "1001", "555"), 1001u, 555},
        {"a listener on every address", false, row("00000000:4DA5", "00000000:0000", "0A", "1002", "556"), 1002u, 556},
        {"a connection is no listener", false, row("0100007F:4DA5", "0100007F:9C40", "01", "1001", "557"),
         std::nullopt, 0},
        {"a listener on another loopback address", false, row("0200007F:4DA5", "00000000:0000", "0A", "1001", "558"),
         std::nullopt, 0},
        {"another port", false, row("0100007F:4DA6", "00000000:0000", "0A", "1001", "559"), std::nullopt, 0},
        {"an IPv6 listener on every address", true, row(anyV6 + ":4DA5", anyV6 + ":0000", "0A", "1003", "560"), 1003u,
         560},
        {"an IPv4-mapped listener", true,
         row("0000000000000000FFFF00000100007F:4DA5", anyV6 + ":0000", "0A", "1004", "561"), 1004u, 561},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t inode = 0;
        // 19877 is 4DA5 in the rows above. The inode comes back through the pointer and is
        // compared just when a holder was found.
        const auto holder = peerowner::holderInTable(kHeader + c.table, c.ipv6, 19877, &inode);
        // Stops the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(holder.has_value(), c.owner.has_value());
        if (!holder) continue;
        EXPECT_EQ(holder->uid, *c.owner);
        EXPECT_EQ(inode, c.inode);
    }
    peerowner::ListenerHolder known{1001, "alice", 4242, "nc"};
    EXPECT_EQ(peerowner::describe(known), "user alice (uid 1001), process nc (pid 4242)");
    // With no name and pid 0 the text shrinks to the bare uid, without empty brackets or a process
    // part.
    EXPECT_EQ(peerowner::describe(peerowner::ListenerHolder{1002, "", 0, ""}), "user 1002");
    // The holder names itself: its escape sequences and line breaks are written out.
    EXPECT_EQ(peerowner::describe(peerowner::ListenerHolder{1003, "b\x1b[31mob", 7, "\x1b[2J\nfake"}),
              "user b\\x1b[31mob (uid 1003), process \\x1b[2J\\x0afake (pid 7)");
}

// A listener on 127.0.0.1 and a client connected to it; the ends as the server sees them.
struct LoopbackPair {
    // -1 marks an end that was not opened. The constructor returns early on failure, so tests must
    // check `accepted`, the last one to be set.
    int listener = -1, client = -1, accepted = -1;
    Endpoint clientEnd{{127, 0, 0, 1}, 0}, serverEnd{{127, 0, 0, 1}, 0};

    LoopbackPair() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // Binding to port 0 lets the kernel choose a free port. getsockname writes that port back
        // into addr, which the connect below then uses.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        serverEnd.port = ntohs(addr.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        sockaddr_in own{};
        length = sizeof own;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
        // The client's port is chosen during connect, so it can be read only afterwards. Together
        // with the server's port it identifies this one connection.
        clientEnd.port = ntohs(own.sin_port);
        // connect has already succeeded by now, since the kernel completes it from the listen
        // backlog; accept just collects the other end.
        accepted = ::accept(listener, nullptr, nullptr);
    }
    ~LoopbackPair() {
        for (int fd : {accepted, client, listener})
            if (fd >= 0) ::close(fd);
    }
};

TEST(PeerOwner, TheKernelNamesALiveClientsOwnerAndSaysWhenTheClientIsGone) {
    LoopbackPair pair;
    ASSERT_GE(pair.accepted, 0);
    const auto live = peerowner::kernelClientOwner(pair.clientEnd, pair.serverEnd);
    if (live.kind == peerowner::KernelAnswer::Kind::Unavailable)
        GTEST_SKIP() << "the kernel offers no socket lookup here (socket diagnostics over netlink)";
    ASSERT_EQ(live.kind, peerowner::KernelAnswer::Kind::Owner);
    // This process opened the client socket itself, so the expected owner is its own effective
    // user.
    EXPECT_EQ(live.uid, ::geteuid());
    EXPECT_EQ(peerowner::loopbackClientOwner(pair.clientEnd, pair.serverEnd), ::geteuid());

    // A client that closed before its connection was looked at (as a flood's
    // clients do) is the kernel's final answer: no owner, and no table scan.
    ::close(pair.client);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another descriptor.
    pair.client = -1;
    // The accepted end is still open, so the answer must concern the client's end and not the
    // connection as a whole.
    EXPECT_EQ(peerowner::kernelClientOwner(pair.clientEnd, pair.serverEnd).kind,
              peerowner::KernelAnswer::Kind::NoSocket);
    // The combined lookup has to pass on the kernel's "no socket" as no owner.
    EXPECT_EQ(peerowner::loopbackClientOwner(pair.clientEnd, pair.serverEnd), std::nullopt);
    // Nor has any process a socket on a port nobody uses.
    const Endpoint nobody{{127, 0, 0, 1}, 1};
    EXPECT_EQ(peerowner::kernelClientOwner(nobody, pair.serverEnd).kind, peerowner::KernelAnswer::Kind::NoSocket);
}

// GET /health from 127.0.0.1 after dropping to `uid`; the status code, or -1.
// Runs in a forked child of a threaded process: only async-signal-safe calls.
int statusAsOtherUser(std::uint16_t port, uid_t uid) {
    // The order counts: once the uid is dropped, the process may no longer change its groups.
    // Failure here returns -2, so that it is not mistaken for a refused connection.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid) return -2;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Limits each receive to ten seconds, so a silent server cannot hold the child in recv for
    // good.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    char request[128] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request, std::strlen(request), MSG_NOSIGNAL) <= 0) return -1;
    // Zero-filled, and the loop below stops at 511 bytes, so the string functions find a
    // terminator.
    char reply[512] = {};
    std::size_t have = 0;
    for (ssize_t n; have < sizeof reply - 1 && (n = ::recv(fd, reply + have, sizeof reply - 1 - have, 0)) > 0;)
        have += static_cast<std::size_t>(n);
    ::close(fd);
    if (std::strncmp(reply, "HTTP/1.1 ", 9) != 0) return -1;
    // Checked before the status: a well-formed reply without this text gives -3 whatever its code,
    // even a 200.
    if (!std::strstr(reply, "answers only the user it runs as")) return -3;
    // The digits follow the nine characters of "HTTP/1.1 ", so '4', '0', '3' become 400 + 0 + 3.
    return (reply[9] - '0') * 100 + (reply[10] - '0') * 10 + (reply[11] - '0');
}

TEST(PeerOwner, TheControlAPIAnswersOnlyItsOwnUser) {
    testing::ControlAPIHarness h;
    ASSERT_NE(h.port, 0);
    // The same request the child sends later, so the user is what differs between the two.
    const auto own = h.request("GET /health HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n");
    EXPECT_EQ(own.status, 200) << own.raw;
    // The port it is bound to, also when it was asked for any free port.
    EXPECT_EQ(nlohmann::json::parse(own.body).value("port", 0), h.port);

    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root to drop to that user";
    const uid_t nobody = 65534;
    // Dropping root cannot be undone, so a child does it and the test process keeps its rights.
    // After the fork the child has just the calling thread, and locks held by others stay locked
    // there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit code, 0 meaning the expected 403. It leaves by _exit,
        // so neither the harness's destructors nor the test framework run a second time.
        const int status = statusAsOtherUser(h.port, nobody);
        ::_exit(status == 403 ? 0 : status == -2 ? 2 : status == -3 ? 3 : 1);
    }
    int raw = 0;
    // Polls without blocking, so a stuck child makes the test fail instead of hang.
    const bool ended = testing::waitUntil([&] { return ::waitpid(child, &raw, WNOHANG) == child; });
    // A child that overran is killed and then reaped, so it does not outlive the test or stay
    // behind as a zombie.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &raw, 0);
    }
    ASSERT_TRUE(ended);
    // The exit code below means something only if the child exited by itself and was not ended by
    // a signal.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: no 403, 2: could not become uid 65534, 3: no reason given";
    // The owner is still served afterwards.
    EXPECT_EQ(h.request("GET /health HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n").status, 200);
}

}  // namespace
}  // namespace veltro
