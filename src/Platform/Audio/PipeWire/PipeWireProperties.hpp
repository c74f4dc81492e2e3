#pragma once
// Reading and writing what PipeWire keeps as text and pods: the JSON of node
// names and channel lists, and a node's volume and mute properties.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"

namespace veltro {

// A node's Props as last reported (or set by us).
struct PipeWireNodeProps {
    bool haveVolume = false;
    float volume = 1.0f;  // the node's own linear volume
    bool haveMute = false;
    bool mute = false;
    std::vector<float> channelVolumes;  // linear
    bool writable = false;  // the node's Props param can be written

    // The loudest channel times the node's own volume, linear.
    float linearVolume() const;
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
// Desktop volume controls show the cube root of the linear volume.
float cubeRootScale(float linear);
float linearFromCubeRootScale(float scalar);
// A Props pod with these linear channel volumes, and the node's own volume
// and the mute when given.
const spa_pod* volumePod(spa_pod_builder& b, const std::vector<float>& channelVolumes,
                         std::optional<float> nodeVolume = std::nullopt, std::optional<bool> mute = std::nullopt);
const spa_pod* mutePod(spa_pod_builder& b, bool mute);

}  // namespace pwprops
}  // namespace veltro
