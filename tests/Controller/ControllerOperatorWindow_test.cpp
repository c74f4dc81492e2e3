/*
 * Exercises a controller in two areas: showing a single operator window, and turning now-playing
 * metadata into EQ on the selected bus. WindowRig installs a factory that writes requests to a
 * shared log; a test shows the window, then reads the log or closes the window through the logged
 * observer. NowPlayingRig builds two buses and counts published records; a test sets adaptive EQ,
 * selects a bus, delivers a record and compares the buses' EQ. A show requested from another
 * thread waits until the test runs the rig's executor.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "ControllerTickRig.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Records what the controller asks of the views; a test closes the window as a user would.
class FakeWindowFactory final : public OperatorWindowFactory {
public:
    // Shared between the test and the factory, because the factory itself is moved into the
    // controller. The log can therefore still be read after the controller has been destroyed.
    struct Log {
        std::vector<WindowSpec> created;
        // Read inside createWindow, so it shows which tab was already selected when the window was
        // made, not one chosen afterwards.
        std::vector<OperatorTab> tabAtCreation;
        // Strong references: a handle listed here outlives its closing, so the weak window below
        // cannot tell whether the controller has dropped it.
        std::vector<std::shared_ptr<OperatorWindowHandle>> fronts;
        int regular = 0;
        // Weak, so the log does not keep the observer alive; expired() after a close then shows
        // that the controller has let go of it.
        std::weak_ptr<OperatorWindowCloseObserver> observer;
        std::weak_ptr<OperatorWindowHandle> window;
    };
    FakeWindowFactory(std::shared_ptr<Log> log, DspAppState& state) : log_(std::move(log)), state_(state) {}

    // Hands back the one strong reference to the new handle; the log keeps a weak one, so
    // ownership passes to the caller.
    std::shared_ptr<OperatorWindowHandle> createWindow(const WindowSpec& spec, std::weak_ptr<OperatorWindowCloseObserver> observer) override {
        log_->created.push_back(spec);
        log_->tabAtCreation.push_back(state_.operatorWindow().selectedOperatorTab.get());
        log_->observer = std::move(observer);
        auto window = std::make_shared<OperatorWindowHandle>();
        log_->window = window;
        return window;
    }
    void bringToFront(const std::shared_ptr<OperatorWindowHandle>& window) override { log_->fronts.push_back(window); }
    void makeRegularApplication() override { ++log_->regular; }

private:
    std::shared_ptr<Log> log_;
    DspAppState& state_;
};

// The base is built first, then s and log in declaration order, and the constructor body runs last
// because it needs both. Moving log below a member that uses it would break this.
struct WindowRig : TickRig {
    DspAppState& s = makeController();
    std::shared_ptr<FakeWindowFactory::Log> log = std::make_shared<FakeWindowFactory::Log>();
    WindowRig() { s.operatorWindow().setOperatorWindowFactory(std::make_unique<FakeWindowFactory>(log, s)); }

    // Plays the close that a window system would report. A failed ASSERT here leaves this helper
    // only, and the calling test goes on.
    void userCloses() {
        // The local strong reference keeps the observer alive while windowWillClose runs, even if
        // the controller drops its own meanwhile. It ends on return, so a test can check expired()
        // straight afterwards.
        auto observer = log->observer.lock();
        ASSERT_TRUE(observer);
        observer->windowWillClose();
    }
};

TEST(ControllerOperatorWindow, TheWindowIsMadeOnceAndBroughtForwardOnEveryCall) {
    WindowRig r;
    int windowChanges = 0;
    // Connected before the first show, so the count covers both calls. One change for two shows
    // means the second call reused the stored window without writing it again.
    auto connection = r.s.operatorWindow().window.changed.connect([&](const auto&) { ++windowChanges; });

    r.s.operatorWindow().showOperatorWindow();
    r.s.operatorWindow().showOperatorWindow();
    ASSERT_EQ(r.log->created.size(), 1u);
    const auto& spec = r.log->created[0];
    EXPECT_EQ(spec.title, "Veltro DSP \u2014 Operator");
    EXPECT_EQ(spec.contentWidth, 1100);
    EXPECT_EQ(spec.contentHeight, 700);
    EXPECT_TRUE(spec.titled && spec.closable && spec.minimisable && spec.resizable && spec.centred);
    ASSERT_EQ(r.log->fronts.size(), 2u);
    EXPECT_EQ(r.log->fronts[0], r.s.operatorWindow().window.get());
    EXPECT_EQ(r.log->fronts[1], r.s.operatorWindow().window.get());
    // Unlike the creation, this request is repeated on a show that finds an existing window.
    EXPECT_EQ(r.log->regular, 2);
    EXPECT_EQ(windowChanges, 1);
    EXPECT_TRUE(r.s.operatorWindow().closeObserver.get());
}

TEST(ControllerOperatorWindow, ClosingForgetsTheWindowAndTheNextCallMakesANewOne) {
    WindowRig r;
    r.s.operatorWindow().showOperatorWindow();
    // Holding the old handle keeps its address in use, so the new window cannot be allocated there
    // and the inequality at the end means a different window.
    const std::shared_ptr<OperatorWindowHandle> first = r.s.operatorWindow().window.get();
    int windowChanges = 0;
    int delegateChanges = 0;
    // Connected after the show, so these counters see what the close writes and not the creation.
    auto connection2 = r.s.operatorWindow().window.changed.connect([&](const auto&) { ++windowChanges; });
    auto connection3 = r.s.operatorWindow().closeObserver.changed.connect([&](const auto&) { ++delegateChanges; });

    r.userCloses();
    EXPECT_FALSE(r.s.operatorWindow().window.get());
    EXPECT_FALSE(r.s.operatorWindow().closeObserver.get());
    EXPECT_EQ(windowChanges, 1);
    EXPECT_EQ(delegateChanges, 1);
    EXPECT_TRUE(r.log->observer.expired());  // nothing else keeps the close observer
    EXPECT_EQ(r.log->regular, 1);            // closing leaves the application as it is

    // Chosen while no window exists. The selection must survive until the next show: the log then
    // reads Routing for the first window and Profiles for the second.
    r.s.operatorWindow().selectOperatorTab(OperatorTab::Profiles);
    r.s.operatorWindow().showOperatorWindow();
    ASSERT_EQ(r.log->created.size(), 2u);
    EXPECT_EQ(r.log->tabAtCreation, (std::vector<OperatorTab>{OperatorTab::Routing, OperatorTab::Profiles}));
    EXPECT_TRUE(r.s.operatorWindow().window.get());
    EXPECT_NE(r.s.operatorWindow().window.get(), first);
}

TEST(ControllerOperatorWindow, ACallFromAnotherThreadIsPostedToTheMainThread) {
    WindowRig r;
    std::thread caller([&] { r.s.operatorWindow().showOperatorWindow(); });
    // Joining first proves that the call has returned, so the empty log below shows posted work
    // and not a thread that has yet to run.
    caller.join();
    EXPECT_TRUE(r.log->created.empty());
    EXPECT_FALSE(r.s.operatorWindow().window.get());
    r.executor.runPending();
    EXPECT_EQ(r.log->created.size(), 1u);
    EXPECT_TRUE(r.s.operatorWindow().window.get());
}

TEST(ControllerOperatorWindow, WorkPostedOrACloseAfterTheControllerIsGoneDoesNothing) {
    WindowRig r;
    r.s.operatorWindow().showOperatorWindow();
    // This show is now queued in the executor, which is not run until the controller has gone.
    std::thread caller([&] { r.state->operatorWindow().showOperatorWindow(); });
    caller.join();
    auto observer = r.log->observer.lock();  // a window still open after the controller
    // Destroys the controller while a close and a queued show are still to come. From here the
    // test uses the log, the observer and the executor, and must not touch r.s.
    r.state.reset();
    observer->windowWillClose();
    r.executor.runPending();
    // The one creation is the show made before the reset; the queued one added nothing.
    EXPECT_EQ(r.log->created.size(), 1u);
}

TEST(ControllerOperatorWindow, TheNullPresenterMakesNoWindow) {
    // A plain TickRig, so no factory is installed. A show that yields no window must not leave a
    // close observer behind either.
    TickRig f;
    DspAppState& s = f.makeController();
    s.operatorWindow().showOperatorWindow();
    EXPECT_FALSE(s.operatorWindow().window.get());
    EXPECT_FALSE(s.operatorWindow().closeObserver.get());
}

TEST(ControllerOperatorWindow, RefreshingKeyboardVolumeAsksTheMonitorOnly) {
    TickRig f;
    DspAppState& s = f.makeController();
    std::vector<std::string> published;
    s.volumeMonitor().onKeyboardStatusChanged = [&](const std::string& text) { published.push_back(text); };
    s.volumeMonitor().refreshKeyboardControl();
    // One refresh gives one text; the wording is not checked here.
    ASSERT_EQ(published.size(), 1u);
}

// Buses A and B; B selected for adaptive EQ where a case asks for it.
struct NowPlayingRig : TickRig {
    // Members are initialised in declaration order, so both devices exist before the buses that
    // name them are built.
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    DspAppState& s = withBuses({bus("A", "sim:a"), bus("B", "sim:b")});
    int notifications = 0;
    Connection counting;
    NowPlayingRig() {
        DspAppStateTestAccess::resolveDeviceIDs(s);
        // Connected last, so changes during set-up are not counted and each test starts from zero.
        counting = s.nowPlayingFollower().nowPlaying.changed.connect([this](const auto&) { ++notifications; });
    }
    // Writes the stored setting after the controller exists, so these tests also need the follower
    // to act on the current value when a record arrives.
    void adaptive(bool on) { settings.setBool(UserPreferences::Key::adaptiveDspEnabled, on); }
    // The title is fixed, so two records with the same genre have the same contents. Passing
    // nullopt makes a record without a genre.
    static NowPlayingMetadata genre(std::optional<std::string> text) {
        NowPlayingMetadata record;
        record.title = "Track";
        record.genre = std::move(text);
        return record;
    }
    // Gives the EQ text of each bus in list order, with nullopt for a bus that has none, so one
    // comparison covers all the buses.
    std::vector<std::optional<std::string>> peqs() const {
        std::vector<std::optional<std::string>> texts;
        for (const auto& c : s.buses().outputBusConfigs.get())
            texts.push_back(c.userBands ? std::optional<std::string>(c.userBands->text()) : std::nullopt);
        return texts;
    }
};

TEST(ControllerNowPlaying, WithoutAdaptiveEQOrASelectedBusOnlyTheRecordIsPublished) {
    // Each pass meets one of the two conditions and lacks the other, which shows that neither is
    // enough alone.
    for (const bool adaptiveOn : {false, true}) {
        SCOPED_TRACE(adaptiveOn ? "adaptive on, no bus selected" : "adaptive off, a bus selected");
        NowPlayingRig r;
        if (adaptiveOn) {
            r.adaptive(true);
            r.s.buses().selectBus(std::nullopt);
        } else {
            r.s.buses().selectBus(r.id("B"));
        }
        const auto before = r.peqs();
        const auto record = NowPlayingRig::genre("Jazz");
        r.s.nowPlayingFollower().didReceiveNowPlayingMetadata(record);
        EXPECT_EQ(r.s.nowPlayingFollower().nowPlaying.get(), std::optional<NowPlayingMetadata>(record));
        EXPECT_EQ(r.notifications, 1);
        r.s.nowPlayingFollower().didReceiveNowPlayingMetadata(record);  // equal, still announced
        EXPECT_EQ(r.notifications, 2);
        EXPECT_EQ(r.peqs(), before);
    }
}

TEST(ControllerNowPlaying, AGenreOfAFamilyGivesTheSelectedBusThePresetText) {
    for (const bool processing : {false, true}) {
        SCOPED_TRACE(processing ? "processing" : "stopped");
        NowPlayingRig r;
        r.adaptive(true);
        r.s.buses().selectBus(r.id("B"));
        if (processing) {
            r.s.processing().startProcessing();
            ASSERT_TRUE(r.s.status().isProcessing.get());
        }
        const auto record = NowPlayingRig::genre("Modern Jazz");
        const auto preset = record.suggestedEQPreset();
        // Without this check a genre with no preset would compare nullopt with nullopt, and the
        // test could pass with nothing applied.
        ASSERT_TRUE(preset);
        r.s.nowPlayingFollower().didReceiveNowPlayingMetadata(record);
        EXPECT_EQ(r.config("B").userBands, preset);
        EXPECT_NE(r.config("A").userBands, preset);
    }
}

// An adaptive change says what it replaced and can be taken back: after several genres in a row,
// Undo puts back the bus's own EQ (or none, where it had none); an EQ changed otherwise since is
// the user's, and no Undo takes it.
TEST(ControllerNowPlaying, AnAdaptiveChangeSaysWhatItReplacedAndUndoPutsItBack) {
    // Two bands, which is where the "its 2 bands" in the expected sentence comes from.
    const std::string own = R"([{"type":"peaking","freq":1200,"q":2.0,"gain":-4.0},{"type":"low_shelf","freq":90,"q":0.7,"gain":2.5}])";
    const struct {
        const char* what;
        std::optional<std::string> ownBands;
        std::string said;
    } cases[] = {
        {"two bands of its own", own, "Adaptive EQ replaced the EQ of 'B' (its 2 bands) with the preset for the genre 'Rock'."},
        {"no EQ of its own", std::nullopt, "Adaptive EQ gave 'B' the preset for the genre 'Rock' (it had no EQ of its own)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NowPlayingRig r;
        r.adaptive(true);
        r.s.buses().selectBus(r.id("B"));
        if (c.ownBands) {
            ASSERT_TRUE(r.s.buses().updateBusPEQ(r.id("B"), PEQBandText(*c.ownBands)));
        }
        // Taken from the controller after the edit, so Undo is compared with the EQ as the bus
        // held it. In the second case it is nullopt, and Undo must bring back that absence.
        const std::optional<PEQBandText> before = r.config("B").userBands;
        NowPlayingFollower& follower = r.s.nowPlayingFollower();

        follower.didReceiveNowPlayingMetadata(NowPlayingRig::genre("Rock"));
        ASSERT_TRUE(follower.adaptiveChange.get());
        EXPECT_EQ(follower.adaptiveChange.get()->text(), c.said);
        EXPECT_EQ(r.config("B").userBands, NowPlayingRig::genre("Rock").suggestedEQPreset());
        // Another genre, then the same one again: what goes back is still the bus's own EQ.
        follower.didReceiveNowPlayingMetadata(NowPlayingRig::genre("Jazz"));
        follower.didReceiveNowPlayingMetadata(NowPlayingRig::genre("Jazz"));
        ASSERT_TRUE(follower.adaptiveChange.get());
        // By now the bus has gone from its own EQ to Rock, Jazz and Jazz again. Storing the EQ
        // found at each record would leave a preset here, and Undo would bring back that preset.
        EXPECT_EQ(follower.adaptiveChange.get()->replaced, before);
        EXPECT_EQ(follower.adaptiveChange.get()->genre, "Jazz");

        ASSERT_TRUE(follower.undoAdaptiveEQ());
        EXPECT_EQ(r.config("B").userBands, before);
        EXPECT_FALSE(follower.adaptiveChange.get());
        EXPECT_FALSE(follower.undoAdaptiveEQ()) << "nothing left to put back";

        // The user's own edit after a change ends its Undo.
        follower.didReceiveNowPlayingMetadata(NowPlayingRig::genre("Rock"));
        // The change must exist before the edit, or its absence afterwards would prove nothing.
        ASSERT_TRUE(follower.adaptiveChange.get());
        const std::string edited = R"([{"type":"peaking","freq":500,"q":1.0,"gain":3.0}])";
        ASSERT_TRUE(r.s.buses().updateBusPEQ(r.id("B"), PEQBandText(edited)));
        EXPECT_FALSE(follower.adaptiveChange.get());
        EXPECT_FALSE(follower.undoAdaptiveEQ());
        EXPECT_EQ(r.config("B").userBands, std::optional<PEQBandText>(PEQBandText(edited)));
        EXPECT_EQ(r.config("A").userBands, std::nullopt) << "the bus not selected is never touched";
    }
}

TEST(ControllerNowPlaying, ARecordWithoutAFamilyChangesNoBus) {
    for (const auto& genre : std::vector<std::optional<std::string>>{std::nullopt, "Polka", ""}) {
        SCOPED_TRACE(genre.value_or("(no genre)"));
        NowPlayingRig r;
        r.adaptive(true);
        r.s.buses().selectBus(r.id("B"));
        // Adaptive EQ is on and a bus is selected, so the genre is the one thing left that can
        // hold the change back.
        const auto before = r.peqs();
        r.s.nowPlayingFollower().didReceiveNowPlayingMetadata(NowPlayingRig::genre(genre));
        EXPECT_EQ(r.peqs(), before);
        // The record is still published although no bus changes, and the missing preset is not
        // reported as an error.
        EXPECT_EQ(r.notifications, 1);
        EXPECT_FALSE(r.s.status().errorMessage.get());
    }
}

}  // namespace
