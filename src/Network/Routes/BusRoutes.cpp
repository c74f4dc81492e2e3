/*
 * Serves the HTTP routes that change one output bus. A handler first checks the request by itself:
 * the bus id from the path, then the body fields, answering 400 on a fault. What passed is
 * captured by value and handed to onMain, where the step looks the bus up in the current readings,
 * calls the bus commands and sends the reply. The lookup belongs in that step because the bus list
 * may change before it runs. Several replies read the bus again after the change, so the client
 * sees the value held rather than the one it asked for.
 */
#include "Network/Routes/BusRoutes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Models/BusName.hpp"
#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/EQBand.hpp"
#include "Models/LevelRange.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/StoredFields.hpp"
#include "Models/Uuid.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Network/Routes/BodyField.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Network/LocalAPIServer.hpp"

namespace veltro {

namespace {

using Call = RouteContext::Call;
using Route = APIRoute;
using json = nlohmann::json;

// The volume, mute and EQ handlers put the received id after this wording; the handlers that use
// the constant send it bare.
constexpr std::string_view kInvalidBusId = "Invalid bus ID";
constexpr std::string_view kBusNotFound = "Bus not found";

// A body number as the band value it becomes; beyond the float range it is infinite.
float bandValue(std::optional<double> value) {
    // NaN marks a missing number: it compares false with every bound, so a check written as
    // "within the range" cannot accept it.
    if (!value) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) return std::copysign(HUGE_VALF, static_cast<float>(*value));
    return static_cast<float>(*value);
}

// The band types the API takes, in the order its refusal lists them.
std::string acceptedBandTypes() {
    std::string names;
    for (const EQBandTypeInfo& info : kEQBandTypes) {
        // A band-pass type is listed only if the control API's limits allow it, so the refusal
        // names no type that the check would turn down.
        if (!eqlimits::kControlAPI.bandPass && info.type == EQBandType::BandPass) continue;
        if (!names.empty()) names += ", ";
        names += info.text;
    }
    return names;
}

std::string busNotFound(const Call& call) { return std::string(kBusNotFound) + ": " + call.busId; }

// Meant for the main-thread step of a handler, just before a command, since the commands expect a
// listed bus.
bool busExists(const APIReadings& readings, const Uuid& id) {
    return findOutputBus(readings.buses->buses().get(), id) != nullptr;
}

// The bus as its owner holds it after a change: what the answer reads, as the status does.
std::optional<OutputBusConfig> heldBus(const APIReadings& readings, const Uuid& id) {
    // Returns a copy, so the caller keeps no pointer into the owner's list once the reply is being
    // built.
    const OutputBusConfig* bus = findOutputBus(readings.buses->buses().get(), id);
    return bus ? std::optional(*bus) : std::nullopt;
}

std::string decimal(std::size_t n) {
    std::array<char, 24> buffer{};
    // The largest 64-bit size has 20 digits, so 24 characters hold every value and the conversion
    // cannot run out of room.
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    return std::string(buffer.data(), r.ptr);
}

// The index counts from 0, as in the request's array: a fault in the first band reads "Band 0:
// ...".
std::string bandError(std::size_t index, std::string_view what) {
    return "Band " + decimal(index) + ": " + std::string(what);
}

// The EQ route's request as the bands it checked, or the refusal.
struct EQRequest {
    EQBands bands;
    // Stays 200 while no fault is found. On a refusal the bands may already hold the entries read
    // before the faulty one, so test the status before using them.
    int status = 200;
    std::string error;
};

// Works in stages: the shape of the array, then its length, then each band in order. The first
// fault ends the reading, so the error names one band even if later ones are wrong too.
EQRequest readEQBands(const std::optional<json>& body) {
    EQRequest out;
    const json* bands = BodyField::find(body, "bands");
    // all_of is true for an empty array, so an empty list passes this test and is left to the
    // count check.
    if (!bands || !bands->is_array() ||
        !std::all_of(bands->begin(), bands->end(), [](const json& band) { return band.is_object(); })) {
        out.status = 400;
        out.error = "Missing required field: bands (array of {type, freq, q, gain})";
        return out;
    }
    // Checking the count before the loop means a list of refused length costs no work per band.
    if (auto refusal = bandCountRefusal(bands->size())) {
        out.status = 400;
        out.error = std::move(*refusal);
        return out;
    }
    for (std::size_t i = 0; i < bands->size(); ++i) {
        // The field readers take an optional body, so each band is wrapped as if it were a body of
        // its own.
        const std::optional<json> band((*bands)[i]);
        const auto type = BodyField::text(band, "type");
        if (!type) {
            out.status = 400;
            out.error = bandError(i, "missing 'type' (string)");
            return out;
        }
        const auto code = eqBandTypeFromText(*type);
        const auto freq = BodyField::number(band, "freq");
        const auto q = BodyField::number(band, "q");
        // Left out, a band has no gain; a gain of another kind is no gain the band can take.
        const json* gainField = BodyField::find(band, "gain");
        // A missing or null gain becomes 0 dB. A gain sent as the text "3" yields no number, which
        // bandValue() turns into NaN for the check below.
        const std::optional<double> gain = !gainField || gainField->is_null() ? std::optional(0.0) : BodyField::number(band, "gain");
        // An unknown type has no code, so Peaking fills the place just to build a candidate; the
        // override after the check keeps such a band from being accepted.
        const EQBand candidate =
            makeEQBand(code.value_or(EQBandType::Peaking), bandValue(freq), bandValue(q), bandValue(gain));
        auto fault = checkEQBand(candidate, eqlimits::kControlAPI);
        // Set after the check so that an unknown type wins over any other fault: a band with a bad
        // type and a bad frequency is reported for its type.
        if (!code) fault = EQBandFault::type;
        if (fault != EQBandFault::none) {
            out.status = 400;
            switch (fault) {
                case EQBandFault::type:
                    out.error = bandError(i, "invalid type '" + *type + "'. Must be one of: " + acceptedBandTypes());
                    break;
                case EQBandFault::frequency: out.error = bandError(i, "'freq' must be 0-24000 Hz"); break;
                case EQBandFault::q: out.error = bandError(i, "'q' must be > 0 and <= 100"); break;
                // The none label completes the list of cases; the test above keeps that value from
                // getting here.
                case EQBandFault::gain:
                case EQBandFault::none: out.error = bandError(i, "'gain' must be -30 to +30 dB"); break;
            }
            return out;
        }
        // Bands are appended in request order, so index i in an error and position i in the result
        // mean the same band.
        out.bands.push_back(candidate);
    }
    return out;
}

}  // namespace

