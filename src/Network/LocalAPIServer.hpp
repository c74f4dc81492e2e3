#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Network/Documents/APIReadSnapshots.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/Http/PeerOwner.hpp"
#include "Network/Http/TimerSource.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

class Clock;
class Executor;

// One accepted connection; only the server looks inside.
class APIConnection;
class RequestRouter;

// The HTTP/1.1 control server on 127.0.0.1. One thread runs all socket work:
// it reads one request per connection within fixed limits, refuses foreign
// hosts and origins, hands the request text on, and writes every response
// through one writer that closes the connection afterwards.
class LocalAPIServer final {
    struct Private {};

public:
    static constexpr std::uint16_t kDefaultPort = 19877;
    // At the cap the oldest connection still waiting for its request is closed to
    // make room, so idle connections cannot lock other clients out.
    static constexpr std::size_t kMaxConnections = 128;
    static constexpr std::chrono::seconds kReadDeadline{5};
    static constexpr std::chrono::seconds kSendDeadline{10};
    static constexpr std::chrono::seconds kLingerTime{2};
    static constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
    // Refused connections are logged as one line when the first arrives, then at
    // most one summary line per interval while more keep arriving.
    static constexpr std::chrono::seconds kRefusalLogInterval{10};

    // The user owning a loopback connection's client end; nothing when unknown.
    using OwnerLookup =
        std::function<std::optional<unsigned>(const peerowner::Endpoint& client, const peerowner::Endpoint& server)>;

    // Receives each complete request on the server thread; the reply is written
    // through sendResponse, from the server thread or the main thread.
    using RequestHandler = std::function<void(std::string request, std::shared_ptr<APIConnection> connection)>;

    struct Settings {
        std::uint16_t port = kDefaultPort;  // 0 asks for any free port
        std::optional<std::filesystem::path> consoleRoot;  // the controller passes defaultConsoleRoot()
        std::shared_ptr<TimerSource> timers;  // nullptr: steady timers on the server thread
        std::string audioBackend = "simulated";  // "pipewire" or "simulated": named in /status and /health
        OwnerLookup ownerOf = nullptr;  // nullptr: the kernel's socket tables (peerowner::loopbackClientOwner)
        bool noAudioSession = false;  // simulated because no PipeWire session answered: /status says so
        // Every wait of the listener's retry schedule is multiplied by this (0 < scale <= 1), so a
        // test of the whole program can live through many retries in seconds.
        double retryTimeScale = 1.0;
    };

    // `main` is the main queue the routes hop to; `clock` gives the health clocks.
    static std::shared_ptr<LocalAPIServer> create(LocalAPIGroups groups, Executor& main, Clock& clock,
                                                  Settings settings);
    LocalAPIServer(Private, LocalAPIGroups groups, Executor& main, Clock& clock, Settings settings);
    // Stops and joins the server thread; connections still held elsewhere are closed.
    ~LocalAPIServer();
    LocalAPIServer(const LocalAPIServer&) = delete;
    LocalAPIServer& operator=(const LocalAPIServer&) = delete;

    // Starts listening on the server thread; failures retry on a schedule.
    void start();

    // The only response writer. Callable from the server thread and the main
    // thread. Nothing is sent once a response was started or the connection closed.
    // From the main thread the read documents are refreshed first, so a read after the reply
    // describes what the step did. `allow`: the Allow header of a 405.
    void sendResponse(const std::shared_ptr<APIConnection>& connection, int status,
                      std::shared_ptr<const std::string> data, std::string_view contentType, bool headOnly,
                      std::string_view allow = {});
    // JSON with sorted keys under "application/json"; an empty body when `body`
    // is absent or does not serialise.
    void sendResponse(const std::shared_ptr<APIConnection>& connection, int status,
                      const std::optional<nlohmann::json>& body);

