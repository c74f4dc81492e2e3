/*
 * Translates between PipeWire's own representations and plain C++ values. One half parses and
 * writes the JSON and text of metadata and node properties; the other reads a Props pod into
 * PipeWireNodeProps and builds the pods that set volume and mute. The functions keep no state of
 * their own. Pods are built in the caller's builder, so they live only as long as its buffer.
 */
#include "Platform/Audio/PipeWire/PipeWireProperties.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace veltro {

float PipeWireNodeProps::linearVolume() const {
    // Without channel volumes the channels count as unity; otherwise the search starts from
    // silence. Channels 0.25 and 0.5 with a node volume of 0.5 give 0.25.
    float loudest = channelVolumes.empty() ? 1.0f : 0.0f;
    for (float v : channelVolumes) loudest = std::max(loudest, v);
    return loudest * (haveVolume ? volume : 1.0f);
}

namespace pwprops {

std::optional<std::string> nameFromJson(const char* value) {
    if (!value) return std::nullopt;
    // The first iterator walks the outer text, the second the inside of the object.
    spa_json it[2];
    spa_json_init(&it[0], value, std::strlen(value));
    if (spa_json_enter_object(&it[0], &it[1]) <= 0) return std::nullopt;
    char key[64];
    while (spa_json_get_string(&it[1], key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            // As long as the whole JSON text, which the decoded name cannot exceed.
            std::string name(std::strlen(value) + 1, '\0');
            const int n = spa_json_get_string(&it[1], name.data(), static_cast<int>(name.size()));
            if (n <= 0) return std::nullopt;
            // Cuts the unused zeros off the end.
            name.resize(std::strlen(name.c_str()));
            return name;
        }
        // Steps over the value of another key, so that the next read lands on a key again.
        const char* skip = nullptr;
        if (spa_json_next(&it[1], &skip) <= 0) break;
    }
    return std::nullopt;
}

std::string nameJson(const std::string& name) {
    std::string s = "{\"name\":\"";
    for (char c : name) {
        // A quote or backslash would otherwise end or distort the JSON string: a"b is written as
        // a\"b.
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"}";
}

std::optional<std::int64_t> integerText(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // No digits were read. Text after the digits is ignored: "1024 frames" gives 1024.
    if (end == text) return std::nullopt;
    return v;
}

std::vector<std::string> jsonArrayWords(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    spa_json it[2];
    spa_json_init(&it[0], text, std::strlen(text));
    if (spa_json_enter_array(&it[0], &it[1]) <= 0) {
        // The failed attempt has moved the iterator, so it starts again from the beginning of the
        // text.
        spa_json_init(&it[1], text, std::strlen(text));  // bare list "FL,FR" or "FL FR"
    }
    char word[64];
    while (spa_json_get_string(&it[1], word, sizeof word) > 0) out.emplace_back(word);
    return out;
}

std::uint32_t channelId(const std::string& shortName) {
    for (const spa_type_info* t = spa_type_audio_channel; t->name; ++t) {
        // Type names are paths such as "Spa:Enum:AudioChannel:FL"; only the part after the last
        // colon is compared.
        const char* colon = std::strrchr(t->name, ':');
        if (colon && shortName == colon + 1) return t->type;
    }
    return SPA_AUDIO_CHANNEL_UNKNOWN;
}

void readProps(const spa_pod* param, PipeWireNodeProps& props) {
    if (!param || !spa_pod_is_object(param)) return;
    const auto* obj = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    // Properties the pod leaves out keep their earlier values, so a partial report updates only
    // what it names.
    SPA_POD_OBJECT_FOREACH(obj, prop) {
        switch (prop->key) {
            case SPA_PROP_volume: {
                float v;
                if (spa_pod_get_float(&prop->value, &v) == 0) {
                    props.haveVolume = true;
                    props.volume = v;
                }
                break;
            }
            case SPA_PROP_mute: {
                bool m;
                if (spa_pod_get_bool(&prop->value, &m) == 0) {
                    props.haveMute = true;
                    props.mute = m;
                }
                break;
            }
            case SPA_PROP_channelVolumes: {
                float values[kMaxChannels];
                // Copies at most kMaxChannels values, and replaces the former list as a whole.
                const std::uint32_t count = spa_pod_copy_array(&prop->value, SPA_TYPE_Float, values, kMaxChannels);
                props.channelVolumes.assign(values, values + count);
                break;
            }
            default:
                break;
        }
    }
}

// Linear 0.125 shows as 0.5. Zero and negative input give 0.
float cubeRootScale(float linear) { return linear > 0.0f ? std::cbrt(linear) : 0.0f; }

float linearFromCubeRootScale(float scalar) { return scalar * scalar * scalar; }

// An absent option or an empty channel list writes no property at all. The result points into the
// builder's buffer, and is null when that buffer was too small.
const spa_pod* volumePod(spa_pod_builder& b, const std::vector<float>& channelVolumes, std::optional<float> nodeVolume,
                         std::optional<bool> mute) {
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    if (nodeVolume) {
        spa_pod_builder_prop(&b, SPA_PROP_volume, 0);
        spa_pod_builder_float(&b, *nodeVolume);
    }
    if (mute) {
        spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
        spa_pod_builder_bool(&b, *mute);
    }
    if (!channelVolumes.empty()) {
        spa_pod_builder_prop(&b, SPA_PROP_channelVolumes, 0);
        spa_pod_builder_array(&b, sizeof(float), SPA_TYPE_Float, static_cast<std::uint32_t>(channelVolumes.size()),
                              channelVolumes.data());
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
}

const spa_pod* mutePod(spa_pod_builder& b, bool mute) {
    spa_pod_frame f;
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
    spa_pod_builder_prop(&b, SPA_PROP_mute, 0);
    spa_pod_builder_bool(&b, mute);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
}

}  // namespace pwprops
}  // namespace veltro
