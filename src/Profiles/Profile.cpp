/*
 * Converts profiles and bare bus lists between their structs and JSON text. Encoding builds a JSON
 * tree, adds the caller's other members, refuses numbers that are not finite and then dumps the
 * text. Decoding parses the text, checks the top-level object and sends the bus list through
 * decodeBusList(), which both document kinds share, so they have the same limits and messages.
 * Failures travel back as Decoded values that carry a text.
 */
#include "Profiles/Profile.hpp"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Models/StoredFields.hpp"
#include "Profiles/ProfileFiles.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Async/Clock.hpp"

namespace veltro {

// Shifts the Unix epoch to the 2001 one: a wall clock of 978307260 gives 60.
double secondsSinceReferenceDateNow() { return Clock::shared().wallSeconds() - kReferenceDateUnixSeconds; }

std::string currentMachineName() {
    char buffer[256];
    if (::gethostname(buffer, sizeof buffer) != 0) return "Unknown";
    // gethostname() may cut a long name without terminating it, so the last byte is forced to zero
    // before the length is measured.
    buffer[sizeof buffer - 1] = '\0';
    std::string name(buffer, ::strnlen(buffer, sizeof buffer));
    return name.empty() ? std::string("Unknown") : name;
}

// Both calls are made as the profile is built, so the machine and the time are those of its
// creation.
Profile::Profile(std::string name)
    : Profile(Uuid::random(), std::move(name), currentMachineName(), secondsSinceReferenceDateNow()) {}

Profile::Profile(Uuid id, std::string name, std::string machine, double createdAt, float masterVolumeDb,
                 std::vector<OutputBusConfig> outputBuses)
    : id(id),
      name(std::move(name)),
      machine(std::move(machine)),
      createdAt(createdAt),
      masterVolumeDb(masterVolumeDb),
      outputBuses(std::move(outputBuses)) {}

std::string tooManyBusesText(std::size_t count) {
    return numtext::integer(static_cast<long long>(count)) + " buses, more than the " +
           numtext::integer(static_cast<long long>(kMaxOutputBuses)) +
           " one computer can play (one stream per bus on a device's channel pair)";
}

namespace {

nlohmann::json busListJson(const std::vector<OutputBusConfig>& buses) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& bus : buses) list.push_back(bus.toJSON());
    return list;
}

Decoded<std::vector<OutputBusConfig>> decodeBusList(const nlohmann::json* buses) {
    using Result = Decoded<std::vector<OutputBusConfig>>;
    // A null pointer stands for a document without the member, which gets a different message from
    // a member of the wrong type.
    if (!buses) return Result::failure("\"outputBuses\": required value is missing");
    if (!buses->is_array()) return Result::failure("\"outputBuses\": expected an array");
    // Checked before a single bus is decoded, so an oversized list costs no more than its parsing.
    if (buses->size() > kMaxOutputBuses) return Result::failure("\"outputBuses\": " + tooManyBusesText(buses->size()));
    std::vector<OutputBusConfig> configs;
    configs.reserve(buses->size());
    for (std::size_t i = 0; i < buses->size(); ++i) {
        const nlohmann::json& object = (*buses)[i];
        // The bus named as the user knows it, where its name can be read.
        std::string path = "outputBuses[" + numtext::integer(i) + "]";
        // An element that is not an object yields end() on both sides of the comparison, so the
        // path stays "outputBuses[2]" and fromJSON() gets to judge the element. With a readable
        // name it becomes "outputBuses[2] (bus 'Main')". The name comes from the file, hence
        // printable().
        if (const auto name = object.is_object() ? object.find("name") : object.end(); name != object.end() && name->is_string())
            path += " (bus '" + profilefiles::printable(name->get_ref<const std::string&>()) + "')";
        auto bus = OutputBusConfig::fromJSON(object, path);
        // The first bad bus fails the whole list; no shortened list is returned.
        if (!bus) return Result::failure(bus.error());
        // A band no engine takes would leave the bus silently without its EQ.
        if (!bus->hasUsableUserPEQ()) return Result::failure(path + ".peqJSON: EQ bands outside what the engine takes");
        configs.push_back(std::move(bus).value());
    }
    return configs;
}

}  // namespace

nlohmann::json toJson(const Profile& profile) {
    nlohmann::json buses = busListJson(profile.outputBuses);
    // nlohmann::json keeps object members in key order, so every level is written sorted.
    nlohmann::json object = nlohmann::json::object();
    object["id"] = profile.id.text();
    object["name"] = profile.name;
    object["machine"] = profile.machine;
    object["createdAt"] = profile.createdAt;
    object["masterVolumeDb"] = jsoncoding::floatNumber(profile.masterVolumeDb);
    // The bus list is moved in because it can be the largest part of the tree.
    object["outputBuses"] = std::move(buses);
    return object;
}

