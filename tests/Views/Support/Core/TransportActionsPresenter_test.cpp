/*
 * Checks that the transport presenter turns user actions into commands and published state into
 * words, symbols and colours. A scene feeds it observables that the test sets by hand and a log
 * that stands in for both command interfaces. Actions are judged by the logged calls, texts by
 * what the presenter returns after the observables change. The log never changes an observable, so
 * a command alone does not alter the shown state.
 */
#include "Views/Support/Core/TransportActionsPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Models/PlaybackState.hpp"
#include "Network/Routes/MasterCommands.hpp"
#include "Network/Routes/ProcessingCommands.hpp"
#include "Platform/Async/Observable.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

namespace veltro {
namespace {

// The processing and master commands, each call written down; A/B refusal on demand.
struct TransportCallLog final : ProcessingCommands, MasterCommands {
    std::vector<std::string> calls;
    bool refuseCompare = false;
    void startProcessing() override { calls.emplace_back("start"); }
    // The flag is written into the entry, so a stop that is not marked as the user's fails the
    // comparison.
    void stopProcessing(bool userInitiated) override { calls.emplace_back(userInitiated ? "stop user" : "stop"); }
    void setMasterVolume(float db) override { calls.push_back("volume " + std::to_string(db)); }
    void toggleMasterMute() override { calls.emplace_back("mute"); }
    void triggerPanic() override { calls.emplace_back("panic"); }
    void clearPanic() override { calls.emplace_back("clear panic"); }
    // The call is logged even when it is refused; only the return value tells the presenter.
    bool toggleABCompare() override {
        calls.emplace_back("compare");
        return !refuseCompare;
    }
};

// The presenter is declared last because it is built from the members above it, and so it is also
// destroyed before them. The log is passed twice, once for each command interface.
struct TransportScene {
    Observable<bool> processing{false};
    Observable<PlaybackState> playback;
    Observable<bool> comparing{false};
    Observable<bool> panicking{false};
    TransportCallLog log;
    TransportActionsPresenter presenter{{processing, playback, comparing, panicking, log, log}};
};

TEST(TransportActionsPresenterTest, EachActionReadsTheStateWhenItRuns) {
    // Each row gives the processing state, one action and the exact list of calls it must cause,
    // so an extra call fails as well as a missing one.
    const struct {
        const char* name;
        bool processing;
        std::function<void(TransportActionsPresenter&)> act;
        std::vector<std::string> calls;
    } cases[] = {
        {"start while stopped", false, [](auto& p) { p.toggleProcessing(); }, {"start"}},
        {"stop while running is the user's", true, [](auto& p) { p.toggleProcessing(); }, {"stop user"}},
        {"stop before quit while running", true, [](auto& p) { p.stopBeforeQuit(); }, {"stop user"}},
        // Also when nothing runs, so the next launch does not resume processing.
        {"stop before quit while stopped", false, [](auto& p) { p.stopBeforeQuit(); }, {"stop user"}},
        {"A/B while stopped", false, [](auto& p) { p.toggleABCompare(); }, {"compare"}},
        {"mute", true, [](auto& p) { p.toggleMasterMute(); }, {"mute"}},
        {"level", true, [](auto& p) { p.setMasterVolume(-6.5); }, {"volume " + std::to_string(-6.5f)}},
        {"panic", true, [](auto& p) { p.panic(); }, {"panic"}},
        {"the panic bar's clear", true, [](auto& p) { p.clearPanic(); }, {"clear panic"}},
    };
    for (const auto& c : cases) {
        // A fresh scene for each row keeps the calls of one action out of the next row's log.
        TransportScene scene;
        // Set after the presenter was built: one that had copied the state at construction would
        // log "start" where "stop user" is expected.
        scene.processing.set(c.processing);
        c.act(scene.presenter);
        EXPECT_EQ(scene.log.calls, c.calls) << c.name;
    }
}

TEST(TransportActionsPresenterTest, ARefusedCompareChangesNothingElse) {
    TransportScene scene;
    scene.log.refuseCompare = true;
    scene.presenter.toggleABCompare();
    EXPECT_EQ(scene.log.calls, std::vector<std::string>{"compare"});
    // The words come from the comparing observable, which is still false, and not from the fact
    // that a compare was asked for.
    EXPECT_STREQ(scene.presenter.compareText(), "EQ ON");
}

TEST(TransportActionsPresenterTest, WordsFollowTheStateNow) {
    TransportScene scene;
    EXPECT_STREQ(scene.presenter.startStopText(), "Start");
    EXPECT_STREQ(scene.presenter.startStopSymbol(), "play.circle.fill");
    EXPECT_STREQ(scene.presenter.compareText(), "EQ ON");
    // No call on the presenter lies between these changes and the checks, so the texts must be
    // read from the observables each time.
    scene.processing.set(true);
    scene.comparing.set(true);
    EXPECT_STREQ(scene.presenter.startStopText(), "Stop");
    EXPECT_STREQ(scene.presenter.startStopSymbol(), "stop.circle.fill");
    EXPECT_STREQ(scene.presenter.compareText(), "EQ BYPASSED");
    // The panic bar every window with master controls shows, with the words of each.
    EXPECT_FALSE(scene.presenter.isPanicking());
    scene.panicking.set(true);
    EXPECT_TRUE(scene.presenter.isPanicking());
    EXPECT_STREQ(scene.presenter.panicTitle(), "PANIC \u2014 Master muted");
    EXPECT_STREQ(scene.presenter.clearPanicText(), "Un-mute");

    // A page's own texts are the ones shown.
    static constexpr support::ToolbarTexts kOwn{.start = "Go", .stop = "Halt", .eqBypassed = "OFF"};
    // A second presenter over the same scene, where processing and comparing are still true; that
    // is why its stop and bypass words are the ones checked.
    TransportActionsPresenter own({scene.processing, scene.playback, scene.comparing, scene.panicking, scene.log, scene.log},
                                  kOwn);
    EXPECT_STREQ(own.startStopText(), "Halt");
    EXPECT_STREQ(own.compareText(), "OFF");
}

// Every toolbar and the tray show the one playback state: its dot, and while processing is on but
// waits or stalled, a banner with the reason.
TEST(TransportActionsPresenterTest, ThePlaybackLookFollowsThePublishedState) {
    using Kind = PlaybackState::Kind;
    // A reason alone raises no banner: playing with a reason stays green and carries it only in
    // the last text. Waiting and stalled set the second flag and fill all three texts.
    const struct {
        PlaybackState state;
        support::PlaybackLook look;
    } cases[] = {
        {{Kind::stopped, ""}, {ColorRole::Grey, false, false, "", "", ""}},
        {{Kind::playing, ""}, {ColorRole::Green, true, false, "", "", ""}},
        {{Kind::playing, "Waiting for B: its device is not connected"},
         {ColorRole::Green, true, false, "", "", "Waiting for B: its device is not connected"}},
        {{Kind::waiting, "PipeWire is gone"},
         {ColorRole::Orange, false, true, "Waiting", "Processing is on, but nothing plays", "PipeWire is gone"}},
        {{Kind::stalled, "A has made no progress for 3 s"},
         {ColorRole::Red, false, true, "Stalled", "Processing is on, but an output stalled", "A has made no progress for 3 s"}},
    };
    // One scene serves all rows, so each look must also replace what the row before left behind,
    // such as the orange of waiting by the red of stalled.
    TransportScene scene;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.kindText());
        scene.playback.set(c.state);
        EXPECT_EQ(scene.presenter.playbackLook(), c.look);
    }
}

}  // namespace
}  // namespace veltro