// Registers one closure per route. The local bind helper pairs a route with a member function, so
// adding a route takes a handler and one line in the list below.
void BusRoutes::install(const RouteContext& context, const RouteContext::Binder& binder) {
    const auto bind = [&](Route route, void (BusRoutes::*handler)(Call) const) {
        // Each closure holds its own BusRoutes built from the context, so no BusRoutes object has
        // to be kept elsewhere for the handlers to work. The handlers are const and share no state
        // with each other.
        binder(route, [routes = BusRoutes(context), handler](Call call) { (routes.*handler)(std::move(call)); });
    };
    bind(Route::BusVolume, &BusRoutes::handleBusVolume);
    bind(Route::BusMute, &BusRoutes::handleBusMute);
    bind(Route::BusEQ, &BusRoutes::handleBusEQ);
    bind(Route::BusDelay, &BusRoutes::handleBusDelay);
    bind(Route::BusCrossover, &BusRoutes::handleBusCrossover);
    bind(Route::BusEnabled, &BusRoutes::handleBusEnabled);
    bind(Route::BusName, &BusRoutes::handleBusName);
    bind(Route::BusDevice, &BusRoutes::handleBusDevice);
    bind(Route::BusDeviceChannelOffset, &BusRoutes::handleBusDeviceChannelOffset);
    bind(Route::BusChannelRouting, &BusRoutes::handleBusChannelRouting);
    bind(Route::BusPolarity, &BusRoutes::handleBusPolarity);
    bind(Route::BusSolo, &BusRoutes::handleBusSolo);
    bind(Route::BusOutputCap, &BusRoutes::handleBusOutputCap);
    bind(Route::BusDelete, &BusRoutes::handleBusDelete);
}

