#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace veltro {

class APIConnection;
class LocalAPIDelegate;
class LocalAPIServer;

// Dispatches one complete request: the console's files first, then the route
// table in its fixed order, then OPTIONS or 404. Runs on the server thread.
class RequestRouter {
public:
    enum class Route {
        Measurement = 1, Spectrum, MeasurementRun, Status, KeyboardVolumeRefresh, Devices, Profiles, Health,
        MasterVolume, MasterMute, ProcessingStart, ProcessingStop, ABCompare, BusAdd,
        BusVolume, BusMute, BusEQ, BusDelay, BusCrossover, BusEnabled, BusName, BusDevice, BusDeviceChannelOffset,
        BusChannelRouting, BusPolarity, BusSolo, BusOutputCap,
        Panic, PanicClear, BusDelete, ProfileSave, ProfileLoad, ProfileRename, ProfileDuplicate, ProfileDelete,
        Metadata, WindowShow,
    };
    static constexpr std::size_t kRouteCount = 37;

    // What a route handler receives.
    struct Call {
        Route route = Route::Status;
        std::shared_ptr<APIConnection> connection;
        std::string method;
        std::vector<std::string> components;
        std::string busId;  // the raw path component of the bus routes
        std::string name;   // the decoded profile name of DELETE /profile/{name}
        std::optional<nlohmann::json> body;  // present only when the body is a JSON object
    };
    using Handler = std::function<void(Call call)>;
    // A main-thread step of the handler pattern, run with the live server and delegate.
    using MainStep = std::function<void(LocalAPIServer& server, LocalAPIDelegate& delegate, Call& call)>;

    // The server owns its router: `owner` outlives it.
    explicit RequestRouter(const std::shared_ptr<LocalAPIServer>& owner);

    void route(std::string_view request, std::shared_ptr<APIConnection> connection);

    // Binds a route to its handler (the later route sets, and tests).
    void setHandler(Route route, Handler handler);

    // The handler pattern: one post to the main executor holding the server
    // weakly and the connection strongly. Server gone: no reply; no delegate:
    // 503 {"error": "DSP engine not available"}; else `step`.
    void onMain(Call call, MainStep step) const;

    // Replies of the route set, written through the server.
    void reply(const Call& call, int status, const nlohmann::json& body) const;
    void replyError(const Call& call, int status, std::string_view message) const;

    // "Not found: METHOD /a/b".
    static std::string notFoundText(const Call& call);

    // A requested level clamped to [low, high] in double, then narrowed.
    static float clampedDb(double db, double low, double high);
    // A level as replies carry it: two decimals rounded in single precision
    // (halves away from zero), then widened.
    static double replyDb(float db);

private:
    void installDefaults();
    void health(const Call& call) const;

    // Not a strong reference: the server thread must never hold the last one, or the server's
    // destructor would run on the thread it joins. The server is alive whenever its own thread
    // runs the router, and a main step first locks `server_`.
    LocalAPIServer& owner_;
    std::weak_ptr<LocalAPIServer> server_;
    std::array<Handler, kRouteCount> handlers_;
};

}  // namespace veltro
