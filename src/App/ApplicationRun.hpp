#pragma once

#include <cstdint>

namespace veltro {

class ApplicationLaunch;

// The program with windows: the controller on the Qt event loop, the tray icon
// and its panel, the mixer window. Prints the API's address as the first line
// on standard output. An ending signal, `--seconds N`, "Quit" or the last window
// closing without a tray end it the same way, with status 0. Runs after `launch`
// let the program run and a display was found usable.
int runApplication(ApplicationLaunch& launch, std::uint16_t apiPort, int argc, char** argv);

}  // namespace veltro
