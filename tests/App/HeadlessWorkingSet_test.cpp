// The working set through restarts of the program: buses set up through the
// control API come back after an ordinary end and after a kill, and a profile
// is found again at the next start whatever name its file holds.
#include "HeadlessRunFixture.hpp"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "Controller/Profiles/WorkingSetKeeper.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Profiles/WorkingSetFile.hpp"

using namespace veltro;
using namespace veltro::test;

namespace {

using json = nlohmann::json;

class HeadlessWorkingSet : public HeadlessRun {
protected:
    fs::path workingSetFile() const { return config() / "veltro-dsp" / WorkingSetFile::kFileName; }

    static json get(std::uint16_t port, const std::string& path) {
        const HttpReply reply = httpRequest(port, "GET", path);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return json::parse(reply.body, nullptr, false);
    }
    static json post(std::uint16_t port, const std::string& path, const std::string& body) {
        const HttpReply reply = httpRequest(port, "POST", path, body);
        EXPECT_EQ(reply.status, 200) << path << " " << body << ": " << reply.body;
        return json::parse(reply.body, nullptr, false);
    }
    // What a user set on each bus once the status document shows what `done` waits for (it is
    // refreshed on the program's tick), or as it is after a bounded wait.
    json settledSettings(std::uint16_t port, const std::function<bool(const json&)>& done) const {
        json buses;
        waitUntil([&] { return done(buses = settingsOf(get(port, "/status"))); }, 10s);
        return buses;
    }
    json settledSettings(std::uint16_t port, const json& expected) const {
        return settledSettings(port, [&](const json& buses) { return buses == expected; });
    }
    // What a user set on each bus, as the status document shows it.
    static json settingsOf(const json& status) {
        json buses = json::array();
        for (const auto& bus : status.value("buses", json::array()))
            buses.push_back({{"id", bus["id"]}, {"name", bus["name"]}, {"deviceUID", bus["deviceUID"]},
                             {"volumeDb", bus["volumeDb"]}, {"delayMs", bus["delayMs"]}, {"peq", bus["peq"]},
                             {"isMuted", bus["isMuted"]}});
        return buses;
    }
    // The buses the working-set file holds once it holds `count` of them with
    // the bus `id` at `volumeDb`: the file is written half a second after an
    // edit, so this polls it for a bounded time.
    bool workingSetHolds(std::size_t count, const std::string& id, float volumeDb) const {
        return waitUntil(
            [&] {
                auto read = WorkingSetFile(workingSetFile()).read();
                if (!read || !read->has_value() || (*read)->size() != count) return false;
                for (const auto& bus : **read)
                    if (bus.id.text() == id) return bus.volumeDb == volumeDb;
                return false;
            },
            10s);
    }
};

TEST_F(HeadlessWorkingSet, BusesSetUpThroughTheAPIComeBackAfterTermAndAfterAKill) {
    std::string left, right;
    json before;
    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        EXPECT_TRUE(get(*port, "/status")["buses"].empty());
        left = post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})").value("busId", "");
        right = post(*port, "/bus/add", R"({"deviceUID": "sim:right-speaker"})").value("busId", "");
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        post(*port, "/bus/" + left + "/volume", R"({"volumeDb": -7.5})");
        post(*port, "/bus/" + left + "/eq", R"({"bands": [{"type": "peaking", "freq": 250, "q": 1.5, "gain": -4}]})");
        post(*port, "/bus/" + right + "/delay", R"({"ms": 3.25})");
        post(*port, "/bus/" + right + "/eq",
             R"({"bands": [{"type": "low_shelf", "freq": 120, "q": 0.7, "gain": 2}, {"type": "notch", "freq": 3000, "q": 4}]})");
        post(*port, "/bus/" + right + "/name", R"({"name": "Right side"})");
        // The status document follows within a tick.
        before = settledSettings(*port, [](const json& buses) { return buses.size() == 2 && buses[1]["name"] == "Right side"; });
        // Ended at once: the edits still waiting for their delay are written on the way out.
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0]["volumeDb"], -7.5);
    EXPECT_EQ(before[1]["delayMs"], 3.25);
    EXPECT_EQ(before[1]["peq"].size(), 2u);
    EXPECT_FALSE(fs::exists(profiles() / "Default.json"));  // no profile was saved

    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        EXPECT_EQ(settledSettings(*port, before), before);
        EXPECT_TRUE(get(*port, "/status")["error"].is_null());

        post(*port, "/bus/" + left + "/mute", R"({"muted": true})");
        post(*port, "/bus/" + right + "/volume", R"({"volumeDb": -3})");
        before = settledSettings(*port, [](const json& buses) { return buses.size() == 2 && buses[1]["volumeDb"] == -3.0; });
        // The last edit is in the file before the kill; a kill sooner loses at most the last half second.
        ASSERT_TRUE(workingSetHolds(2, right, -3.0f)) << readWholeText(workingSetFile());
        program->signal(SIGKILL);
        EXPECT_EQ(program->exitStatus(), -SIGKILL);
    }

    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    EXPECT_EQ(settledSettings(*port, before), before);
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// A sweep stopped by a signal or a failure silences its bus; the user never muted it, so a start
// plays it as it was before the sweep.
TEST_F(HeadlessWorkingSet, ABusSilencedWhenItsSweepStoppedIsNotMutedAtTheNextStart) {
    std::string bus;
    const auto sweep = [&](std::uint16_t port) {
        post(port, "/processing/start", "");
        post(port, "/measurement/run", json{{"busID", bus}, {"mode", "sweep"}}.dump());
        return waitUntil([&] { return get(port, "/measurement")["result"].value("running", false); }, 10s);
    };
    const auto mutedAtStart = [&](ProgramRun& program) {
        const auto port = program.waitForAPIPort();
        EXPECT_TRUE(port.has_value()) << program.errText();
        if (!port) return std::optional<bool>();
        const json buses = settledSettings(*port, [](const json& b) { return b.size() == 1; });
        return buses.size() == 1 ? std::optional<bool>(buses[0]["isMuted"].get<bool>()) : std::nullopt;
    };
    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        bus = post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})").value("busId", "");
        ASSERT_TRUE(sweep(*port)) << program->errText();
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    {
        auto program = start();
        EXPECT_EQ(mutedAtStart(*program), false) << "after SIGTERM during a sweep";
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value());
        ASSERT_TRUE(sweep(*port)) << program->errText();
        // The run is described as running from its acceptance: stop once its signal plays.
        ASSERT_TRUE(waitUntil([&] {
            const json buses = get(*port, "/status")["buses"];
            return buses.size() == 1 && buses[0]["peakLeft"].is_number() && buses[0]["peakLeft"].get<double>() > -60.0;
        }, 10s)) << program->errText();
        post(*port, "/processing/stop", "");
        ASSERT_TRUE(waitUntil([&] { return get(*port, "/measurement")["result"].contains("error"); }, 10s));
        // Silenced now, until the user unmutes it or the program starts again.
        EXPECT_TRUE(settledSettings(*port, [](const json& b) { return b.size() == 1 && b[0]["isMuted"] == true; })[0]["isMuted"]);
        ASSERT_TRUE(workingSetHolds(1, bus, 0.0f));
        program->signal(SIGKILL);
        EXPECT_EQ(program->exitStatus(), -SIGKILL);
    }
    auto program = start();
    EXPECT_EQ(mutedAtStart(*program), false) << "after a kill following a failed sweep";
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// The configuration folder on a small file system of its own (a tmpfs in a mount namespace of
// the program's shell, so that a kill of the program keeps it; a PID namespace of its own ends
// every process in it with the shell): full, the edits are refused and say why until space is
// freed; then the retry stores them without another edit, and a kill loses nothing.
TEST_F(HeadlessWorkingSet, EditsRefusedOnAFullDiskAreStoredOnceSpaceIsFree) {
    if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
    fs::create_directories(config());
    // Runs the program, and once it is killed, runs it again in the same namespace.
    const std::string script = "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 97; \"$2\"; exec \"$2\"";
    ProgramRun shell("/usr/bin/unshare",
                     {"-rm", "--pid", "--fork", "--kill-child", "sh", "-c", script, "sh", config().string(),
                      VELTRO_PROGRAM_PATH},
                     dir.path(), environment());
    const auto port = shell.waitForAPIPort();
    if (!port && shell.exitStatus(1s) == 97) GTEST_SKIP() << "no tmpfs in a user namespace here: " << shell.errText();
    ASSERT_TRUE(port.has_value()) << shell.errText();
    // The first child of a process, as the kernel lists them.
    const auto childOf = [](pid_t parent) -> pid_t {
        std::string children;
        std::getline(std::ifstream(fs::path("/proc") / std::to_string(parent) / "task" / std::to_string(parent) / "children"),
                     children);
        return children.empty() ? pid_t(-1) : static_cast<pid_t>(std::stol(children));
    };
    const pid_t inner = childOf(shell.pid());  // the shell, then the program it runs last
    ASSERT_GT(inner, 0);
    // The program's view of its folder.
    const fs::path folder = fs::path("/proc") / std::to_string(inner) / "root" / config().relative_path() / "veltro-dsp";
    const auto storedVolume = [&]() -> std::optional<float> {
        auto read = WorkingSetFile(folder / WorkingSetFile::kFileName).read();
        if (!read || !read->has_value() || (*read)->size() != 1) return std::nullopt;
        return (**read)[0].volumeDb;
    };

    const std::string bus = post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})").value("busId", "");
    ASSERT_TRUE(waitUntil([&] { return storedVolume() == 0.0f; }, 10s)) << shell.errText();
    // Filled up to the last byte.
    {
        std::FILE* filler = std::fopen((folder.parent_path() / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    post(*port, "/bus/" + bus + "/volume", R"({"volumeDb": -7.5})");
    post(*port, "/master-volume", R"({"volumeDb": -12})");
    const auto error = [&] {
        const json status = get(*port, "/status");
        return status["error"].is_string() ? status["error"].get<std::string>() : std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return error().find("No space left on device") != std::string::npos; }, 10s)) << error();
    EXPECT_EQ(storedVolume(), 0.0f) << "the file keeps the state it had";
    // Still said a retry later, the state still not stored.
    const auto failures = [&] {
        const std::string text = shell.errText();
        std::size_t n = 0;
        for (auto at = text.find("Working set not saved: "); at != std::string::npos; at = text.find("Working set not saved: ", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return failures() >= 2; }, std::chrono::seconds(static_cast<int>(3 * WorkingSetKeeper::kRetrySeconds))));
    EXPECT_NE(error().find("No space left on device"), std::string::npos) << error();
    EXPECT_EQ(storedVolume(), 0.0f);

    fs::remove(folder.parent_path() / "filler");
    // Tried again without another edit.
    EXPECT_TRUE(waitUntil([&] { return storedVolume() == -7.5f; }, std::chrono::seconds(static_cast<int>(3 * WorkingSetKeeper::kRetrySeconds))));
    EXPECT_TRUE(waitUntil([&] { return get(*port, "/status")["error"].is_null(); }, 10s)) << get(*port, "/status")["error"];

    // Killed: the shell starts it again, in the same namespace, with everything stored.
    const pid_t first = childOf(inner);
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    std::optional<std::uint16_t> again;
    ASSERT_TRUE(waitUntil(
        [&] {
            int seen = 0;
            for (const auto& line : shell.outLines())
                if (line.rfind("Control API: http://127.0.0.1:", 0) == 0 && ++seen == 2)
                    again = static_cast<std::uint16_t>(std::stoul(line.substr(30)));
            return again.has_value();
        },
        20s))
        << shell.errText();
    const json restored = settledSettings(*again, [](const json& b) { return b.size() == 1 && b[0]["volumeDb"] == -7.5; });
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0]["volumeDb"], -7.5);
    EXPECT_EQ(get(*again, "/status")["masterVolumeDb"], -12.0);
    ::kill(inner, SIGTERM);  // the program now
    EXPECT_EQ(shell.exitStatus(), 0) << shell.errText();
}

