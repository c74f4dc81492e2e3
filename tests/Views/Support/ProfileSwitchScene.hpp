#pragma once

// The scene every profile-loading view is tried in: "Couch" and "Desk" stored, "Desk" active, and
// (when edited) its bus renamed since it was saved. Each case loads "Couch" and answers, or finds
// nothing asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro::testing {

struct ProfileSwitchCase {
    const char* name;
    bool edited;
    // The button pressed on the question; none when nothing is asked.
    const char* button;
};

inline constexpr ProfileSwitchCase kProfileSwitchCases[] = {
    {"no unsaved changes: loads at once", false, nullptr},
    {"Cancel keeps the changes", true, "cancelLoad"},
    {"Save stores the changes into Desk, then loads", true, "saveChanges"},
    {"Discard loads", true, "discardChanges"},
};

inline void setProfileSwitchScene(DspAppState& state, bool edited) {
    state.buses().outputBusConfigs.set({OutputBusConfig("Couch bus", "sim:couch")});
    ASSERT_TRUE(state.profiles().saveProfile("Couch"));
    state.buses().outputBusConfigs.set({OutputBusConfig("Desk bus", "sim:desk")});
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    if (edited) state.buses().updateBusName(state.buses().outputBusConfigs.get().at(0).id, "Edited");
    ASSERT_EQ(state.profiles().activeProfileModified.get(), edited);
}

inline std::string storedDeskBus(DspAppState& state) {
    const std::optional<Profile> desk = state.profileManager().load("Desk");
    return desk && !desk->outputBuses.empty() ? desk->outputBuses.front().name : std::string();
}

// After the case's answer (or after the load when nothing was asked).
inline void expectProfileSwitchOutcome(DspAppState& state, const ProfileSwitchCase& c) {
    SCOPED_TRACE(c.name);
    const std::string button = c.button != nullptr ? c.button : "";
    const bool kept = button == "cancelLoad";
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>(kept ? "Desk" : "Couch"));
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, kept ? "Edited" : "Couch bus");
    EXPECT_EQ(state.profiles().activeProfileModified.get(), kept);
    EXPECT_EQ(storedDeskBus(state), button == "saveChanges" ? "Edited" : "Desk bus");
}

inline std::string profileSwitchQuestion() { return ProfileSwitch::questionText({"Desk", "Couch"}); }

}  // namespace veltro::testing
