/*
 * Turns the argument words into a CommandLine in one pass from left to right. The first help,
 * version or faulty word ends the pass, so whatever follows it is not looked at. Otherwise the
 * flags gather in options, a repeated --seconds keeps its last value, and action stays at its
 * default, Run. Nothing is printed here; the caller acts on the result.
 */
#include "Platform/Process/CommandLine.hpp"

#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine out;
    // Returns a copy of `out`, so options read before the faulty word are still in it; callers
    // must look at action first.
    auto fail = [&](std::string error) {
        out.action = Action::Error;
        out.error = std::move(error);
        return out;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            out.action = Action::ShowHelp;
            return out;
        }
        if (arg == "--version") {
            out.action = Action::ShowVersion;
            return out;
        }
        if (arg == "--seconds") {
            if (i + 1 >= arguments.size()) return fail("--seconds needs a number of seconds");
            // Advancing i consumes the value, so the loop does not read it again as an argument.
            // The next word is taken whatever it looks like: in "--seconds --headless" the second
            // word is the value, not a flag.
            const std::string& text = arguments[++i];
            const auto v = numtext::parseDouble(text);
            // NaN compares false with 0, so the sign test alone would let it through; isfinite
            // stops it, and infinity too.
            if (!v || !std::isfinite(*v) || *v < 0) return fail("--seconds needs a number of seconds, not '" + text + "'");
            out.options.seconds = *v;
            continue;
        }
        if (arg == "--headless") {
            out.options.headless = true;
            continue;
        }
        if (arg == "--show-window") {
            out.options.showWindow = true;
            continue;
        }
        if (arg == "--mixer") {
            out.options.mixer = true;
            continue;
        }
        return fail("unknown argument '" + arg + "'");
    }
    return out;
}

CommandLine CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Starts past the program's name; an argc of 0 or 1 gives an empty list, which parses as a
    // plain Run.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return parse(arguments);
}

std::string CommandLine::usage(std::string_view program) {
    const std::string name(program.empty() ? std::string_view("veltro-dsp") : program);
    return "Usage: " + name + " [--headless] [--mixer] [--show-window] [--seconds N] [--version]\n"
           "  --headless     run without windows, even where a display can be used\n"
           "  --mixer        open the mixer window at the start, also where a tray holds the program\n"
           "                 (the application menu's entry passes it; a start at login does not)\n"
           "  --show-window  open the Operator window shortly after the start\n"
           "  --seconds N    end after N seconds (0: run until asked to end)\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n";
}

}  // namespace veltro
