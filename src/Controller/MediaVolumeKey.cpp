/*
 * Turns a system key event's data word into a volume key, and a press of that key into the next
 * master level and mute state, without keeping any state.
 */
#include "Controller/MediaVolumeKey.hpp"

#include <algorithm>

namespace veltro {

namespace {

constexpr float kStepDb = 2.0f;
constexpr float kMaxDb = 0.0f;
constexpr float kMinDb = -80.0f;

}  // namespace

std::optional<MediaVolumeKey> mediaVolumeKeyFromData(std::uint32_t data1) {
    switch (data1 >> 16) {
        case 0:
            return MediaVolumeKey::up;
        case 1:
            return MediaVolumeKey::down;
        case 7:
            return MediaVolumeKey::mute;
        default:
            return std::nullopt;
    }
}

MasterLevel apply(MediaVolumeKey key, float db, bool muted, bool panic) {
    if (panic) return {db, true};
    switch (key) {
        case MediaVolumeKey::up:
            // Up also lifts a mute, while down keeps it: muted at -1 dB, up gives 0 dB unmuted.
            return {std::min(db + kStepDb, kMaxDb), false};
        case MediaVolumeKey::down:
            return {std::max(db - kStepDb, kMinDb), muted};
        case MediaVolumeKey::mute:
            return {db, !muted};
    }
    return {db, muted};
}

}  // namespace veltro
