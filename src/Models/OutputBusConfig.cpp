/*
 * Stores, checks and combines the settings of an output bus. Decoding reads into a fresh value
 * through one JsonObjectReader, whose error state guards the later steps, so a value is returned
 * only when every required check passed. For playback, the crossover's stages and the user's bands
 * are joined into one list, crossover first. A user text that cannot be read as bands survives
 * loading, and it is the combining and acceptance methods that report it as unusable. The list
 * helpers find buses by id and keep solo exclusive.
 */
#include "Models/OutputBusConfig.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Models/EQBand.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Models/LevelRange.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/StoredFields.hpp"
#include "Models/TextTrimming.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

nlohmann::json BusCorrectionFIR::toJSON() const {
    nlohmann::json j{{"source", source}, {"taps", taps}, {"sampleRate", sampleRate}, {"file", file}};
    // One channel is the field's initial value, so leaving it out loses nothing when the object is
    // read again.
    if (channels != 1) j["channels"] = channels;
    if (arrival) j["arrival"] = *arrival;
    if (importedFrom) j["importedFrom"] = *importedFrom;
    return j;
}

Decoded<BusCorrectionFIR> BusCorrectionFIR::fromJSON(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    BusCorrectionFIR c;
    r.require("source", c.source);
    r.require("taps", c.taps);
    r.require("sampleRate", c.sampleRate);
    r.require("file", c.file);
    r.readDefault("channels", c.channels);
    r.readOptional("arrival", c.arrival);
    r.readOptional("importedFrom", c.importedFrom);
    storedfields::check(r, "correctionFIR", "taps", c.taps);
    storedfields::check(r, "correctionFIR", "sampleRate", c.sampleRate);
    storedfields::check(r, "correctionFIR", "channels", c.channels);
    storedfields::check(r, "correctionFIR", "arrival", c.arrival);
    // The arrival counts samples from zero, so a filter of 4096 taps allows 4095 at most. The
    // comparison waits for r.ok() because both numbers must have been read first.
    if (r.ok() && c.arrival && *c.arrival >= c.taps) r.fail("arrival", "must be within the taps");
    if (r.ok()) {
        const bool plainName = !c.file.empty() && c.file != "." && c.file != ".." &&
                               std::none_of(c.file.begin(), c.file.end(), [](char ch) {
                                   // Without the cast, bytes of 0x80 and above would be negative
                                   // where char is signed, fall below 0x20 and rule out names with
                                   // non-ASCII UTF-8 letters.
                                   return ch == '/' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
                               });
        if (!plainName) r.fail("file", "not a file name");
    }
    if (!r.ok()) return Decoded<BusCorrectionFIR>::failure(r.error());
    return c;
}

std::string OutputBusConfig::combinedPEQJSON(bool bypassUserPEQ) const {
    if (const auto bands = combinedBands(bypassUserPEQ)) return peqtext::write(*bands);
    // Reached only when combinedBands returned nothing, which it does only for a user text that is
    // present and unreadable, so userBands can be dereferenced here.
    return std::string(texttrim::whitespaceAndNewlines(userBands->text()));
}

std::optional<EQBands> OutputBusConfig::combinedBands(bool bypassUserPEQ) const {
    EQBands bands = crossover ? crossover->stages() : EQBands{};
    // A blank text counts as no user bands and still yields the crossover's stages. Without this
    // test it would go on to the check for unreadable text below.
    if (bypassUserPEQ || !userBands || texttrim::whitespaceAndNewlines(userBands->text()).empty()) return bands;
    const auto& user = userBands->bands();
    if (!user) return std::nullopt;
    bands.insert(bands.end(), user->begin(), user->end());
    return bands;
}

// Two sets of limits apply in turn: the stored limits to the user's bands alone, then the engine's
// limits to those bands together with the crossover's. A text can pass the first and fail the
// second because the crossover's stages share the list.
bool OutputBusConfig::acceptsUserPEQ(const PEQBandText& text, double sampleRate) const {
    if (!text.bands() || bandCountRefusal(text.bands()->size()) ||
        !withinLimits(*text.bands(), eqlimits::kStored, sampleRate))
        return false;
    // The trial runs on a copy, so a refused text leaves this bus as it was. Passing false
    // includes the user's bands in the combined list.
    OutputBusConfig candidate = *this;
    candidate.userBands = text;
    const auto combined = candidate.combinedBands(false);
    return combined && withinLimits(*combined, eqlimits::kEngine, sampleRate);
}

