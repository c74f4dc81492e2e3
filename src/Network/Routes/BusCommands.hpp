#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// The bus routes' commands and the output devices they tie buses to; the bus
// editor implements them. Every call is made on the main thread; the routes
// have checked that the bus is listed (BusReadings) before they call.
class BusCommands {
public:
    virtual ~BusCommands() = default;

    virtual void updateBusVolume(const Uuid& id, float db) = 0;
    virtual void toggleBusMute(const Uuid& id) = 0;
    // The user mutes a bus the program holds muted: the program's mute ends and the bus stays
    // muted as the user's own, kept as any mute. Nothing for a bus the program does not hold.
    virtual void keepBusMuted(const Uuid& id) = 0;
    virtual void updateBusSolo(const Uuid& id, bool soloed) = 0;
    virtual void toggleBusSolo(const Uuid& id) = 0;
    virtual bool canUpdateBusEnabled(const Uuid& id) const = 0;
    virtual void updateBusEnabled(const Uuid& id, bool enabled) = 0;
    // The bands the route checked; false (nothing changed) when the engine refuses them.
    virtual bool updateBusBands(const Uuid& id, const EQBands& bands) = 0;
    virtual void updateBusDelay(const Uuid& id, double ms) = 0;
    virtual void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) = 0;
    virtual void updateBusName(const Uuid& id, const std::string& name) = 0;
    virtual void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) = 0;
    virtual bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) = 0;
    virtual bool updateBusDevice(const Uuid& id, const std::string& uid) = 0;
    virtual void updateBusPolarity(const Uuid& id, bool inverted) = 0;
    virtual void updateBusOutputCap(const Uuid& id, std::optional<float> capDb) = 0;
    virtual std::optional<Uuid> addBusByDeviceUID(const std::string& uid) = 0;
    virtual void removeBus(const Uuid& id) = 0;
    virtual std::vector<AudioOutputDevice> availableOutputDevices() const = 0;
    virtual void refreshDevices() = 0;
    // The windows' choice of the bus they edit (no route makes it): a listed bus, or none; false,
    // nothing changed, for an id not listed.
    virtual bool selectBus(const std::optional<Uuid>& id) = 0;
};

}  // namespace veltro
