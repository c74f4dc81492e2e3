#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the time base of
// "createdAt" in profile files.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// The wall clock (Clock::shared()) as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDateNow();

// The computer's name as the system reports it (the host name), or "Unknown".
std::string currentMachineName();

// The most buses a profile or the bus list holds. Each bus plays as its own stream with its own
// real-time callback on a stereo pair of a device, and a device has at most 64 channels (32 pairs):
// 64 buses fill two of the largest interfaces, or eight devices of eight channels, and start within
// about a second; a thousand took 18 s to start and no machine could play them.
inline constexpr std::size_t kMaxOutputBuses = 64;
// Why a list longer than kMaxOutputBuses is refused, for messages.
std::string tooManyBusesText(std::size_t count);

// A named, dated snapshot of the master volume and every bus configuration.
struct Profile {
    Uuid id;
    std::string name;
    std::string machine;
    double createdAt = 0.0;  // seconds since 2001-01-01 00:00:00 UTC
    float masterVolumeDb = 0.0f;
    std::vector<OutputBusConfig> outputBuses;

    // A fresh random id, this computer's name, the current time, 0 dB, no buses.
    explicit Profile(std::string name);
    Profile(Uuid id, std::string name, std::string machine, double createdAt, float masterVolumeDb = 0.0f,
            std::vector<OutputBusConfig> outputBuses = {});
};

// The file's JSON object: exactly the six members.
nlohmann::json toJson(const Profile& profile);
// Pretty-printed UTF-8 text with the keys of every object in ascending order.
// Fails for a number that is not finite, which JSON cannot hold (it would be
// written as null and make the file unreadable).
Decoded<std::string> encodeProfile(const Profile& profile);
// The same with `extra`'s members beside the six (an object; a member of the six's names is not
// taken): what an exported file carries that readers of the six ignore.
Decoded<std::string> encodeProfile(const Profile& profile, const nlohmann::json& extra);

// All six members are required with their JSON types; "id" is read in either
// letter case; members not listed are ignored. Never throws.
Decoded<Profile> decodeProfile(const nlohmann::json& value);
Decoded<Profile> decodeProfileText(std::string_view text);

// A bus list alone, as {"outputBuses": [...]} with each bus written as a profile writes it
// (pretty-printed, keys sorted); the same checks as the profile's bus list on both ways.
Decoded<std::string> encodeBusListDocument(const std::vector<OutputBusConfig>& buses);
// The same with other members of `members` (an object) beside the list, in key order.
Decoded<std::string> encodeBusListDocument(const std::vector<OutputBusConfig>& buses, nlohmann::json members);
Decoded<std::vector<OutputBusConfig>> decodeBusListDocument(std::string_view text);
// The list of a document already parsed.
Decoded<std::vector<OutputBusConfig>> decodeBusListObject(const nlohmann::json& document);

}  // namespace veltro
