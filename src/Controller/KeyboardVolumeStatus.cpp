/*
 * Turns four flags into one status sentence without keeping any state; stopped processing outranks
 * everything, and a writable system volume outranks an armed tap.
 */
#include "Controller/KeyboardVolumeStatus.hpp"

namespace veltro {

std::string KeyboardVolumeStatus::text(bool processing, bool trusted, bool hasWritableVolume, bool tapArmed) {
    if (!processing)
        return "Inactive — start processing to use keyboard volume. DSP takes the volume keys over only while "
               "processing runs.";
    if (hasWritableVolume) return "Using system output volume";
    if (tapArmed) return "Active — keyboard controls DSP master (2 dB steps) while processing runs";
    // With no writable volume and no armed tap, trusted only picks which explanation is given.
    if (trusted)
        return "Keyboard control unavailable — another program holds the volume keys (see the desktop's keyboard "
               "shortcuts)";
    return "Volume keys need an X11 session. This output device has no volume of its own; DSP can take the keys "
           "over only while processing runs.";
}

}  // namespace veltro
