/*
 * Drives the mixer page's presenter against fake owners and checks both directions of its work.
 * Calls on the presenter must arrive at the owners as recorded calls, while values published by
 * the owners must come back as notices and as the texts that strips and master column show. The
 * fakes keep one ordered list of calls, so a scene must be fresh, or its earlier calls accounted
 * for, before that list is compared. A presenter refers to a scene's owners, so the scene is
 * declared first and outlives it.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleMixerPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Views/FakeOwners.hpp"

namespace veltro::testing {
namespace {

// The buses and master fakes are passed twice because each stands in for two of the presenter's
// faces; calls made through either face end up in the same fake.
ConsoleMixerPresenter::Faces mixerPageFacesOn(FakeOwners& o) {
    return {o.status, o.buses, o.buses, o.master, o.master, o.meters, o.window};
}

OutputBusConfig mixerTestBus(const char* name) { return OutputBusConfig(name, std::string("sink.") + name); }

struct MixerPageScene {
    // Member initializers run before the constructor body, so left and right are already built
    // here although they are declared below owners. The list order matters too: Right comes
    // second, which gives it color slot 1.
    MixerPageScene() { owners.buses.outputBusConfigs.set({left, right}); }
    FakeOwners owners;
    OutputBusConfig left = mixerTestBus("Left");
    OutputBusConfig right = mixerTestBus("Right");
};

// Each strip control asks for its own bus, and the EQ button selects the bus before it shows the
// EQ page; the master's controls go to the master.
TEST(ConsoleMixerPresenterTest, EachControlAsksItsOwnerForTheBusItNames) {
    const struct {
        const char* control;
        std::function<void(ConsoleMixerPresenter&, const Uuid&)> act;
        // The whole list is compared, so an extra call or a changed order fails as well. For EQ
        // the selection must come first, or the page would open on the bus selected before.
        std::vector<std::string> calls;
    } cases[] = {
        {"level", [](auto& p, const Uuid& id) { p.setBusLevel(id, -7.5f); }, {"updateBusVolume Right -7.5"}},
        {"delay", [](auto& p, const Uuid& id) { p.setBusDelay(id, 3.25f); }, {"updateBusDelay Right 3.25"}},
        {"mute", [](auto& p, const Uuid& id) { p.toggleBusMute(id); }, {"toggleBusMute Right"}},
        {"solo", [](auto& p, const Uuid& id) { p.toggleBusSolo(id); }, {"toggleBusSolo Right"}},
        {"polarity", [](auto& p, const Uuid& id) { p.setBusPolarity(id, true); }, {"updateBusPolarity Right true"}},
        {"EQ", [](auto& p, const Uuid& id) { p.openBusEQ(id); },
         {"selectBus Right", "showMixerPage " + std::to_string(static_cast<int>(MixerPage::EQ))}},
        {"master level", [](auto& p, auto&) { p.setMasterLevel(-12.0f); }, {"setMasterVolume -12"}},
        {"master mute", [](auto& p, auto&) { p.toggleMasterMute(); }, {"toggleMasterMute"}},
        {"panic", [](auto& p, auto&) { p.panic(); }, {"triggerPanic"}},
    };
    for (const auto& c : cases) {
        // A new scene for each case keeps the calls of one control out of the next one's list.
        MixerPageScene scene;
        ConsoleMixerPresenter page(mixerPageFacesOn(scene.owners));
        // Right is used rather than Left so that a presenter that simply took the first bus would
        // fail.
        c.act(page, scene.right.id);
        EXPECT_EQ(scene.owners.calls, c.calls) << c.control;
    }
    MixerPageScene scene;
    const ConsoleMixerPresenter page(mixerPageFacesOn(scene.owners));
    EXPECT_EQ(page.bus(scene.right.id)->name, "Right");
    EXPECT_EQ(page.bus(Uuid::random()), nullptr);
    EXPECT_EQ(page.colorSlot(scene.right.id), 1);
}

// A strip says a mute the program set, with its reason and the solo's effect; its Unmute unmutes
// only such a mute, once, and a change of the published mutes reaches the strips.
TEST(ConsoleMixerPresenterTest, OnlyAProgramMuteIsSaidAndItsUnmuteUnmutesItOnce) {
    MixerPageScene scene;
    ConsoleMixerPresenter page(mixerPageFacesOn(scene.owners));
    int told = 0;
    auto counting = page.busesChanged.connect([&] { ++told; });
    // This is a copy: changes to it reach the presenter only when it is published with set or
    // passed as an argument.
    OutputBusConfig bus = scene.left;
    EXPECT_EQ(page.programMute(bus), std::nullopt) << "not muted";
    bus.isMuted = true;
    scene.owners.buses.outputBusConfigs.set({bus, scene.right});
    EXPECT_EQ(page.programMute(bus), std::nullopt) << "muted by the user";
    // The mute is set but no program mute is published for this bus, so the call must stop before
    // it toggles anything.
    page.unmuteProgramMute(bus.id);
    EXPECT_TRUE(scene.owners.calls.empty()) << "the user's own mute is not the Unmute's";

    // Publishing the muted bus above may already have raised the count, so it restarts here to
    // measure the program mute's notice alone.
    told = 0;
    scene.owners.buses.programMutes.set({ProgramMute{bus.id, ProgramMute::Cause::panic}});
    EXPECT_EQ(told, 1);
    const auto look = page.programMute(bus);
    // An ASSERT ends the test here on an empty result, before the lines below dereference it.
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->note, "Muted by the measurement: Panic was pressed while it played a test signal.");
    EXPECT_EQ(look->unmuteName, "Unmute Left");
    // The solo is set on the local copy and not published, so the longer note shows that
    // programMute reads the solo from the config it is given.
    bus.isSoloed = true;
    EXPECT_EQ(page.programMute(bus)->note,
              "Muted by the measurement: Panic was pressed while it played a test signal. Its solo keeps every other "
              "bus silent, so nothing plays until it is unmuted.");

    page.unmuteProgramMute(bus.id);
    EXPECT_EQ(scene.owners.calls, std::vector<std::string>{"toggleBusMute Left"});
    // The bus is published unmuted while its program mute entry stays in place. The owner offers a
    // toggle, so a second press that looked only at that entry would mute the bus again; the
    // published mute state has to be checked too.
    scene.owners.buses.outputBusConfigs.set({scene.left, scene.right});
    page.unmuteProgramMute(bus.id);
    EXPECT_EQ(scene.owners.calls.size(), 1u) << "a second press mutes nothing";
}

// The master column follows processing, the level, the mute and the bus count; the bus list and the
// sample rate have their own notices.
TEST(ConsoleMixerPresenterTest, TheMasterColumnFollowsProcessingLevelMuteAndBusCount) {
    MixerPageScene scene;
    FakeOwners& o = scene.owners;
    ConsoleMixerPresenter page(mixerPageFacesOn(o));
    int master = 0;
    int buses = 0;
    int rate = 0;
    auto masterHeard = page.masterChanged.connect([&master] { ++master; });
    auto busesHeard = page.busesChanged.connect([&buses] { ++buses; });
    auto rateHeard = page.sampleRateChanged.connect([&rate] { ++rate; });
    // The expected level is taken from the presenter itself, so this comparison pins the other
    // three texts and leaves the level's wording open.
    EXPECT_EQ(page.master(), (ConsoleMixerPresenter::MasterLook{"STOPPED", page.master().level, "MUTE", "2 OUTPUT BUSES"}));

    o.status.isProcessing.set(true);
    o.master.masterVolumeDb.set(-12.0f);
    o.master.isMasterMuted.set(true);
    // One notice for each of the three values set above, with none merged or doubled.
    EXPECT_EQ(master, 3);
    const ConsoleMixerPresenter::MasterLook look = page.master();
    EXPECT_EQ(look.state, "PROCESSING");
    // The label names what a press would do, so a muted master reads UNMUTE.
    EXPECT_EQ(look.mute, "UNMUTE");
    EXPECT_EQ(page.masterLevel(), -12.0f);

    o.buses.outputBusConfigs.set({scene.left});
    // A new bus list raises both notices, since the master column shows the bus count: master goes
    // from 3 to 4 and buses from 0 to 1.
    EXPECT_EQ(master, 4);
    EXPECT_EQ(buses, 1);
    EXPECT_EQ(page.master().busCount, "1 OUTPUT BUSES");
    o.meters.consoleSampleRate.set(96000.0);
    EXPECT_EQ(rate, 1);
    EXPECT_EQ(page.sampleRate(), 96000.0);
}

}  // namespace
}  // namespace veltro::testing
