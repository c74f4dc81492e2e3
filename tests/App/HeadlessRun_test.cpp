/*
 * Runs the program as a separate process and judges it from outside: by its output streams, exit
 * status, HTTP replies, the settings it leaves, its file events and its memory map. A typical test
 * prepares the folders, starts the program, waits for the API port and then for a status line
 * showing the state it needs. It then sends requests, ends the run with a signal and collects the
 * exit status. That order matters: requests need the port, and settings are checked after the exit
 * because ending the program writes them. Two small parsers turn the documented shell examples
 * into requests of the same kind.
 */
#include "HeadlessRunFixture.hpp"

#include <sndfile.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/UpdateChecker.hpp"
#include "support/HeldLoopbackPort.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {
namespace Key = UserPreferences::Key;

// How often each file was put in place (renamed into the folder) since `watch` began; the watch
// also takes the files renamed away, so that no two events in a row are alike (those are merged).
std::map<std::string, int> filesPutInPlace(int watch) {
    std::map<std::string, int> written;
    // The events are read in place through a cast pointer, so the byte buffer needs the alignment
    // of the event structure.
    alignas(inotify_event) char events[16384];
    // Relies on a non-blocking descriptor: once the queue is empty, read returns -1 and the loop
    // ends. On a blocking one it would wait for further events.
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // An event about the watched folder itself has no name and a `len` of 0. Events for
            // files renamed away are read but not counted.
            if (event->len > 0 && (event->mask & IN_MOVED_TO)) ++written[event->name];
            // Records vary in size, and `len` already includes the padding after the name. With a
            // 16-byte header and "settings.json" padded to 16 bytes, the next record starts 32
            // bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return written;
}

// Waits until the measurement run has ended; `result` holds the last result read either way.
bool waitForMeasurementEnd(std::uint16_t port, nlohmann::json& result, std::chrono::milliseconds timeout) {
    // Polls until "running" is there and false. A reply without a result object counts as not
    // finished yet, so the wait goes on until the timeout.
    return waitUntil(
        [&] {
            // With exceptions turned off, a body that is not JSON gives a discarded value, which
            // fails is_object() and leads to another poll instead of ending the test.
            const auto doc = nlohmann::json::parse(httpRequest(port, "GET", "/measurement").body, nullptr, false);
            if (!doc.is_object() || !doc.contains("result")) return false;
            result = doc["result"];
            return result.is_object() && result.contains("running") && !result.value("running", true);
        },
        timeout);
}

}  // namespace

