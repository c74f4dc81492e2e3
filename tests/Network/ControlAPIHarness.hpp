#pragma once
// The control API test harness: a port-0 server on virtual timers, the recording
// fakes of the controller's route groups, a ManualExecutor as the main queue and a raw-socket client
// that can split, trickle and half-close a request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/FakeAPIGroups.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Network/Http/TimerSource.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace veltro::testing {

// Server timers on a manual executor's virtual time: they fire when the test advances it.
class ExecutorTimerSource final : public TimerSource {
public:
    explicit ExecutorTimerSource(ManualExecutor& executor) : executor_(executor) {}
    Id start(std::chrono::nanoseconds delay, std::function<void()> due) override {
        return executor_.postAfter(delay, std::move(due));
    }
    void cancel(Id id) override { executor_.cancel(id); }

private:
    ManualExecutor& executor_;
};

// One response as the client received it.
struct Response {
    std::string raw;
    int status = 0;
    std::string head;  // status line and header lines, with their CR LF, without the empty line
    std::string body;
    bool closed = false;  // the server ended the connection (EOF or reset)

    std::string header(std::string_view name) const {
        const std::string key = "\r\n" + std::string(name) + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return {};
        const auto start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

inline Response parseResponse(std::string raw, bool closed) {
    Response r;
    r.raw = std::move(raw);
    r.closed = closed;
    const auto end = r.raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.head = r.raw.substr(0, end + 2);
    r.body = r.raw.substr(end + 4);
    if (r.head.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(r.head.c_str() + 9);
    return r;
}

// A blocking loopback client. Every wait is bounded in real time.
class TestClient {
public:
    static constexpr std::chrono::seconds kLimit{10};

    // `from`: the loopback address the client connects from (host order); 0 lets the kernel choose.
    explicit TestClient(std::uint16_t port, int receiveBuffer = 0, std::uint32_t from = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from != 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(from);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TestClient() { close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Sends in pieces of `piece` bytes, one send call each.
    bool trickle(std::string_view bytes, std::size_t piece) {
        for (std::size_t i = 0; i < bytes.size(); i += piece) {
            if (!send(bytes.substr(i, piece))) return false;
        }
        return true;
    }
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset instead of an orderly end.
    void abort() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Reads until the server ends the connection, calling `pump` between waits
    // (so that a test can run the main queue meanwhile).
    Response read(const std::function<void()>& pump = {}) {
        std::string raw;
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            if (pump) pump();
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, pump ? 1 : 100) <= 0) continue;
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                raw.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            closed = true;
            break;
        }
        return parseResponse(std::move(raw), closed);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Waits, bounded in real time, until `condition` holds; runs `pump` between checks.
inline bool waitUntil(const std::function<bool()>& condition, const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pump) pump();
        if (condition()) return true;
        std::this_thread::yield();
    }
    return condition();
}

// A port-0 server with the recording controller, ManualExecutor main queue and
// virtual timers (advance timerQueue to let server time pass). The handler seam answers for the dispatcher unless a test sets its own.
class ControlAPIHarness {
public:
    struct Options {
        std::uint16_t port = 0;
        std::optional<std::filesystem::path> consoleRoot;
        bool start = true;
        std::string audioBackend = "simulated";
        LocalAPIServer::OwnerLookup ownerOf;  // nullptr: the kernel's answer
        bool noAudioSession = false;
    };
    // Options for a server that the test starts itself (after setting its seams).
    static Options deferred(std::uint16_t port = 0) {
        Options o;
        o.port = port;
        o.start = false;
        return o;
    }

    ControlAPIHarness() : ControlAPIHarness(Options{}) {}
    explicit ControlAPIHarness(Options options) {
        LocalAPIServer::Settings settings;
        settings.port = options.port;
        settings.consoleRoot = options.consoleRoot;
        settings.timers = timers;
        settings.audioBackend = options.audioBackend;
        settings.ownerOf = std::move(options.ownerOf);
        settings.noAudioSession = options.noAudioSession;
        server = LocalAPIServer::create(controller.groups(), main, clock, settings);
        server->onReady = [this](std::uint16_t bound) {
            std::lock_guard lock(mutex_);
            readyPort_ = bound;
            ++readyCount_;
            ready_.notify_all();
        };
        if (options.start) startServer();
    }
    ~ControlAPIHarness() { server.reset(); }

    // Starts the server and waits (bounded) for its listener.
    void startServer() {
        const int before = readyCount();
        server->start();
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10), [&] { return readyCount_ > before; });
        port = readyPort_;
    }
    int readyCount() {
        std::lock_guard lock(mutex_);
        return readyCount_;
    }

    // Sends a whole request and reads the reply, running the main queue meanwhile.
    Response request(std::string_view raw) {
        TestClient client(port);
        client.send(raw);
        return client.read([this] { main.runPending(); });
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string get(std::string_view path) const {
        return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    }

    ScopedMemoryLog log;
    VirtualClock clock;
    // The main queue holds only what the server posts to the main thread; the
    // server's timers wait on their own queue over the same virtual clock.
    ManualExecutor main{clock};
    ManualExecutor timerQueue{clock};
    std::shared_ptr<ExecutorTimerSource> timers = std::make_shared<ExecutorTimerSource>(timerQueue);
    RecordingController controller;
    std::shared_ptr<LocalAPIServer> server;
    std::uint16_t port = 0;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::uint16_t readyPort_ = 0;
    int readyCount_ = 0;
};

}  // namespace veltro::testing
