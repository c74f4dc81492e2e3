#include "Network/LocalAPIServer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Asio's atomic fences are not instrumented by ThreadSanitizer; GCC warns about
// them in a sanitizer build.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <asio.hpp>

#include "Models/EQPresetLibrary.hpp"
#include "Network/Documents/HealthClocks.hpp"
#include "Network/Http/ConsoleAssets.hpp"
#include "Network/Http/ListenerRetry.hpp"
#include "Network/Http/PeerOwner.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Network/Documents/SpectrumDocument.hpp"
#include "Network/Http/RequestAccumulator.hpp"
#include "Network/Http/RequestGuard.hpp"
#include "Network/Routes/RequestRouter.hpp"
#include "Network/Http/ResponseWriter.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

using asio::ip::tcp;

class APIConnection {
public:
    enum class State { Reading, Waiting, Sending, Lingering, Closed };

    explicit APIConnection(tcp::socket s) : socket(std::move(s)) {}

    // Everything below is touched on the server thread only (and by the server's
    // destructor once that thread has ended).
    std::optional<tcp::socket> socket;
    State state = State::Reading;
    RequestAccumulator accumulator;
    std::vector<char> buffer;
    std::string head;
    std::shared_ptr<const std::string> body;
    std::uint64_t readDeadline = 0;
    std::uint64_t sendDeadline = 0;
    std::uint64_t lingerTimer = 0;
};

namespace {

// Lets any thread post work to the server thread until the server closes it.
class ServerGate {
public:
    explicit ServerGate(asio::io_context& io) : io_(&io) {}
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (io_) asio::post(*io_, std::move(work));
    }
    void close() {
        std::lock_guard lock(mutex_);
        io_ = nullptr;
    }

private:
    std::mutex mutex_;
    asio::io_context* io_;
};

// Steady timers on the server thread; started and cancelled there only.
class SteadyTimerSource final : public TimerSource {
public:
    explicit SteadyTimerSource(asio::io_context& io) : io_(io) {}

    Id start(std::chrono::nanoseconds delay, std::function<void()> due) override {
        const Id id = nextId_++;
        auto timer = std::make_unique<asio::steady_timer>(io_, delay);
        timer->async_wait([this, id, due = std::move(due)](const asio::error_code& ec) {
            if (ec) return;
            timers_.erase(id);
            due();
        });
        timers_.emplace(id, std::move(timer));
        return id;
    }
    void cancel(Id id) override { timers_.erase(id); }

private:
    asio::io_context& io_;
    std::map<Id, std::unique_ptr<asio::steady_timer>> timers_;
    Id nextId_ = 1;
};

}  // namespace

struct LocalAPIServer::Core {
    Core(LocalAPIServer& s, std::shared_ptr<TimerSource> injected, double retryTimeScale)
        : server(s), gate(std::make_shared<ServerGate>(io)), work(asio::make_work_guard(io)), retry(retryTimeScale) {
        if (injected) {
            timers = std::move(injected);
        } else {
            timers = std::make_shared<SteadyTimerSource>(io);
        }
    }

    LocalAPIServer& server;
    asio::io_context io;
    std::shared_ptr<ServerGate> gate;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::shared_ptr<TimerSource> timers;
    std::thread thread;

    // Server thread only.
    std::optional<tcp::acceptor> acceptor;
    std::uint64_t listenerGeneration = 0;
    ListenerRetry retry;
    std::vector<std::weak_ptr<APIConnection>> connections;
    bool limitLogged = false;
    std::uint64_t refusalSummaryTimer = 0;
    std::uint64_t refusedInInterval = 0;
    std::uint64_t refusedTotal = 0;
    struct Pending {
        TimerSource::Id sourceId;
        std::function<void()> work;
    };
    std::map<std::uint64_t, Pending> pendingTimers;
    std::uint64_t nextTimerKey = 1;

    const Logger& log() const { return server.logger_; }
    bool onServerThread() { return io.get_executor().running_in_this_thread(); }

    // --- timers -------------------------------------------------------------

