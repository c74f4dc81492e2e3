#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Models/Decoded.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// A correction filter applied to a bus: what made it, its length, the rate it was designed at,
// and the file in the program's correction-filter folder that holds its taps (a plain file name).
// The room wizard's filter has one channel, played on both, and its time zero at half its length;
// an imported impulse response has one or two channels (left and right), its time zero where its
// largest tap is, and names the file it was imported from.
struct BusCorrectionFIR {
    std::string source;
    std::int64_t taps = 0;
    double sampleRate = 0.0;  // Hz
    std::string file;
    std::int64_t channels = 1;            // 1 or 2
    std::optional<std::int64_t> arrival = std::nullopt;  // time zero in samples at sampleRate; none: taps / 2
    std::optional<std::string> importedFrom = std::nullopt;  // the impulse response's own file name

    // Where the filter's time zero is, in samples at its rate.
    std::int64_t timeZero() const { return arrival.value_or(taps / 2); }

    // {"source", "taps", "sampleRate", "file"}, then "channels" when 2, "arrival" and
    // "importedFrom" when present.
    nlohmann::json toJSON() const;
    // Strict: the four first keys; taps, rate, channels and arrival inside the table of stored
    // fields (StoredFields.hpp), an arrival within the taps, and a file name that names a file
    // inside its folder (not empty, ".", "..", no "/", NUL or control characters).
    static Decoded<BusCorrectionFIR> fromJSON(const nlohmann::json& value, const std::string& path = "");

    bool operator==(const BusCorrectionFIR&) const = default;
};

// The persistent description of one output bus. A plain value; ranges are
// checked by the operations that change it, not here.
struct OutputBusConfig {
    OutputBusConfig(std::string name, std::string deviceUID)
        : name(std::move(name)), deviceUID(std::move(deviceUID)) {}

    Uuid id = Uuid::random();
    std::string name;
    std::string deviceUID;
    std::int64_t deviceChannelOffset = 0;  // first device channel of the bus's pair
    bool isEnabled = true;
    float volumeDb = 0.0f;
    bool isMuted = false;
    bool isSoloed = false;
    std::optional<float> outputCapDb;  // ceiling after the limiter
    bool limiterEnabled = true;
    float limiterThresholdDb = -0.1f;  // dBFS
    std::optional<double> delayMs;
    std::optional<CrossoverConfig> crossover;
    std::optional<PEQBandText> userBands;  // the user's bands as PEQ band text, stored as "peqJSON"
    ChannelRouting channelRouting = ChannelRouting::stereo;
    bool polarityInverted = false;
    std::optional<BusCorrectionFIR> correctionFIR;  // the applied room correction filter
    // The correction filter last taken off the bus, offered to be attached again while the bus has
    // none and its file is there.
    std::optional<BusCorrectionFIR> removedCorrectionFIR;
    std::uint32_t deviceID = 0;  // resolved at run time from deviceUID; never stored

    bool hasCrossover() const { return crossover.has_value(); }
    // The user's text holds bands, or cannot be read (which the engine refuses): text that reads
    // as no bands is none, however it is spelt.
    bool hasPEQ() const { return userBands && (!userBands->bands() || !userBands->bands()->empty()); }
    bool hasDelay() const { return delayMs.has_value() && *delayMs > 0.0; }
    bool hasPolarityFlip() const { return polarityInverted; }
    bool hasOutputCap() const { return outputCapDb.has_value(); }

    // `soloActive`: some bus of the caller's list is soloed.
    bool isEffectivelyMuted(bool soloActive) const {
        return !isEnabled || isMuted || (soloActive && !isSoloed);
    }
    // `isolatedBus`: a measurement plays that bus alone; every other bus is silent and the solos
    // give way, while the bus's own mute still holds.
    bool isEffectivelyMuted(bool soloActive, const std::optional<Uuid>& isolatedBus) const {
        if (isolatedBus) return !isEnabled || isMuted || id != *isolatedBus;
        return isEffectivelyMuted(soloActive);
    }

    // The bands the bus's DSP engine loads: the crossover's stages, then the
    // user's bands unless bypassed. Nothing when the user's text is no band text.
    std::optional<EQBands> combinedBands(bool bypassUserPEQ) const;
    // combinedBands written as band text; a user text that holds no bands is
    // handed on alone, trimmed, so that validation refuses it.
    std::string combinedPEQJSON(bool bypassUserPEQ) const;

    // A new user EQ text is taken when its bands are inside what a stored EQ holds
    // (eqlimits::kStored), and the combined bands with them inside the engine's limits,
    // at `sampleRate`: nothing enters the bus list that its file could not hold.
    bool acceptsUserPEQ(const PEQBandText& text, double sampleRate) const;
    // What a stored configuration must hold: no user text, or one that
    // acceptsUserPEQ would take at some rate (frequency above 0; the rate's
    // bound is checked when an engine loads it).
    bool hasUsableUserPEQ() const;

    // Exclusive solo: the bus with `id` gets `soloed`; soloing clears every
    // other bus's solo. An unknown id changes nothing.
    static void setSolo(std::vector<OutputBusConfig>& configs, const Uuid& id, bool soloed);

    // Level, cap, limiter threshold and delay moved into their limits (levellimits), as the
    // control API bounds what it is sent; a value that is no number takes the default.
    void boundLevels();

    // JSON object keyed by field names; optional fields only when present;
    // deviceID is never written.
    nlohmann::json toJSON() const;
    // Strict: required keys absent or null, wrong JSON types, unknown routing or
    // crossover type texts and bad UUIDs fail; unknown keys are ignored. Every number is checked
    // against the table of stored fields (StoredFields.hpp): levels, the cap, the threshold and the
    // delay are bounded; a channel offset, a crossover, an EQ band or a correction filter outside
    // fails with the field named. deviceID is 0 in the result.
    static Decoded<OutputBusConfig> fromJSON(const nlohmann::json& value, const std::string& path = "");

    bool operator==(const OutputBusConfig&) const = default;
};

// Why a stored EQ text is refused: a band's value outside the table of stored fields ("band 2
// 'gain' must be -30 to 30 dB, not 60"); nothing when every band is inside, or the text holds no
// band list (which hasUsableUserPEQ refuses).
std::optional<std::string> storedBandsRefusal(const PEQBandText& text);

// The bus with `id` in the list, or nullptr.
const OutputBusConfig* findOutputBus(const std::vector<OutputBusConfig>& buses, const Uuid& id);
OutputBusConfig* findOutputBus(std::vector<OutputBusConfig>& buses, const Uuid& id);
// Some bus of the list is soloed (every other bus is then effectively muted).
bool anyBusSoloed(const std::vector<OutputBusConfig>& buses);
// A bus whose device is not listed, named with the device: "Sub: device 'usb-dac' is not connected".
std::string missingDeviceText(const OutputBusConfig& bus);

}  // namespace veltro
