// The processing lifecycle record through kills of the program: a kill at any moment of a loop of
// profile loads with processing on leaves the next start resuming processing as after a crash.
#include "HeadlessRunFixture.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

using namespace veltro;
using namespace veltro::test;

namespace {

using json = nlohmann::json;

SettingBytes fromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    SettingBytes bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        bits = ((bits << 6) | static_cast<unsigned>(at)) & 0xFFFFFFu;
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFFu));
        }
    }
    return bytes;
}

// Whether the lifecycle record in the settings file says processing runs, as a kill now would leave
// it; nothing while the file holds no record.
std::optional<bool> storedRunning(const fs::path& file) {
    const json document = json::parse(readWholeText(file), nullptr, false);
    if (!document.is_object() || !document.contains(ProcessingLifecycle::kKey)) return std::nullopt;
    const json& stored = document[ProcessingLifecycle::kKey];
    if (!stored.is_object()) return std::nullopt;
    const auto record = ProcessingLifecycle::decode(fromBase64(stored.value("base64", "")));
    return record ? std::optional<bool>(record->running) : std::nullopt;
}

class HeadlessProcessingLifecycle : public HeadlessRun {
protected:
    // Two profiles of two buses each on the simulated speakers; "One" was used last. The program
    // does not start processing by itself unless the record says it ran.
    void storeProfiles() {
        JsonFileSettings settings(settingsFile());
        ProfileManager store(settings, profiles());
        for (const char* name : {"Two", "One"}) {
            Profile profile(name);
            OutputBusConfig left(std::string(name) + " left", "sim:left-speaker");
            left.channelRouting = ChannelRouting::leftOnly;
            OutputBusConfig right(std::string(name) + " right", "sim:right-speaker");
            right.channelRouting = ChannelRouting::rightOnly;
            profile.outputBuses = {left, right};
            ASSERT_TRUE(store.save(profile));
        }
        ASSERT_TRUE(settings.flush());
    }

    static json get(std::uint16_t port, const std::string& path) {
        const HttpReply reply = httpRequest(port, "GET", path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return json::parse(reply.body, nullptr, false);
    }
    static json post(std::uint16_t port, const std::string& path, const std::string& body = {}) {
        const HttpReply reply = httpRequest(port, "POST", path, body);
        EXPECT_EQ(reply.status, 200) << path << " " << body << ": " << reply.body;
        return json::parse(reply.body, nullptr, false);
    }
    static std::string loadBody(int i) { return json{{"name", i % 2 == 0 ? "Two" : "One"}}.dump(); }

    // Sends a request and leaves its answer unread; the connection to close afterwards.
    static int sendOnly(std::uint16_t port, const std::string& path, const std::string& body) {
        const int fd = loopbackConnection(port);
        if (fd < 0) return fd;
        const std::string raw = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
        EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
        return fd;
    }

    // The status once processing runs, or as it is after a bounded wait.
    static json whenProcessing(std::uint16_t port) {
        json status;
        waitUntil([&] { return (status = get(port, "/status")).value("processing", false); }, std::chrono::seconds(10));
        return status;
    }
};

// Kills at moments spread over a loop of 20 loads (which load, and how long after its request was
// sent), each followed by a start: every start resumes processing, as after a crash. Until its
// moment each kill watches the settings file, and falls at once on a record that says processing
// is off, the moment a restart recorded as a stop would leave.
TEST_F(HeadlessProcessingLifecycle, AKillDuringProfileLoadsLeavesTheNextStartResumingAsAfterACrash) {
    storeProfiles();
    struct Moment {
        int load;            // of the 20 loads, the one the kill falls in
        int microseconds;    // after its request was sent
    };
    std::vector<Moment> moments;
    // A load takes some 20 to 40 ms: the moments reach past its end.
    for (int k = 0; k < 20; ++k) moments.push_back({(k * 7 + 3) % 20, (k * 2311) % 45000});
    int killedWhileStoredOff = 0;

    for (std::size_t run = 0; run <= moments.size(); ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        if (run == 0) {
            // The user started and stopped once: a kill must not leave their stop as the reason.
            post(*port, "/processing/start");
            post(*port, "/processing/stop");
            EXPECT_EQ(post(*port, "/processing/start").value("processing", false), true);
        }
        const json status = whenProcessing(*port);
        EXPECT_EQ(status.value("processing", false), true) << status.dump();
        if (run > 0) {
            EXPECT_EQ(status.value("lastStopReason", ""), "crash") << status.dump();
            EXPECT_EQ(status.value("resumedFromUnclean", false), true) << status.dump();
        }
        if (run == moments.size()) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->exitStatus(), 0) << program->errText();
            break;
        }
        const Moment moment = moments[run];
        for (int i = 0; i < moment.load; ++i) {
            const json loaded = post(*port, "/profile/load", loadBody(i));
            EXPECT_EQ(loaded.value("processing", false), true) << loaded.dump();
        }
        const auto sent = std::chrono::steady_clock::now();
        const int pending = sendOnly(*port, "/profile/load", loadBody(moment.load));
        // The kill's moment: the schedule's, or sooner when the stored record says processing is off.
        while (std::chrono::steady_clock::now() - sent < std::chrono::microseconds(moment.microseconds)) {
            if (storedRunning(settingsFile()) == false) {
                ++killedWhileStoredOff;
                break;
            }
        }
        program->signal(SIGKILL);
        EXPECT_EQ(program->exitStatus(), -SIGKILL);
        if (pending >= 0) ::close(pending);
    }
    EXPECT_EQ(killedWhileStoredOff, 0) << "the settings file said processing was off during a load";
}