// The profile examples of the control API's reference, then a restart: the buses and the active
// profile they still equal both come back.
TEST_F(HeadlessWorkingSet, TheActiveProfileComesBackAfterTheReferencesProfileExamples) {
    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})");
        post(*port, "/profile/save", R"({"name": "Living room"})");
        post(*port, "/profile/load", R"({"name": "Living room"})");
        post(*port, "/profile/rename", R"({"from": "Living room", "to": "Lounge"})");
        EXPECT_EQ(post(*port, "/profile/duplicate", R"({"name": "Lounge"})").value("duplicate", ""), "Lounge copy");
        EXPECT_EQ(httpRequest(*port, "DELETE", "/profile/Lounge%20copy").status, 200);
        EXPECT_EQ(get(*port, "/profiles")["active"], "Lounge");
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    EXPECT_EQ(settledSettings(*port, [](const json& b) { return b.size() == 1; }).size(), 1u);
    EXPECT_EQ(get(*port, "/profiles")["active"], "Lounge");
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

TEST_F(HeadlessWorkingSet, AProfileIsFoundAgainWhateverNameItsFileHolds) {
    // As the import offer or a rename on disk leaves it: the file's name is not the stored one.
    Profile imported("Living room");
    imported.outputBuses = {OutputBusConfig("Main", "sim:left-speaker")};
    imported.masterVolumeDb = -9.0f;
    fs::create_directories(profiles());
    std::ofstream(profiles() / "Imported.json", std::ios::binary) << encodeProfile(imported).value();
    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        EXPECT_EQ(post(*port, "/profile/load", R"({"name": "Imported"})").value("name", ""), "Imported");
        EXPECT_EQ(get(*port, "/profiles")["active"], "Imported");
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    // The working set alone would bring the bus back: without it, the profile must.
    for (const bool keepWorkingSet : {true, false}) {
        SCOPED_TRACE(keepWorkingSet ? "with the working set" : "from the profile alone");
        if (!keepWorkingSet) fs::remove(workingSetFile());
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        const json buses = settledSettings(*port, [](const json& b) { return b.size() == 1; });
        ASSERT_EQ(buses.size(), 1u) << buses.dump();
        EXPECT_EQ(buses[0]["name"], "Main");
        const json status = get(*port, "/status");
        EXPECT_TRUE(status["error"].is_null()) << status["error"];
        EXPECT_EQ(get(*port, "/profiles")["active"], "Imported");
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        EXPECT_FALSE(contains(program->errText(), "Failed to load profile")) << program->errText();
    }
}

