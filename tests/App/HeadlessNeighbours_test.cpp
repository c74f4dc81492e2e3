// Another local account on the program's port: listening on the IPv6 loopback beside it, or holding
// the port itself until it lets go.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessRunFixture.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {

constexpr uid_t kOtherAccount = 65534;
constexpr const char* kOtherPage = "a page of another account";

// A listening socket of another account (uid 65534) on the IPv4 or IPv6 loopback: a forked child
// that drops to that account, listens on `port` (0: any free one) and answers every connection with
// a page of its own until it is released. It ends itself after a minute at the latest. With a
// `processName`, the process is named so (at most 15 bytes, as the kernel keeps them).
class OtherAccountListener {
public:
    OtherAccountListener(int family, std::uint16_t port, const char* processName = nullptr) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (processName) ::prctl(PR_SET_NAME, processName, 0, 0, 0);
            serve(family, port, ready[1]);
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        std::uint16_t bound = 0;
        if (pid_ > 0 && ::poll(&wait, 1, 10'000) == 1 && ::read(ready[0], &bound, sizeof bound) == sizeof bound)
            port_ = bound;
        ::close(ready[0]);
    }
    ~OtherAccountListener() { release(); }
    OtherAccountListener(const OtherAccountListener&) = delete;
    OtherAccountListener& operator=(const OtherAccountListener&) = delete;

    // 0 when it could not listen (no root to become the other account, no IPv6 loopback).
    std::uint16_t port() const { return port_; }
    void release() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // In the child: only async-signal-safe calls.
    [[noreturn]] static void serve(int family, std::uint16_t port, int ready) {
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherAccount) != 0 || ::setuid(kOtherAccount) != 0) ::_exit(2);
        const int fd = ::socket(family, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto* six = reinterpret_cast<sockaddr_in6*>(&address);
            six->sin6_family = AF_INET6;
            six->sin6_addr = in6addr_loopback;
            six->sin6_port = htons(port);
            length = sizeof *six;
        } else {
            auto* four = reinterpret_cast<sockaddr_in*>(&address);
            four->sin_family = AF_INET;
            four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            four->sin_port = htons(port);
            length = sizeof *four;
        }
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ::_exit(3);
        const std::uint16_t bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        if (::write(ready, &bound, sizeof bound) != sizeof bound) ::_exit(4);
        static const char kReply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 51\r\n\r\n"
            "<html><body>a page of another account</body></html>";
        for (int served = 0; served < 1000; ++served) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0) continue;
            char request[2048];
            static_cast<void>(::recv(client, request, sizeof request, 0));
            static_cast<void>(::send(client, kReply, sizeof kReply - 1, MSG_NOSIGNAL));
            ::close(client);
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

std::string otherAccountName() {
    const passwd* entry = ::getpwuid(kOtherAccount);
    return entry ? entry->pw_name : std::string();
}

class HeadlessNeighbours : public HeadlessRun {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "becoming another account needs root";
    }
};

// `localhost` may lead to ::1, where another account listens on the same port number: every address
// the program gives is 127.0.0.1, and a browser sent there gets the owner's console.
TEST_F(HeadlessNeighbours, AnotherAccountOnTheIPv6LoopbackNeverGetsTheOwnersBrowser) {
    const fs::path chromium = "/usr/bin/chromium";
    if (!fs::exists(chromium)) GTEST_SKIP() << "no Chromium";
    OtherAccountListener squatter(AF_INET6, 0);
    if (squatter.port() == 0) GTEST_SKIP() << "no IPv6 loopback to listen on";
    const std::string port = std::to_string(squatter.port());

    auto program = start({}, port);
    const auto address = program->waitForLine(
        [](const std::string& line) { return line.rfind("Control API: ", 0) == 0; });
    ASSERT_TRUE(address.has_value()) << program->errText();
    EXPECT_EQ(*address, "Control API: http://127.0.0.1:" + port + "/ (console: http://127.0.0.1:" + port + "/console/)");
    EXPECT_EQ(program->outText().find("localhost"), std::string::npos) << program->outText();

    const std::string console = "http://127.0.0.1:" + port + "/console/";
    ProgramRun browser(chromium.string(),
                       {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + (dir.path() / "browser").string(), "--virtual-time-budget=3000",
                        "--dump-dom", console},
                       dir.path(), environment());
    ASSERT_EQ(browser.exitStatus(std::chrono::seconds(60)), 0) << browser.errText();
    const std::string page = browser.outText();
    EXPECT_NE(page.find("<title>Veltro DSP Console</title>"), std::string::npos) << page.substr(0, 400);
    EXPECT_EQ(page.find(kOtherPage), std::string::npos);

    // A page from the other account's address is not the console: the API refuses it as an origin.
    const int fd = loopbackConnection(squatter.port());
    ASSERT_GE(fd, 0);
    const std::string request = "POST /processing/start HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nOrigin: http://localhost:" + port + "\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 403", 0), 0u) << reply;
    EXPECT_NE(reply.find("Origin not allowed"), std::string::npos) << reply;

    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// Another account holds the port through more attempts than the listener once made before it gave
