/*
 * Builds the shared context in an order that matters: offline replacements first, then the checks
 * for required pointers, then the default presets, and last the examination of the stored
 * settings. An offline caller may therefore leave both settings pointers null, while the same
 * omission online throws.
 */
#include "Controller/Core/ControllerContext.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "Models/EQPresetLibrary.hpp"
#include "Models/UserPreferences.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

namespace {

void require(const void* pointer, const char* what) {
    if (!pointer) throw std::invalid_argument(std::string("ControllerEnvironment needs ") + what);
}

}  // namespace

ControllerContext::ControllerContext(ControllerEnvironment environment, bool offline)
    : env(std::move(environment)), offline(offline) {
    if (offline) {
        // Nothing an offline controller does may reach the user's settings or profiles.
        offlineSettings = std::make_unique<InMemorySettings>();
        env.settings = offlineSettings.get();
        env.profileSettings = offlineSettings.get();
        env.profilesDirectory = ProfileManager::makeOfflineProfilesDirectory();
        if (!env.profilesDirectory)
            env.profilesDirectory = std::filesystem::temp_directory_path() / "veltro-v2-offline-profiles";
    }
    // Publishes the configured port while no listener is up yet; a port of 0 leaves the published
    // one untouched.
    showControlServer(false, env.apiPort, std::nullopt);
    require(env.executor, "an executor");
    require(env.clock, "a clock");
    require(env.settings, "settings");
    require(env.profileSettings, "profile settings");
    require(env.hardware, "audio hardware");
    if (!env.presets) env.presets = &EQPresetLibrary::shared();
    // Has to follow the checks above, because settings() dereferences the pointer they test.
    settingProblemsAtOpen = UserPreferences::settingProblems(settings());
}

}  // namespace veltro