TEST_F(HeadlessWorkingSet, ALastUsedProfileThatCannotBeLoadedIsInTheStatusDocument) {
    {
        JsonFileSettings settings(settingsFile());
        settings.setString(ProfileManager::kLastUsedKey, "Gone");
        ASSERT_TRUE(settings.flush());
    }
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const json status = get(*port, "/status");
    EXPECT_TRUE(status["buses"].empty());
    ASSERT_TRUE(status["error"].is_string()) << status.dump();
    EXPECT_EQ(status["error"].get<std::string>().rfind("The last used profile 'Gone' could not be loaded: cannot open ", 0), 0u)
        << status["error"];
    EXPECT_TRUE(get(*port, "/profiles")["active"].is_null());
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// A bus of 100,000 bands, from the working set at start or from a profile, is refused
// with the control API's reason; the program stays responsive and an ending signal
// during the loading is acted on at once.
TEST_F(HeadlessWorkingSet, AHundredThousandBandsAreRefusedAtStartAndAtLoad) {
    std::string bands = "[";
    for (int i = 0; i < 100'000; ++i) bands += std::string(i ? "," : "") + R"({"type":"peaking","freq":1000})";
    bands += "]";
    OutputBusConfig bus("Main", "sim:left-speaker");
    json busJSON = bus.toJSON();
    busJSON["peqJSON"] = bands;
    fs::create_directories(workingSetFile().parent_path());
    std::ofstream(workingSetFile()) << json{{"outputBuses", json::array({busJSON})}}.dump();
    Profile huge("Huge");
    huge.outputBuses = {bus};
    json profile = toJson(huge);
    profile["outputBuses"][0]["peqJSON"] = bands;
    fs::create_directories(profiles());
    std::ofstream(profiles() / "Huge.json") << profile.dump();
    const std::string reason = "outputBuses[0] (bus 'Main').peqJSON: Too many bands (at most 64)";

    // An ending signal while the start reads them ends the run at once, cleanly.
    auto ended = start();
    ASSERT_TRUE(ended->waitForLine([](const std::string&) { return true; }, 20s, ProgramRun::Stream::Error))
        << ended->errText();
    ended->signal(SIGTERM);
    EXPECT_EQ(ended->exitStatus(2s), 0) << ended->errText();
    // That run's refusal moved the file aside; the next start meets it again.
    fs::remove(workingSetFile());
    std::ofstream(workingSetFile()) << json{{"outputBuses", json::array({busJSON})}}.dump();

    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const json status = get(*port, "/status");
    EXPECT_TRUE(status["buses"].empty());
    EXPECT_NE(status.value("error", "").find(reason), std::string::npos) << status.dump();
    const HttpReply load = httpRequest(*port, "POST", "/profile/load", R"({"name":"Huge"})");
    EXPECT_EQ(load.status, 422);
    EXPECT_NE(load.body.find("Too many bands (at most 64)"), std::string::npos) << load.body;
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(2s), 0) << program->errText();
}

// The ending signal comes while the program reads a large file: it ends, cleanly, within two
// seconds. A profile of 100,000 bands loaded through the API, read whole (about 14 MB, under the size
// a profile file may have) or refused for its size; and the correction filter of the last-used
// profile's bus, read as processing starts, from a sound file of 2 GB (sparse: its samples are zeros).
TEST_F(HeadlessWorkingSet, ATermDuringALargeReadEndsWithinTwoSeconds) {
    const auto store = [&](const std::string& name, const std::string& band) {
        std::string bands = "[";
        for (int i = 0; i < 100'000; ++i) bands += (i ? "," : "") + band;
        bands += "]";
        Profile huge(name);
        huge.outputBuses = {OutputBusConfig("Main", "sim:left-speaker")};
        json profile = toJson(huge);
        profile["outputBuses"][0]["peqJSON"] = bands;
        fs::create_directories(profiles());
        std::ofstream(profiles() / (name + ".json")) << profile.dump();
        return fs::file_size(profiles() / (name + ".json"));
    };
    const std::string band =
        R"({"type":"peaking","freq":1000.5,"gain":-3.25,"q":0.7071067811865476,"enabled":true,"label":"a band of the room correction"})";
    const auto read = store("Read", band);
    ASSERT_GT(read, 14'000'000u);
    ASSERT_LT(read, ProfileManager::kMaxImportBytes);
    ASSERT_GT(store("Large", band.substr(0, band.size() - 1) + R"(,"more":")" + std::string(40, 'x') + "\"}"),
              ProfileManager::kMaxImportBytes);

    // 8 channels of 64-bit samples, 32 Mi frames; the bus names one channel, so that a file read
    // to its end is refused rather than played.
    const fs::path filters = data() / kApplicationName / "Correction Filters";
    const std::string wav = "room.wav";
    constexpr std::uint32_t kFrames = 32u << 20;
    constexpr std::uint16_t kChannels = 8, kBits = 64;
    const auto storeFiltered = [&] {
        fs::create_directories(filters);
        std::string header;
        const auto le = [&](std::uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) header += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        const std::uint64_t dataBytes = std::uint64_t{kFrames} * kChannels * (kBits / 8);
        header += "RIFF";
        le(36 + dataBytes, 4);
        header += "WAVEfmt ";
        le(16, 4);
        le(3, 2);  // IEEE float
        le(kChannels, 2);
        le(48000, 4);
        le(48000ull * kChannels * (kBits / 8), 4);
        le(kChannels * (kBits / 8), 2);
        le(kBits, 2);
        header += "data";
        le(dataBytes, 4);
        std::ofstream(filters / wav, std::ios::binary) << header;
        fs::resize_file(filters / wav, header.size() + dataBytes);
        OutputBusConfig bus("Main", "sim:left-speaker");
        BusCorrectionFIR filter;
        filter.source = "room";
        filter.taps = kFrames;
        filter.sampleRate = 48000.0;
        filter.file = wav;
        bus.correctionFIR = filter;
        Profile filtered("Filtered");
        filtered.outputBuses = {bus};
        JsonFileSettings settings(settingsFile());
        ProfileManager manager(settings, profiles());
        ASSERT_TRUE(manager.save(filtered));
        settings.setBool(UserPreferences::Key::autoStartOnLaunch, true);
        ASSERT_TRUE(settings.flush());
    };
    // Whether the program has the file open.
    const auto reading = [&](pid_t pid) {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone).filename() == wav) return true;
        }
        return false;
    };

    for (const std::string name : {"Read", "Large", "Filtered"}) {
        SCOPED_TRACE(name);
        if (name == "Filtered") storeFiltered();
        auto program = start();
        int fd = -1;
        if (name == "Filtered") {
            // The signal comes once the sound file is being read.
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!reading(program->pid()) && program->running() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            ASSERT_TRUE(reading(program->pid())) << program->errText();
        } else {
            const auto port = program->waitForAPIPort();
            ASSERT_TRUE(port.has_value()) << program->errText();
            // Sent, not waited for: the signal comes while the program reads the file.
            fd = loopbackConnection(*port);
            ASSERT_GE(fd, 0);
            const std::string body = R"({"name":")" + name + R"("})";
            const std::string request = "POST /profile/load HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        }
        const auto signalled = std::chrono::steady_clock::now();
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(3s), 0) << program->errText();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
        if (fd >= 0) ::close(fd);
    }
}

