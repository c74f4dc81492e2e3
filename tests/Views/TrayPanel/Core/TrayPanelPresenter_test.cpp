/*
 * Drives the tray panel's presenter against fake owners, with no widgets. The owners hold the
 * observable values the presenter reads and record the commands it sends, so one group of tests
 * sets values and reads state(), and another calls a control and compares the recorded calls. A
 * further test follows the `changed` signal through the presenter's life, and the last walks the
 * profile picker through listing, choosing and waiting for an answer. In each test the owners are
 * declared before the presenter, so they outlive it.
 */
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/NowPlayingMetadata.hpp"
#include "Models/PlaybackState.hpp"
#include "Models/ProgramMute.hpp"
#include "Views/FakeOwners.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro::testing {
namespace {

// Several faces point at the same fake: master, profiles and buses each serve both the values read
// and the commands sent. A command can therefore change what the presenter reads next, as the
// picker test relies on. Designated initializers must keep the order in which Faces declares its
// members.
TrayPanelPresenter::Faces trayPanelFacesOn(FakeOwners& owners) {
    return {.status = owners.status,
            .stalls = owners.stalls,
            .master = owners.master,
            .masterCommands = owners.master,
            .processingCommands = owners.processing,
            .profiles = owners.profiles,
            .profileCommands = owners.profiles,
            .buses = owners.buses,
            .busCommands = owners.buses,
            .operatorWindow = owners.window,
            .nowPlaying = owners.nowPlaying};
}

// Tests hold on to one config and pass its id around, so that the bus list, the waiting set and
// the program mutes all speak of the same bus.
OutputBusConfig trayTestBus(const char* name) { return OutputBusConfig(name, std::string("sink.") + name); }

// Each scene, set up on the owners, and what the panel then shows.
TEST(TrayPanelPresenterTest, TheStateReadsWhatThePanelShowsFromTheOwners) {
    const OutputBusConfig a = trayTestBus("A");
    const OutputBusConfig b = trayTestBus("B");
    NowPlayingMetadata track;
    track.title = "Night Drive";
    struct Case {
        const char* scene;
        std::function<void(FakeOwners&)> setUp;
        std::function<void(const TrayPanelState&)> check;
    };
    // Some lambdas capture a, b and track by reference, which holds because the loop that calls
    // them runs in the same function.
    const Case cases[] = {
        {"nothing set", [](FakeOwners&) {},
         [](const TrayPanelState& s) {
             EXPECT_FALSE(s.processing || s.stalled || s.comparing || s.masterMuted || s.panic || s.workingSetUnreadable);
             EXPECT_EQ(s.error, std::nullopt);
             EXPECT_EQ(s.profileText, std::nullopt);
             EXPECT_EQ(s.masterLevel, "0.0 dB");
             EXPECT_TRUE(s.busIds.empty() && s.rows.empty());
             EXPECT_EQ(s.nowPlaying, std::nullopt);
             // The listener isn't up in this scene, so the state carries a text saying why the
             // console can't be opened. Once it is up, as in the last scene, that text is empty.
             EXPECT_EQ(s.consoleUnavailable, traypanel::kWebConsoleNotYet);
             EXPECT_STREQ(s.startStop, "Start");
             EXPECT_STREQ(s.compare, "EQ ON");
         }},
        {"a panic", [](FakeOwners& o) { o.master.triggerPanic(); },
         [](const TrayPanelState& s) { EXPECT_TRUE(s.panic) << "its bar shows with its clear"; }},
        {"processing and comparing",
         [](FakeOwners& o) {
             o.status.isProcessing.set(true);
             o.master.isABComparing.set(true);
         },
         [](const TrayPanelState& s) {
             EXPECT_TRUE(s.processing && s.comparing);
             EXPECT_STREQ(s.startStop, "Stop");
             EXPECT_STREQ(s.compare, "EQ BYPASSED");
         }},
        {"an empty error, a stall, an unreadable working set and settings",
         [&](FakeOwners& o) {
             o.status.errorMessage.set(std::string());
             o.stalls.stalledBuses.set({a.id});
             o.status.unreadableWorkingSet.set(std::string("unreadable"));
             o.status.unreadableSettings.set(std::string("unreadable"));
         },
         [](const TrayPanelState& s) {
             // Whether an error is shown depends on its presence, not its length: an empty message
             // stays an engaged optional, distinct from the nullopt of the first scene.
             EXPECT_EQ(s.error, std::optional<std::string>(""));
             EXPECT_TRUE(s.stalled && s.workingSetUnreadable && s.settingsUnreadable);
         }},
        {"muted master",
         [](FakeOwners& o) {
             o.master.masterVolumeDb.set(-12.5f);
             o.master.isMasterMuted.set(true);
         },
         [](const TrayPanelState& s) {
             EXPECT_TRUE(s.masterMuted);
             // Muting replaces only the text. The number keeps the real level of -12.5, so a
             // slider can stay where it was.
             EXPECT_EQ(s.masterVolumeDb, -12.5f);
             EXPECT_EQ(s.masterLevel, "Muted");
         }},
        {"an active profile", [](FakeOwners& o) { o.profiles.activeProfileName.set(std::string("Club")); },
         [](const TrayPanelState& s) {
             EXPECT_EQ(s.profileText, std::optional<std::string>("Club"));
             EXPECT_EQ(s.profileHelp, "");
         }},
        {"its unsaved changes",
         [](FakeOwners& o) {
             o.profiles.activeProfileName.set(std::string("Club"));
             o.profiles.activeProfileModified.set(true);
         },
         [](const TrayPanelState& s) {
             // The star marks unsaved changes in the shown text only; the owner's active name is
             // still plain "Club". The help text is empty unless there is something to explain.
             EXPECT_EQ(s.profileText, std::optional<std::string>("Club*"));
             EXPECT_NE(s.profileHelp, "");
         }},
        {"a repeated bus id, one waiting",
         [&](FakeOwners& o) {
             // busIds keeps the list as given, with a twice, while rows holds one entry for each
             // id. The divider is decided by id and not by position: the last bus is a, so a's row
             // has none even though it comes first, and b's row has one.
             o.buses.outputBusConfigs.set({a, b, a});
             o.buses.waitingBuses.set({b.id});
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
        {"a bus the program muted, one the user muted",
         [&](FakeOwners& o) {
             // The copies keep the ids of a and b, so the program mute set below matches mutedA.
             OutputBusConfig mutedA = a, mutedB = b;
             mutedA.isMuted = mutedB.isMuted = true;
             o.buses.outputBusConfigs.set({mutedA, mutedB});
             // Both buses carry isMuted, and only the entry here tells them apart. The row of a
             // gets a note and a name for its Unmute control; b, without an entry, gets neither.
             o.buses.programMutes.set({ProgramMute(a.id, ProgramMute::Cause::processingStopped)});
         },
         [](const TrayPanelState& s) {
             ASSERT_EQ(s.rows.size(), 2u);
             ASSERT_TRUE(s.rows[0].programMute.has_value());
             EXPECT_EQ(s.rows[0].programMute->note,
                       "Muted by the measurement: processing was stopped while it played a test signal.");
             EXPECT_EQ(s.rows[0].programMute->unmuteName, "Unmute A");
             EXPECT_FALSE(s.rows[1].programMute.has_value()) << "the user's own mute";
         }},
        {"a title without an artist, the listener up",
         [&](FakeOwners& o) {
             o.nowPlaying.nowPlaying.set(track);
             o.status.controlServerReady.set(true);
         },
         [](const TrayPanelState& s) {
             ASSERT_TRUE(s.nowPlaying);
             EXPECT_EQ(s.nowPlaying->title, "Night Drive");
             // A separator belongs between an artist and a title, so a title alone goes without
             // it.
             EXPECT_FALSE(s.nowPlaying->separator);
             EXPECT_EQ(s.consoleUnavailable, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // Each scene gets its own owners, and the presenter is built after they are set up. What
        // is checked is thus the state read at the start, not one brought about by a later signal.
        FakeOwners owners;
        c.setUp(owners);
        const TrayPanelPresenter presenter(trayPanelFacesOn(owners));
        c.check(presenter.state());
    }
}

// Every change of what the panel shows reaches `changed`, and nothing after the presenter goes.
TEST(TrayPanelPresenterTest, EveryFieldThePanelShowsIsFollowedUntilThePresenterGoes) {
    FakeOwners o;
    const OutputBusConfig a = trayTestBus("A");
    // Each entry writes one field. The table is run twice, once with a presenter listening and
    // once after it is gone, so the writes capture the owners, which live through both passes, and
    // never the presenter.
    const struct {
        const char* field;
        std::function<void()> write;
    } writes[] = {
        {"stalled buses", [&] { o.stalls.stalledBuses.setAlways({a.id}); }},
        {"error", [&] { o.status.errorMessage.setAlways(std::string("gone")); }},
        {"unreadable working set", [&] { o.status.unreadableWorkingSet.setAlways(std::string("x")); }},
        {"unreadable settings", [&] { o.status.unreadableSettings.setAlways(std::string("x")); }},
        {"processing", [&] { o.status.isProcessing.setAlways(true); }},
        {"playback", [&] { o.status.playbackState.setAlways({PlaybackState::Kind::waiting, "gone"}); }},
        {"comparing", [&] { o.master.isABComparing.setAlways(true); }},
        {"master mute", [&] { o.master.isMasterMuted.setAlways(true); }},
        {"panic", [&] { o.master.isPanicActive.set(true); }},
        {"master level", [&] { o.master.masterVolumeDb.setAlways(-3.0f); }},
        {"active profile", [&] { o.profiles.activeProfileName.setAlways(std::string("Club")); }},
        {"unsaved changes", [&] { o.profiles.activeProfileModified.setAlways(true); }},
        {"bus list", [&] { o.buses.outputBusConfigs.set({a}); }},
        {"waiting buses", [&] { o.buses.waitingBuses.setAlways({a.id}); }},
        {"program mutes", [&] { o.buses.programMutes.set({ProgramMute(a.id, ProgramMute::Cause::panic)}); }},
        {"now playing", [&] { o.nowPlaying.nowPlaying.set(NowPlayingMetadata{}); }},
        {"listener up", [&] { o.status.controlServerReady.setAlways(true); }},
        {"listener problem", [&] { o.status.controlServerProblem.setAlways(std::string("taken")); }},
    };
    int heard = 0;
    {
        // The inner scope ends the presenter's life while the owners go on, which the checks after
        // it need.
        TrayPanelPresenter presenter(trayPanelFacesOn(o));
        auto hearing = presenter.changed.connect([&] { ++heard; });
        for (const auto& w : writes) {
            // The count is compared around each write, so a field that isn't followed is named in
            // the failure. More than one notification for a write is accepted.
            const int before = heard;
            w.write();
            EXPECT_GT(heard, before) << w.field;
        }
    }
    // These count the listeners left on the owners' signals. A listener that stayed behind would
    // later call into a destroyed presenter.
    EXPECT_EQ(o.status.isProcessing.changed.size(), 0u);
    EXPECT_EQ(o.buses.outputBusConfigs.changed.size(), 0u);
    EXPECT_EQ(o.profiles.unsavedSetupChecked.size(), 0u);
    heard = 0;
    // The same writes again, on owners that are still alive: none may reach the counter.
    for (const auto& w : writes) w.write();
    EXPECT_EQ(heard, 0);
}

// What each control of the panel asks of which owner.
TEST(TrayPanelPresenterTest, EachControlAsksItsOwner) {
    // The calls column is the complete record expected from one action, so an extra command fails
    // a case just as a missing one does.
    const struct {
        const char* control;
        std::function<void(TrayPanelPresenter&, const Uuid&)> act;
        std::vector<std::string> calls;
    } cases[] = {
        {"working set banner", [](auto& p, auto&) { p.dismissUnreadableWorkingSet(); }, {"dismissUnreadableWorkingSet"}},
        {"settings banner", [](auto& p, auto&) { p.dismissUnreadableSettings(); }, {"dismissUnreadableSettings"}},
        {"error banner", [](auto& p, auto&) { p.dismissError(); }, {"dismissError"}},
        {"master slider, snapped to 0.5 dB", [](auto& p, auto&) { p.setMasterVolume(-6.3); }, {"setMasterVolume -6.5"}},
        {"master mute", [](auto& p, auto&) { p.transport().toggleMasterMute(); }, {"toggleMasterMute"}},
        {"panic bar's clear", [](auto& p, auto&) { p.transport().clearPanic(); }, {"clearPanic"}},
        {"start", [](auto& p, auto&) { p.transport().toggleProcessing(); }, {"startProcessing"}},
        {"A/B", [](auto& p, auto&) { p.transport().toggleABCompare(); }, {"toggleABCompare"}},
        {"a row's slider", [](auto& p, const Uuid& id) { p.setBusVolume(id, -4.0f); }, {"updateBusVolume A -4"}},
        {"a row's mute", [](auto& p, const Uuid& id) { p.toggleBusMute(id); }, {"toggleBusMute A"}},
        {"Operator window", [](auto& p, auto&) { p.showOperatorWindow(); }, {"showWindow"}},
    };
    for (const auto& c : cases) {
        // Fresh owners for each control keep one case's calls out of the next one's record.
        FakeOwners owners;
        const OutputBusConfig a = trayTestBus("A");
        owners.buses.outputBusConfigs.set({a});
        TrayPanelPresenter presenter(trayPanelFacesOn(owners));
        c.act(presenter, a.id);
        EXPECT_EQ(owners.calls, c.calls) << c.control;
    }
    {
        // A row's Unmute unmutes a mute the program set, once; never the user's own.
        FakeOwners owners;
        OutputBusConfig a = trayTestBus("A");
        a.isMuted = true;
        owners.buses.outputBusConfigs.set({a});
        TrayPanelPresenter presenter(trayPanelFacesOn(owners));
        // The bus is muted but has no program mute, so the request is dropped. Since the command
        // behind it is a toggle, the presenter has to decide this before it calls.
        presenter.unmuteProgramMute(a.id);
        EXPECT_TRUE(owners.calls.empty());
        // The presenter already exists at this point, so it has to take the new program mute into
        // account on the next call.
        owners.buses.programMutes.set({ProgramMute(a.id, ProgramMute::Cause::panic)});
        presenter.unmuteProgramMute(a.id);
        EXPECT_EQ(owners.calls, std::vector<std::string>{"toggleBusMute A"});
    }
    FakeOwners owners;
    TrayPanelPresenter presenter(trayPanelFacesOn(owners));
    EXPECT_EQ(presenter.webConsoleAddress(), "") << "no port known";
    // The port is set after the presenter is built, so the address must come from the current
    // value and not from one kept at construction.
    owners.status.controlServerPort.set(8477);
    EXPECT_EQ(presenter.webConsoleAddress(), "http://127.0.0.1:8477/console/");
}

// The picker: the placeholder, then the stored names; its selection is the active profile. Choosing
// the placeholder or the active profile loads nothing; another loads at once, or waits for the answer
// while the active profile has unsaved changes.
TEST(TrayPanelPresenterTest, ThePickerListsStoredNamesAndAChoiceLoadsOrWaitsForTheAnswer) {
    FakeOwners owners;
    FakeProfiles& profiles = owners.profiles;
    TrayPanelPresenter presenter(trayPanelFacesOn(owners));
    // The return value says whether the list changed. The first refresh reports a change even with
    // no stored profile, since the placeholder is added.
    EXPECT_TRUE(presenter.refreshPickerItems());
    // The placeholder alone doesn't count as an offer, though it is in the list and selected.
    EXPECT_FALSE(presenter.offersProfiles()) << "no stored profile";
    EXPECT_EQ(presenter.pickerSelection(), std::optional<std::size_t>(0));

    // Changing the stored names does nothing to the picker by itself; the refresh below fetches
    // them.
    profiles.stored = {"Couch", "Desk"};
    EXPECT_TRUE(presenter.refreshPickerItems());
    EXPECT_FALSE(presenter.refreshPickerItems()) << "the same names";
    EXPECT_TRUE(presenter.offersProfiles());
    EXPECT_EQ(presenter.pickerItems(), (std::vector<traypanel::PickerItem>{{"No profile", ""}, {"Couch", "Couch"}, {"Desk", "Desk"}}));

    // choose() returns true only when the choice has to wait for an answer. Ignored choices and
    // immediate loads both return false, so the recorded calls are what tells them apart. Index 7
    // is past the three items and is ignored.
    EXPECT_FALSE(presenter.choose(0));
    EXPECT_FALSE(presenter.choose(7)) << "no such item";
    EXPECT_TRUE(owners.calls.empty());
    EXPECT_FALSE(presenter.choose(2));
    EXPECT_EQ(owners.calls, std::vector<std::string>{"loadProfile Desk"});
    // The selection moved without a refresh of the list: it is looked up from the active name,
    // which the load has made "Desk".
    EXPECT_EQ(presenter.pickerSelection(), std::optional<std::size_t>(2));

    // From here on, leaving the active profile would lose changes. Choosing that same profile
    // again still asks nothing, and choosing another one only records its name as pending.
    profiles.activeProfileModified.set(true);
    EXPECT_FALSE(presenter.choose(2)) << "the active profile";
    EXPECT_EQ(presenter.profileSwitch().pending(), std::nullopt);
    EXPECT_TRUE(presenter.choose(1));
    ASSERT_TRUE(presenter.profileSwitch().pending());
    EXPECT_EQ(presenter.profileSwitch().pending()->target, "Couch");
    EXPECT_EQ(owners.calls.size(), 1u) << "not loaded yet";

    // The active name can change to one the list doesn't hold. The selection is then empty rather
    // than falling back to the placeholder at 0, which stands for no active profile.
    profiles.activeProfileName.set(std::string("Garage"));
    EXPECT_EQ(presenter.pickerSelection(), std::nullopt) << "not listed";
}

}  // namespace
}  // namespace veltro::testing