    // Set before start(). Called on the server thread with the bound port each
    // time the listener becomes ready.
    std::function<void(std::uint16_t port)> onReady;
    // Set before start(). Called on the server thread after every failed attempt to
    // listen: why, the attempt's number (from 1), and the wait before the next
    // attempt. The server never gives up.
    struct ListenFailure {
        std::string reason;
        bool portInUse = false;  // another socket listens on the port
        std::string holder;      // who holds it, where that can be known (peerowner::describe)
        long attempt = 0;
        std::chrono::milliseconds nextAttemptIn{0};
    };
    std::function<void(const ListenFailure&)> onListenFailed;
    // Replaces the dispatcher at the hand-off (transport tests); set before start().
    void setRequestHandler(RequestHandler handler) { requestHandler_ = std::move(handler); }
    // The dispatcher every complete request goes to.
    RequestRouter& router() { return *router_; }

    // Main thread only. The owner clears them first thing in its destructor.
    const LocalAPIGroups& groups() const { return groups_; }
    void setGroups(LocalAPIGroups groups) { groups_ = groups; }

    // Brings the status, measurement and spectrum documents up to date with the
    // controller's readings and publishes them. A document is built again only when what it is
    // made of changed; a spectrum whose levels stayed gets its new time stamp alone. With
    // SnapshotInputs::engine the caller vouches that every other reading is as the last refresh
    // read it (the first refresh reads them all anyway).
    // Main thread only: called elsewhere it stops the process.
    void refreshReadSnapshots(SnapshotInputs which = SnapshotInputs::all);
    // The caller vouches that nothing but the spectrum's time stamp moved since the last refresh:
    // levels that a router view vouched for take `ts` alone; else the router's readings are read
    // again. Main thread only, as above.
    void restampSpectrum(double ts);

    APIReadSnapshots& snapshots() { return snapshots_; }
    // Whether something refreshes the documents on its own (the controller's tick) so that a read
    // answers from the last published text at once; while false, a read first refreshes them on
    // the main thread. True until told otherwise.
    void setSnapshotsLive(bool live) { snapshotsLive_.store(live, std::memory_order_release); }
    bool snapshotsLive() const { return snapshotsLive_.load(std::memory_order_acquire); }
    Executor& mainExecutor() { return main_; }
    Clock& clock() { return clock_; }
    const std::optional<std::filesystem::path>& consoleRoot() const { return consoleRoot_; }
    std::uint16_t port() const { return port_; }
    // The port the listener is bound to; 0 before it is first ready.
    std::uint16_t boundPort() const { return boundPort_.load(std::memory_order_acquire); }
    double processStartTime() const { return processStartTime_; }
    double processClock() const { return processClock_; }
    double initializedAt() const { return initializedAt_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& audioBackend() const { return statusMembers_.audioBackend; }

    // "console" in the resource folder beside the executable, when it exists.
    static std::optional<std::filesystem::path> defaultConsoleRoot();

private:
    struct Core;
    void refreshSpectrum(const APIReadings& readings);
    bool restampPublishedSpectrum(double ts);
    void requireMainThread(const char* call);

    Logger logger_{"LocalAPI"};
    APIReadSnapshots snapshots_;
    std::optional<std::filesystem::path> consoleRoot_;
    Executor& main_;
    Clock& clock_;
    LocalAPIGroups groups_;
    double processStartTime_;
    double processClock_;
    double initializedAt_;
    std::uint16_t port_;
    OwnerLookup ownerOf_;
    std::string appVersion_;
    ReadDocuments::StatusMembers statusMembers_;  // audio backend, no audio session
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<bool> snapshotsLive_{true};
    RequestHandler requestHandler_;
    std::shared_ptr<RequestRouter> router_;
    std::unique_ptr<Core> core_;
    // What the published documents were made of (main thread); written once at least.
    ReadDocuments::Inputs inputs_;
    bool inputsWritten_ = false;
    ReadDocuments::TextCache documentCache_;
    std::optional<SpectrumReadings> publishedSpectrum_;  // set while the store can take a stamp alone
};

}  // namespace veltro