// Levels, thresholds, caps and delays stored outside what the control API allows come back bounded
// as the API bounds them, from every file that holds them.
TEST_F(HeadlessWorkingSet, StoredLevelsOutOfRangeAreBounded) {
    struct Row {
        const char* what;
        double stored;
        double bounded;
    };
    const Row volume[] = {{"bus level", 60.0, 12.0}, {"bus level", -500.0, -80.0}};
    const Row cap[] = {{"output cap", 200.0, 12.0}, {"output cap", -200.0, -60.0}};
    const Row threshold[] = {{"limiter threshold", 50.0, 0.0}, {"limiter threshold", -99.0, -24.0}};
    const Row delay[] = {{"delay", 500.0, 100.0}, {"delay", -5.0, 0.0}};
    const Row master[] = {{"master", 40.0, 12.0}, {"master", -300.0, -80.0}};
    for (int high = 0; high < 2; ++high) {
        for (const bool fromProfile : {false, true}) {
            SCOPED_TRACE(std::string(high == 0 ? "above" : "below") + (fromProfile ? ", profile" : ", working set"));
            fs::remove_all(config());
            fs::remove_all(data());
            OutputBusConfig bus("Main", "sim:left-speaker");
            json busJSON = bus.toJSON();
            busJSON["volumeDb"] = volume[high].stored;
            busJSON["outputCapDb"] = cap[high].stored;
            busJSON["limiterThresholdDb"] = threshold[high].stored;
            busJSON["delayMs"] = delay[high].stored;
            Profile stored("Stored");
            stored.outputBuses = {bus};
            json profile = toJson(stored);
            profile["outputBuses"][0] = busJSON;
            profile["masterVolumeDb"] = master[high].stored;
            fs::create_directories(profiles());
            std::ofstream(profiles() / "Stored.json") << profile.dump();
            {
                JsonFileSettings settings(settingsFile());
                ProfileManager(settings, profiles()).rememberLastUsed("Stored");
                if (!fromProfile) {
                    // The saved master wins over the profile's.
                    settings.setBool(UserPreferences::Key::lastMasterVolumeIsSet, true);
                    settings.setDouble(UserPreferences::Key::lastMasterVolumeDb, master[high].stored);
                }
                ASSERT_TRUE(settings.flush());
            }
            if (!fromProfile) {
                fs::create_directories(workingSetFile().parent_path());
                std::ofstream(workingSetFile()) << json{{"outputBuses", json::array({busJSON})}}.dump();
            }
            auto program = start();
            const auto port = program->waitForAPIPort();
            ASSERT_TRUE(port.has_value()) << program->errText();
            const json status = get(*port, "/status");
            ASSERT_EQ(status["buses"].size(), 1u) << status.dump();
            const json& shown = status["buses"][0];
            EXPECT_EQ(shown["volumeDb"], volume[high].bounded);
            EXPECT_EQ(shown["outputCapDb"], cap[high].bounded);
            EXPECT_EQ(shown["limiterThresholdDb"], threshold[high].bounded);
            EXPECT_EQ(shown["delayMs"], delay[high].bounded);
            EXPECT_EQ(status["masterVolumeDb"], master[high].bounded);
            program->signal(SIGTERM);
            EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        }
    }
}

