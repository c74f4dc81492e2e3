/*
 * Checks the presenter of the mixer window's frame against a controller made by the controller
 * fixture. The tests either write a controller value and read what the frame reports, or call the
 * frame and read the controller, so both directions are covered. `emissions` counts the signals
 * fired meanwhile, which shows that a change arrived and, where the count is exact, that it
 * arrived without repeats. Banners, pages, the status line, the import offer and the adaptive EQ
 * offer are taken in turn, and the last test looks at what a destroyed presenter leaves connected.
 */
#include "Views/MixerWindow/Core/MixerContainerPresenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class MixerContainerPresenterTest : public ::testing::Test {
protected:
    MixerContainerPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    MixerContainerPresenter::Faces faces() {
        return {state.status(),  state.launch(),         state.processing(),         state.master(),
                state.profiles(), state.buses(),         state.operatorWindow(),     state.nowPlayingFollower(),
                fixture.executor};
    }
    // How often a presenter signal fires while `change` runs.
    template <typename Change>
    static int emissions(Signal<>& signal, Change change) {
        int count = 0;
        auto id = signal.connect([&count] { ++count; });
        change();
        // The callback writes to the local `count` by reference, so it has to be disconnected
        // before the function returns; a later signal would otherwise write to a variable that is
        // gone.
        id.disconnect();
        return count;
    }

    // Declared before `state`, which the constructor binds to what this object makes. Members are
    // initialised in the order of declaration, so swapping the two would use the fixture before it
    // exists.
    ControllerFixture fixture;
    DspAppState& state;
};

TEST_F(MixerContainerPresenterTest, BannersFollowTheControllerAndTheirButtonsClearThem) {
    MixerContainerPresenter frame(faces());
    EXPECT_EQ(frame.banners(), MixerContainerPresenter::Banners{});

    struct Case {
        const char* what;
        std::function<void()> raise;
        std::function<void()> dismiss;
        // Selects the banner's text field; null for panic, which is a flag and has no text to look
        // at.
        std::optional<std::string> MixerContainerPresenter::Banners::*text;
    };
    const Case cases[] = {
        {"launch warning", [&] { TestWrite::set(state.launch().launchSafetyWarning, "Stopped at launch"); },
         [&] { frame.dismissLaunchWarning(); }, &MixerContainerPresenter::Banners::launchWarning},
        {"device change", [&] { TestWrite::set(state.processing().deviceChangeBanner, "Reconnected"); },
         [&] { frame.dismissDeviceChange(); }, &MixerContainerPresenter::Banners::deviceChange},
        {"panic", [&] { state.master().triggerPanic(); }, [&] { frame.clearPanic(); }, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emissions(frame.bannersChanged, c.raise), 1) << c.what;
        const auto raised = frame.banners();
        if (c.text)
            EXPECT_TRUE((raised.*c.text).has_value()) << c.what;
        else
            EXPECT_TRUE(raised.panic) << c.what;
        EXPECT_EQ(emissions(frame.bannersChanged, c.dismiss), 1) << c.what;
        // Equality with an empty `Banners` shows that the dismissed banner went and that no other
        // one was raised with it.
        EXPECT_EQ(frame.banners(), MixerContainerPresenter::Banners{}) << c.what;
    }
    // The button cleared the panic in the controller itself, not just in what the frame shows.
    EXPECT_FALSE(state.master().isPanicActive.get());
}

TEST_F(MixerContainerPresenterTest, PickerTagsChooseThePageByExactTitle) {
    MixerContainerPresenter frame(faces());
    EXPECT_EQ(frame.page(), MixerPage::Mixer);
    // The cases run in order and each starts on the page the one before left. "Crossover" a second
    // time changes nothing and gives 0 signals. "eq" matches no title, so it falls back from EQ to
    // Mixer with 1 signal; "Operator" falls back too, but Mixer is already shown, so 0.
    const struct {
        std::string_view tag;
        MixerPage page;
        int signals;
    } cases[] = {
        {"Crossover", MixerPage::Crossover, 1}, {"Crossover", MixerPage::Crossover, 0}, {"EQ", MixerPage::EQ, 1},
        {"eq", MixerPage::Mixer, 1},            {"Operator", MixerPage::Mixer, 0},      {"Hardware", MixerPage::Hardware, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emissions(frame.pageChanged, [&] { frame.choosePage(c.tag); }), c.signals) << c.tag;
        EXPECT_EQ(frame.page(), c.page) << c.tag;
        EXPECT_EQ(state.operatorWindow().mixerPage.get(), c.page) << c.tag;
    }
    EXPECT_EQ(emissions(frame.pageChanged, [&] { state.operatorWindow().showMixerPage(MixerPage::Timing); }), 1)
        << "a page named elsewhere reaches the frame";
    EXPECT_EQ(frame.page(), MixerPage::Timing);
}

