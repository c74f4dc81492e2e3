#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Network/Routes/BodyField.hpp"
#include "Network/Routes/RouteContext.hpp"

namespace veltro {

class APIConnection;
class LocalAPIServer;

// Dispatches one complete request: the console's files first, then the route
// table in its fixed order, then OPTIONS or 404. Runs on the server thread. The
// route sets (BusRoutes, SystemRoutes) see only its RouteContext.
class RequestRouter {
public:
    using Route = APIRoute;
    static constexpr std::size_t kRouteCount = 39;
    using Call = RouteContext::Call;
    using Handler = RouteContext::Handler;
    using MainStep = RouteContext::MainStep;

    // The server owns its router: `owner` outlives it.
    explicit RequestRouter(const std::shared_ptr<LocalAPIServer>& owner);

    void route(std::string_view request, std::shared_ptr<APIConnection> connection);

    // Binds a route to its handler (the route sets, and tests).
    void setHandler(Route route, Handler handler);

    // "Not found: METHOD /a/b".
    static std::string notFoundText(const Call& call);
    // The Allow header's value for a path some route has ("GET, OPTIONS"); empty for none.
    static std::string allowedMethods(const std::vector<std::string>& components);
    // Every row of the route table as "METHOD /path", in match order ("{id}" and "{name}" as written).
    static std::vector<std::string> routeTexts();
    // The fields `route` reads when there and defaults when left out, each with its kind.
    static std::span<const BodyField::Optional> optionalFields(Route route);

private:
    void installDefaults();
    void health(const Call& call) const;

    RouteContext context_;
    // Not a strong reference: see RouteContext.
    LocalAPIServer& owner_;
    std::array<Handler, kRouteCount> handlers_;
};

}  // namespace veltro