    std::uint64_t schedule(std::chrono::nanoseconds delay, std::function<void()> fn) {
        const std::uint64_t key = nextTimerKey++;
        auto& pending = pendingTimers[key];
        pending.work = std::move(fn);
        pending.sourceId = timers->start(delay, [gate = gate, this, key] {
            gate->post([this, key] { fire(key); });
        });
        return key;
    }
    void cancelTimer(std::uint64_t& key) {
        if (key == 0) return;
        const auto it = pendingTimers.find(key);
        if (it != pendingTimers.end()) {
            timers->cancel(it->second.sourceId);
            pendingTimers.erase(it);
        }
        key = 0;
    }
    void fire(std::uint64_t key) {
        const auto it = pendingTimers.find(key);
        if (it == pendingTimers.end()) return;
        auto fn = std::move(it->second.work);
        pendingTimers.erase(it);
        fn();
    }

    // --- listener -----------------------------------------------------------

    void startListener() {
        tcp::acceptor next(io);
        asio::error_code ec;
        next.open(tcp::v4(), ec);
        if (ec) {
            log().error("Failed to open the listening socket: " + ec.message());
            listenerFailed(ec);
            return;
        }
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
        }
        acceptor.emplace(std::move(next));
        ++listenerGeneration;
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port_), ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            listenerFailed(ec);
            return;
        }
        const auto bound = acceptor->local_endpoint(ec).port();
        server.boundPort_.store(bound, std::memory_order_release);
        log().info("Local API server listening on 127.0.0.1:" + numtext::integer(bound));
        retry.onReady();
        if (server.onReady) server.onReady(bound);
        accept();
    }

    // Retried for as long as the server runs: a port held by someone else is taken as
    // soon as they let go of it.
    void listenerFailed(const asio::error_code& ec) {
        log().error("Local API server failed: " + ec.message() + " (retry " + numtext::integer(retry.count()) + ")");
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
            log().info("Local API server stopped");
        }
        const auto delay = retry.onFailure();
        ListenFailure failure{ec.message(), ec == asio::error::address_in_use, {}, retry.count(), delay};
        if (failure.portInUse) {
            if (const auto holder = peerowner::listenerHolder(server.port_)) failure.holder = peerowner::describe(*holder);
        }
        if (server.onListenFailed) server.onListenFailed(failure);
        schedule(delay, [this] { startListener(); });
    }

    void accept() {
        if (!acceptor) return;
        acceptor->async_accept([this, generation = listenerGeneration](const asio::error_code& ec,
                                                                      tcp::socket socket) {
            if (!acceptor || generation != listenerGeneration || ec == asio::error::operation_aborted) return;
            if (ec) {
                log().error("Connection accept error: " + ec.message());
                schedule(kAcceptRetryDelay, [this] { accept(); });
                return;
            }
            handleConnection(std::move(socket));
            accept();
        });
    }

    // --- connections --------------------------------------------------------

    std::size_t openConnections() {
        std::erase_if(connections, [](const std::weak_ptr<APIConnection>& weak) {
            const auto c = weak.lock();
            return !c || c->state == APIConnection::State::Closed;
        });
        return connections.size();
    }

    // The oldest connection still reading its request, closed to make room.
    bool closeOldestIdle() {
        for (const auto& weak : connections) {
            const auto c = weak.lock();
            if (c && c->state == APIConnection::State::Reading) {
                const bool logged = limitLogged;
                close(*c);
                limitLogged = logged;  // one log line per spell at the cap
                return true;
            }
        }
        return false;
    }

    void handleConnection(tcp::socket socket) {
        // A client that already closed without a word (a connect-and-close churn) has nothing to
        // be answered: reset at once, before any owner lookup, for two calls to the kernel.
        if (hungUpSilently(socket)) {
            resetAndClose(socket);
            return;
        }
        // Another user's connection is answered and closed here, before it takes a place
        // among the connections: it never holds a slot the owner needs, nor makes room by
        // closing one of the owner's.
        if (const auto refusal = ownerRefusal(socket)) {
            refuseAtOnce(socket, *refusal);
            return;
        }
        if (openConnections() >= kMaxConnections) {
            if (!limitLogged) {
                log().error("Connection limit reached (" + numtext::integer(static_cast<long>(kMaxConnections)) + ")");
                limitLogged = true;
            }
            if (!closeOldestIdle()) {
                asio::error_code ignored;
                socket.close(ignored);
                return;
            }
        }
        auto connection = std::make_shared<APIConnection>(std::move(socket));
        connections.push_back(connection);
        std::weak_ptr<APIConnection> weak = connection;
        connection->readDeadline = schedule(kReadDeadline, [this, weak] {
            const auto c = weak.lock();
            if (!c || c->state != APIConnection::State::Reading || c->accumulator.finished()) return;
            c->readDeadline = 0;
            c->accumulator.finish();
            close(*c);
        });
        read(connection);
    }

    // Closed with a reset rather than a FIN. A client that closed first would otherwise keep its
    // end of the connection in TIME_WAIT for a minute, holding its port number for this address
    // and port: a churn of thousands a second fills the range of port numbers, and every new
    // connection here, the owner's too, then has to search it for one that is free.
    static void resetAndClose(tcp::socket& socket) {
        asio::error_code ignored;
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    }

    // The peer has sent its end of the stream and no byte before it.
    static bool hungUpSilently(tcp::socket& socket) {
        char byte = 0;
        const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0;
    }

    // The 403 goes out in one write that never waits (a fresh socket's send buffer takes
    // it whole); what the client already sent is read away so that the close does not
    // reset the connection under the reply. Nothing stays open afterwards.
    void refuseAtOnce(tcp::socket& socket, const char* reason) {
        asio::error_code ec;
        socket.non_blocking(true, ec);
        const auto body = ResponseWriter::jsonText(nlohmann::json{{"error", reason}});
        const std::string reply =
            ResponseWriter::head(403, body ? body->size() : 0, "application/json", {}) + (body ? *body : "");
        if (!ec) socket.write_some(asio::buffer(reply), ec);
        std::array<char, 4096> sink;
        for (int i = 0; i < 16 && !ec; ++i) {
            if (socket.read_some(asio::buffer(sink), ec) < sink.size()) break;
        }
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        countRefusal(reason);
    }

    // The first refusal of a spell is logged at once; later ones are counted and
    // summed up in one line per interval, so a flood writes a bounded number of lines.
    void countRefusal(const char* reason) {
        ++refusedTotal;
        if (refusalSummaryTimer != 0) {
            ++refusedInInterval;
            return;
        }
        log().notice(std::string("Refused connection: ") + reason);
        refusedInInterval = 0;
        armRefusalSummary();
    }
    void armRefusalSummary() {
        refusalSummaryTimer = schedule(kRefusalLogInterval, [this] {
            refusalSummaryTimer = 0;
            if (refusedInInterval == 0) return;
            log().notice("Refused " + numtext::integer(static_cast<long>(refusedInInterval)) +
                         " more connections of other users in the last " +
                         numtext::integer(static_cast<long>(kRefusalLogInterval.count())) + " s (" +
                         numtext::integer(static_cast<long>(refusedTotal)) + " in all)");
            refusedInInterval = 0;
            armRefusalSummary();
        });
    }

    // Only the user the program runs as may drive it; any other local account is
    // refused before its request is read, and so is a client whose owner is unknown.
    std::optional<const char*> ownerRefusal(const tcp::socket& socket) const {
        asio::error_code remoteError;
        asio::error_code localError;
        const auto remote = socket.remote_endpoint(remoteError);
        const auto local = socket.local_endpoint(localError);
        if (remoteError || localError || !remote.address().is_v4() || !local.address().is_v4())
            return "The connection's owner cannot be found";
        const peerowner::Endpoint client{remote.address().to_v4().to_bytes(), remote.port()};
        const peerowner::Endpoint server{local.address().to_v4().to_bytes(), local.port()};
        const auto owner = this->server.ownerOf_ ? this->server.ownerOf_(client, server)
                                                 : peerowner::loopbackClientOwner(client, server);
        if (!owner) return "The connection's owner cannot be found";
        if (*owner != ::geteuid()) return "This control API answers only the user it runs as";
        return std::nullopt;
    }

    void read(const std::shared_ptr<APIConnection>& c) {
        c->buffer.resize(c->accumulator.nextReadSize());
        c->socket->async_read_some(asio::buffer(c->buffer), [this, c](const asio::error_code& ec, std::size_t n) {
            onRead(c, ec, n);
        });
    }

    void onRead(const std::shared_ptr<APIConnection>& c, const asio::error_code& ec, std::size_t n) {
        if (c->state != APIConnection::State::Reading || c->accumulator.finished()) return;
        const bool peerFinished = ec == asio::error::eof;
        if (ec && !peerFinished) {
            log().error("Connection receive error: " + ec.message());
            close(*c);
            return;
        }
        const auto step = c->accumulator.feed(std::string_view(c->buffer.data(), n), peerFinished);
        using Kind = RequestAccumulator::Step::Kind;
        if (step.kind == Kind::ReadMore) {
            read(c);
            return;
        }
        cancelTimer(c->readDeadline);
        switch (step.kind) {
            case Kind::Drop: close(*c); return;
            case Kind::Reply: sendJSON(c, step.status, nlohmann::json{{"error", step.message}}); return;
            case Kind::HandOn: handOn(c); return;
            case Kind::ReadMore: return;
        }
    }

    void handOn(const std::shared_ptr<APIConnection>& c) {
        const auto refusal =
            RequestGuard::check(c->accumulator.hosts(), c->accumulator.origins(), server.boundPort());
        if (refusal) {
            log().debug("Refused request: " + std::string(*refusal));
            sendJSON(c, 403, nlohmann::json{{"error", *refusal}});
            return;
        }
        if (auto notice = ConsoleAssets::addressNotice(c->accumulator.request(), c->accumulator.hosts(),
                                                       server.boundPort())) {
            send(c, notice->status, std::move(notice->data), notice->contentType, notice->headOnly);
            return;
        }
        c->state = APIConnection::State::Waiting;
        std::string request(c->accumulator.request());
        c->buffer = {};
        if (server.requestHandler_) {
            server.requestHandler_(std::move(request), c);
        } else {
            server.router_->route(request, c);
        }
    }

    void sendJSON(const std::shared_ptr<APIConnection>& c, int status, const nlohmann::json& body) {
        auto textBody = ResponseWriter::jsonText(body);
        send(c, status, std::make_shared<const std::string>(textBody ? std::move(*textBody) : std::string()),
             "application/json", false);
    }

    void send(const std::shared_ptr<APIConnection>& c, int status, std::shared_ptr<const std::string> data,
              std::string_view contentType, bool headOnly, std::string_view allow = {}) {
        if (c->state != APIConnection::State::Reading && c->state != APIConnection::State::Waiting) return;
        c->state = APIConnection::State::Sending;
        c->body = data ? std::move(data) : std::make_shared<const std::string>();
        c->head = ResponseWriter::head(status, c->body->size(), contentType, allow);
        std::weak_ptr<APIConnection> weak = c;
        c->sendDeadline = schedule(kSendDeadline, [this, weak] {
            const auto conn = weak.lock();
            if (!conn || conn->state != APIConnection::State::Sending) return;
            conn->sendDeadline = 0;
            log().error("Send error: " + asio::error_code(asio::error::timed_out).message());
            close(*conn);
        });
        std::array<asio::const_buffer, 2> buffers{asio::buffer(c->head),
                                                  headOnly ? asio::const_buffer() : asio::buffer(*c->body)};
        asio::async_write(*c->socket, buffers, [this, c](const asio::error_code& ec, std::size_t) { onSent(c, ec); });
    }

    void onSent(const std::shared_ptr<APIConnection>& c, const asio::error_code& ec) {
        if (c->state != APIConnection::State::Sending) return;
        cancelTimer(c->sendDeadline);
        if (ec) {
            log().error("Send error: " + ec.message());
            close(*c);
            return;
        }
        // Close like an HTTP server: stop sending, then wait for the peer to
        // finish (discarding what it still sends) so that it sees the reply.
        // The timer is armed before the peer can see the end of the reply.
        c->state = APIConnection::State::Lingering;
        c->head.clear();
        c->body.reset();
        std::weak_ptr<APIConnection> weak = c;
        c->lingerTimer = schedule(kLingerTime, [this, weak] {
            if (const auto conn = weak.lock()) {
                conn->lingerTimer = 0;
                close(*conn);
            }
        });
        asio::error_code ignored;
        c->socket->shutdown(tcp::socket::shutdown_send, ignored);
        c->buffer.resize(4096);
        discard(c);
    }

    void discard(const std::shared_ptr<APIConnection>& c) {
        c->socket->async_read_some(asio::buffer(c->buffer), [this, c](const asio::error_code& ec, std::size_t) {
            if (c->state != APIConnection::State::Lingering) return;
            if (ec) {
                close(*c);
                return;
            }
            discard(c);
        });
    }

    void close(APIConnection& c) {
        if (c.state == APIConnection::State::Closed) return;
        c.state = APIConnection::State::Closed;
        cancelTimer(c.readDeadline);
        cancelTimer(c.sendDeadline);
        cancelTimer(c.lingerTimer);
        if (c.socket) {
            asio::error_code ignored;
            c.socket->close(ignored);
        }
        c.buffer = {};
        c.head.clear();
        c.body.reset();
        if (limitLogged && openConnections() < kMaxConnections) limitLogged = false;
    }

    // After the server thread has ended: no socket may outlive the io_context.
    void abandonConnections() {
        for (const auto& weak : connections) {
            if (const auto c = weak.lock()) {
                c->state = APIConnection::State::Closed;
                asio::error_code ignored;
                if (c->socket) c->socket->close(ignored);
                c->socket.reset();
            }
        }
        connections.clear();
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
    }
};

