// The control server over loopback against the floor: a bare Asio server that
// accepts, reads the request, writes the same reply bytes and closes; for a
// write it first posts to the same main-thread executor and back to its own
// thread, the hop the control server makes for every write. A read
// (GET /status, served from the published snapshot on the server thread) and a
// write (POST /bus/{id}/volume, which hops to the main thread and back) are each
// sent by 1 and by 8 clients at once (one connection per request, a new request
// as soon as the last reply ended), 20,000 requests a run (3,000 with --quick);
// requests/s and the median and 99th-percentile latency for each. Floor and ours
// run in 5 alternating pairs (which goes first alternates too); the figures are
// the medians over the pairs, with the range of the pairs' ratios. The main
// thread is a real event loop that also refreshes the documents at 20 Hz, as the
// controller's tick does; the controller behind it does nothing (APIBench.hpp).
// Then, run as root, the owner's reads again while a child process of another
// account (uid 65534) floods the port with connections that close at once (closed
// unanswered when the client has already gone, else refused with 403); then, beside the same
// reads idle, while four processes of that account churn connections (open and close at once) at
// 7,500 a second, and while two processes churn as fast as they can (each for at most a minute,
// with the connections left in TIME_WAIT counted); and the cost of looking up one such client's
// owner: the kernel's socket lookup against a scan of the socket table's text. With --churn only
// the churn figures are measured.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <time.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <new>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "APIBench.hpp"
#include "BenchSupport.hpp"
#include "Network/Http/PeerOwner.hpp"
#include "Network/LocalAPIServer.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ThreadExecutor.hpp"

using veltro::LocalAPIServer;
using veltro::SystemClock;
using veltro::ThreadExecutor;
using SteadyClock = std::chrono::steady_clock;

namespace {

int requestsPerRun = 20'000;

struct Result {
    double requestsPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
    int failures = 0;
};

// 127.0.0.1:port (0: any port). Async-signal-safe: the forked flooders use it too.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Runs the whole load against 127.0.0.1:port with `clients` clients; every request is one connection.
Result load(std::uint16_t port, const std::string& request, int clients) {
    struct Slot {
        int fd = -1;
        SteadyClock::time_point start;
        bool sent = false;
        std::size_t received = 0;
    };
    std::vector<Slot> slots(static_cast<std::size_t>(clients));
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(requestsPerRun));
    int started = 0;
    int done = 0;
    int failures = 0;
    sockaddr_in addr = loopback(port);
    auto open = [&](Slot& s) {
        s = Slot{};
        if (started >= requestsPerRun) return;
        ++started;
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Each connection ends with a reset instead of lingering in TIME_WAIT: the server looks
        // every client up in the kernel's socket table, and tens of thousands of this load's own
        // closed connections in that table would be measured as the server's cost.
        const linger abort{1, 0};
        ::setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        s.start = SteadyClock::now();
        ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    };
    for (auto& s : slots) open(s);
    const auto begin = SteadyClock::now();
    const auto limit = begin + std::chrono::seconds(120);
    std::vector<pollfd> fds(static_cast<std::size_t>(clients));
    char buffer[4096];
    while (done < requestsPerRun && SteadyClock::now() < limit) {
        for (int i = 0; i < clients; ++i) {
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
    r.p50Micros = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    r.p99Micros = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    r.failures = failures + (requestsPerRun - done);
    return r;
}

// Accept, read up to the empty line, write the fixed reply, close. With a `hop`, the reply is
// written after a round trip through that executor's thread and back to the server's own.
class FloorServer {
public:
    explicit FloorServer(std::string reply, veltro::Executor* hop = nullptr)
        : reply_(std::move(reply)), hop_(hop), acceptor_(io_) {
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen(asio::socket_base::max_listen_connections);
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FloorServer() {
        // Hops still queued on the executor's thread run before the server goes.
        if (hop_ != nullptr) {
            std::promise<void> drained;
            hop_->post([&drained] { drained.set_value(); });
            drained.get_future().wait();
        }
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
            if (hop_ == nullptr) return write(c);
            hop_->post([this, c] { asio::post(io_, [this, c] { write(c); }); });
        });
    }
    void write(const std::shared_ptr<Conn>& c) {
        asio::async_write(c->socket, asio::buffer(reply_), [c](asio::error_code, std::size_t) {
            asio::error_code ignored;
            c->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            c->socket.close(ignored);
        });
    }
    std::string reply_;
    veltro::Executor* hop_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

std::string fetch(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// Another account's flood: as uid `uid`, up to `connections` connections to the
// port, each closed as soon as it is made, for at most `seconds`. Runs in a
// forked child of a threaded process: only async-signal-safe calls.
[[noreturn]] void floodAs(uid_t uid, std::uint16_t port, int connections, int seconds) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    sockaddr_in addr = loopback(port);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < connections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) continue;
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::close(fd);
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= seconds) break;
    }
    ::_exit(0);
}