namespace {

// The path of the first number that is not finite, if any.
std::optional<std::string> nonFiniteNumber(const nlohmann::json& value, const std::string& path) {
    // Searches depth first and returns at the first hit. The path grows on the way down: a
    // top-level member is just its key, as in "masterVolumeDb", while a number inside the second
    // bus begins with "outputBuses[1].". Integers are passed over, as they are finite by nature.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return path;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto found = nonFiniteNumber(member, path.empty() ? key : path + "." + key)) return found;
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto found = nonFiniteNumber(value[i], path + "[" + numtext::integer(i) + "]")) return found;
    }
    return std::nullopt;
}

}  // namespace

Decoded<std::string> encodeProfile(const Profile& profile) { return encodeProfile(profile, nlohmann::json::object()); }

Decoded<std::string> encodeProfile(const Profile& profile, const nlohmann::json& extra) {
    nlohmann::json object = toJson(profile);
    // The profile's own members win over those of the same name in extra, and an extra that is not
    // an object adds nothing.
    if (extra.is_object())
        for (const auto& [key, member] : extra.items())
            if (!object.contains(key)) object[key] = member;
    // Runs after the merge so that numbers brought in by extra are checked too.
    if (auto path = nonFiniteNumber(object, ""))
        return Decoded<std::string>::failure("cannot encode " + *path + ": the number is not finite");
    return jsoncoding::dump(object, 2);
}

Decoded<Profile> decodeProfile(const nlohmann::json& value) {
    if (!value.is_object()) return Decoded<Profile>::failure("the profile is not a JSON object");
    JsonObjectReader reader(value, "");
    Uuid id;
    std::string name;
    std::string machine;
    double createdAt = 0.0;
    float masterVolumeDb = 0.0f;
    // The results of these reads are not looked at one by one; reader.ok() decides after the range
    // checks, before a Profile is built from the values.
    reader.require("id", id);
    reader.require("name", name);
    reader.require("machine", machine);
    reader.require("createdAt", createdAt);
    reader.require("masterVolumeDb", masterVolumeDb);
    // Bounded as the control API bounds the master.
    storedfields::check(reader, "profile", "masterVolumeDb", masterVolumeDb);
    storedfields::check(reader, "profile", "createdAt", createdAt);
    if (!reader.ok()) return Decoded<Profile>::failure(reader.error());

    // Left until the scalar members have passed, so an error in one of those is reported ahead of
    // an error in a bus.
    auto configs = decodeBusList(reader.member("outputBuses"));
    if (!configs) return Decoded<Profile>::failure(configs.error());
    return Profile(id, std::move(name), std::move(machine), createdAt, masterVolumeDb, std::move(configs).value());
}

Decoded<std::string> encodeBusListDocument(const std::vector<OutputBusConfig>& buses) {
    return encodeBusListDocument(buses, nlohmann::json::object());
}

Decoded<std::string> encodeBusListDocument(const std::vector<OutputBusConfig>& buses, nlohmann::json members) {
    // Taken by value and moved, so a caller that hands over a temporary pays for no copy.
    // Something other than an object is replaced by an empty one, because the assignment by key
    // below would throw on an array or a string.
    nlohmann::json object = members.is_object() ? std::move(members) : nlohmann::json::object();
    // Replaces a member of this name that came in with members; the buses argument is what gets
    // written.
    object["outputBuses"] = busListJson(buses);
    // Covers the caller's members as well as the buses, as in encodeProfile().
    if (auto path = nonFiniteNumber(object, ""))
        return Decoded<std::string>::failure("cannot encode " + *path + ": the number is not finite");
    return jsoncoding::dump(object, 2);
}

Decoded<std::vector<OutputBusConfig>> decodeBusListDocument(std::string_view text) {
    auto parsed = jsoncoding::parse(text);
    if (!parsed) return Decoded<std::vector<OutputBusConfig>>::failure(parsed.error());
    return decodeBusListObject(*parsed);
}

Decoded<std::vector<OutputBusConfig>> decodeBusListObject(const nlohmann::json& document) {
    if (!document.is_object()) return Decoded<std::vector<OutputBusConfig>>::failure("the document is not a JSON object");
    const auto it = document.find("outputBuses");
    // The pointer leads into document and is used only during this call; the returned configs are
    // built as separate objects.
    return decodeBusList(it == document.end() ? nullptr : &*it);
}

// Parsing and decoding fail separately: text that is not JSON returns the parser's error, and
// decodeProfile() sees parsed values only.
Decoded<Profile> decodeProfileText(std::string_view text) {
    auto parsed = jsoncoding::parse(text);
    if (!parsed) return Decoded<Profile>::failure(parsed.error());
    return decodeProfile(*parsed);
}

}  // namespace veltro
