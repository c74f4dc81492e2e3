#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/LevelRange.hpp"

namespace veltro {

class APIConnection;
struct LocalAPIGroups;
class LocalAPIServer;

// The rows of the route table, in match order (RequestRouter holds the table).
enum class APIRoute {
    Measurement = 1, Spectrum, MeasurementRun, Status, KeyboardVolumeRefresh, Devices, Profiles, Health,
    MasterVolume, MasterMute, ProcessingStart, ProcessingStop, ABCompare, BusAdd,
    BusVolume, BusMute, BusEQ, BusDelay, BusCrossover, BusEnabled, BusName, BusDevice, BusDeviceChannelOffset,
    BusChannelRouting, BusPolarity, BusSolo, BusOutputCap,
    Panic, PanicClear, BusDelete, ProfileSave, ProfileLoad, ProfileRename, ProfileDuplicate, ProfileDelete,
    ProfileRestore, Metadata, WindowShow, WorkingSetReportDismiss,
};

// What a route set depends on: the call it handles, its replies, and the step
// that calls the controller's groups on the main thread. The dispatcher makes one over its
// server and hands it to the route sets; it is cheap to copy.
class RouteContext {
public:
    // What a route handler receives.
    struct Call {
        APIRoute route = APIRoute::Status;
        std::shared_ptr<APIConnection> connection;
        std::string method;
        std::vector<std::string> components;
        std::string busId;  // the raw path component of the bus routes
        std::string name;   // the decoded profile name of DELETE /profile/{name}
        std::optional<nlohmann::json> body;  // present only when the body is a JSON object
    };
    using Handler = std::function<void(Call call)>;
    // Binds a route to its handler.
    using Binder = std::function<void(APIRoute route, Handler handler)>;
    // A main-thread step of the handler pattern, run with the live server and the bound groups.
    using MainStep = std::function<void(LocalAPIServer& server, const LocalAPIGroups& api, Call& call)>;

    // The server owns the dispatcher that makes the context: `owner` outlives it.
    explicit RouteContext(const std::shared_ptr<LocalAPIServer>& owner) : owner_(*owner), server_(owner) {}

    // The handler pattern: one post to the main executor holding the server
    // weakly and the connection strongly. Server gone: no reply; groups unbound:
    // 503 {"error": "DSP engine not available"}; else `step`.
    void onMain(Call call, MainStep step) const;

    // Replies of the route set, written through the server.
    void reply(const Call& call, int status, const nlohmann::json& body) const;
    void replyError(const Call& call, int status, std::string_view message) const;

    // A requested level bounded to `range` in double, then narrowed.
    static float clampedDb(double db, const LevelRange& range);

private:
    // Not a strong reference: the server thread must never hold the last one, or the server's
    // destructor would run on the thread it joins. The server is alive whenever its own thread
    // runs a route, and a main step first locks `server_`.
    LocalAPIServer& owner_;
    std::weak_ptr<LocalAPIServer> server_;
};

}  // namespace veltro