// A value no number can hold (NaN, Infinity, as other programs write them) in any stored file is
// refused with the reason for that value: the settings keep every other value, and a profile or the
// working set, whose values make one whole, is refused as one with too many bands is.
TEST_F(HeadlessWorkingSet, AValueNoNumberCanHoldIsRefusedWithItsOwnReasonInEveryStoredFile) {
    OutputBusConfig bus("Main", "sim:left-speaker");
    const auto busWith = [&](const char* key, const char* token) {
        std::string text = bus.toJSON().dump();
        const std::string member = "\"" + std::string(key) + "\":";
        const auto at = text.find(member);
        if (at == std::string::npos) return "{\"" + std::string(key) + "\": " + token + ", " + text.substr(1);
        const auto end = text.find_first_of(",}", at);
        return text.substr(0, at + member.size()) + token + text.substr(end);
    };
    const auto settingsText = [&](const std::string& members) {
        JsonFileSettings settings(settingsFile());
        ProfileManager(settings, profiles()).rememberLastUsed("Stored");
        EXPECT_TRUE(settings.flush());
        std::string text = readWholeText(settingsFile());
        text.insert(text.rfind('}'), ", " + members);
        std::ofstream(settingsFile(), std::ios::trunc) << text;
    };
    const auto storeProfile = [&](const std::string& busText) {
        Profile stored("Stored");
        std::string text = toJson(stored).dump();
        const std::string empty = "\"outputBuses\":[]";
        text.replace(text.find(empty), empty.size(), "\"outputBuses\":[" + busText + "]");
        fs::create_directories(profiles());
        std::ofstream(profiles() / "Stored.json") << text;
    };
    struct Row {
        const char* file;
        std::function<void()> store;
        std::string reason;  // in the status document's error
        std::size_t buses;
        double master;
        bool refusedAtLoad;  // POST /profile/load of "Stored"
    };
    const Row rows[] = {
        {"settings",
         [&] {
             storeProfile(bus.toJSON().dump());
             settingsText(R"("lastMasterVolumeIsSet": true, "lastMasterVolumeDb": -9.5, "peakHoldSeconds": NaN, )"
                          R"("clipLatchSeconds": -Infinity, "latencyMarginMs": 1e999)");
         },
         "The settings file " + settingsFile().string() + " holds a value that cannot be read as a number (clipLatchSeconds is "
         "-Infinity, which is no number JSON can hold; latencyMarginMs is 1e999, which is larger than any number the "
         "program can hold; peakHoldSeconds is NaN, which is no number JSON can hold); "
         "each reads as its default, and every other setting was kept",
         1, -9.5, false},
        {"working set",
         [&] {
             storeProfile(bus.toJSON().dump());
             settingsText(R"("lastMasterVolumeIsSet": true, "lastMasterVolumeDb": -9.5)");
             fs::create_directories(workingSetFile().parent_path());
             std::ofstream(workingSetFile()) << "{\"outputBuses\": [" + busWith("volumeDb", "NaN") + "]}";
         },
         "outputBuses[0].volumeDb is NaN, which is no number JSON can hold", 1, -9.5, false},
        {"profile",
         [&] {
             storeProfile(busWith("delayMs", "Infinity"));
             settingsText(R"("lastMasterVolumeIsSet": true, "lastMasterVolumeDb": -9.5)");
         },
         "outputBuses[0].delayMs is Infinity, which is no number JSON can hold", 0, -9.5, true},
        {"working set, a number too large",
         [&] {
             storeProfile(bus.toJSON().dump());
             settingsText(R"("lastMasterVolumeIsSet": true, "lastMasterVolumeDb": -9.5)");
             fs::create_directories(workingSetFile().parent_path());
             std::ofstream(workingSetFile()) << "{\"outputBuses\": [" + busWith("outputCapDb", "-1e999") + "]}";
         },
         "outputBuses[0].outputCapDb is -1e999, which is larger than any number the program can hold", 1, -9.5, false},
        {"profile, a number too large",
         [&] {
             storeProfile(busWith("volumeDb", "1E+400"));
             settingsText(R"("lastMasterVolumeIsSet": true, "lastMasterVolumeDb": -9.5)");
         },
         "outputBuses[0].volumeDb is 1E+400, which is larger than any number the program can hold", 0, -9.5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        fs::remove_all(config());
        fs::remove_all(data());
        fs::create_directories(settingsFile().parent_path());
        row.store();
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        const json status = get(*port, "/status");
        // The settings' reasons stay in their own report; the others are the start's error.
        std::string reported;
        for (const char* key : {"error", "unreadableSettings"})
            if (status[key].is_string()) reported += status[key].get<std::string>();
        EXPECT_NE(reported.find(row.reason), std::string::npos) << status.dump();
        // The settings' other values are kept: the saved master, and the last-used profile's buses.
        EXPECT_EQ(status["masterVolumeDb"], row.master) << status.dump();
        EXPECT_EQ(status["buses"].size(), row.buses) << status.dump();
        const HttpReply load = httpRequest(*port, "POST", "/profile/load", R"({"name":"Stored"})");
        EXPECT_EQ(load.status, row.refusedAtLoad ? 422 : 200) << load.body;
        if (row.refusedAtLoad) {
            EXPECT_NE(load.body.find(row.reason), std::string::npos) << load.body;
        }
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
        // The settings file stays where it was; the refused value is gone once it is written again.
        EXPECT_TRUE(fs::exists(settingsFile()));
    }
}

}  // namespace

