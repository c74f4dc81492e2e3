#include <cstdio>

#include "App/ApplicationRun.hpp"
#include "App/DisplayProbe.hpp"
#include "App/HeadlessRun.hpp"
#include "App/ProgramSetup.hpp"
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
        std::fprintf(stderr, "No display (%s): running without windows, as with --headless\n", display.reason.c_str());
        launch.stopHandover();
    }
    return runHeadless(launch, *port, argc, argv);
}
