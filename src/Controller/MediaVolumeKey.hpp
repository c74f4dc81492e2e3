#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

// The three volume keys and what one press does to the master level.
enum class MediaVolumeKey { up, down, mute };

struct MasterLevel {
    float db = 0.0f;
    bool muted = false;
};

// The key of a system-defined event's data word (key code in bits 16-31:
// 0 up, 1 down, 7 mute); absent for any other code.
std::optional<MediaVolumeKey> mediaVolumeKeyFromData(std::uint32_t data1);

// The master level after one press: 2 dB steps between -80 and 0 dB; under
// panic every key leaves the level and mutes.
MasterLevel apply(MediaVolumeKey key, float db, bool muted, bool panic);

}  // namespace veltro
