#pragma once
// Reading and writing what PipeWire keeps as text and pods: the JSON of node
// names and channel lists, and a node's volume and mute properties.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

// A node's Props as last reported (or set by us).
struct PipeWireNodeProps {
    bool haveVolume = false;
    float volume = 1.0f;
    bool haveMute = false;
    bool mute = false;
    std::vector<float> channelVolumes;
};

namespace pwprops {

inline constexpr std::uint32_t kMaxChannels = SPA_AUDIO_MAX_CHANNELS;

// {"name": "..."} as the default metadata stores node names.
std::optional<std::string> nameFromJson(const char* value);
std::string nameJson(const std::string& name);
// A decimal integer property; absent when the text is empty or not a number.
std::optional<std::int64_t> integerText(const char* text);
// The words of a JSON array, or of a bare list "FL,FR" / "FL FR".
std::vector<std::string> jsonArrayWords(const char* text);
// The SPA channel of a short position name ("FL"); unknown names give SPA_AUDIO_CHANNEL_UNKNOWN.
std::uint32_t channelId(const std::string& shortName);

// Takes what a Props param says about volume and mute into `props`.
void readProps(const spa_pod* param, PipeWireNodeProps& props);
// A Props pod setting volume element 0 (the node's volume) or 1… (one channel
// volume, the others as in `channelVolumes`); element must be within them.
const spa_pod* volumePod(spa_pod_builder& b, std::uint32_t element, float value,
                         const std::vector<float>& channelVolumes);
const spa_pod* mutePod(spa_pod_builder& b, bool mute);

}  // namespace pwprops
}  // namespace veltro
