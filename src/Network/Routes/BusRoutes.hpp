#pragma once

#include <cstddef>

#include "Models/EQBand.hpp"
#include "Network/Routes/RouteContext.hpp"

namespace veltro {

// The fourteen routes that change one output bus: POST /bus/{id}/... and
// DELETE /bus/{id}. Each validates on the server thread (400 at once), then
// looks the bus up, calls the controller and replies in one main-thread step.
class BusRoutes {
public:
    using Call = RouteContext::Call;

    // The most bands one EQ request may carry.
    static constexpr std::size_t kMaxEQBands = eqlimits::kMaxBandsPerBus;

    explicit BusRoutes(const RouteContext& context) : context_(context) {}

    // Binds every bus route through `binder` to a BusRoutes over `context`.
    static void install(const RouteContext& context, const RouteContext::Binder& binder);

    void handleBusVolume(Call call) const;
    void handleBusMute(Call call) const;
    void handleBusEQ(Call call) const;
    void handleBusDelay(Call call) const;
    void handleBusCrossover(Call call) const;
    void handleBusEnabled(Call call) const;
    void handleBusName(Call call) const;
    void handleBusDevice(Call call) const;
    void handleBusDeviceChannelOffset(Call call) const;
    void handleBusChannelRouting(Call call) const;
    void handleBusPolarity(Call call) const;
    void handleBusSolo(Call call) const;
    void handleBusOutputCap(Call call) const;
    void handleBusDelete(Call call) const;

private:
    RouteContext context_;
};

}  // namespace veltro
