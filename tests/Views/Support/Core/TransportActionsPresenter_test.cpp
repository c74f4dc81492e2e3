#include "Views/Support/Core/TransportActionsPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
    void stopProcessing(bool userInitiated) override { calls.emplace_back(userInitiated ? "stop user" : "stop"); }
    void setMasterVolume(float db) override { calls.push_back("volume " + std::to_string(db)); }
    void toggleMasterMute() override { calls.emplace_back("mute"); }
    void triggerPanic() override { calls.emplace_back("panic"); }
    void clearPanic() override { calls.emplace_back("clear panic"); }
    bool toggleABCompare() override {
        calls.emplace_back("compare");
        return !refuseCompare;
    }
};

struct TransportScene {
    Observable<bool> processing{false};
    Observable<bool> comparing{false};
    TransportCallLog log;
    TransportActionsPresenter presenter{{processing, comparing, log, log}};
};

TEST(TransportActionsPresenterTest, EachActionReadsTheStateWhenItRuns) {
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
    };
    for (const auto& c : cases) {
        TransportScene scene;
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
    EXPECT_STREQ(scene.presenter.compareText(), "EQ ON");
}

TEST(TransportActionsPresenterTest, WordsFollowTheStateNow) {
    TransportScene scene;
    EXPECT_STREQ(scene.presenter.startStopText(), "Start");
    EXPECT_STREQ(scene.presenter.startStopSymbol(), "play.circle.fill");
    EXPECT_STREQ(scene.presenter.compareText(), "EQ ON");
    scene.processing.set(true);
    scene.comparing.set(true);
    EXPECT_STREQ(scene.presenter.startStopText(), "Stop");
    EXPECT_STREQ(scene.presenter.startStopSymbol(), "stop.circle.fill");
    EXPECT_STREQ(scene.presenter.compareText(), "EQ BYPASSED");

    // A page's own texts are the ones shown.
    static constexpr support::ToolbarTexts kOwn{.start = "Go", .stop = "Halt", .eqBypassed = "OFF"};
    TransportActionsPresenter own({scene.processing, scene.comparing, scene.log, scene.log}, kOwn);
    EXPECT_STREQ(own.startStopText(), "Halt");
    EXPECT_STREQ(own.compareText(), "OFF");
}

}  // namespace
}  // namespace veltro