// Another account's churn: as uid `uid`, connections to the port opened and closed at once at
// `perSecond` a second (paced on the monotonic clock; 0: as fast as it can), for at most `seconds`;
// each one made is counted in `made`. Runs in a forked child of a threaded process: only
// async-signal-safe calls.
[[noreturn]] void churnAs(uid_t uid, std::uint16_t port, double perSecond, int seconds, std::atomic<long>* made) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    sockaddr_in addr = loopback(port);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const long stepNanos = perSecond > 0 ? static_cast<long>(1e9 / perSecond) : 0;
    timespec next = start;
    for (;;) {
        if (stepNanos > 0) {
            next.tv_nsec += stepNanos;
            while (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= seconds) break;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) made->fetch_add(1);
        ::close(fd);
    }
    ::_exit(0);
}

// Sockets of the kernel's table in TIME_WAIT whose remote end is 127.0.0.1:port: closed
// connections to the port that still hold their client's port number.
std::size_t timeWaitTo(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::size_t count = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == wanted && state == "06") ++count;
    }
    return count;
}

struct ChurnResult {
    Result owner;
    double rate = 0;             // connections a second the churn made while the owner read
    std::size_t timeWait = 0;    // TIME_WAIT sockets to the port as the churn ended
};

// The owner's reads (`requests` of them, one client) while `processes` processes of uid 65534
// churn connections to the port, `perSecond` a second in all (0: as fast as each can), for at
// most `seconds`.
ChurnResult ownerUnderChurn(std::uint16_t port, const std::string& request, int processes, double perSecond,
                            int seconds) {
    ChurnResult out;
    auto* made = static_cast<std::atomic<long>*>(
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (made == MAP_FAILED) return out;
    new (made) std::atomic<long>(0);
    std::vector<pid_t> churners;
    for (int i = 0; i < processes; ++i) {
        const pid_t churner = ::fork();
        if (churner == 0) churnAs(65534, port, perSecond / processes, seconds, made);
        churners.push_back(churner);
    }
    // Let the churn reach its pace, and its closed connections pile up, before the owner's reads.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long before = made->load();
    const auto t0 = SteadyClock::now();
    out.owner = load(port, request, 1);
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    out.rate = static_cast<double>(made->load() - before) / elapsed;
    out.timeWait = timeWaitTo(port);
    for (const pid_t churner : churners) {
        ::kill(churner, SIGKILL);
        ::waitpid(churner, nullptr, 0);
    }
    ::munmap(made, sizeof(std::atomic<long>));
    return out;
}

// Microseconds per owner lookup of a client that is gone, by the kernel's
// socket lookup and by reading and scanning /proc/net/tcp as text.
std::pair<double, double> goneClientLookupMicros() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    const veltro::peerowner::Endpoint server{{127, 0, 0, 1}, ntohs(addr.sin_port)};
    const veltro::peerowner::Endpoint gone{{127, 0, 0, 1}, 1};
    constexpr int kLookups = 2000;
    auto t0 = SteadyClock::now();
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(veltro::peerowner::kernelClientOwner(gone, server));
    const double kernel = std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count() / kLookups;
    constexpr int kScans = 200;
    t0 = SteadyClock::now();
    for (int i = 0; i < kScans; ++i) {
        std::ifstream in("/proc/net/tcp", std::ios::binary);
        const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(veltro::peerowner::ownerInTable(table, false, gone, server));
    }
    const double text = std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count() / kScans;
    ::close(listener);
    return {kernel, text};
}

