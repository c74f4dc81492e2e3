#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/TrayPanelFaces.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Profiles/Profile.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class TrayPanelPresenterTest : public ::testing::Test {
protected:
    TrayPanelPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    ControllerFixture fixture;
    DspAppState& state;
};

// Each scene, set up on the controller, and what the panel then shows.
TEST_F(TrayPanelPresenterTest, TheStateReadsWhatThePanelShowsFromTheController) {
    const OutputBusConfig a = ControllerFixture::bus("A", "sink.a");
    const OutputBusConfig b = ControllerFixture::bus("B", "sink.b");
    NowPlayingMetadata track;
    track.title = "Night Drive";
    struct Case {
        const char* scene;
        std::function<void(DspAppState&)> setUp;
        std::function<void(const TrayPanelState&)> check;
    };
    const Case cases[] = {
        {"nothing set", [](DspAppState&) {},
         [](const TrayPanelState& s) {
             EXPECT_FALSE(s.processing || s.stalled || s.comparing || s.masterMuted || s.workingSetUnreadable);
             EXPECT_EQ(s.error, std::nullopt);
             EXPECT_EQ(s.profileText, std::nullopt);
             EXPECT_EQ(s.masterLevel, "0.0 dB");
             EXPECT_TRUE(s.busIds.empty() && s.rows.empty());
             EXPECT_EQ(s.nowPlaying, std::nullopt);
             EXPECT_EQ(s.consoleUnavailable, traypanel::kWebConsoleNotYet);
             EXPECT_STREQ(s.startStop, "Start");
             EXPECT_STREQ(s.compare, "EQ ON");
         }},
        {"processing and comparing",
         [](DspAppState& scene) {
             TestWrite::set(scene.status().isProcessing, true);
             TestWrite::set(scene.master().isABComparing, true);
         },
         [](const TrayPanelState& s) {
             EXPECT_TRUE(s.processing && s.comparing);
             EXPECT_STREQ(s.startStop, "Stop");
             EXPECT_STREQ(s.compare, "EQ BYPASSED");
         }},
        {"an empty error, a stall, an unreadable working set and settings",
         [&](DspAppState& scene) {
             scene.status().report(std::string());
             TestWrite::set(scene.stalls().stalledBuses, std::set<Uuid>{a.id});
             TestWrite::set(scene.status().unreadableWorkingSet, std::string("unreadable"));
             TestWrite::set(scene.status().unreadableSettings, std::string("unreadable"));
         },
         [](const TrayPanelState& s) {
             EXPECT_EQ(s.error, std::optional<std::string>(""));
             EXPECT_TRUE(s.stalled && s.workingSetUnreadable && s.settingsUnreadable);
         }},
        {"muted master",
         [](DspAppState& scene) {
             scene.master().setMasterVolume(-12.5f);
             scene.master().toggleMasterMute();
         },
         [](const TrayPanelState& s) {
             EXPECT_TRUE(s.masterMuted);
             EXPECT_EQ(s.masterVolumeDb, -12.5f);
             EXPECT_EQ(s.masterLevel, "Muted");
         }},
        {"an active profile", [](DspAppState& scene) { TestWrite::set(scene.profiles().activeProfileName, std::string("Club")); },
         [](const TrayPanelState& s) {
             EXPECT_EQ(s.profileText, std::optional<std::string>("Club"));
             EXPECT_EQ(s.profileHelp, "");
         }},
        {"its unsaved changes",
         [](DspAppState& scene) {
             TestWrite::set(scene.profiles().activeProfileName, std::string("Club"));
             TestWrite::set(scene.profiles().activeProfileModified, true);
         },
         [](const TrayPanelState& s) {
             EXPECT_EQ(s.profileText, std::optional<std::string>("Club*"));
             EXPECT_NE(s.profileHelp, "");
         }},
        {"a repeated bus id, one waiting",
         [&](DspAppState& scene) {
             TestWrite::set(scene.buses().outputBusConfigs, {a, b, a});
             TestWrite::set(scene.buses().waitingBuses, std::set<Uuid>{b.id});
         },
         [&](const TrayPanelState& s) {
             EXPECT_EQ(s.busIds, (std::vector<Uuid>{a.id, b.id, a.id}));
             ASSERT_EQ(s.rows.size(), 2u) << "the first of each id";
             EXPECT_EQ(s.rows[0].config.name, "A");
             EXPECT_FALSE(s.rows[0].divider) << "its id is the last bus's";
             EXPECT_TRUE(s.rows[1].divider);
             EXPECT_FALSE(s.rows[0].waiting);
             EXPECT_TRUE(s.rows[1].waiting);
         }},
        {"a title without an artist, the listener up",
         [&](DspAppState& scene) {
             TestWrite::set(scene.nowPlayingFollower().nowPlaying, track);
             TestWrite::set(scene.status().controlServerReady, true);
         },
         [](const TrayPanelState& s) {
             ASSERT_TRUE(s.nowPlaying);
             EXPECT_EQ(s.nowPlaying->title, "Night Drive");
             EXPECT_FALSE(s.nowPlaying->separator);
             EXPECT_EQ(s.consoleUnavailable, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        ControllerFixture own;
        DspAppState& scene = own.makeController();
        DspAppStateTestAccess::stopTick(scene);
        c.setUp(scene);
        const TrayPanelPresenter presenter(trayPanelFaces(scene));
        c.check(presenter.state());
    }
}

// Every change of what the panel shows reaches `changed`, and nothing after the presenter goes.
TEST_F(TrayPanelPresenterTest, EveryFieldThePanelShowsIsFollowedUntilThePresenterGoes) {
    const OutputBusConfig a = ControllerFixture::bus("A", "sink.a");
    const struct {
        const char* field;
        std::function<void()> write;
    } writes[] = {
        {"stalled buses", [&] { TestWrite::set(state.stalls().stalledBuses, std::set<Uuid>{a.id}); }},
        {"error", [&] { state.status().report("gone"); }},
        {"unreadable working set", [&] { TestWrite::set(state.status().unreadableWorkingSet, std::string("x")); }},
        {"unreadable settings", [&] { TestWrite::set(state.status().unreadableSettings, std::string("x")); }},
        {"processing", [&] { TestWrite::set(state.status().isProcessing, true); }},
        {"comparing", [&] { TestWrite::set(state.master().isABComparing, true); }},
        {"master mute", [&] { state.master().toggleMasterMute(); }},
        {"master level", [&] { state.master().setMasterVolume(-3.0f); }},
        {"active profile", [&] { TestWrite::set(state.profiles().activeProfileName, std::string("Club")); }},
        {"unsaved changes", [&] { TestWrite::set(state.profiles().activeProfileModified, true); }},
        {"bus list", [&] { TestWrite::set(state.buses().outputBusConfigs, {a}); }},
        {"waiting buses", [&] { TestWrite::set(state.buses().waitingBuses, std::set<Uuid>{a.id}); }},
        {"now playing", [&] { TestWrite::set(state.nowPlayingFollower().nowPlaying, NowPlayingMetadata{}); }},
        {"listener up", [&] { TestWrite::set(state.status().controlServerReady, true); }},
        {"listener problem", [&] { TestWrite::set(state.status().controlServerProblem, std::string("taken")); }},
    };
    const std::size_t processingFollowers = state.status().isProcessing.changed.size();
    const std::size_t busFollowers = state.buses().outputBusConfigs.changed.size();
    int heard = 0;
    {
        TrayPanelPresenter presenter(trayPanelFaces(state));
        auto hearing = presenter.changed.connect([&] { ++heard; });
        for (const auto& w : writes) {
            const int before = heard;
            w.write();
            EXPECT_GT(heard, before) << w.field;
        }
    }
    EXPECT_EQ(state.status().isProcessing.changed.size(), processingFollowers);
    EXPECT_EQ(state.buses().outputBusConfigs.changed.size(), busFollowers);
    heard = 0;
    for (const auto& w : writes) w.write();
    EXPECT_EQ(heard, 0);
}

// The picker: the placeholder, then the stored names; its selection is the active profile. Choosing
// the placeholder or the active profile loads nothing; another loads at once, or waits for the answer
// while the active profile has unsaved changes.
TEST_F(TrayPanelPresenterTest, ThePickerListsStoredNamesAndAChoiceLoadsOrWaitsForTheAnswer) {
    TrayPanelPresenter presenter(trayPanelFaces(state));
    EXPECT_TRUE(presenter.refreshPickerItems());
    EXPECT_FALSE(presenter.offersProfiles()) << "no stored profile";
    EXPECT_EQ(presenter.pickerSelection(), std::optional<std::size_t>(0));

    ASSERT_TRUE(state.profileManager().save(Profile("Desk")));
    ASSERT_TRUE(state.profileManager().save(Profile("Couch")));
    EXPECT_TRUE(presenter.refreshPickerItems());
    EXPECT_FALSE(presenter.refreshPickerItems()) << "the same names";
    EXPECT_TRUE(presenter.offersProfiles());
    EXPECT_EQ(presenter.pickerItems(), (std::vector<traypanel::PickerItem>{{"No profile", ""}, {"Couch", "Couch"}, {"Desk", "Desk"}}));

    EXPECT_FALSE(presenter.choose(0));
    EXPECT_FALSE(presenter.choose(7)) << "no such item";
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::nullopt);
    EXPECT_FALSE(presenter.choose(2));
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(presenter.pickerSelection(), std::optional<std::size_t>(2));

    TestWrite::set(state.profiles().activeProfileModified, true);
    EXPECT_FALSE(presenter.choose(2)) << "the active profile";
    EXPECT_EQ(presenter.profileSwitch().pending(), std::nullopt);
    EXPECT_TRUE(presenter.choose(1));
    ASSERT_TRUE(presenter.profileSwitch().pending());
    EXPECT_EQ(presenter.profileSwitch().pending()->target, "Couch");
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Desk")) << "not loaded yet";

    TestWrite::set(state.profiles().activeProfileName, std::string("Garage"));
    EXPECT_EQ(presenter.pickerSelection(), std::nullopt) << "not listed";
}

}  // namespace
}  // namespace veltro::testing