// up for good (nine): the status line names the holder and the way out meanwhile, and once it lets go
// the program listens there within the longest wait, answering its owner. The retry waits run at a
// hundredth of their length, so the attempts of six minutes pass in under four seconds.
TEST_F(HeadlessNeighbours, APortHeldByAnotherAccountIsNamedThenTakenOnceFree) {
    OtherAccountListener holder(AF_INET, 0);
    ASSERT_NE(holder.port(), 0);
    const std::string port = std::to_string(holder.port());
    const std::string name = otherAccountName();
    constexpr double kScale = 0.01;

    auto env = environment(port);
    env["VELTRO_API_RETRY_SCALE"] = "0.01";
    auto program = std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, std::vector<std::string>{}, dir.path(), env);
    // The process too, where this user may see it (root sees every one).
    const std::string named = "error: The control API port " + port + " is in use by another program (user " +
                              (name.empty() ? std::string() : name + " ") + "(uid 65534)";
    const std::string wayOut = "; retrying. Free the port, or start the program with another one (VELTRO_API_PORT=" +
                               std::to_string(holder.port() + 1) + ").";
    EXPECT_TRUE(program
                    ->waitForLine([&](const std::string& line) {
                        return statusLineWith(named)(line) && contains(line, wayOut);
                    }, 20s)
                    .has_value())
        << program->outText();
    const auto failures = [&] {
        std::size_t n = 0;
        for (const auto& line : program->outLines(ProgramRun::Stream::Error))
            n += contains(line, "Control API: port " + port + " cannot be used (") ? 1 : 0;
        return n;
    };
    constexpr std::size_t kHeldThrough = 10;
    ASSERT_TRUE(waitUntil([&] { return failures() >= kHeldThrough || program->poll(); }, 60s)) << program->errText();
    ASSERT_GE(failures(), kHeldThrough) << program->errText();
    // The waits grew to the longest one, a minute scaled.
    EXPECT_TRUE(contains(program->errText(), "trying again in 0.02 s")) << program->errText();
    EXPECT_TRUE(contains(program->errText(), "trying again in 0.6 s")) << program->errText();
    // Still named, after the attempt that was once the last.
    const std::size_t before = program->outLines().size();
    EXPECT_TRUE(program
                    ->waitForLine([&](const std::string& line) {
                        return statusLineWith(named)(line) && contains(line, wayOut) &&
                               program->outLines().size() > before;
                    }, 20s)
                    .has_value())
        << program->outText();
    holder.release();
    const auto released = std::chrono::steady_clock::now();

    const auto address = program->waitForLine(
        [&](const std::string& line) { return line == "Control API: http://127.0.0.1:" + port + "/ (console: "
                                                      "http://127.0.0.1:" + port + "/console/)"; },
        60s);
    ASSERT_TRUE(address.has_value()) << program->outText() << program->errText();
    // Within the longest wait (scaled), with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::duration<double>(60.0 * kScale) + 5s);
    EXPECT_EQ(httpRequest(holder.port(), "GET", "/health").status, 200);
    // The retry message is taken back once the API listens.
    EXPECT_TRUE(program->waitForLine(statusLineWith("error: none"), 10s).has_value()) << program->outText();
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// The holder chose its process name: a screen clear, a colour and a line break with a faked line
// after it. The status line names the process with all of it written out, and no byte of it reaches
// the terminal or the log as it was.
TEST_F(HeadlessNeighbours, AHoldersProcessNameReachesTheTerminalWrittenOut) {
    OtherAccountListener holder(AF_INET, 0, "\x1b[2J\x1b[31m\nfake");
    ASSERT_NE(holder.port(), 0);
    const std::string port = std::to_string(holder.port());
    auto env = environment(port);
    env["VELTRO_API_RETRY_SCALE"] = "0.01";
    auto program = std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, std::vector<std::string>{}, dir.path(), env);
    const auto named = program->waitForLine(
        statusLineWith("is in use by another program (user "), 20s);
    ASSERT_TRUE(named.has_value()) << program->outText();
    EXPECT_TRUE(contains(*named, ", process \\x1b[2J\\x1b[31m\\x0afake (pid ")) << *named;
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    for (const std::string& text : {program->outText(), program->errText()}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find("\nfake"), std::string::npos) << text;
    }
}

}  // namespace