// The owner's reads idle, while another account churns connections at 7,500 a second from four
// processes, and while two processes churn as fast as they can: the p99 of each beside idle. Each
// churn starts once the closed connections of the one before have left the kernel's table.
int churnFigures(std::uint16_t port, const std::string& request) {
    constexpr int kChurnSeconds = 60;
    const int kept = requestsPerRun;
    requestsPerRun = std::min(requestsPerRun, 5'000);
    const auto settle = [port] {
        for (int i = 0; i < 65 && timeWaitTo(port) > 100; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    settle();
    const Result idle = load(port, request, 1);
    std::printf("GET /status idle: p50 %6.0f us  p99 %6.0f us; failures %d\n", idle.p50Micros, idle.p99Micros,
                idle.failures);
    int status = idle.failures > 0 ? 1 : 0;
    const struct {
        const char* name;
        int processes;
        double perSecond;
    } churns[] = {{"7,500 connections/s from 4 processes", 4, 7500.0},
                  {"as fast as 2 processes can", 2, 0.0}};
    for (const auto& churn : churns) {
        settle();
        const ChurnResult r = ownerUnderChurn(port, request, churn.processes, churn.perSecond, kChurnSeconds);
        std::printf("GET /status while uid 65534 churns %s (%.0f/s made): p50 %6.0f us  p99 %6.0f us (idle p99 "
                    "%6.0f us); %zu connections to the port in TIME_WAIT; failures %d\n",
                    churn.name, r.rate, r.owner.p50Micros, r.owner.p99Micros, idle.p99Micros, r.timeWait,
                    r.owner.failures);
        veltro::bench::summaryRow(std::string("API GET /status, 1 client, p99 while another account churns ") +
                                      churn.name,
                                  veltro::bench::figure(r.owner.p99Micros, "us") + " at " +
                                      veltro::bench::figure(r.rate, "conn/s"),
                                  "idle p99 " + veltro::bench::figure(idle.p99Micros, "us"),
                                  veltro::bench::timesText(idle.p99Micros > 0 ? r.owner.p99Micros / idle.p99Micros : 0),
                                  veltro::bench::Aim::atMost(r.owner.p99Micros - idle.p99Micros, 5'000.0,
                                                             "p99 at most 5 ms above idle"));
        if (r.owner.failures > 0 || r.owner.p99Micros - idle.p99Micros > 5'000.0) status = 1;
    }
    requestsPerRun = kept;
    return status;
}

using veltro::bench::kPairs;
using veltro::bench::medianOf;

void report(const std::string& name, int clients, const std::vector<Result>& ours, const std::vector<Result>& floors,
            const std::string& floorName) {
    std::vector<double> rate, p50, p99, floorRate, floorP50, floorP99, ratios;
    int failures = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Result& r = ours[i];
        const Result& f = floors[i];
        std::printf("  pair %zu: ours %8.0f req/s  p50 %6.0f us  p99 %6.0f us   floor %8.0f req/s  p50 %6.0f us  "
                    "p99 %6.0f us\n",
                    i + 1, r.requestsPerSecond, r.p50Micros, r.p99Micros, f.requestsPerSecond, f.p50Micros,
                    f.p99Micros);
        rate.push_back(r.requestsPerSecond);
        p50.push_back(r.p50Micros);
        p99.push_back(r.p99Micros);
        floorRate.push_back(f.requestsPerSecond);
        floorP50.push_back(f.p50Micros);
        floorP99.push_back(f.p99Micros);
        if (f.p99Micros > 0) ratios.push_back(r.p99Micros / f.p99Micros);
        failures += r.failures + f.failures;
    }
    const double ratio = medianOf(ratios);
    const double low = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());
    const double high = ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
    std::printf("%-22s %d client%s %8.0f req/s  p50 %6.0f us  p99 %6.0f us   floor %8.0f req/s  p50 %6.0f us  p99 %6.0f us"
                "   p99/floor %.2fx (%.2f-%.2f over %zu pairs)  failures %d\n",
                name.c_str(), clients, clients == 1 ? " " : "s", medianOf(rate), medianOf(p50), medianOf(p99),
                medianOf(floorRate), medianOf(floorP50), medianOf(floorP99), ratio, low, high, ratios.size(), failures);
    char range[64];
    std::snprintf(range, sizeof range, " (median pair of %zu; %.2f-%.2f)", ratios.size(), low, high);
    veltro::bench::summaryRow(
        "API " + name + ", " + std::to_string(clients) + (clients == 1 ? " client" : " clients") +
            ", p99, median of alternating pairs",
        veltro::bench::figure(medianOf(p99), "us") + ", " + veltro::bench::figure(medianOf(rate), "req/s"),
        floorName + " p99 " + veltro::bench::figure(medianOf(floorP99), "us"), veltro::bench::timesText(ratio) + range,
        veltro::bench::Aim::atMost(ratio, 1.5, "p99 at most 1.5x the floor's"));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--quick") requestsPerRun = 3'000;
    // Only the figures of another account's connection churn (run as root).
    const bool churnOnly = mode == "--churn";
    SystemClock clock;
    ThreadExecutor main(clock);
    std::thread mainThread([&] { main.run(); });
    veltro::bench::Controller controller;
    veltro::bench::NoCommands commands;
    veltro::bench::fill(controller, 8);
    const std::string bus = controller.configs.get().front().id.text();

    // Created, refreshed every 50 ms and destroyed on the main thread, as the controller does.
    std::shared_ptr<LocalAPIServer> server;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> ticking{true};
    std::function<void()> tick = [&] {
        if (!ticking) return;
        server->refreshReadSnapshots();
        main.postAfter(std::chrono::milliseconds(50), tick);
    };
    main.post([&] {
        LocalAPIServer::Settings settings;
        settings.port = 0;
        server = LocalAPIServer::create(commands.over(controller), main, clock, settings);
        server->onReady = [&](std::uint16_t p) { port = p; };
        server->start();
        tick();
    });
    for (int i = 0; i < 1000 && port == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int status = port == 0 ? 1 : 0;
    // The server reads the kernel's TCP socket table once per connection: its size is part of the cost.
    std::ifstream table("/proc/net/tcp");
    std::size_t sockets = 0;
    for (std::string line; std::getline(table, line);) ++sockets;
    std::printf("sockets in the kernel's TCP table at start: %zu\n\n", sockets > 0 ? sockets - 1 : 0);

    const std::string host = "Host: 127.0.0.1:" + std::to_string(port.load()) + "\r\n";
    const std::string body = R"({"volumeDb": -6})";
    const std::pair<std::string, std::string> requests[] = {
        {"GET /status", "GET /status HTTP/1.1\r\n" + host + "\r\n"},
        {"POST /bus/{id}/volume", "POST /bus/" + bus + "/volume HTTP/1.1\r\n" + host +
                                      "Content-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body}};
    for (const auto& [name, request] : requests) {
        if (port == 0 || churnOnly) break;
        const std::string reply = fetch(port, request);
        if (reply.rfind("HTTP/1.1 200", 0) != 0) {
            std::printf("%s: unexpected reply: %.80s\n", name.c_str(), reply.c_str());
            status = 1;
            continue;
        }
        // A write hops to the main thread and back in the server: the floor makes the same hop.
        const bool write = name.rfind("POST", 0) == 0;
        FloorServer floorServer(reply, write ? &main : nullptr);
        const std::string floorName = write ? "bare Asio server with the main-thread hop" : "bare Asio server";
        std::printf("%s: floor is the %s\n", name.c_str(), floorName.c_str());
        for (int clients : {1, 8}) {
            std::vector<Result> ours, floors;
            for (int pair = 0; pair < kPairs; ++pair) {
                if (pair % 2 == 0) {
                    floors.push_back(load(floorServer.port(), request, clients));
                    ours.push_back(load(port, request, clients));
                } else {
                    ours.push_back(load(port, request, clients));
                    floors.push_back(load(floorServer.port(), request, clients));
                }
            }
            report(name, clients, ours, floors, floorName);
        }
    }

    if (port != 0 && ::geteuid() == 0 && churnOnly) {
        status |= churnFigures(port, "GET /status HTTP/1.1\r\n" + host + "\r\n");
    } else if (port != 0 && ::geteuid() == 0) {
        // The owner's reads while another account floods the port.
        const std::string request = "GET /status HTTP/1.1\r\n" + host + "\r\n";
        const Result quiet = load(port, request, 1);
        const pid_t child = ::fork();
        if (child == 0) floodAs(65534, port, 200'000, 20);
        const Result flooded = load(port, request, 1);
        ::kill(child, SIGKILL);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        std::printf("GET /status under a flood from uid 65534: p50 %6.0f us  p99 %6.0f us (without it p99 %6.0f us), "
                    "failures %d\n",
                    flooded.p50Micros, flooded.p99Micros, quiet.p99Micros, flooded.failures);
        veltro::bench::summaryRow("API GET /status, 1 client, p99 under another account's connection flood",
                                  veltro::bench::figure(flooded.p99Micros, "us"), "bound 50 ms",
                                  veltro::bench::timesText(flooded.p99Micros / 50'000.0),
                                  veltro::bench::Aim::atMost(flooded.p99Micros, 50'000.0, "p99 at most 50 ms"));
        if (flooded.failures > 0 || flooded.p99Micros > 50'000.0) status = 1;
        status |= churnFigures(port, request);
    } else {
        std::printf("GET /status under a flood from another account: not run (needs root to become uid 65534)\n");
    }
    const auto [kernelMicros, textMicros] = goneClientLookupMicros();
    std::printf("owner lookup of a client that is gone: kernel socket lookup %.1f us, /proc/net/tcp scan %.1f us\n",
                kernelMicros, textMicros);

    std::promise<void> stopped;
    main.post([&] {
        ticking = false;
        server.reset();
        stopped.set_value();
    });
    stopped.get_future().wait();
    main.stop();
    mainThread.join();
    return status;
}