void BusRoutes::handleBusVolume(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, "Invalid bus ID: " + call.busId);
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    const auto requested = BodyField::number(call.body, "volumeDb");
    if (!requested) return context_.replyError(call, 400, "Missing required field: volumeDb (float)");
    // The number goes through clampedDb() with the volume limits, and nothing after that refuses
    // it; the delay route, by contrast, answers 400 for a value outside its limits.
    const float db = RouteContext::clampedDb(*requested, levellimits::kVolumeDb);
    // The call is moved into the step, so everything the step needs from the checks is captured
    // separately; the handler must not touch the call after this.
    context_.onMain(std::move(call), [id = *id, db](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        api.buses->updateBusVolume(id, db);
        const auto bus = heldBus(api.readings, id);
        // Reads the volume back after the command. If the bus is no longer listed by then, the
        // requested value is reported instead.
        const double held = ReadDocuments::twoDecimals(bus ? bus->volumeDb : db);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"busId", c.busId}, {"volumeDb", held}});
    });
}

void BusRoutes::handleBusMute(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, "Invalid bus ID: " + call.busId);
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    const auto muted = BodyField::flag(call.body, "muted");
    if (!muted) return context_.replyError(call, 400, "Missing required field: muted (bool)");
    context_.onMain(std::move(call), [id = *id, muted = *muted](LocalAPIServer& server, const LocalAPIGroups& api,
                                                               Call& c) {
        // The list is kept in a local because the pointer found in it is still read by the
        // comparison below.
        const auto buses = api.readings.buses->buses().get();
        const OutputBusConfig* bus = findOutputBus(buses, id);
        if (!bus) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        // The command only toggles, so the wanted state is compared first; without that, sending
        // true twice would unmute the bus. When the bus is already muted, true is requested and
        // the program holds the mute, the mute is taken over as the user's own. When the states
        // match otherwise, nothing is called.
        if (bus->isMuted != muted)
            api.buses->toggleBusMute(id);
        else if (muted && api.readings.buses->programMute(id))
            api.buses->keepBusMuted(id);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"busId", c.busId}, {"muted", muted}});
    });
}

void BusRoutes::handleBusEQ(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, "Invalid bus ID: " + call.busId);
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    auto request = readEQBands(call.body);
    // The bands are fully checked before the hop, so a malformed request never takes up the main
    // thread.
    if (request.status != 200) return context_.replyError(call, request.status, request.error);
    context_.onMain(std::move(call), [id = *id, bands = std::move(request.bands)](LocalAPIServer& server,
                                                                                  const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        // The engine has its own say after the API's checks: bands that passed readEQBands() can
        // still be refused here, and then the earlier ones stay in force.
        if (!api.buses->updateBusBands(id, bands)) {
            return server.sendResponse(c.connection, 400,
                                       json{{"error", "Invalid EQ settings; saved and active filters were retained"}});
        }
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"busId", c.busId}, {"bandCount", bands.size()}});
    });
}

void BusRoutes::handleBusDelay(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    // There is no separate test for a missing body: it reads as a missing 'ms' and gets the same
    // error.
    const auto ms = BodyField::number(call.body, "ms");
    if (!ms || !levellimits::kDelayMs.contains(*ms)) return context_.replyError(call, 400, "'ms' must be 0-100");
    context_.onMain(std::move(call), [id = *id, ms = *ms](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        api.buses->updateBusDelay(id, ms);
        const auto bus = heldBus(api.readings, id);
        const std::optional<double> held = bus ? bus->delayMs : std::optional(ms);
        // The delay read back may be absent, in which case the reply carries null rather than a
        // number.
        server.sendResponse(c.connection, 200,
                            json{{"ok", true}, {"ms", held ? json(ReadDocuments::delayReading(*held)) : json(nullptr)}});
    });
}