// The whole life of a run with a stored profile: start without any request, status over HTTP, one
// measurement, SIGTERM, and the record left in the settings.
TEST_F(HeadlessRun, StoredProfileStartsByItselfAndTermRecordsACleanStop) {
    storeStereoProfile();
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->outText() << program->errText();
    EXPECT_EQ(program->outLines()[0], "Control API: http://127.0.0.1:" + std::to_string(*port) +
                                          "/ (console: http://127.0.0.1:" + std::to_string(*port) + "/console/)");
    EXPECT_TRUE(contains(program->errText(), "simulated")) << program->errText();
    // The plain start command on a machine without a display says so once.
    EXPECT_TRUE(contains(program->errText(), "No display (neither WAYLAND_DISPLAY nor DISPLAY is set): running "
                                             "without windows, as with --headless\n"))
        << program->errText();

    // Nothing has asked for processing at this point; it comes on through the stored
    // autoStartOnLaunch alone. The -6.0 dB checked next is the masterVolumeDb of the stored
    // profile.
    const auto line = program->waitForLine(statusLineWith("processing: on, buses: 2 of 2 rendering"), 30s);
    ASSERT_TRUE(line.has_value()) << program->outText() << program->errText();
    EXPECT_TRUE(contains(*line, "master: -6.0 dB")) << *line;

    const HttpReply reply = httpRequest(*port, "GET", "/status");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto status = nlohmann::json::parse(reply.body, nullptr, false);
    EXPECT_EQ(status.value("processing", false), true) << reply.body;
    EXPECT_EQ(status["buses"].size(), 2u);
    EXPECT_EQ(renderingBuses(status), 2) << reply.body;

    // A diagnostic tone through the selected bus, its files under the data folder.
    const std::string busID = status["buses"][0]["id"].get<std::string>();
    // The raw string pieces close around the id, giving {"mode": "tone", "busID": "<id>"}. The
    // measurement goes on after this reply, so its outcome is polled for below.
    const HttpReply run =
        httpRequest(*port, "POST", "/measurement/run", R"({"mode": "tone", "busID": ")" + busID + R"("})");
    EXPECT_EQ(run.status, 200) << run.body;
    nlohmann::json result;
    EXPECT_TRUE(waitForMeasurementEnd(*port, result, 30s)) << result.dump();
    EXPECT_FALSE(result.contains("error")) << result.dump();
    // Must be an ASSERT: the next line converts the value to a string, which throws if "directory"
    // is absent.
    ASSERT_TRUE(result.contains("directory")) << result.dump();
    const fs::path folder = result["directory"].get<std::string>();
    // A match at position 0 means the folder's path begins with the test's data folder, so nothing
    // was written to the user's own.
    EXPECT_EQ(folder.string().rfind(data().string(), 0), 0u) << folder;
    int wavFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav") ++wavFiles;
    EXPECT_GE(wavFiles, 2) << folder;

    program->signal(SIGTERM);
    // Collecting the exit status before opening the settings guarantees that the program's last
    // write is over.
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();

    JsonFileSettings settings(settingsFile());
    EXPECT_TRUE(settings.boolReading(Key::lastMasterVolumeIsSet));
    // Exact comparison is fine here, as -6 has an exact value both as float and as double.
    EXPECT_EQ(settings.doubleReading(Key::lastMasterVolumeDb), -6.0);
    const ProcessingLifecycle lifecycle(settings);
    // A clean stop does not clear `running`: after SIGTERM during processing both flags are
    // expected to be true.
    EXPECT_TRUE(lifecycle.record().running);
    EXPECT_TRUE(lifecycle.record().cleanStop);
    EXPECT_EQ(lifecycle.record().reason, "user");
}

// No signal is sent. The run ends through its own time limit, and that end has to be recorded as
// clean just like one by SIGTERM.
TEST_F(HeadlessRun, SecondsEndsTheRunByItself) {
    storeStereoProfile();
    auto program = start({"--seconds", "2"});
    ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    const ProcessingLifecycle lifecycle(*std::make_unique<JsonFileSettings>(settingsFile()));
    EXPECT_TRUE(lifecycle.record().cleanStop);
}

