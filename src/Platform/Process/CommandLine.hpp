#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// What the command line asks of a run of the program.
struct LaunchOptions {
    double seconds = 0.0;  // 0: until asked to end
    bool headless = false;    // no windows even where a display can be used
    bool showWindow = false;  // open the Operator window shortly after the start
    bool mixer = false;       // open the mixer window at the start, as a launch from the menu does
};

// The program's command line, read strictly: an unknown argument or a bad
// value is an error, never ignored.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Error };
    Action action = Action::Run;
    LaunchOptions options;
    std::string error;  // for Action::Error: one line naming what was wrong

    // `arguments` without the program's own name.
    static CommandLine parse(const std::vector<std::string>& arguments);
    static CommandLine parse(int argc, const char* const* argv);
    // The usage text, for `--help` (standard output) and errors (standard error).
    static std::string usage(std::string_view program);
};

}  // namespace veltro