// A working set that cannot be read is said at start, with where its copy went, and kept; the next
// unreadable one gets a copy of its own beside it instead of replacing it.
TEST_F(HeadlessWorkingSet, AnUnreadableWorkingSetIsSaidAndEveryCopyIsKept) {
    fs::create_directories(workingSetFile().parent_path());
    const std::string broken[] = {"{\"outputBuses\": [", R"({"outputBuses": 3})"};
    for (std::size_t i = 0; i < std::size(broken); ++i) {
        SCOPED_TRACE(i);
        std::ofstream(workingSetFile(), std::ios::binary | std::ios::trunc) << broken[i];
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        const json status = get(*port, "/status");
        ASSERT_TRUE(status["error"].is_string()) << status.dump();
        const std::string error = status["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with(WorkingSetKeeper::kUnreadablePrefix)) << error;
        const std::string copy = std::string(WorkingSetFile::kFileName) + WorkingSetFile::kUnreadableSuffix + "-" + std::to_string(i + 1);
        EXPECT_NE(error.find("(kept as " + copy + ")"), std::string::npos) << error;
        EXPECT_TRUE(status["buses"].empty());
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    for (std::size_t i = 0; i < std::size(broken); ++i) {
        const fs::path copy(workingSetFile().string() + WorkingSetFile::kUnreadableSuffix + "-" + std::to_string(i + 1));
        EXPECT_EQ(readWholeText(copy), broken[i]) << copy;
    }
}

// A profile deleted and the program ended at once: the file was kept, and the next start offers it
// back for a whole undo time; restoring it brings the file back as it was.
TEST_F(HeadlessWorkingSet, AProfileDeletedJustBeforeTheEndIsOfferedBackAtTheNextStart) {
    std::string night;
    {
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})");
        post(*port, "/profile/save", R"({"name": "Night"})");
        night = readWholeText(profiles() / "Night.json");
        const HttpReply deleted = httpRequest(*port, "DELETE", "/profile/Night");
        EXPECT_EQ(deleted.status, 200) << deleted.body;
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
    ASSERT_FALSE(night.empty());
    EXPECT_FALSE(fs::exists(profiles() / "Night.json"));
    auto program = start();
    const auto port = program->waitForAPIPort();
    ASSERT_TRUE(port.has_value()) << program->errText();
    const json listed = get(*port, "/profiles");
    EXPECT_EQ(listed["profiles"], json::array());
    ASSERT_EQ(listed["deleted"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["deleted"][0]["name"], "Night");
    EXPECT_EQ(listed["deleted"][0]["beforeLastQuit"], true);
    // A whole undo time from this start, less the moments the start took.
    EXPECT_GE(listed["deleted"][0]["undoSeconds"].get<int>(), 25);
    EXPECT_EQ(post(*port, "/profile/restore", R"({"name": "Night"})")["name"], "Night");
    EXPECT_EQ(readWholeText(profiles() / "Night.json"), night);
    EXPECT_EQ(get(*port, "/profiles")["deleted"], json::array());
    program->signal(SIGTERM);
    EXPECT_EQ(program->exitStatus(), 0) << program->errText();
}

// Two buses, the second muted by the user; a measurement plays on the first, and the program ends
// by SIGTERM or a kill while it plays: the next start plays every bus with the user's solos and
// mutes as they were (the measurement's isolation and its silencing of the bus are never stored).
TEST_F(HeadlessWorkingSet, EveryBusPlaysAsTheUserSetItAfterAnEndDuringAMeasurement) {
    for (const int ending : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(ending == SIGTERM ? "SIGTERM" : "SIGKILL");
        fs::remove_all(config());
        fs::remove_all(data());
        std::string left, right;
        {
            auto program = start();
            const auto port = program->waitForAPIPort();
            ASSERT_TRUE(port.has_value()) << program->errText();
            left = post(*port, "/bus/add", R"({"deviceUID": "sim:left-speaker"})").value("busId", "");
            right = post(*port, "/bus/add", R"({"deviceUID": "sim:right-speaker"})").value("busId", "");
            post(*port, "/bus/" + right + "/mute", R"({"muted": true})");
            post(*port, "/processing/start", "");
            ASSERT_TRUE(waitUntil([&] {
                const auto read = WorkingSetFile(workingSetFile()).read();
                return read && read->has_value() && (*read)->size() == 2 && (**read)[1].isMuted;
            }, 10s));
            post(*port, "/measurement/run", json{{"busID", left}, {"mode", "sweep"}}.dump());
            ASSERT_TRUE(waitUntil([&] {
                const json buses = get(*port, "/status")["buses"];
                return get(*port, "/measurement")["result"].value("running", false) && buses.size() == 2 &&
                       buses[0]["peakLeft"].is_number() && buses[0]["peakLeft"].get<double>() > -60.0;
            }, 10s)) << program->errText();
            program->signal(ending);
            if (ending == SIGTERM) {
                EXPECT_EQ(program->exitStatus(), 0) << program->errText();
            } else {
                EXPECT_EQ(program->exitStatus(), -SIGKILL);
            }
        }
        auto program = start();
        const auto port = program->waitForAPIPort();
        ASSERT_TRUE(port.has_value()) << program->errText();
        post(*port, "/processing/start", "");
        json buses;
        // The left bus plays the machine's sound, the right one stays as the user muted it.
        EXPECT_TRUE(waitUntil([&] {
            buses = get(*port, "/status")["buses"];
            return buses.size() == 2 && buses[0]["peakLeft"].is_number() && buses[0]["peakLeft"].get<double>() > -60.0;
        }, 10s)) << buses.dump();
        ASSERT_EQ(buses.size(), 2u);
        EXPECT_EQ(buses[0]["id"], left);
        EXPECT_EQ(buses[0]["isMuted"], false);
        EXPECT_EQ(buses[1]["isMuted"], true);
        EXPECT_EQ(buses[0]["isSoloed"], false);
        EXPECT_EQ(buses[1]["isSoloed"], false);
        EXPECT_LE(buses[1]["peakLeft"].get<double>(), -160.0);
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitStatus(), 0) << program->errText();
    }
}