void BusRoutes::handleBusCrossover(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    // Every field has a default, so an empty object turns on a low_pass crossover at 80 Hz with
    // order 4.
    const bool enabled = BodyField::flag(call.body, "enabled").value_or(true);
    const std::string type = BodyField::text(call.body, "type").value_or("low_pass");
    const double requestedFreq = BodyField::number(call.body, "freq").value_or(80.0);
    const std::int64_t order = BodyField::integer(call.body, "order").value_or(4);
    // Out of the float range the value is out of bounds anyway; narrowing it is not defined.
    constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());
    const std::optional<float> freq = std::fabs(requestedFreq) <= kFloatMax ? std::optional(static_cast<float>(requestedFreq))
                                                                            : std::nullopt;
    // The limits are inclusive and are tested on the narrowed float, the value that is stored.
    // This runs even when the crossover is being turned off, so enabled false with a frequency of
    // 5 still gets a 400.
    if (!freq || !(*freq >= CrossoverConfig::kMinFrequency && *freq <= CrossoverConfig::kMaxFrequency)) return context_.replyError(call, 400, "'freq' must be 20-500 Hz");
    // The orders a stored file takes too.
    const storedfields::Field& orders = *storedfields::find("crossover", "order");
    // The order follows the stored-file table, and so does the range in the message. The table
    // entry is used without a null test, so the names "crossover" and "order" must stay in step
    // with that table.
    if (storedfields::refusal(orders, static_cast<double>(order)))
        return context_.replyError(call, 400, "'order' must be " + storedfields::rangeText(orders));
    // The types a stored crossover takes; the reply names the type applied.
    const auto parsed = crossoverFilterTypeFromRawValue(type);
    if (!parsed) return context_.replyError(call, 400, "'type' must be low_pass or high_pass");
    const auto filter = *parsed;
    context_.onMain(std::move(call), [id = *id, enabled, filter, freq = *freq, order](
                                        LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        // Turning the crossover off passes an empty optional; the checked type, frequency and
        // order are not used, and the reply has its own shape without them.
        if (!enabled) {
            api.buses->updateBusCrossover(id, std::nullopt);
            return server.sendResponse(c.connection, 200, json{{"ok", true}, {"crossover", "disabled"}});
        }
        CrossoverConfig crossover;
        crossover.type = filter;
        crossover.frequency = freq;
        crossover.order = order;
        api.buses->updateBusCrossover(id, crossover);
        const auto bus = heldBus(api.readings, id);
        // Falls back to the requested crossover when the bus is gone or holds none after the
        // command, so the reply has all its fields either way.
        const CrossoverConfig held = bus && bus->crossover ? *bus->crossover : crossover;
        server.sendResponse(c.connection, 200,
                            json{{"ok", true},
                                 {"type", std::string(rawValue(held.type))},
                                 {"freq", ReadDocuments::twoDecimals(held.frequency)},
                                 {"order", held.order}});
    });
}

void BusRoutes::handleBusEnabled(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    const auto enabled = BodyField::flag(call.body, "enabled");
    if (!enabled) return context_.replyError(call, 400, "Missing 'enabled' boolean");
    context_.onMain(std::move(call), [id = *id, enabled = *enabled](LocalAPIServer& server, const LocalAPIGroups& api,
                                                                   Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", kBusNotFound}});
        // updateBusEnabled() returns nothing, so whether the change is possible must be asked
        // first. The 409 tells the client that the request was well formed but does not fit the
        // present state.
        if (!api.buses->canUpdateBusEnabled(id)) {
            constexpr std::string_view kRefused = "Stop processing before enabling an output that is not running";
            return server.sendResponse(c.connection, 409, json{{"error", kRefused}});
        }
        api.buses->updateBusEnabled(id, enabled);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"enabled", enabled}});
    });
}

void BusRoutes::handleBusName(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    auto name = BodyField::text(call.body, "name");
    // An empty name is treated as a missing one, ahead of the shared rule for names.
    if (!name || name->empty()) return context_.replyError(call, 400, "Missing 'name'");
    // Every document carries the name 20 times a second: the views' bound holds here too.
    if (const auto refusal = busNameRefusal(*name)) return context_.replyError(call, 400, *refusal);
    context_.onMain(std::move(call), [id = *id, name = std::move(*name)](LocalAPIServer& server,
                                                                        const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        api.buses->updateBusName(id, name);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"name", name}});
    });
}

