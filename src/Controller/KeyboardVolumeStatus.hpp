#pragma once

#include <string>

namespace veltro {

// The status sentence of the keyboard volume takeover; the first matching case wins.
struct KeyboardVolumeStatus {
    static std::string text(bool processing, bool trusted, bool hasWritableVolume, bool tapArmed);
};

}  // namespace veltro
