#pragma once

// The scene every profile-loading view is tried in: "Couch" and "Desk" stored, "Desk" active, and
// (when edited) its bus renamed since it was saved; or, without an active profile, the renamed bus
// held by no profile (as after the active profile was deleted). Each case loads "Couch" and
// answers, or finds nothing asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {

struct ProfileSwitchCase {
    const char* name;
    bool edited;
    // The button pressed on the question; none when nothing is asked.
    const char* button;
    // False: no profile is active, and the edited setup is held by none.
    bool active = true;
};

inline constexpr const char* kSaveAsName = "Unsaved setup";

inline constexpr ProfileSwitchCase kProfileSwitchCases[] = {
    {"no unsaved changes: loads at once", false, nullptr},
    {"Cancel keeps the changes", true, "cancelLoad"},
    {"Save stores the changes into Desk, then loads", true, "saveChanges"},
    {"Discard loads", true, "discardChanges"},
    {"no active profile: Cancel keeps the setup", true, "cancelLoad", false},
    {"no active profile: Save as stores the setup under a new name, then loads", true, "saveAs", false},
    {"no active profile: Discard loads", true, "discardChanges", false},
};

inline void setProfileSwitchScene(DspAppState& state, bool edited, bool active = true) {
    state.profileManager().deleteProfile(kSaveAsName);
    TestWrite::set(state.buses().outputBusConfigs, {OutputBusConfig("Couch bus", "sim:couch")});
    ASSERT_TRUE(state.profiles().saveProfile("Couch"));
    TestWrite::set(state.buses().outputBusConfigs, {OutputBusConfig("Desk bus", "sim:desk")});
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    if (edited) state.buses().updateBusName(state.buses().outputBusConfigs.get().at(0).id, "Edited");
    if (!active) TestWrite::set(state.profiles().activeProfileName, std::nullopt);
    ASSERT_EQ(state.profiles().activeProfileModified.get(), edited && active);
    ASSERT_EQ(state.profiles().holdsUnsavedSetup(), edited || !active);
}

inline void setProfileSwitchScene(DspAppState& state, const ProfileSwitchCase& c) {
    setProfileSwitchScene(state, c.edited, c.active);
}

inline std::string storedBus(DspAppState& state, const std::string& profile) {
    const std::optional<Profile> stored = state.profileManager().load(profile);
    return stored && !stored->outputBuses.empty() ? stored->outputBuses.front().name : std::string();
}
inline std::string storedDeskBus(DspAppState& state) { return storedBus(state, "Desk"); }

// Save as… opens the name field with a free name first; the second press saves under it.
inline int pressesFor(const ProfileSwitchCase& c) {
    return c.button != nullptr && std::string(c.button) == "saveAs" ? 2 : 1;
}

// After the case's answer (or after the load when nothing was asked).
inline void expectProfileSwitchOutcome(DspAppState& state, const ProfileSwitchCase& c) {
    SCOPED_TRACE(c.name);
    const std::string button = c.button != nullptr ? c.button : "";
    const bool kept = button == "cancelLoad";
    const std::optional<std::string> keptActive = c.active ? std::optional<std::string>("Desk") : std::nullopt;
    EXPECT_EQ(state.profiles().activeProfileName.get(), kept ? keptActive : std::optional<std::string>("Couch"));
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, kept ? "Edited" : "Couch bus");
    EXPECT_EQ(state.profiles().activeProfileModified.get(), kept && c.active);
    EXPECT_EQ(storedDeskBus(state), button == "saveChanges" ? "Edited" : "Desk bus");
    EXPECT_EQ(storedBus(state, kSaveAsName), button == "saveAs" ? "Edited" : "");
}

// The stored profiles as a view lists them, "*" after the active one.
inline std::vector<std::string> expectedProfileRows(DspAppState& state) {
    std::vector<std::string> rows;
    for (const std::string& name : state.profiles().availableProfiles())
        rows.push_back(name + (state.profiles().activeProfileName.get() == name ? "*" : ""));
    return rows;
}

inline std::string profileSwitchQuestion(const ProfileSwitchCase& c = {}) {
    return c.name == nullptr || c.active ? ProfileSwitch::questionText({"Desk", "Couch"})
                                         : ProfileSwitch::questionText({std::nullopt, "Couch"});
}

}  // namespace veltro::testing