std::shared_ptr<LocalAPIServer> LocalAPIServer::create(LocalAPIGroups groups, Executor& main, Clock& clock,
                                                       Settings settings) {
    auto server = std::make_shared<LocalAPIServer>(Private{}, groups, main, clock, std::move(settings));
    server->router_ = std::make_shared<RequestRouter>(server);
    return server;
}

LocalAPIServer::LocalAPIServer(Private, LocalAPIGroups groups, Executor& main, Clock& clock, Settings settings)
    : consoleRoot_(std::move(settings.consoleRoot)),
      main_(main),
      clock_(clock),
      groups_(groups),
      processStartTime_(HealthClocks::processStartTime(clock)),
      processClock_(clock.uptimeSeconds()),
      initializedAt_(clock.wallSeconds()),
      port_(settings.port),
      ownerOf_(std::move(settings.ownerOf)),
      appVersion_(HealthClocks::appVersion()),
      statusMembers_{settings.audioBackend, settings.noAudioSession},
      core_(std::make_unique<Core>(*this, std::move(settings.timers), settings.retryTimeScale)) {
    core_->thread = std::thread([core = core_.get()] { core->io.run(); });
}

LocalAPIServer::~LocalAPIServer() {
    core_->gate->close();
    core_->work.reset();
    core_->io.stop();
    if (core_->thread.joinable()) core_->thread.join();
    core_->abandonConnections();
    // Timers first: a steady timer refers to the io_context.
    core_->pendingTimers.clear();
    core_->timers.reset();
}