TEST_F(MixerContainerPresenterTest, StatusLineSaysWhatPlaysTheActiveProfileAndTheBusCount) {
    MixerContainerPresenter frame(faces());
    EXPECT_EQ(frame.statusLine(), (MixerContainerPresenter::StatusLine{std::nullopt, std::nullopt, "0 buses"}));

    NowPlayingMetadata record;
    record.artist = "Artist";
    record.title = "Title";
    // Four values are written, so at least four signals are due; the bound leaves room for a write
    // that leads to further changes.
    EXPECT_GE(emissions(frame.statusChanged, [&] {
                  TestWrite::set(state.nowPlayingFollower().nowPlaying, record);
                  TestWrite::set(state.buses().outputBusConfigs, {ControllerFixture::bus("Desk", "sim:desk")});
                  TestWrite::set(state.profiles().activeProfileName, "Living room");
                  TestWrite::set(state.profiles().activeProfileModified, true);
              }),
              4);
    const MixerContainerPresenter::StatusLine line = frame.statusLine();
    ASSERT_TRUE(line.nowPlaying.has_value());
    EXPECT_EQ(*line.nowPlaying, support::nowPlayingLine(record));
    // The asterisk comes from the modified flag and is joined to the name, "Living room" plus "*".
    EXPECT_EQ(line.profile, std::optional<std::string>("Living room*"));
    EXPECT_EQ(line.busCount, "1 bus");
}

TEST_F(MixerContainerPresenterTest, AnOfferClosedWithoutAChoiceIsDeclinedOnlyWhileOffered) {
    MixerContainerPresenter frame(faces());
    EXPECT_FALSE(frame.offersProfileImport());
    EXPECT_EQ(emissions(frame.offerChanged, [&] { frame.offerClosed(); }), 0) << "nothing offered, nothing declined";

    EXPECT_EQ(emissions(frame.offerChanged, [&] { TestWrite::set(state.profiles().showProfileImportOffer, true); }), 1);
    EXPECT_TRUE(frame.offersProfileImport());
    // The same call that did nothing above now declines, because an offer is standing; the one
    // signal comes from the flag being cleared.
    EXPECT_EQ(emissions(frame.offerChanged, [&] { frame.offerClosed(); }), 1);
    EXPECT_FALSE(frame.offersProfileImport());

    // The offer is raised again to show that refusing for good takes it down just as closing does.
    TestWrite::set(state.profiles().showProfileImportOffer, true);
    frame.neverOfferImport();
    EXPECT_FALSE(frame.offersProfileImport());
}

// What adaptive EQ replaced is offered back in the window's frame while the change stands, also
// to a window opened after it; its Undo puts the bus's own EQ back.
TEST_F(MixerContainerPresenterTest, AnAdaptiveEQChangeIsOfferedBackWithItsUndo) {
    TestWrite::set(state.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:left")});
    // The id is read back from the stored bus, since the calls below find the bus by id and not by
    // its name.
    const Uuid left = state.buses().outputBusConfigs.get().at(0).id;
    const PEQBandText own(R"([{"type":"peaking","freq":1200,"q":2.0,"gain":-4.0},{"type":"low_shelf","freq":90,"q":0.7,"gain":2.5}])");
    ASSERT_TRUE(state.buses().updateBusPEQ(left, own));
    state.buses().selectBus(left);
    fixture.settings.setBool(UserPreferences::Key::adaptiveDspEnabled, true);
    NowPlayingMetadata rock;
    rock.genre = "Rock";
    // The genre is what sets off the replacement. By now all that the sentence below names is in
    // place: the bus 'Left', its two bands and the genre 'Rock'. No frame exists yet, so it cannot
    // have heard the change as a signal.
    state.nowPlayingFollower().didReceiveNowPlayingMetadata(rock);
    const std::string said = "Adaptive EQ replaced the EQ of 'Left' (its 2 bands) with the preset for the genre 'Rock'.";

    MixerContainerPresenter frame(faces());
    EXPECT_EQ(frame.adaptiveUndoShelf().text(), std::optional<std::string>(said)) << "a window opened later offers it";
    fixture.executor.advance(std::chrono::minutes(5));
    EXPECT_EQ(frame.adaptiveUndoShelf().text(), std::optional<std::string>(said)) << "offered while the change stands";
    ASSERT_TRUE(frame.adaptiveUndoShelf().undo());
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).userBands, std::optional<PEQBandText>(own));
    EXPECT_EQ(frame.adaptiveUndoShelf().text(), std::nullopt);

    // Changed otherwise since, the offer goes: no Undo writes over the user's own edit.
    state.nowPlayingFollower().didReceiveNowPlayingMetadata(rock);
    // After the Undo the same metadata replaces the EQ once more, which gives a fresh offer to
    // lose.
    EXPECT_TRUE(frame.adaptiveUndoShelf().text());
    // The bands written here are the very ones Undo would restore, yet the offer still ends: a
    // write by another way is enough, whatever its content.
    ASSERT_TRUE(state.buses().updateBusPEQ(left, own));
    EXPECT_EQ(frame.adaptiveUndoShelf().text(), std::nullopt);
}

TEST_F(MixerContainerPresenterTest, APresenterGoneLeavesNoListenerBehind) {
    // Adds up the listeners on four controller values, so a connection left on one of them shows
    // as a sum that is too high.
    const auto listeners = [&] {
        return state.operatorWindow().mixerPage.changed.size() + state.master().isPanicActive.changed.size() +
               state.profiles().showProfileImportOffer.changed.size() + state.buses().outputBusConfigs.changed.size();
    };
    const std::size_t before = listeners();
    {
        MixerContainerPresenter frame(faces());
        // The frame adds four connections over these four values; the sum is checked, not how it
        // is split.
        EXPECT_EQ(listeners(), before + 4);
    }
    EXPECT_EQ(listeners(), before);
    // Both values have lost their frame by now. A connection left behind would call into the
    // destroyed presenter here.
    state.operatorWindow().showMixerPage(MixerPage::EQ);
    state.master().triggerPanic();
}

}  // namespace
}  // namespace veltro::testing
