#include <cstdio>
#include <string>

#include "App/ApplicationRun.hpp"
#include "App/DisplayProbe.hpp"
#include "App/HeadlessRun.hpp"
#include "App/ProgramSetup.hpp"
#include "Platform/Core/TerminalLine.hpp"
#include "Platform/Process/ApplicationLaunch.hpp"

int main(int argc, char** argv) {
    using namespace veltro;
    // The command line, the single instance and the ending signals come first:
    // nothing below runs for a second instance or a bad argument.
    ApplicationLaunch launch(argc, argv);
    if (const auto status = launch.exitStatus()) return *status;
    prepareOwnFolders();
    const auto port = apiPortOfProcess();
    if (!port) return 2;
    if (!launch.options().headless) {
        const DisplayProbe display = probeDisplay();
        if (display.usable) return runApplication(launch, *port, argc, argv);
        writeTerminalLine(stderr, "No display (" + display.reason + "): running without windows, as with --headless");
        launch.stopHandover();
    }
    return runHeadless(launch, *port, argc, argv);
}