void LocalAPIServer::start() {
    core_->gate->post([core = core_.get()] { core->startListener(); });
}

void LocalAPIServer::requireMainThread(const char* call) {
    if (main_.isMainThread()) return;
    logger_.error(std::string(call) + " called off the main thread");
    std::abort();
}

void LocalAPIServer::refreshReadSnapshots(SnapshotInputs which) {
    requireMainThread("refreshReadSnapshots");
    if (!groups_.bound()) return;
    const APIReadings& readings = groups_.readings;
    // The documents are a function of their inputs: equal inputs, equal texts (a text
    // that failed to serialise would fail again).
    if (!inputsWritten_) which = SnapshotInputs::all;
    if (ReadDocuments::gather(readings, inputs_, which) || !inputsWritten_) {
        ReadDocuments::Texts texts;
        if (ReadDocuments::write(inputs_, &statusMembers_, texts, documentCache_))
            snapshots_.publishTexts(std::move(texts.status), std::move(texts.rebuildingStatus),
                                    std::move(texts.measurement));
        inputsWritten_ = true;
    }
    refreshSpectrum(readings);
}

void LocalAPIServer::restampSpectrum(double ts) {
    requireMainThread("restampSpectrum");
    if (!inputsWritten_ || !restampPublishedSpectrum(ts)) refreshReadSnapshots(SnapshotInputs::engine);
}