// Each case pairs arguments and DISPLAY with the notice expected on standard error. --headless
// gives no notice, even together with --show-window and a dead display; without it, a display that
// does not answer leads to a run without windows and a notice. WAYLAND_DISPLAY stays empty
// throughout, so DISPLAY alone decides.
TEST_F(HeadlessRun, ModeFollowsTheFlagsAndADisplayThatDoesNotAnswer) {
    struct Case {
        std::vector<std::string> args;
        std::string display;
        std::string notice;  // empty: none
    };
    const Case cases[] = {
        {{"--headless"}, "", ""},
        {{"--headless", "--show-window"}, ":999", ""},
        {{"--show-window"}, ":999", "No display (the display :999 does not answer): running without windows, as with --headless"},
        {{}, ":999", "No display (the display :999 does not answer)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display + " " + (c.args.empty() ? std::string() : c.args[0]));
        auto env = environment();
        env["DISPLAY"] = c.display;
        auto args = c.args;
        // An upper limit in case the signal below has no effect; normally SIGTERM ends the run
        // long before.
        args.insert(args.end(), {"--seconds", "30"});
        // Built directly instead of through start(), which offers no way to pass a changed
        // environment.
        ProgramRun program(VELTRO_PROGRAM_PATH, args, dir.path(), env);
        ASSERT_TRUE(program.waitForAPIPort().has_value()) << program.outText() << program.errText();
        EXPECT_TRUE(program.waitForLine(statusLineWith("processing: off"), 10s).has_value()) << program.outText();
        program.signal(SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
        // Comparing two truth values checks both directions: a notice that is missing fails, and
        // so does one that appears where the case expects none.
        EXPECT_EQ(contains(program.errText(), "No display"), !c.notice.empty()) << program.errText();
        if (!c.notice.empty()) {
            EXPECT_TRUE(contains(program.errText(), c.notice)) << program.errText();
        }
    }
}

TEST_F(HeadlessRun, UnknownArgumentEndsWithStatusTwoAndASecondStartWithStatusOne) {
    {
        // The inner block ends this process before the next one starts, so it cannot be the
        // instance that `second` reports as running.
        auto program = start({"--windowed"});
        EXPECT_EQ(program->exitStatus(), 2);
        EXPECT_TRUE(contains(program->errText(), "unknown argument '--windowed'")) << program->errText();
    }
    auto first = start();
    // The first program has to be fully up before the second starts; otherwise it would be open
    // which of the two finds the other.
    ASSERT_TRUE(first->waitForAPIPort().has_value()) << first->errText();
    auto second = start({"--headless"});
    EXPECT_EQ(second->exitStatus(), 1);
    EXPECT_TRUE(contains(second->errText(), "Veltro DSP is already running (process id " + std::to_string(first->pid()) + ")."))
        << second->errText();
    // The refused start must not print an API address, which a reader of standard output could
    // take for its own.
    EXPECT_TRUE(second->outText().empty()) << second->outText();
    // The first program must have survived the second start and still end normally.
    first->signal(SIGTERM);
    EXPECT_EQ(first->exitStatus(), 0) << first->errText();
}

TEST_F(HeadlessRun, FirstLaunchHasNoBusesAndTakesOneOverHTTP) {
    // No profile is stored beforehand, so the program meets empty folders and has to begin idle
    // with no buses.
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->outText() << program->errText();
    ASSERT_TRUE(program->waitForLine(statusLineWith("processing: off, buses: 0 of 0 rendering")).has_value())
        << program->outText();
    EXPECT_TRUE(program->waitForLine(statusLineWith(", audio: simulated")).has_value()) << program->outText();
    const auto first = nlohmann::json::parse(httpRequest(*port, "GET", "/status").body, nullptr, false);
    EXPECT_TRUE(first["buses"].empty()) << first.dump();
    EXPECT_EQ(first.value("audioBackend", ""), "simulated") << first.dump();
    const auto health = nlohmann::json::parse(httpRequest(*port, "GET", "/health").body, nullptr, false);
    EXPECT_EQ(health.value("audioBackend", ""), "simulated") << health.dump();

    const auto devices = nlohmann::json::parse(httpRequest(*port, "GET", "/devices").body, nullptr, false);
    EXPECT_TRUE(contains(devices.dump(), "sim:left-speaker")) << devices.dump();
    // The bus comes before the start request, so that the status line can reach "1 of 1". The
    // device id is one that /devices has just listed.
    const HttpReply added = httpRequest(*port, "POST", "/bus/add", R"({"deviceUID": "sim:left-speaker"})");
    EXPECT_EQ(added.status, 200) << added.body;
    const HttpReply started = httpRequest(*port, "POST", "/processing/start");
    EXPECT_EQ(started.status, 200) << started.body;
    EXPECT_TRUE(program->waitForLine(statusLineWith("processing: on, buses: 1 of 1 rendering"), 30s).has_value())
        << program->outText();

    // SIGINT is what Ctrl+C sends in a terminal; it has to end the run with status 0 just as
    // SIGTERM does.
    program->signal(SIGINT);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// Ending waits for one settings write to disk, however busy the disk is: the record of the clean
// stop and the session's master go in it together, whether the master was ever saved or not.
TEST_F(HeadlessRun, EndingWritesTheSettingsOnce) {
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "processing a stored profile, master changed" : "first launch, idle");
        // Both passes share one temporary directory. Without this the second would begin with the
        // settings the first one left, including its saved master volume.
        fs::remove_all(config());
        if (processing) storeStereoProfile();
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        if (processing) {
            ASSERT_TRUE(program->waitForLine(statusLineWith("processing: on, buses: 2 of 2 rendering"), 30s))
                << program->outText();
            ASSERT_EQ(httpRequest(*port, "POST", "/master-volume", R"({"volumeDb": -9})").status, 200);
        } else {
            ASSERT_TRUE(program->waitForLine(statusLineWith("processing: off, buses: 0 of 0 rendering")))
                << program->outText();
        }
        // inotify can only watch a folder that exists, and an idle first launch may not have
        // created it yet.
        fs::create_directories(settingsFile().parent_path());
        // Non-blocking, as filesPutInPlace depends on read failing once the events are used up.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Set up immediately before the signal, so that earlier writes, such as those of the
        // start, are not in the count.
        ASSERT_GE(::inotify_add_watch(watch, settingsFile().parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        // Read after the exit: by then the events of the program's last renames are waiting in the
        // queue.
        auto written = filesPutInPlace(watch);
        std::string names;
        for (const auto& [name, count] : written) names += name + " " + std::to_string(count) + "; ";
        // Looking up a name that is not in the map inserts a 0, so a write that did not happen
        // shows up as 0 against 1.
        EXPECT_EQ(written[settingsFile().filename().string()], 1) << names;
        ::close(watch);
        JsonFileSettings settings(settingsFile());
        EXPECT_TRUE(settings.boolReading(Key::lastMasterVolumeIsSet));
        // -9 is the volume posted above, replacing the profile's -6. On an idle first launch the
        // untouched master of 0 dB is expected to be stored as well.
        EXPECT_EQ(settings.doubleReading(Key::lastMasterVolumeDb), processing ? -9.0 : 0.0);
        EXPECT_TRUE(ProcessingLifecycle(settings).record().cleanStop);
    }
}

TEST_F(HeadlessRun, APortThatIsNoPortEndsWithStatusTwo) {
    // Each text breaks the form in another way: no digits, one above the highest port 65535, a
    // sign, trailing characters, a leading blank. Lenient conversions such as strtol would read
    // "80x" as 80 and skip the blank in " 19877", so the whole text has to be checked.
    for (const char* text : {"abc", "65536", "-1", "80x", " 19877"}) {
        SCOPED_TRACE(text);
        auto program = start({}, text);
        EXPECT_EQ(program->exitStatus(), 2);
        EXPECT_TRUE(contains(program->errText(), "VELTRO_API_PORT")) << program->errText();
        // The program has to give up before it announces an API address or prints a status line.
        EXPECT_TRUE(program->outText().empty());
    }
}

TEST_F(HeadlessRun, APortInUseIsToldOnStandardErrorAndStatusLinesBegin) {
    // Holds the port until the test ends, so the program's repeated attempts cannot succeed in
    // between.
    const test::HeldLoopbackPort holder;
    // Port 0 would mean "any free port" to the program and produce no conflict.
    ASSERT_NE(holder.port(), 0);
    const std::string held = std::to_string(holder.port());

    auto program = start({}, held);
    const auto told = program->waitForLine(
        [&](const std::string& line) {
            // Only the start of the line and the retry notice are compared; the reason in the
            // parentheses is left open.
            return line.rfind("Control API: port " + held + " cannot be used (", 0) == 0 &&
                   line.find("trying again in 2 s") != std::string::npos;
        },
        10s, ProgramRun::Stream::Error);
    EXPECT_TRUE(told.has_value()) << program->outText() << program->errText();
    EXPECT_EQ(program->outText().find("cannot be used"), std::string::npos) << program->outText();
    // Status lines must come although the API has no port: the program goes on running while it
    // retries.
    EXPECT_TRUE(program->waitForLine(statusLineWith("processing: off"), 10s).has_value()) << program->outText();
    program->signal(SIGINT);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(HeadlessRun, WithoutAnUpdateEndpointTheStartUpCheckOnlySaysSoOnce) {
    // With an endpoint configured the check would go ahead, and the message looked for here would
    // not apply.
    if (!UpdateChecker::configuredBaseURL().empty()) GTEST_SKIP() << "this build names an update endpoint";
    auto env = environment();
    // The skipped check is looked for among the log lines on standard error, with the level set to
    // info for this run.
    env["VELTRO_LOG_LEVEL"] = "info";
    ProgramRun program(VELTRO_PROGRAM_PATH, {"--seconds", "2"}, dir.path(), env);
    ASSERT_TRUE(program.waitForAPIPort().has_value()) << program.errText();
    // Waiting for the end makes the text complete, so a repeated message could not slip in after
    // the search.
    EXPECT_EQ(program.exitStatus(), 0) << program.errText();
    const std::string err = program.errText();
    const std::string line = "UpdateChecker: Update check skipped: no update endpoint configured";
    const auto first = err.find(line);
    EXPECT_NE(first, std::string::npos) << err;
    // Searches on from one character past the first hit. If there was none, npos + 1 wraps to 0
    // and the search just covers the text again, without an error.
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("UpdateChecker: Fetching"), std::string::npos) << err;
}

namespace {

// The shell commands of docs/API.md's examples, in order: its indented lines, a line ending in "\\"
// or "|" joined with the next.
std::vector<std::string> referenceExamples() {
    // A file that cannot be opened yields no commands, which the caller's minimum count then
    // reports.
    std::ifstream in(veltro::test::sourceRoot() / "docs" / "API.md", std::ios::binary);
    std::istringstream lines{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    std::vector<std::string> commands;
    bool continued = false;
    for (std::string line; std::getline(lines, line);) {
        // Any line without the four-space indent, a blank one included, also breaks off a
        // continuation, so commands from separate blocks are not joined.
        if (line.rfind("    ", 0) != 0) {
            continued = false;
            continue;
        }
        std::string text = line.substr(4);
        if (continued) {
            // `continued` is true only right after an indented line was stored, so there is a last
            // command to extend. Extra blanks from deeper indentation do no harm, since shellWords
            // skips them.
            commands.back() += " " + text;
        } else {
            commands.push_back(text);
        }
        // Decided on the line as read, before its backslash is dropped. A trailing "|" stays in
        // the command, where the caller uses it to find the end of the curl part.
        continued = !text.empty() && (text.back() == '\\' || text.back() == '|');
        if (!text.empty() && text.back() == '\\') commands.back().pop_back();
    }
    return commands;
}

// The words of a shell command: quotes removed, "$NAME" replaced outside single quotes.
std::vector<std::string> shellWords(const std::string& command, const std::map<std::string, std::string>& variables) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word, as in -d '', from no word at all; `word` is empty in both cases.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        // Comes first because inside single quotes everything is literal, "$" and backslash
        // included, up to the closing quote.
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else word += c;
            continue;
        }
        // Has to precede the test for a closing quote, or an escaped one would end the string.
        // With BUS set to b1, "{\"busId\": \"$BUS\"}" becomes {"busId": "b1"}.
        if (c == '\\' && quote == '"' && i + 1 < command.size()) {
            word += command[++i];
            continue;
        }
        // Reached both outside quotes and inside double ones. The value is added to the current
        // word as it is and not split at blanks; an unknown name adds nothing.
        if (c == '$') {
            std::size_t end = i + 1;
            while (end < command.size() && (std::isalnum(static_cast<unsigned char>(command[end])) || command[end] == '_')) ++end;
            const auto found = variables.find(command.substr(i + 1, end - i - 1));
            word += found == variables.end() ? std::string() : found->second;
            inWord = true;
            // Steps back to the last character of the name, because the loop's own ++i then moves
            // to the one after it.
            i = end - 1;
            continue;
        }
        if (quote == 0 && (c == '\'' || c == '"')) {
            quote = c;
            inWord = true;
            continue;
        }
        if (quote == '"' && c == '"') {
            quote = 0;
            continue;
        }
        // A blank ends a word only outside quotes. Several in a row store nothing more, since
        // inWord is already false.
        if (quote == 0 && c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    // The last word has no blank after it to store it.
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace

// The reference's examples, pasted in order into a shell on a first launch, all succeed: every bus
// example finds its bus, every profile example its profile.
TEST_F(HeadlessRun, TheReferenceExamplesRunInOrderOnAFirstLaunch) {
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    // The address as the document prints it. Only the part after it is used, and the request goes
    // to the port this run really has.
    const std::string documented = "http://127.0.0.1:19877/";
    std::map<std::string, std::string> variables;
    const auto commands = referenceExamples();
    // Guards against a loop that passes because few or no examples were found.
    ASSERT_GE(commands.size(), 37u) << "one example a route";
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // "NAME=$(curl ... | python3 ...)" keeps the reply's busId.
        std::string assigned;
        std::string curl = command;
        // For BUS=$(curl URL | python3 ...) `equals` is 3, so the name is "BUS" and the curl part
        // starts at 6. With " |" at 14 its length is 14 - 3 - 3 = 8, just "curl URL". A command
        // that itself begins with curl is left whole, even if "=$(" occurs further in.
        if (const auto equals = command.find("=$("); equals != std::string::npos && command.rfind("curl", 0) != 0) {
            assigned = command.substr(0, equals);
            curl = command.substr(equals + 3, command.find(" |") - equals - 3);
        }
        const auto words = shellWords(curl, variables);
        ASSERT_FALSE(words.empty());
        ASSERT_EQ(words[0], "curl");
        std::string method = "GET", path, body;
        // Takes the method, body and address and ignores other words. An option that has a value
        // moves `i` past it, so the value is not examined as a word of its own.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "-X" && i + 1 < words.size()) method = words[++i];
            else if (words[i] == "-d" && i + 1 < words.size()) body = words[++i];
            else if (words[i].rfind(documented, 0) == 0) path = "/" + words[i].substr(documented.size());
        }
        ASSERT_FALSE(path.empty());
        // All requests go to the same running program, so each example builds on what the earlier
        // ones changed.
        const HttpReply reply = httpRequest(*port, method, path, body);
        EXPECT_EQ(reply.status, 200) << method << " " << path << " " << body << ": " << reply.body;
        if (!assigned.empty()) {
            const auto json = nlohmann::json::parse(reply.body, nullptr, false);
            ASSERT_TRUE(json.is_object() && json.contains("busId")) << reply.body;
            // Kept for the later commands, where shellWords puts it in place of "$" and the name.
            variables[assigned] = json["busId"].get<std::string>();
        }
    }
    EXPECT_TRUE(variables.count("BUS")) << "an example sets $BUS";
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

namespace {

// The shared libraries a process has mapped (its memory map's text).
std::string mappedFiles(pid_t pid) {
    // Shows the libraries mapped at this moment, so the process must still be running.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}

// One second of a 440 Hz tone, mono at 44.1 kHz (the simulated devices run at 48 kHz).
void writeToneFile(const fs::path& file) {
    SF_INFO info{};
    // The rate differs from the devices' on purpose of the later check: only a conversion brings
    // the resampling library into use.
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples(44100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / 44100.0));
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // Counts frames, not single values; with one channel the two are equal.
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file, which has to happen before the program opens it.
    sf_close(out);
}

}  // namespace

// libsndfile, libsoxr, FFTW, libcurl and libpipewire serve features, not the start: they are mapped
// when first used, and one that cannot be loaded fails that feature with its own error.
TEST_F(HeadlessRun, FeatureLibrariesAreLoadedAtTheirFirstUse) {
    storeStereoProfile();
    {
        JsonFileSettings settings(settingsFile());
        // storeStereoProfile turns this on. Left so, processing would begin by itself and the
        // first look at the memory map would no longer show the start alone.
        settings.setBool(Key::autoStartOnLaunch, false);
        ASSERT_TRUE(settings.flush());
    }
    const fs::path music = dir.path() / "tone.wav";
    writeToneFile(music);
    const fs::path broken = dir.path() / "broken-libraries";
    fs::create_directories(broken);
    // A text file under the library's name. With this folder in LD_LIBRARY_PATH the loader comes
    // to it before the system's library, so loading fails even where the real one is installed.
    std::ofstream(broken / "libsndfile.so.1") << "not a library\n";

    // The leading slash ties each name to the start of a file name, while a longer version suffix
    // in the mapped path still matches.
    std::vector<std::string> featureLibraries{"/libsndfile.so.1", "/libsoxr.so.0", "/libfftw3f.so.3", "/libcurl.so.4"};
    // Not forced to the simulated devices: the PipeWire daemon is looked for, in the test's own
    // runtime folder, and without its socket there its library is not loaded either.
    if (!fs::exists("/run/pipewire/pipewire-0")) featureLibraries.emplace_back("/libpipewire-0.3.so.0");
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "libsndfile cannot be loaded" : "every library there");
        auto env = environment();
        for (const char* variable : {"VELTRO_AUDIO_BACKEND", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "USERPROFILE"})
            env[variable] = "";
        if (missing) env["LD_LIBRARY_PATH"] = broken.string();
        ProgramRun program(VELTRO_PROGRAM_PATH, {}, dir.path(), env);
        const auto port = program.waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program.outText() << program.errText();
        // Taken once the API answers but before any request that uses a feature, so it shows what
        // the start alone has loaded.
        const std::string atStart = mappedFiles(program.pid());
        EXPECT_TRUE(contains(program.errText(), "simulated devices: no PipeWire daemon answers")) << program.errText();
        for (const std::string& library : featureLibraries) EXPECT_FALSE(contains(atStart, library)) << library;

        ASSERT_EQ(httpRequest(*port, "POST", "/processing/start").status, 200);
        ASSERT_TRUE(program.waitForLine(statusLineWith("buses: 2 of 2 rendering"), 30s).has_value()) << program.outText();
        const auto status = nlohmann::json::parse(httpRequest(*port, "GET", "/status").body, nullptr, false);
        const std::string busID = status["buses"][0]["id"].get<std::string>();
        const HttpReply run = httpRequest(*port, "POST", "/measurement/run",
                                          R"({"mode": "music", "busID": ")" + busID + R"(", "path": ")" +
                                              music.string() + R"("})");
        ASSERT_EQ(run.status, 200) << run.body;
        nlohmann::json result;
        EXPECT_TRUE(waitForMeasurementEnd(*port, result, 60s)) << result.dump();
        // Has to be read before the signal, because the map is gone once the process has ended.
        const std::string used = mappedFiles(program.pid());
        if (missing) {
            // The failed load ends the measurement with an error in its result, while the program
            // keeps running and still exits with status 0 below.
            EXPECT_TRUE(contains(result.value("error", std::string()), "libsndfile.so.1 could not be loaded: "))
                << result.dump();
        } else {
            EXPECT_FALSE(result.contains("error")) << result.dump();
            // The excerpt was read and converted to the devices' rate; the run was analysed.
            for (const char* library : {"/libsndfile.so.1", "/libsoxr.so.0", "/libfftw3f.so.3"})
                EXPECT_TRUE(contains(used, library)) << library;
        }
        program.signal(SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
    }
}
