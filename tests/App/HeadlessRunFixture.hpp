/*
 * Launches the real executable as a child process whose settings, profiles, cache and runtime
 * folder all lie in one temporary directory. A test may first store a profile and settings there,
 * then start the program, and read the settings back once it has exited. The path helpers must
 * name the places the child derives from its environment, or both sides would look at different
 * files.
 */
#pragma once

// The program's headless run on the simulated devices, as a user starts it,
// in configuration, data and runtime folders of the test's own.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "Controller/ProcessingLifecycle.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "support/ProgramRun.hpp"

namespace veltro::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HeadlessRun : public ::testing::Test {
protected:
    fs::path config() const { return dir.path() / "config"; }
    fs::path data() const { return dir.path() / "data"; }
    fs::path settingsFile() const { return config() / "veltro-dsp" / "settings.json"; }
    fs::path profiles() const { return data() / kApplicationName / "Profiles"; }

    // Despite being const it creates the runtime folder, readable by its owner alone as the XDG
    // rules demand. With port "0" a test cannot know the port beforehand and gets it from
    // waitForAPIPort.
    std::map<std::string, std::string> environment(const std::string& port = "0") const {
        fs::create_directories(dir.path() / "runtime");
        fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
        return {{"XDG_CONFIG_HOME", config().string()},
                {"XDG_DATA_HOME", data().string()},
                {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
                {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()},
                {"HOME", dir.path().string()},
                {"VELTRO_AUDIO_BACKEND", "simulated"},
                {"VELTRO_API_PORT", port},
                // No display (so no windows and no volume keys) and no now-playing from the real session bus.
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"QT_QPA_PLATFORM", ""},
                {"DBUS_SESSION_BUS_ADDRESS", ""}};
    }
    std::unique_ptr<ProgramRun> start(const std::vector<std::string>& args = {}, const std::string& port = "0") {
        return std::make_unique<ProgramRun>(VELTRO_PROGRAM_PATH, args, dir.path(), environment(port));
    }

    // A last-used profile of two buses on the simulated speakers, with "autoStartOnLaunch" on.
    void storeStereoProfile() {
        Profile stereo("Stereo");
        OutputBusConfig left("Left", "sim:left-speaker");
        left.channelRouting = ChannelRouting::leftOnly;
        OutputBusConfig right("Right", "sim:right-speaker");
        right.channelRouting = ChannelRouting::rightOnly;
        stereo.outputBuses = {left, right};
        stereo.masterVolumeDb = -6.0f;
        JsonFileSettings settings(settingsFile());
        ProfileManager store(settings, profiles());
        ASSERT_TRUE(store.save(stereo));
        settings.setBool(UserPreferences::Key::autoStartOnLaunch, true);
        // The child reads the file, not this object's memory, so the settings must be on disk
        // before any start.
        ASSERT_TRUE(settings.flush());
    }

    // A missing "buses" or "rendering" counts as nothing rendering, but `status` itself must be a
    // JSON object, since value() throws on other types.
    static int renderingBuses(const nlohmann::json& status) {
        int rendering = 0;
        for (const auto& bus : status.value("buses", nlohmann::json::array()))
            if (bus.value("rendering", false)) ++rendering;
        return rendering;
    }

    // Only a line with '[' as its very first character can match, so the "Control API: ..." line
    // is passed over. `part` is captured by value because the predicate outlives the call.
    static std::function<bool(const std::string&)> statusLineWith(const std::string& part) {
        return [part](const std::string& line) { return line.rfind('[', 0) == 0 && contains(line, part); };
    }

    // Belongs to the fixture, so it outlives the programs held in a test's body.
    TemporaryDirectory dir;
};

}  // namespace veltro::test