void BusRoutes::handleBusDevice(Call call) const {
    constexpr std::string_view kRefused = "Expected bus UUID and 'deviceUID'";
    const auto id = Uuid::parse(call.busId);
    auto uid = BodyField::text(call.body, "deviceUID");
    // A bad id, a missing UID and an empty UID share one message, so the client is not told which
    // of them was wrong.
    if (!id || !uid || uid->empty()) return context_.replyError(call, 400, kRefused);
    context_.onMain(std::move(call), [id = *id, uid = std::move(*uid)](LocalAPIServer& server,
                                                                      const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", kBusNotFound}});
        // Tested before the refresh, so a request turned down because processing runs does not
        // touch the devices.
        if (api.readings.status->processing().get()) {
            return server.sendResponse(c.connection, 409,
                                       json{{"error", "Stop processing before changing the output device"}});
        }
        api.buses->refreshDevices();
        // The bus is looked up again because the refresh may have changed the list since the first
        // test; a result from before it must not be used here.
        const OutputBusConfig* listed = findOutputBus(api.readings.buses->buses().get(), id);
        if (listed == nullptr) return server.sendResponse(c.connection, 404, json{{"error", kBusNotFound}});
        // Copied before the command: the pointer leads into the owner's list, and after the change
        // it could show the new device where "replaced" must name the old one.
        const OutputBusConfig before = *listed;
        if (!api.buses->updateBusDevice(id, uid)) {
            return server.sendResponse(c.connection, 404, json{{"error", "Device not found: " + uid}});
        }
        // The offset of 0 is a constant, so this reply relies on updateBusDevice() starting the
        // bus at the device's first channel. "replaced" gives the client what it needs to go back
        // to the earlier device and offset.
        server.sendResponse(c.connection, 200,
                            json{{"ok", true}, {"busId", c.busId}, {"deviceUID", uid}, {"deviceChannelOffset", 0},
                                 {"replaced", json{{"deviceUID", before.deviceUID},
                                                   {"deviceChannelOffset", before.deviceChannelOffset}}}});
    });
}

void BusRoutes::handleBusDeviceChannelOffset(Call call) const {
    const auto id = Uuid::parse(call.busId);
    const auto offset = BodyField::offset(call.body, "deviceChannelOffset");
    if (!id || !offset) {
        return context_.replyError(call, 400, "Expected bus UUID and nonnegative integer deviceChannelOffset");
    }
    // No device has more channels than a stored file may name.
    const storedfields::Field& offsets = *storedfields::find("bus", "deviceChannelOffset");
    // This adds the upper limit: offset() has already turned away negative and fractional numbers,
    // so -1 gets the message above and a whole number beyond the table's range gets this one.
    if (storedfields::refusal(offsets, static_cast<double>(*offset)))
        return context_.replyError(call, 400, "'deviceChannelOffset' must be " + storedfields::rangeText(offsets));
    context_.onMain(std::move(call), [id = *id, offset = *offset](LocalAPIServer& server, const LocalAPIGroups& api,
                                                                 Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", kBusNotFound}});
        if (api.readings.status->processing().get()) {
            return server.sendResponse(c.connection, 409,
                                       json{{"error", "Stop processing before changing physical output channels"}});
        }
        api.buses->refreshDevices();
        // As in the device route, the lookup is repeated after the refresh and the old value is
        // copied out before the command changes it.
        const OutputBusConfig* listed = findOutputBus(api.readings.buses->buses().get(), id);
        if (listed == nullptr) return server.sendResponse(c.connection, 404, json{{"error", kBusNotFound}});
        const std::int64_t before = listed->deviceChannelOffset;
        // The fixed table range says nothing about the device at hand; whether the chosen pair
        // exists on it is settled here, which is why a number that passed the earlier checks can
        // still end in a 400.
        if (!api.buses->updateBusDeviceChannelOffset(id, offset)) {
            constexpr std::string_view kRefused = "Device unavailable or selected stereo pair exceeds its output channels";
            return server.sendResponse(c.connection, 400, json{{"error", kRefused}});
        }
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"busId", c.busId}, {"deviceChannelOffset", offset},
                                                    {"replaced", json{{"deviceChannelOffset", before}}}});
    });
}