// What a start restores agrees with itself: kills at 20 moments from 0 to 500 ms after a profile
// load was asked for, with processing on, each followed by a start. Each start has either the
// loaded profile or the one before it active, unmodified, with that profile's own buses playing;
// never the loaded name over the earlier buses.
TEST_F(HeadlessProcessingLifecycle, AKillAtAnyMomentAfterALoadLeavesTheActiveProfileWithItsOwnBuses) {
    storeProfiles();
    std::vector<int> moments;  // microseconds after the load was sent, spread over half a second
    for (int k = 0; k < 20; ++k) moments.push_back((k * 263'167) % 500'000);
    std::string active = "One";  // as stored: the last used
    std::string asked = active;
    int loadedFound = 0;
    int earlierFound = 0;
    for (std::size_t run = 0; run <= moments.size(); ++run) {
        SCOPED_TRACE("start " + std::to_string(run) + (run > 0 ? " after a kill at " + std::to_string(moments[run - 1]) + " us" : ""));
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        if (run == 0) post(*port, "/processing/start");
        // The start's profile: the one asked for last or the one before it, with its own buses.
        json status;
        waitUntil([&] { return (status = get(*port, "/status")).value("buses", json::array()).size() == 2; }, std::chrono::seconds(10));
        const std::string now = status.value("activeProfile", "");
        EXPECT_TRUE(now == asked || now == active) << status.dump();
        if (run > 0) ++(now == asked ? loadedFound : earlierFound);
        std::vector<std::string> names;
        for (const auto& bus : status.value("buses", json::array())) names.push_back(bus.value("name", ""));
        EXPECT_EQ(names, (std::vector<std::string>{now + " left", now + " right"})) << status.dump();
        EXPECT_EQ(status.value("activeProfileModified", true), false) << status.dump();
        EXPECT_EQ(get(*port, "/profiles").value("active", ""), now);
        EXPECT_EQ(whenProcessing(*port).value("processing", false), true);
        if (run == moments.size()) {
            program->signal(SIGTERM);
            EXPECT_EQ(program->exitStatus(), 0) << program->errText();
            break;
        }
        active = now;
        asked = active == "One" ? "Two" : "One";
        const auto sent = std::chrono::steady_clock::now();
        const int pending = sendOnly(*port, "/profile/load", json{{"name", asked}}.dump());
        // The kill's moment, and nothing else, is waited for.
        while (std::chrono::steady_clock::now() - sent < std::chrono::microseconds(moments[run])) {
        }
        program->signal(SIGKILL);
        EXPECT_EQ(program->exitStatus(), -SIGKILL);
        if (pending >= 0) ::close(pending);
    }
    // The moments reach past a load's end: both outcomes are seen.
    EXPECT_GT(loadedFound, 0);
    EXPECT_GT(earlierFound, 0);
}

}  // namespace
