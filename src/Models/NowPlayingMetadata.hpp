#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"

namespace veltro {

// The track a companion player says is playing. Every field may be absent.
struct NowPlayingMetadata {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> genre;
    std::optional<double> bpm;
    std::optional<std::string> mood;
    std::optional<std::string> isrc;

    // All seven absent; an empty text counts as present.
    bool isEmpty() const;

    // A fixed two-band PEQ band text chosen from the genre's family
    // (electronic, hip-hop, classical/jazz/acoustic, rock), or nothing.
    std::optional<std::string> suggestedEQPreset() const;

    // Present fields only, in field order.
    nlohmann::ordered_json toJSON() const;
    // Every key may be absent or null; a present key of the wrong type fails.
    static Decoded<NowPlayingMetadata> fromJSON(const nlohmann::json& value);

    bool operator==(const NowPlayingMetadata&) const = default;
};

}  // namespace veltro