void BusRoutes::handleBusChannelRouting(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    const auto text = BodyField::text(call.body, "routing");
    if (!text) {
        return context_.replyError(call, 400, "Missing 'routing' (one of: stereo, mono_sum, left_only, right_only)");
    }
    // A missing routing and an unknown one get different messages, so the text is read first and
    // matched against the known names afterwards.
    const auto routing = channelRoutingFromRawValue(*text);
    if (!routing) {
        return context_.replyError(call, 400, "Invalid 'routing'. Must be: stereo, mono_sum, left_only, right_only");
    }
    context_.onMain(std::move(call), [id = *id, routing = *routing](LocalAPIServer& server, const LocalAPIGroups& api,
                                                                   Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        api.buses->updateBusChannelRouting(id, routing);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"routing", std::string(rawValue(routing))}});
    });
}

void BusRoutes::handleBusPolarity(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    const auto inverted = BodyField::flag(call.body, "inverted");
    if (!inverted) return context_.replyError(call, 400, "Missing 'inverted' boolean");
    context_.onMain(std::move(call), [id = *id, inverted = *inverted](LocalAPIServer& server,
                                                                     const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        // The command takes the wanted state, not a toggle, so repeating the same request leaves
        // the polarity as it is.
        api.buses->updateBusPolarity(id, inverted);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"inverted", inverted}});
    });
}

void BusRoutes::handleBusSolo(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    const auto soloed = BodyField::flag(call.body, "soloed");
    if (!soloed) return context_.replyError(call, 400, "Missing 'soloed' boolean");
    context_.onMain(std::move(call), [id = *id, soloed = *soloed](LocalAPIServer& server, const LocalAPIGroups& api,
                                                                 Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        // Unlike mute, solo has a command that sets the state directly, so the current one need
        // not be read first.
        api.buses->updateBusSolo(id, soloed);
        server.sendResponse(c.connection, 200, json{{"ok", true}, {"busId", c.busId}, {"soloed", soloed}});
    });
}

void BusRoutes::handleBusOutputCap(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    if (!call.body) return context_.replyError(call, 400, BodyField::kMissingBody);
    std::optional<float> cap;
    // A field left out and an explicit null both leave the cap empty, which is passed on as no
    // cap. A value of another kind, such as a text, gets a 400 and so cannot remove the cap by
    // mistake.
    if (const json* value = BodyField::find(call.body, "capDb"); value && !value->is_null()) {
        const auto db = BodyField::number(call.body, "capDb");
        if (!db) return context_.replyError(call, 400, "capDb must be a float or null");
        cap = RouteContext::clampedDb(*db, levellimits::kOutputCapDb);
    }
    context_.onMain(std::move(call), [id = *id, cap](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        if (!busExists(api.readings, id)) return server.sendResponse(c.connection, 404, json{{"error", busNotFound(c)}});
        api.buses->updateBusOutputCap(id, cap);
        const auto bus = heldBus(api.readings, id);
        // The cap read back can itself be empty; the reply then says null, the same form a client
        // sends to have no cap.
        const std::optional<float> held = bus ? bus->outputCapDb : cap;
        server.sendResponse(c.connection, 200,
                            json{{"ok", true}, {"capDb", held ? json(ReadDocuments::twoDecimals(*held)) : json(nullptr)}});
    });
}

void BusRoutes::handleBusDelete(Call call) const {
    const auto id = Uuid::parse(call.busId);
    if (!id) return context_.replyError(call, 400, kInvalidBusId);
    // Deleting is idempotent: an unknown bus is already gone.
    context_.onMain(std::move(call), [id = *id](LocalAPIServer& server, const LocalAPIGroups& api, Call& c) {
        // Called without the lookup the other handlers make, so a repeated delete gets the same
        // 200 as the first; only an id that does not parse is refused.
        api.buses->removeBus(id);
        server.sendResponse(c.connection, 200, json{{"ok", true}});
    });
}

}  // namespace veltro