std::optional<std::string> storedBandsRefusal(const PEQBandText& text) {
    // Text that is no band list is kept as it came; using it is refused (hasUsableUserPEQ).
    if (!text.bands()) return std::nullopt;
    const EQBands& bands = *text.bands();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EQBand& band = bands[i];
        const std::string which = "band " + numtext::integer(static_cast<long long>(i)) + " ";
        // Values are tried in the order freq, q, gain and the first refusal ends the search. The
        // band number counts from zero, so "band 2" is the third band. Each key needs an entry
        // under "band" in the stored fields table, since the result of find is dereferenced
        // unchecked.
        for (const auto& [key, value] : {std::pair<std::string_view, float>{"freq", band.frequency},
                                         {"q", band.q}, {"gain", band.gain}}) {
            if (const auto why = storedfields::refusal(*storedfields::find("band", key), value))
                return which + "'" + std::string(key) + "' " + *why;
        }
    }
    return std::nullopt;
}

bool OutputBusConfig::hasUsableUserPEQ() const {
    // An infinite rate stands for no particular device rate; acceptsUserPEQ still applies the
    // limits that do not depend on it.
    return !userBands || acceptsUserPEQ(*userBands, std::numeric_limits<double>::infinity());
}

// The pointer refers to the vector's own element, so it must not be kept across an insertion or
// removal that moves or destroys elements.
const OutputBusConfig* findOutputBus(const std::vector<OutputBusConfig>& buses, const Uuid& id) {
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& bus) { return bus.id == id; });
    return it == buses.end() ? nullptr : &*it;
}

OutputBusConfig* findOutputBus(std::vector<OutputBusConfig>& buses, const Uuid& id) {
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& bus) { return bus.id == id; });
    return it == buses.end() ? nullptr : &*it;
}

std::string missingDeviceText(const OutputBusConfig& bus) {
    return bus.name + ": device '" + bus.deviceUID + "' is not connected";
}

bool anyBusSoloed(const std::vector<OutputBusConfig>& buses) {
    return std::any_of(buses.begin(), buses.end(), [](const OutputBusConfig& bus) { return bus.isSoloed; });
}

void OutputBusConfig::setSolo(std::vector<OutputBusConfig>& configs, const Uuid& id, bool soloed) {
    bool found = false;
    // The id is looked up before anything changes. In a single pass, an unknown id with soloed
    // true would clear the solo of every bus.
    for (const auto& c : configs) found = found || c.id == id;
    if (!found) return;
    for (auto& c : configs) {
        if (c.id == id)
            c.isSoloed = soloed;
        else if (soloed)
            c.isSoloed = false;
    }
}

nlohmann::json OutputBusConfig::toJSON() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id.text();
    j["name"] = name;
    j["deviceUID"] = deviceUID;
    j["deviceChannelOffset"] = deviceChannelOffset;
    j["isEnabled"] = isEnabled;
    j["volumeDb"] = jsoncoding::floatNumber(volumeDb);
    j["isMuted"] = isMuted;
    j["isSoloed"] = isSoloed;
    if (outputCapDb) j["outputCapDb"] = jsoncoding::floatNumber(*outputCapDb);
    j["limiterEnabled"] = limiterEnabled;
    j["limiterThresholdDb"] = jsoncoding::floatNumber(limiterThresholdDb);
    if (delayMs) j["delayMs"] = *delayMs;
    if (crossover) j["crossover"] = crossover->toJSON();
    if (userBands) j["peqJSON"] = userBands->text();
    j["channelRouting"] = std::string(rawValue(channelRouting));
    j["polarityInverted"] = polarityInverted;
    if (correctionFIR) j["correctionFIR"] = correctionFIR->toJSON();
    if (removedCorrectionFIR) j["removedCorrectionFIR"] = removedCorrectionFIR->toJSON();
    return j;
}

