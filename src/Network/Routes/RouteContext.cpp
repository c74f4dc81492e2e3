/*
 * Sends route replies through the server and moves a route's work from the server thread to the
 * main executor, where the step gets the locked server and its bound groups.
 */
#include "Network/Routes/RouteContext.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Network/LocalAPIServer.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

// When `bound` returns no value, the result is the low end of the range.
float RouteContext::clampedDb(double db, const LevelRange& range) {
    // The body reader has already refused anything that is not a finite number.
    return static_cast<float>(range.bound(db).value_or(range.low));
}

void RouteContext::reply(const Call& call, int status, const nlohmann::json& body) const {
    owner_.sendResponse(call.connection, status, body);
}

void RouteContext::replyError(const Call& call, int status, std::string_view message) const {
    reply(call, status, nlohmann::json{{"error", message}});
}

void RouteContext::onMain(Call call, MainStep step) const {
    owner_.mainExecutor().post(
        [weak = server_, call = std::move(call), step = std::move(step)]() mutable {
            // The lock is held until the step returns, so the server cannot be destroyed while the
            // step uses it.
            const auto live = weak.lock();
            if (!live) return;
            const LocalAPIGroups& api = live->groups();
            if (!api.bound()) {
                live->sendResponse(call.connection, 503, nlohmann::json{{"error", "DSP engine not available"}});
                return;
            }
            step(*live, api, call);
        });
}

}  // namespace veltro
