#include "HeadlessRunFixture.hpp"

#include "Network/UpdateChecker.hpp"
#include "support/HeldLoopbackPort.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {
namespace Key = UserPreferences::Key;
}  // namespace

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
    const HttpReply run =
        httpRequest(*port, "POST", "/measurement/run", R"({"mode": "tone", "busID": ")" + busID + R"("})");
    EXPECT_EQ(run.status, 200) << run.body;
    nlohmann::json result;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto doc = nlohmann::json::parse(httpRequest(*port, "GET", "/measurement").body, nullptr, false);
            if (!doc.is_object() || !doc.contains("result")) return false;
            result = doc["result"];
            return result.is_object() && result.contains("running") && !result.value("running", true);
        },
        30s))
        << result.dump();
    EXPECT_FALSE(result.contains("error")) << result.dump();
    ASSERT_TRUE(result.contains("directory")) << result.dump();
    const fs::path folder = result["directory"].get<std::string>();
    EXPECT_EQ(folder.string().rfind(data().string(), 0), 0u) << folder;
    int wavFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav") ++wavFiles;
    EXPECT_GE(wavFiles, 2) << folder;

    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();

    JsonFileSettings settings(settingsFile());
    EXPECT_TRUE(settings.boolReading(Key::lastMasterVolumeIsSet));
    EXPECT_EQ(settings.doubleReading(Key::lastMasterVolumeDb), -6.0);
    const ProcessingLifecycle lifecycle(settings);
    EXPECT_TRUE(lifecycle.record().running);
    EXPECT_TRUE(lifecycle.record().cleanStop);
    EXPECT_EQ(lifecycle.record().reason, "user");
}

TEST_F(HeadlessRun, SecondsEndsTheRunByItself) {
    storeStereoProfile();
    auto program = start({"--seconds", "2"});
    ASSERT_TRUE(program->waitForAPIPort().has_value()) << program->errText();
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    const ProcessingLifecycle lifecycle(*std::make_unique<JsonFileSettings>(settingsFile()));
    EXPECT_TRUE(lifecycle.record().cleanStop);
}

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
        args.insert(args.end(), {"--seconds", "30"});
        ProgramRun program(VELTRO_PROGRAM_PATH, args, dir.path(), env);
        ASSERT_TRUE(program.waitForAPIPort().has_value()) << program.outText() << program.errText();
        EXPECT_TRUE(program.waitForLine(statusLineWith("processing: off"), 10s).has_value()) << program.outText();
        program.signal(SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << program.errText();
        EXPECT_EQ(contains(program.errText(), "No display"), !c.notice.empty()) << program.errText();
        if (!c.notice.empty()) {
            EXPECT_TRUE(contains(program.errText(), c.notice)) << program.errText();
        }
    }
}

TEST_F(HeadlessRun, UnknownArgumentEndsWithStatusTwoAndASecondStartWithStatusOne) {
    {
        auto program = start({"--windowed"});
        EXPECT_EQ(program->exitStatus(), 2);
        EXPECT_TRUE(contains(program->errText(), "unknown argument '--windowed'")) << program->errText();
    }
    auto first = start();
    ASSERT_TRUE(first->waitForAPIPort().has_value()) << first->errText();
    auto second = start({"--headless"});
    EXPECT_EQ(second->exitStatus(), 1);
    EXPECT_TRUE(contains(second->errText(), "Veltro DSP is already running (process id " + std::to_string(first->pid()) + ")."))
        << second->errText();
    EXPECT_TRUE(second->outText().empty()) << second->outText();
    first->signal(SIGTERM);
    EXPECT_EQ(first->exitStatus(), 0) << first->errText();
}

TEST_F(HeadlessRun, FirstLaunchHasNoBusesAndTakesOneOverHTTP) {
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
    const HttpReply added = httpRequest(*port, "POST", "/bus/add", R"({"deviceUID": "sim:left-speaker"})");
    EXPECT_EQ(added.status, 200) << added.body;
    const HttpReply started = httpRequest(*port, "POST", "/processing/start");
    EXPECT_EQ(started.status, 200) << started.body;
    EXPECT_TRUE(program->waitForLine(statusLineWith("processing: on, buses: 1 of 1 rendering"), 30s).has_value())
        << program->outText();

    program->signal(SIGINT);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(HeadlessRun, APortThatIsNoPortEndsWithStatusTwo) {
    for (const char* text : {"abc", "65536", "-1", "80x", " 19877"}) {
        SCOPED_TRACE(text);
        auto program = start({}, text);
        EXPECT_EQ(program->exitStatus(), 2);
        EXPECT_TRUE(contains(program->errText(), "VELTRO_API_PORT")) << program->errText();
        EXPECT_TRUE(program->outText().empty());
    }
}

TEST_F(HeadlessRun, APortInUseIsToldOnStandardErrorAndStatusLinesBegin) {
    const test::HeldLoopbackPort holder;
    ASSERT_NE(holder.port(), 0);
    const std::string held = std::to_string(holder.port());

    auto program = start({}, held);
    const auto told = program->waitForLine(
        [&](const std::string& line) {
            return line.rfind("Control API: port " + held + " cannot be used (", 0) == 0 &&
                   line.find("trying again in 2 s") != std::string::npos;
        },
        10s, ProgramRun::Stream::Error);
    EXPECT_TRUE(told.has_value()) << program->outText() << program->errText();
    EXPECT_EQ(program->outText().find("cannot be used"), std::string::npos) << program->outText();
    EXPECT_TRUE(program->waitForLine(statusLineWith("processing: off"), 10s).has_value()) << program->outText();
    program->signal(SIGINT);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(HeadlessRun, WithoutAnUpdateEndpointTheStartUpCheckOnlySaysSoOnce) {
    if (!UpdateChecker::configuredBaseURL().empty()) GTEST_SKIP() << "this build names an update endpoint";
    auto env = environment();
    env["VELTRO_LOG_LEVEL"] = "info";
    ProgramRun program(VELTRO_PROGRAM_PATH, {"--seconds", "2"}, dir.path(), env);
    ASSERT_TRUE(program.waitForAPIPort().has_value()) << program.errText();
    EXPECT_EQ(program.exitStatus(), 0) << program.errText();
    const std::string err = program.errText();
    const std::string line = "UpdateChecker: Update check skipped: no update endpoint configured";
    const auto first = err.find(line);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("UpdateChecker: Fetching"), std::string::npos) << err;
}
