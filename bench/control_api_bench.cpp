// The control server over loopback against the floor: a bare Asio server that
// accepts, reads the request, writes the same reply bytes and closes. A
// bounded client sends 50,000 requests with 32 in flight and reports
// requests/s and the 99th-percentile latency for GET /health and GET /status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "Network/LocalAPIServer.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"

using veltro::LocalAPIServer;
using veltro::ManualExecutor;
using veltro::VirtualClock;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 50'000;
constexpr int kInFlight = 32;

struct Result {
    double requestsPerSecond = 0;
    double p99Micros = 0;
    int failures = 0;
};

// Runs the whole load against 127.0.0.1:port; every request is one connection.
Result load(std::uint16_t port, const std::string& request) {
    struct Slot {
        int fd = -1;
        SteadyClock::time_point start;
        bool sent = false;
        std::size_t received = 0;
    };
    std::vector<Slot> slots(kInFlight);
    std::vector<double> latencies;
    latencies.reserve(kRequests);
    int started = 0;
    int done = 0;
    int failures = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto open = [&](Slot& s) {
        s = Slot{};
        if (started >= kRequests) return;
        ++started;
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        s.start = SteadyClock::now();
        ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    };
    for (auto& s : slots) open(s);
    const auto begin = SteadyClock::now();
    const auto limit = begin + std::chrono::seconds(120);
    std::vector<pollfd> fds(kInFlight);
    char buffer[4096];
    while (done < kRequests && SteadyClock::now() < limit) {
        for (int i = 0; i < kInFlight; ++i) {
            fds[static_cast<std::size_t>(i)] = {slots[static_cast<std::size_t>(i)].fd,
                                                static_cast<short>(slots[static_cast<std::size_t>(i)].sent ? POLLIN : POLLOUT), 0};
        }
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (s.fd < 0 || fds[i].revents == 0) continue;
            if (!s.sent) {
                if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
                    ++failures;
                    ++done;
                    ::close(s.fd);
                    open(s);
                    continue;
                }
                s.sent = true;
                continue;
            }
            const auto n = ::recv(s.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                s.received += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) continue;
            if (s.received == 0) ++failures;
            latencies.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - s.start).count());
            ++done;
            ::close(s.fd);
            open(s);
        }
    }
    for (auto& s : slots) {
        if (s.fd >= 0) ::close(s.fd);
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - begin).count();
    std::sort(latencies.begin(), latencies.end());
    Result r;
    r.requestsPerSecond = done / seconds;
    r.p99Micros = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    r.failures = failures + (kRequests - done);
    return r;
}

// Accept, read up to the empty line, write the fixed reply, close.
class FloorServer {
public:
    explicit FloorServer(std::string reply) : reply_(std::move(reply)), acceptor_(io_) {
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen(asio::socket_base::max_listen_connections);
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FloorServer() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    struct Conn {
        explicit Conn(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        std::string in;
        char buffer[4096];
    };
    void accept() {
        acceptor_.async_accept([this](asio::error_code ec, asio::ip::tcp::socket s) {
            if (!ec) read(std::make_shared<Conn>(std::move(s)));
            accept();
        });
    }
    void read(std::shared_ptr<Conn> c) {
        c->socket.async_read_some(asio::buffer(c->buffer), [this, c](asio::error_code ec, std::size_t n) {
            if (ec) return;
            c->in.append(c->buffer, n);
            if (c->in.find("\r\n\r\n") == std::string::npos) return read(c);
            asio::async_write(c->socket, asio::buffer(reply_), [c](asio::error_code, std::size_t) {
                asio::error_code ignored;
                c->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                c->socket.close(ignored);
            });
        });
    }
    std::string reply_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

std::string fetch(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

void report(const char* name, const Result& r, const Result& floor) {
    std::printf("%-14s %9.0f req/s  p99 %7.0f us  (floor %9.0f req/s, p99 %7.0f us; floor/ours %.2fx)  failures %d\n",
                name, r.requestsPerSecond, r.p99Micros, floor.requestsPerSecond, floor.p99Micros,
                floor.requestsPerSecond / r.requestsPerSecond, r.failures + floor.failures);
}

}  // namespace

int main() {
    VirtualClock clock;
    ManualExecutor main(clock);
    LocalAPIServer::Settings settings;
    settings.port = 0;
    auto server = LocalAPIServer::create(nullptr, main, clock, settings);
    std::atomic<std::uint16_t> port{0};
    server->onReady = [&](std::uint16_t p) { port = p; };
    server->start();
    for (int i = 0; i < 1000 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (port == 0) return 1;

    for (const char* path : {"/health", "/status"}) {
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port.load()) + "\r\n\r\n";
        FloorServer floorServer(fetch(port, request));
        const Result floor = load(floorServer.port(), request);
        const Result ours = load(port, request);
        report(path, ours, floor);
    }
    return 0;
}
