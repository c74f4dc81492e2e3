// The start of every run: strict command line, one instance per user, every
// ending signal ends the program as asked.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Process/ApplicationLaunch.hpp"
#include "Platform/Process/CommandLine.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Process/SingleInstance.hpp"
#include "Platform/Process/TerminationSignals.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;

namespace {

// A launch with its printed output, on a lock file of its own.
struct Launch {
    // Runs the whole launch inside the constructor and collects what it printed. The arguments
    // come in by value because the program name is put in front of them, as the first entry of
    // argv.
    Launch(std::vector<std::string> args, const std::filesystem::path& lockFile) {
        args.insert(args.begin(), "/usr/bin/veltro-dsp");
        std::vector<const char*> argv;
        // These pointers lead into the strings of args, so args must not change from here until
        // the launch is built; the insertion above comes first because it may move the strings.
        for (const auto& a : args) argv.push_back(a.c_str());
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        launch.emplace(static_cast<int>(argv.size()), argv.data(), out, err, lockFile);
        // Reading also closes the file, so a test sees what was printed while the launch was
        // built, and nothing may print to either file afterwards.
        outText = read(out);
        errText = read(err);
    }
    // Rewinds first, because writing left the position at the end. It closes the file it was
    // given, so it can be called only once for each.
    static std::string read(std::FILE* f) {
        std::string text;
        std::rewind(f);
        // An int holds every byte value and EOF apart; a char could take the byte 0xFF for the
        // end.
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }
    // Lives as long as this struct, so a test keeps an instance running by keeping its Launch in
    // scope.
    std::optional<ApplicationLaunch> launch;
    std::string outText, errText;
};

}  // namespace

// Each row is one command line with the action it must give. The options are compared only in rows
// that run, while the error text must be there exactly when the action is Error.
TEST(CommandLine, AcceptsOnlyWhatItKnows) {
    using A = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        double seconds;
        bool headless = false;
        bool showWindow = false;
        bool mixer = false;
    };
    const Case cases[] = {
        {{}, A::Run, 0},
        {{"--seconds", "2.5"}, A::Run, 2.5},
        {{"--seconds", "0"}, A::Run, 0},
        {{"--help"}, A::ShowHelp, 0},
        {{"--seconds", "3", "-h"}, A::ShowHelp, 3},
        {{"--version"}, A::ShowVersion, 0},
        {{"--headless", "--version"}, A::ShowVersion, 0},
        {{"--version=1"}, A::Error, 0},
        {{"--seconds"}, A::Error, 0},
        {{"--seconds", "nan"}, A::Error, 0},
        {{"--seconds", "inf"}, A::Error, 0},
        {{"--seconds", "-1"}, A::Error, 0},
        {{"--seconds", "3s"}, A::Error, 0},
        {{"--seconds", ""}, A::Error, 0},
        {{"--verbose"}, A::Error, 0},
        {{"run"}, A::Error, 0},
        {{"--seconds", "3", "extra"}, A::Error, 3},
        {{"--headless"}, A::Run, 0, true, false},
        {{"--show-window"}, A::Run, 0, false, true},
        {{"--show-window", "--headless", "--seconds", "4"}, A::Run, 4, true, true},
        {{"--headless=yes"}, A::Error, 0},
        {{"--show-window", "--window"}, A::Error, 0},
        {{"--mixer"}, A::Run, 0, false, false, true},
        {{"--mixer", "--show-window"}, A::Run, 0, false, true, true},
        {{"--mixer=yes"}, A::Error, 0},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure message: "--seconds" with an empty
        // text shows as [--seconds][].
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const auto line = CommandLine::parse(c.args);
        EXPECT_EQ(line.action, c.action);
        if (c.action == A::Run) {
            EXPECT_EQ(line.options.seconds, c.seconds);
            EXPECT_EQ(line.options.headless, c.headless);
            EXPECT_EQ(line.options.showWindow, c.showWindow);
            EXPECT_EQ(line.options.mixer, c.mixer);
        }
        EXPECT_EQ(line.error.empty(), c.action != A::Error);
    }
}