// A stamp that does not serialise keeps the last text. False when the store cannot take a stamp
// alone: the text is then written whole.
bool LocalAPIServer::restampPublishedSpectrum(double ts) {
    if (!publishedSpectrum_) return false;
    if (ts == publishedSpectrum_->ts || !std::isfinite(ts)) return true;
    if (!snapshots_.restampSpectrum(ts)) return false;
    publishedSpectrum_->ts = ts;
    return true;
}

// The spectrum's members sort before "ts", so its text ends in the time stamp: when
// only that moved, the store takes the new stamp alone and writes it in when read.
void LocalAPIServer::refreshSpectrum(const APIReadings& readings) {
    const APIRouterView* router = readings.meters->engine();
    if (router && publishedSpectrum_ && router->spectrumLevelsEqual(*publishedSpectrum_) &&
        restampPublishedSpectrum(router->spectrumTimestamp()))
        return;
    publishedSpectrum_.reset();
    SpectrumReadings spectrum = readings.meters->spectrumSnapshot();
    std::string text;
    std::size_t stampAt = 0;
    if (!SpectrumDocument::write(spectrum, text, stampAt)) return;
    // Only a router view can tell later that the levels stayed.
    const std::size_t headLength = router ? stampAt : 0;
    snapshots_.publishSpectrumText(std::move(text), headLength);
    if (headLength > 0) publishedSpectrum_ = std::move(spectrum);
}

