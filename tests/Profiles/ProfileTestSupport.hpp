#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro::testing {

namespace fs = std::filesystem;

inline constexpr const char* kBusId = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// A valid profile file's text; `extra` is spliced in as further members.
inline std::string profileText(const std::string& name, const std::string& id = "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C",
                               const std::string& extra = "", int buses = 1) {
    std::string busList;
    for (int i = 0; i < buses; ++i) {
        if (i) busList += ",";
        busList += R"({"id":")" + std::string(kBusId) +
                   R"(","name":"Main","deviceUID":"dev-1","isEnabled":true,"volumeDb":-3.5,"isMuted":false})";
    }
    return R"({"id":")" + id + R"(","name":")" + name +
           R"(","machine":"studio","createdAt":12.25,"masterVolumeDb":-6,"outputBuses":[)" + busList + "]" + extra +
           "}";
}

inline void setModificationTime(const fs::path& file, std::int64_t unixSeconds) {
    const struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

inline ProfileManager::TimePoint unixTime(std::int64_t seconds) {
    return ProfileManager::TimePoint(std::chrono::seconds(seconds));
}

// Contents of every regular file under a folder, to show that nothing changed.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) files[entry.path().string()] = readText(entry.path());
        else files[entry.path().string()] = "<dir>";
    }
    return files;
}

// A temporary root with a profiles folder, in-memory settings, a memory log,
// a virtual clock and a file writer that can be made to fail.
class ProfileStoreTest : public ::testing::Test {
protected:
    ProfileStoreTest() : clock_(1'000'000'000, kReferenceDateUnixSeconds + 800'000'000.5) {
        Clock::setShared(&clock_);
        dir = tmp.path() / "Profiles";
        store = std::make_unique<ProfileManager>(
            settings, dir, [this](const fs::path& file, std::string_view contents, std::string* error) {
                if (failWrites) {
                    *error = "simulated write failure";
                    return false;
                }
                return writeFileAtomically(file, contents, error);
            });
    }
    ~ProfileStoreTest() override { Clock::setShared(nullptr); }

    fs::path file(const std::string& name) const { return dir / (name + ".json"); }
    void put(const std::string& name, const std::string& text) { writeText(file(name), text); }

    bool logged(LogLevel level, const std::string& message) const {
        for (const auto& r : log.sink().records())
            if (r.level == level && r.category == "ProfileManager" && r.message == message) return true;
        return false;
    }
    bool loggedPrefix(LogLevel level, const std::string& prefix) const {
        for (const auto& r : log.sink().records())
            if (r.level == level && r.category == "ProfileManager" && r.message.starts_with(prefix)) return true;
        return false;
    }

    mutable ScopedMemoryLog log;
    VirtualClock clock_;
    TemporaryDirectory tmp;
    InMemorySettings settings;
    fs::path dir;
    bool failWrites = false;
    std::unique_ptr<ProfileManager> store;
};

}  // namespace veltro::testing