// The manual page says of each option what --help says (its first line, as a sentence), and the
// README says what the window options open.
TEST(CommandLine, TheManualPageAndTheReadmeSayWhatHelpSays) {
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        // A file that cannot be opened reads as an empty text, which is why the manual is checked
        // for being non-empty below.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string manual = read(test::sourceRoot() / "packaging/veltro-dsp.1");
    // An option's argument in italics, within its sentence, reads as the plain word.
    const std::string italicN = "\n.I N\n";
    // Joins the lines around the argument: "after", ".I N", "seconds" on three lines become "after
    // N seconds". The replacement holds no newline, so the search runs out.
    for (std::size_t at; (at = manual.find(italicN)) != std::string::npos;) manual.replace(at, italicN.size(), " N ");
    const std::string readme = read(test::sourceRoot() / "README.md");
    ASSERT_FALSE(manual.empty());
    std::istringstream usage(CommandLine::usage("veltro-dsp"));
    std::string line;
    int options = 0;
    while (std::getline(usage, line)) {
        // Searching backwards from position 0 can only match at the start, so this keeps the lines
        // that begin an option and passes over the rest.
        if (line.rfind("  --", 0) != 0) continue;
        // Starts after the indent and the two dashes. Two spaces in a row mark the gap before the
        // description; the single space in "--seconds N" does not.
        const auto gap = line.find("  ", 4);
        ASSERT_NE(gap, std::string::npos) << line;
        // For "  --seconds N" the next space is at 11, so nine characters from 2 give "--seconds",
        // and the " N" is looked for right behind it.
        const std::string option = line.substr(2, line.find(' ', 2) - 2);
        const bool takesNumber = line.compare(2 + option.size(), 2, " N") == 0;
        std::string said = line.substr(line.find_first_not_of(' ', gap)) + ".";
        // toupper is undefined for negative values, which a plain char can have, hence the cast to
        // unsigned char.
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        std::string roff;
        // The manual page writes each hyphen of an option with a backslash, so "--show-window" is
        // searched as "\-\-show\-window".
        for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        SCOPED_TRACE(option);
        EXPECT_NE(manual.find(takesNumber ? ".BI " + roff + " \" N\"\n" : ".B " + roff + "\n"), std::string::npos);
        EXPECT_NE(manual.find("\n" + said + "\n"), std::string::npos) << said;
        ++options;
    }
    // Without this count the loop would pass having compared nothing if the layout of the usage
    // text changed. A new option needs a new number here.
    EXPECT_EQ(options, 6);
    // The searched text spans a line break, so wrapping that README paragraph anew fails this
    // check even with the same words.
    EXPECT_NE(readme.find("`--show-window` also opens the Operator\nwindow shortly after the start"), std::string::npos);
    EXPECT_NE(readme.find("`--mixer`, which opens the mixer window at the start"), std::string::npos);
}

TEST(ApplicationLaunch, HelpAndBadArgumentsEndBeforeTheInstanceLock) {
    TemporaryDirectory dir;
    const auto lock = dir.path() / "veltro-dsp.lock";
    // All three launches get the same lock path, so the single check at the end covers each of
    // them.
    Launch help({"--help"}, lock);
    EXPECT_EQ(help.launch->exitStatus(), 0);
    EXPECT_NE(help.outText.find("Usage: veltro-dsp"), std::string::npos);
    EXPECT_TRUE(help.errText.empty());

    Launch version({"--version"}, lock);
    EXPECT_EQ(version.launch->exitStatus(), 0);
    EXPECT_EQ(version.outText, "Veltro DSP " + applicationVersion() + "\n");
    EXPECT_NE(applicationVersion(), "0.0.0") << "the build names its version";
    EXPECT_TRUE(version.errText.empty());

    Launch bad({"--seconds", "nan"}, lock);
    EXPECT_EQ(bad.launch->exitStatus(), 2);
    EXPECT_TRUE(bad.outText.empty());
    EXPECT_NE(bad.errText.find("--seconds needs a number of seconds"), std::string::npos);
    EXPECT_NE(bad.errText.find("Usage: veltro-dsp"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(lock));  // nothing started, not even the lock
}

TEST(ApplicationLaunch, SecondInstanceSaysWhoRunsAndEndsWithStatusOne) {
    TemporaryDirectory dir;
    // Nothing here creates the "run" directory; the first launch has to get its lock although the
    // directory is missing.
    const auto lock = dir.path() / "run" / "veltro-dsp.lock";
    {
        // A headless run: no window to bring forward, so a launch with windows only hears who runs.
        Launch first({"--headless", "--seconds", "5"}, lock);
        // No exit status means the launch may go on to run; a launch that has to end carries its
        // status.
        ASSERT_FALSE(first.launch->exitStatus().has_value()) << first.errText;
        EXPECT_EQ(first.launch->options().seconds, 5.0);

        // Both launches live in this one process, so the lock must also exclude a second holder
        // within a process, and the id reported is the test's own.
        Launch second({}, lock);
        EXPECT_EQ(second.launch->exitStatus(), 1);
        EXPECT_EQ(second.errText,
                  "Veltro DSP is already running (process id " + std::to_string(::getpid()) + ").\n");
    }
    // The lock goes with its holder, however it ends.
    Launch after({}, lock);
    EXPECT_FALSE(after.launch->exitStatus().has_value()) << after.errText;

    // A lock file that cannot be opened is said plainly.
    std::ofstream(dir.path() / "file") << "x";
    // "file" is a regular file, so no path below it can be opened, whoever runs the test.
    Launch blocked({}, dir.path() / "file" / "veltro-dsp.lock");
    EXPECT_EQ(blocked.launch->exitStatus(), 1);
    EXPECT_NE(blocked.errText.find("cannot make sure it runs only once"), std::string::npos);
}

TEST(ApplicationLaunch, EveryEndingSignalAsksTheProgramToEnd) {
    TemporaryDirectory dir;
    Launch running({}, dir.path() / "veltro-dsp.lock");
    ASSERT_FALSE(running.launch->exitStatus().has_value());
    std::vector<int> signals(std::begin(terminationsignals::kEndingSignals),
                             std::end(terminationsignals::kEndingSignals));
    // The two ends of the real-time range are added to the listed signals.
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
    for (int signal : signals) {
        // Clears the previous signal, or its request would still stand and the check after the
        // raise would prove nothing.
        terminationsignals::reset();
        EXPECT_FALSE(ApplicationLaunch::endRequested());
        ::raise(signal);  // the process lives on
        EXPECT_TRUE(ApplicationLaunch::endRequested()) << signal;
        EXPECT_EQ(terminationsignals::received(), signal);
    }
    // The request is not tied to this launch object, so it is cleared before other tests run in
    // the same process.
    terminationsignals::reset();
}