void LocalAPIServer::sendResponse(const std::shared_ptr<APIConnection>& connection, int status,
                                  std::shared_ptr<const std::string> data, std::string_view contentType,
                                  bool headOnly, std::string_view allow) {
    if (!connection) return;
    if (core_->onServerThread()) {
        core_->send(connection, status, std::move(data), contentType, headOnly, allow);
        return;
    }
    // A reply from the main thread follows what its step did: the documents describe that before
    // the reply leaves, so a read after it never finds the state from before.
    if (main_.isMainThread()) refreshReadSnapshots();
    core_->gate->post([core = core_.get(), connection, status, data = std::move(data),
                       contentType = std::string(contentType), headOnly, allow = std::string(allow)]() mutable {
        core->send(connection, status, std::move(data), contentType, headOnly, allow);
    });
}

void LocalAPIServer::sendResponse(const std::shared_ptr<APIConnection>& connection, int status,
                                  const std::optional<nlohmann::json>& body) {
    std::optional<std::string> textBody;
    if (body) textBody = ResponseWriter::jsonText(*body);
    sendResponse(connection, status, std::make_shared<const std::string>(textBody ? std::move(*textBody) : ""),
                 "application/json", false);
}

std::optional<std::filesystem::path> LocalAPIServer::defaultConsoleRoot() {
    std::error_code ec;
    auto root = EQPresetLibrary::defaultResourceRoot() / "console";
    if (std::filesystem::is_directory(root, ec)) return root;
    return std::nullopt;
}

}  // namespace veltro
