#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltro {

class ApplicationLaunch;
class DspAppState;

// The program without windows: the controller on a plain event loop, driven
// through the control API. Prints the API's address as the first line on
// standard output once the listener is ready, then one status line a second;
// everything said before that goes to standard error. An ending signal or the
// end of `--seconds N` lets the controller record a clean stop; the status is
// then 0. Runs after `launch` let the program run. Returns the process's exit status.
int runHeadless(const ApplicationLaunch& launch, std::uint16_t apiPort, int argc, char** argv);

// VELTRO_API_PORT: unset gives 19877, "0" any free port; nothing for a text that is no port.
std::optional<std::uint16_t> apiPortFromEnvironment(const char* value);

// The first line on standard output.
std::string controlAPIAddressLine(std::uint16_t port);

// One status line from the controller's state.
std::string headlessStatusLine(DspAppState& state, double elapsedSeconds);

}  // namespace veltro
