#pragma once

#include <string>

namespace veltro {

// Whether a window system can be used, asked before Qt starts (Qt ends the
// process when its platform cannot start).
struct DisplayProbe {
    bool usable = false;
    std::string reason;  // when not usable: one phrase for the user
};

// QT_QPA_PLATFORM set by the caller is used as given; else a Wayland socket that
// accepts a connection, else an X server that answers.
DisplayProbe probeDisplay();

}  // namespace veltro