void OutputBusConfig::boundLevels() {
    volumeDb = levellimits::kVolumeDb.boundOr(volumeDb, 0.0f);
    if (outputCapDb) outputCapDb = levellimits::kOutputCapDb.boundOr(*outputCapDb, 0.0f);
    limiterThresholdDb = levellimits::kLimiterThresholdDb.boundOr(limiterThresholdDb, -0.1f);
    if (delayMs) delayMs = levellimits::kDelayMs.boundOr(*delayMs, 0.0);
}

Decoded<OutputBusConfig> OutputBusConfig::fromJSON(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    // The empty texts are placeholders for the constructor; name and deviceUID are required below,
    // as is the id that replaces the random one.
    OutputBusConfig c("", "");
    r.require("id", c.id);
    r.require("name", c.name);
    r.require("deviceUID", c.deviceUID);
    r.readDefault("deviceChannelOffset", c.deviceChannelOffset);
    r.require("isEnabled", c.isEnabled);
    r.require("volumeDb", c.volumeDb);
    r.require("isMuted", c.isMuted);
    r.readDefault("isSoloed", c.isSoloed);
    r.readOptional("outputCapDb", c.outputCapDb);
    r.readDefault("limiterEnabled", c.limiterEnabled);
    r.readDefault("limiterThresholdDb", c.limiterThresholdDb);
    r.readOptional("delayMs", c.delayMs);
    storedfields::check(r, "bus", "deviceChannelOffset", c.deviceChannelOffset);
    storedfields::check(r, "bus", "volumeDb", c.volumeDb);
    storedfields::check(r, "bus", "outputCapDb", c.outputCapDb);
    storedfields::check(r, "bus", "limiterThresholdDb", c.limiterThresholdDb);
    storedfields::check(r, "bus", "delayMs", c.delayMs);
    if (r.ok()) {
        if (const nlohmann::json* x = r.member("crossover")) {
            // The nested decoder gets the full path of its key, and its failure is returned as it
            // is, so the message can name the inner field.
            auto decoded = CrossoverConfig::fromJSON(*x, r.pathOf("crossover"));
            if (decoded)
                c.crossover = *decoded;
            else
                return Decoded<OutputBusConfig>::failure(decoded.error());
        }
    }
    std::optional<std::string> peq;
    r.readOptional("peqJSON", peq);
    if (peq) {
        // Counted before anything is read: a text of too many bands costs no more than its parse.
        const auto count = peqtext::countBands(*peq, eqlimits::kMaxBandsPerBus);
        // A text that cannot be counted as a band list goes in as zero, which lets it be kept
        // unread instead of refusing the bus for its size.
        if (const auto refusal = bandCountRefusal(count.value_or(0)))
            r.fail("peqJSON", *refusal);
        else
            c.userBands = PEQBandText(std::move(*peq));
        // The band text is set only on the branch without a refusal, and a refusal marks the
        // reader as failed, so this test also protects the dereference of userBands.
        if (r.ok()) {
            if (const auto refusal = storedBandsRefusal(*c.userBands)) r.fail("peqJSON", *refusal);
        }
    }
    // The text starts as the default routing, so an absent key goes through the same parsing as a
    // stored one.
    std::string routing = "stereo";
    r.readDefault("channelRouting", routing);
    if (r.ok()) {
        if (const auto parsed = channelRoutingFromRawValue(routing))
            c.channelRouting = *parsed;
        else
            r.fail("channelRouting", "unknown routing \"" + routing + "\"");
    }
    r.readDefault("polarityInverted", c.polarityInverted);
    if (r.ok()) {
        if (const nlohmann::json* x = r.member("correctionFIR")) {
            auto decoded = BusCorrectionFIR::fromJSON(*x, r.pathOf("correctionFIR"));
            if (!decoded) return Decoded<OutputBusConfig>::failure(decoded.error());
            c.correctionFIR = *decoded;
        }
        // Only an offer: one that cannot be read is left out, never a reason to refuse the bus.
        if (const nlohmann::json* x = r.member("removedCorrectionFIR")) {
            if (auto decoded = BusCorrectionFIR::fromJSON(*x, r.pathOf("removedCorrectionFIR"))) c.removedCorrectionFIR = *decoded;
        }
    }
    // Catches failures the reader collected without an early return, such as a bad peqJSON,
    // routing or polarity.
    if (!r.ok()) return Decoded<OutputBusConfig>::failure(r.error());
    return c;
}

}  // namespace veltro
