/*
 * Runs the EQ editor against a simulated controller and checks when its edits are written, to
 * which bus, and when its list is reloaded. An edit changes the editor's list at once and waits
 * 150 ms for a successor; the write then passes through a recording layer to the real bus editor,
 * whose change comes back as an echo. The fixture moves a simulated clock, so the tests can look
 * at the state one millisecond before and after a write. Stored text, shown text and band ids are
 * compared throughout: equal ids mean the list was kept, new ids that it was reloaded. Changes
 * made through the control API bypass the recording and stand for edits from elsewhere.
 */
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/LocalAPIGroups.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/EQBand.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Expected as the controller's error message after a refused EQ write on an existing bus.
constexpr const char* kPEQRefused = "Invalid EQ settings; the saved and active filters were retained.";
// Spelled exactly as the writer spells bands, so that stored, written and shown text can be
// compared as plain strings.
constexpr const char* kTwoBands =
    R"([{"type":"low_shelf","freq":80.0,"q":0.707,"gain":-3.5},{"type":"peaking","freq":2500.0,"q":2.0,"gain":4.0}])";
constexpr const char* kOneBand = R"([{"type":"high_shelf","freq":8000.0,"q":0.707,"gain":-2.0}])";
// What adding a band to an empty list gives: a peaking band at 1000 Hz, Q 1 and 0 dB.
constexpr const char* kAddedBand = R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":0.0}])";

// The bus editor as the editor sees it, with every EQ write the editor makes recorded. Its bus list
// and selection hold the editor's values at once; their changes are told at once or (deferred)
// posted to the executor, as an owner that tells after the call would.
class RecordingBuses final : public BusReadings, public BusCommands {
public:
    // One EQ write as it was passed on: its bus, its bands as text and the owner's answer. Refused
    // writes are kept too.
    struct Write {
        Uuid busId;
        std::string json;
        bool accepted;
    };

    // Takes over the current values before subscribing, so an editor made right afterwards already
    // reads the right buses and selection. In both callbacks the value is stored first and told
    // second; with deferred telling, a reader in between sees the new value before it has heard of
    // it.
    RecordingBuses(BusEditor& inner, Executor& executor) : inner_(inner), executor_(executor) {
        buses_.store(inner_.buses().get());
        selection_.store(inner_.selection().get());
        busesConnection_ = inner_.buses().changed.connect([this](const auto& buses) {
            buses_.store(buses);
            tell([this] { buses_.tell(); });
        });
        selectionConnection_ = inner_.selection().changed.connect([this](const auto& selected) {
            selection_.store(selected);
            tell([this] { selection_.tell(); });
        });
    }

    // BusReadings.
    ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() override { return buses_; }
    ReadOnlyObservable<std::optional<Uuid>>& selection() override { return selection_; }
    ReadOnlyObservable<std::set<Uuid>>& waiting() override { return inner_.waiting(); }
    int colorSlot(const Uuid& id) const override { return inner_.colorSlot(id); }
    ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() override { return inner_.programMuted(); }
    bool busRendering(const Uuid& id) const override { return inner_.busRendering(id); }
    float busLimiterGainReductionDb(const Uuid& id) const override { return inner_.busLimiterGainReductionDb(id); }
    CorrectionState correctionState(const Uuid& id) const override { return inner_.correctionState(id); }

    // BusCommands: the EQ write recorded, the rest the owner's.
    bool updateBusBands(const Uuid& id, const EQBands& bands) override {
        // The hook runs before the owner hears of the write, so a test can capture the list and
        // the selection as they were at that moment.
        if (beforeWrite) beforeWrite();
        const bool accepted = inner_.updateBusBands(id, bands);
        // Recorded once the owner has answered. Whatever the owner tells during its call reaches
        // the editor before this entry exists.
        writes.push_back({id, peqtext::write(bands), accepted});
        return accepted;
    }
    bool selectBus(const std::optional<Uuid>& id) override { return inner_.selectBus(id); }
    void updateBusVolume(const Uuid& id, float db) override { inner_.updateBusVolume(id, db); }
    void toggleBusMute(const Uuid& id) override { inner_.toggleBusMute(id); }
    void keepBusMuted(const Uuid& id) override { inner_.keepBusMuted(id); }
    void updateBusSolo(const Uuid& id, bool soloed) override { inner_.updateBusSolo(id, soloed); }
    void toggleBusSolo(const Uuid& id) override { inner_.toggleBusSolo(id); }
    bool canUpdateBusEnabled(const Uuid& id) const override { return inner_.canUpdateBusEnabled(id); }
    void updateBusEnabled(const Uuid& id, bool enabled) override { inner_.updateBusEnabled(id, enabled); }
    void updateBusDelay(const Uuid& id, double ms) override { inner_.updateBusDelay(id, ms); }
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) override {
        inner_.updateBusCrossover(id, crossover);
    }
    void updateBusName(const Uuid& id, const std::string& name) override { inner_.updateBusName(id, name); }
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) override {
        inner_.updateBusChannelRouting(id, routing);
    }
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) override {
        return inner_.updateBusDeviceChannelOffset(id, offset);
    }
    bool updateBusDevice(const Uuid& id, const std::string& uid) override { return inner_.updateBusDevice(id, uid); }
    void updateBusPolarity(const Uuid& id, bool inverted) override { inner_.updateBusPolarity(id, inverted); }
    void updateBusOutputCap(const Uuid& id, std::optional<float> capDb) override { inner_.updateBusOutputCap(id, capDb); }
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid) override { return inner_.addBusByDeviceUID(uid); }
    void removeBus(const Uuid& id) override { inner_.removeBus(id); }
    std::vector<AudioOutputDevice> availableOutputDevices() const override { return inner_.availableOutputDevices(); }
    void refreshDevices() override { inner_.refreshDevices(); }

    std::vector<Write> writes;
    // Optional; left empty, writes go straight through.
    std::function<void()> beforeWrite;
    // Switches from telling within the owner's call to telling in a later executor task.
    bool deferred = false;

private:
    // A value stored at once and told when asked.
    template <typename T>
    struct Relayed final : ReadOnlyObservable<T> {
        void store(T value) {
            // The subscribers wait for tell(): they are set aside while the value is stored.
            Signal<const T&> waiting = std::move(this->changed);
            // The subscribers are out of reach at this point, so setting the value notifies
            // nobody; they are put back right after.
            this->setAlways(std::move(value));
            this->changed = std::move(waiting);
        }
        // Sends the value held now, not the one stored when the telling was asked for: after two
        // stores, two deferred tells both carry the second value.
        void tell() { this->changed.emit(this->get()); }
    };

    // The posted task refers to this object, which therefore has to outlive the executor's pending
    // tells.
    void tell(std::function<void()> emit) {
        if (deferred)
            executor_.post(std::move(emit));
        else
            emit();
    }

    BusEditor& inner_;
    Executor& executor_;
    Relayed<std::vector<OutputBusConfig>> buses_;
    Relayed<std::optional<Uuid>> selection_;
    // Declared after the two observables, so the connections are destroyed before the values their
    // callbacks store into.
    Connection busesConnection_;
    Connection selectionConnection_;
};

// Buses A and B on their own simulated devices, A selected, B holding two bands;
// the editor on the controller's executor and settings, shown.
class ParametricEQEditorTest : public ::testing::Test {
protected:
    // The order matters: the buses are set and A is selected before the recording layer copies
    // both, and the text counter is connected before the editor exists, so it sees each later
    // change. The device of bus C was already added by its member initialiser.
    ParametricEQEditorTest() {
        machine.addDevice("sim:a");
        machine.addDevice("sim:b");
        machine.hardware.setRecording(deviceC, 48000, true);
        DspAppState& s = machine.makeController();
        auto b = testing::ControllerFixture::bus("B", "sim:b");
        b.userBands = PEQBandText(kTwoBands);
        TestWrite::set(s.buses().outputBusConfigs, {testing::ControllerFixture::bus("A", "sim:a"), b});
        s.buses().selectBus(a());
        controller = std::make_unique<RecordingBuses>(s.buses(), machine.executor);
        // Counts the changes of each bus's stored text.
        countingTexts = s.buses().outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>& buses) {
            for (const auto& bus : buses) {
                auto text = bus.userBands ? std::optional<std::string>(bus.userBands->text()) : std::nullopt;
                // A bus not seen before starts as no text with a count of 0, so its first
                // appearance with a text counts as a change. Tests compare counts before and after
                // instead of using them as they are.
                auto& seen = seenText[bus.id];
                // The bus list also changes for other fields; comparing the text leaves those out
                // of the count.
                if (seen.first != text) ++seen.second;
                seen.first = std::move(text);
            }
        });
        editor = makeEditor();
        // Loads the selected bus: until it is shown, the editor follows no changes.
        editor->shown();
    }

    // The recording layer serves as both the readings and the commands. Settings and executor are
    // shared, so two editors made here see each other's stored preferences.
    std::unique_ptr<ParametricEQEditor> makeEditor() {
        return std::make_unique<ParametricEQEditor>(*controller, *controller, machine.executor, machine.settings);
    }

    DspAppState& state() { return *machine.state; }
    // Looked up by position, so these ids hold while A and B stay first and second in the list; a
    // test that replaces the list must use its own.
    Uuid a() { return state().buses().outputBusConfigs.get()[0].id; }
    Uuid b() { return state().buses().outputBusConfigs.get()[1].id; }
    // Empty both for an unknown bus and for one without a text, which is different from the text
    // "[]".
    std::optional<std::string> stored(const Uuid& bus) {
        for (const auto& c : state().buses().outputBusConfigs.get())
            if (c.id == bus && c.userBands) return c.userBands->text();
        return std::nullopt;
    }
    int storedChanges(const Uuid& bus) { return seenText[bus].second; }
    // As the control API sets a bus's EQ.
    bool apiSetsEQ(const Uuid& bus, const std::string& json) {
        // The API group leads to the controller directly, past the recording layer, so these
        // writes do not show up among the editor's.
        BusCommands& api = *state().apiGroups().buses;
        const auto bands = peqtext::read(json);
        // Text that cannot be read gives false without reaching the controller.
        return bands && api.updateBusBands(bus, *bands);
    }
    // The editor's list in the stored spelling, whether or not it has been written yet.
    std::string shownText() const { return peqtext::write(bandsOf(editor->bands())); }
    // A reload makes new ids even for equal values, so comparing these lists tells a kept list
    // from a reloaded one.
    std::vector<Uuid> bandIds() const {
        std::vector<Uuid> ids;
        for (const auto& band : editor->bands()) ids.push_back(band.id);
        return ids;
    }
    void advance(std::chrono::milliseconds duration) { machine.executor.advance(duration); }

    testing::ControllerFixture machine;
    // Its initialiser calls the fixture, which must therefore be declared before it.
    AudioObjectID deviceC = machine.addDevice("sim:c");
    std::unique_ptr<RecordingBuses> controller;
    // For each bus the last text seen and how often it changed.
    std::map<Uuid, std::pair<std::optional<std::string>, int>> seenText;
    Connection countingTexts;
    // Declared last and so destroyed first: its destruction may still write a waiting edit, which
    // needs the controller and the machine alive.
    std::unique_ptr<ParametricEQEditor> editor;
};

TEST_F(ParametricEQEditorTest, EditsThatNeverPauseFor150msAreWrittenOnce150msAfterTheLast) {
    struct Case {
        std::chrono::milliseconds interval;
        int edits;
    };
    // The edits span 9 * 50 = 450 ms and 20 * 100 = 2000 ms. Both are far beyond 150 ms, so a
    // timer that is not restarted by each edit would write in between.
    for (const Case c : {Case{50ms, 10}, Case{100ms, 21}}) {
        SCOPED_TRACE(c.interval.count());
        controller->writes.clear();
        const int changesBefore = storedChanges(a());
        // Empties the list left by the case before, so the new band is the first one.
        editor->flat();
        editor->addBand();
        const Uuid band = editor->bands().front().id;
        for (int i = 0; i < c.edits; ++i) {
            // Waiting before an edit, not after it, leaves the last edit at time zero for the
            // checks that follow.
            if (i > 0) advance(c.interval);
            editor->setBandGain(band, static_cast<float>(i) - 3.5f);
        }
        const std::string last = shownText();
        advance(149ms);
        EXPECT_TRUE(controller->writes.empty());
        EXPECT_NE(stored(a()), last);
        advance(1ms);
        ASSERT_EQ(controller->writes.size(), 1u);
        EXPECT_EQ(controller->writes[0].busId, a());
        EXPECT_EQ(controller->writes[0].json, last);
        EXPECT_EQ(stored(a()), last);
        // The whole run of edits is one change of the stored text, not one per edit.
        EXPECT_EQ(storedChanges(a()), changesBefore + 1);
        advance(1s);
        EXPECT_EQ(controller->writes.size(), 1u);
        EXPECT_FALSE(editor->pendingEQ());
        // Zero is the task number when nothing is scheduled.
        EXPECT_EQ(editor->pendingEQTask(), 0u);
    }
}

TEST_F(ParametricEQEditorTest, LeavingThePageWritesAWaitingEditAtOnce) {
    const std::vector<std::pair<const char*, std::function<void()>>> leaves = {
        {"hidden", [&] { editor->hidden(); }},
        {"destroyed", [&] { editor.reset(); }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        // A new editor for each way of leaving, because the second way destroys it.
        editor = makeEditor();
        editor->shown();
        controller->writes.clear();
        editor->addBand();
        // 50 of the 150 ms have passed, so the write found below was caused by leaving and not by
        // the timer.
        advance(50ms);
        int reloads = 0;
        auto counting = editor->bandsChanged.connect([&] { ++reloads; });
        leave();
        // The write's own echo must not reload a page that is closing.
        EXPECT_EQ(reloads, 0);
        ASSERT_EQ(controller->writes.size(), 1u);
        EXPECT_EQ(stored(a()), kAddedBand);
        // The waiting task went with the write: no second one follows when its time would have
        // come.
        advance(1s);
        EXPECT_EQ(controller->writes.size(), 1u);
        // Takes the text away again, so the next round also starts from an empty list and adds the
        // same single band.
        TestWrite::mutate(state().buses().outputBusConfigs, [](auto& buses) { buses[0].userBands.reset(); });
    }
}

TEST_F(ParametricEQEditorTest, PickingAnotherBusWritesTheEditToItsOwnBusBeforeTheOtherLoads) {
    editor->addBand();
    advance(100ms);
    std::vector<EditableBand> bandsAtWrite;
    std::optional<Uuid> selectedAtWrite;
    // Records what the editor shows and which bus is selected at the moment of the write, to prove
    // the order: write first, then select, then load.
    controller->beforeWrite = [&] {
        bandsAtWrite = editor->bands();
        selectedAtWrite = state().buses().selectedBusId.get();
    };
    editor->pickBus(b());
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_EQ(controller->writes[0].busId, a());
    EXPECT_EQ(controller->writes[0].json, kAddedBand);
    EXPECT_EQ(peqtext::write(bandsOf(bandsAtWrite)), kAddedBand);
    // Still A: had the selection moved first, the list would already hold B's bands.
    EXPECT_EQ(selectedAtWrite, a());
    EXPECT_EQ(state().buses().selectedBusId.get(), b());
    EXPECT_EQ(shownText(), kTwoBands);
    advance(1s);
    EXPECT_EQ(controller->writes.size(), 1u);
}

// A selection made elsewhere does not hurry the edit: it keeps its bus and its clock, 50 + 99 ms
// without a write and the write at 150.
TEST_F(ParametricEQEditorTest, ASelectionChangeFromElsewhereShowsTheNewBusAndWritesTheEditToItsOwnBusLater) {
    editor->addBand();
    advance(50ms);
    state().buses().selectBus(b());
    EXPECT_EQ(shownText(), kTwoBands);
    const auto ids = bandIds();
    EXPECT_TRUE(controller->writes.empty());
    advance(99ms);
    EXPECT_TRUE(controller->writes.empty());
    advance(1ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_EQ(controller->writes[0].busId, a());
    EXPECT_EQ(stored(a()), kAddedBand);
    EXPECT_EQ(stored(b()), kTwoBands);
    // The write went to A while B was shown, so B's list was not touched by its echo.
    EXPECT_EQ(bandIds(), ids);

    // A refused write to a bus no longer selected leaves the list alone.
    state().buses().selectBus(a());
    // 30000 Hz is above 24000, half of the 48 kHz that edits are checked against, so the
    // controller will refuse it.
    editor->setBandFrequency(editor->bands().front().id, 30000.0f);
    advance(50ms);
    state().buses().selectBus(b());
    const auto idsOfB = bandIds();
    advance(100ms);
    ASSERT_EQ(controller->writes.size(), 2u);
    EXPECT_FALSE(controller->writes[1].accepted);
    EXPECT_EQ(bandIds(), idsOfB);
    EXPECT_EQ(stored(a()), kAddedBand);

    // The selection away and back while an edit waits: once it is written, the list shows it.
    state().buses().selectBus(a());
    editor->flat();
    state().buses().selectBus(b());
    state().buses().selectBus(a());
    // The edit still waits, so coming back shows what is stored, not the emptied list. The later
    // write then differs from what is shown and brings the list up to date.
    EXPECT_EQ(shownText(), kAddedBand);
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 3u);
    EXPECT_EQ(stored(a()), "[]");
    EXPECT_EQ(shownText(), "[]");
}

TEST_F(ParametricEQEditorTest, ARefusedWriteRestoresTheStoredBands) {
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    const auto ids = bandIds();
    // Above half the idle validation rate of 48 kHz.
    editor->setBandFrequency(editor->bands().front().id, 30000.0f);
    // Joins the refused frequency in a single write, so the valid new band is lost with it when
    // the list is restored.
    editor->addBand();
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_FALSE(controller->writes[0].accepted);
    EXPECT_EQ(stored(a()), kOneBand);
    EXPECT_EQ(shownText(), kOneBand);
    // Equal text but new ids: the bands were read again from the store, so an id held from before
    // the refusal no longer finds a band.
    EXPECT_NE(bandIds(), ids);
    // A refused write has no echo to wait for.
    EXPECT_FALSE(editor->lastAppliedJSON());
    EXPECT_EQ(state().status().errorMessage.get(), kPEQRefused);

    // An edit on a selected id that no bus has is refused without a text, and the list loads empty.
    state().status().dismissError();
    const Uuid gone = Uuid::random();
    TestWrite::set(state().buses().selectedBusId, gone);
    EXPECT_TRUE(editor->bands().empty());
    editor->addBand();
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 2u);
    EXPECT_FALSE(controller->writes[1].accepted);
    EXPECT_EQ(controller->writes[1].busId, gone);
    EXPECT_TRUE(editor->bands().empty());
    EXPECT_FALSE(state().status().errorMessage.get());
}

TEST_F(ParametricEQEditorTest, AnAcceptedWriteKeepsBandIdsAndAChangeFromElsewhereReloadsWithNewOnes) {
    editor->addBand();
    editor->setBandGain(editor->bands().front().id, 3.0f);
    const auto ids = bandIds();
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_TRUE(controller->writes[0].accepted);
    EXPECT_EQ(bandIds(), ids);
    // Its echo has passed.
    EXPECT_FALSE(editor->lastAppliedJSON());

    // The same bands in other text are what the list shows already: no reload.
    const std::string written = *stored(a());
    // Spaces, 1e3 for 1000.0 and a missing q, which reads as 1, make the text differ while the
    // bands are equal. The comparison is by bands, so the list stays.
    ASSERT_TRUE(apiSetsEQ(a(), R"([ {"type":"peaking", "freq":1e3, "gain":3} ])"));
    EXPECT_EQ(bandIds(), ids);
    EXPECT_EQ(shownText(), written);

    ASSERT_TRUE(apiSetsEQ(a(), kTwoBands));
    EXPECT_EQ(shownText(), kTwoBands);
    ASSERT_EQ(editor->bands().size(), 2u);
    // None of the new ids was in the old list.
    for (const Uuid& id : bandIds()) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
    EXPECT_EQ(controller->writes.size(), 1u);
}

TEST_F(ParametricEQEditorTest, StoredTextReadOnlyLenientlyLoadsWhatCanBeReadAndIsNotRewritten) {
    // A type no engine takes and a quoted number, as a hand-edited file may hold.
    const std::string text = R"([{"type":"tilt","freq":300,"q":2,"gain":1},{"type":"notch","freq":"50"}])";
    TestWrite::mutate(state().buses().outputBusConfigs, [&](auto& buses) { buses[0].userBands = PEQBandText(text); });
    ASSERT_EQ(editor->bands().size(), 2u);
    // The band stays in the list with an unknown type instead of being dropped, so positions still
    // match the text.
    EXPECT_EQ(editor->bands()[0].band.type, kUnknownEQBandType);
    EXPECT_EQ(editor->bands()[0].band.frequency, 300.0f);
    EXPECT_EQ(editor->bands()[1].band.type, static_cast<std::uint8_t>(EQBandType::Notch));
    // The quoted "50" is not taken as a number, and the frequency falls back to 1000.
    EXPECT_EQ(editor->bands()[1].band.frequency, 1000.0f);
    advance(1s);
    // Loading is not an edit: a text that reads differently from how it would be written stays as
    // it is.
    EXPECT_TRUE(controller->writes.empty());
    EXPECT_EQ(stored(a()), text);
    // An edit writes the list; a band of no type is refused, and the list returns to the text.
    editor->setBandGain(editor->bands()[1].id, 2.0f);
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_FALSE(controller->writes[0].accepted);
    EXPECT_EQ(stored(a()), text);
    EXPECT_EQ(editor->bands()[1].band.gain, 0.0f);
}

TEST_F(ParametricEQEditorTest, BandActionsWriteTheTextOfTheList) {
    const EQPreset preset{"p", "Test", "Preset", "", {{"low_pass", 30.5f, 0.05f, 24.0f}, {"notch", 12000.0f, 9.0f, -0.25f}}};
    struct Case {
        const char* name;
        // No text at all and the text "[]" are separate starting points; both show an empty list.
        std::optional<std::string> storedBefore;
        std::function<void(ParametricEQEditor&)> action;
        std::string written;
    };
    // Flat on a bus without a text still writes "[]", so an action counts as an edit even when the
    // list looks the same afterwards. Each case names the whole expected text, which also covers
    // the bands the action should leave alone.
    const std::vector<Case> cases = {
        {"flat on an empty list", std::nullopt, [](auto& e) { e.flat(); }, "[]"},
        {"flat on bands", kTwoBands, [](auto& e) { e.flat(); }, "[]"},
        {"add on an empty list", std::nullopt, [](auto& e) { e.addBand(); }, kAddedBand},
        {"add on an empty text", "[]", [](auto& e) { e.addBand(); }, kAddedBand},
        {"remove the first", kTwoBands, [](auto& e) { e.removeBand(0); },
         R"([{"type":"peaking","freq":2500.0,"q":2.0,"gain":4.0}])"},
        {"set the type", kOneBand, [](auto& e) { e.setBandType(e.bands()[0].id, EQBandType::LowShelf); },
         R"([{"type":"low_shelf","freq":8000.0,"q":0.707,"gain":-2.0}])"},
        {"set the Q", kOneBand, [](auto& e) { e.setBandQ(e.bands()[0].id, 1.5f); },
         R"([{"type":"high_shelf","freq":8000.0,"q":1.5,"gain":-2.0}])"},
        {"a preset replaces every band", kTwoBands, [&](auto& e) { e.applyPreset(preset); },
         R"([{"type":"low_pass","freq":30.5,"q":0.05,"gain":24.0},{"type":"notch","freq":12000.0,"q":9.0,"gain":-0.25}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set past the editor, so it loads this as a change from elsewhere before the action runs.
        TestWrite::mutate(state().buses().outputBusConfigs, [&](auto& buses) {
            buses[0].userBands = c.storedBefore ? std::optional<PEQBandText>(PEQBandText(*c.storedBefore)) : std::nullopt;
        });
        controller->writes.clear();
        c.action(*editor);
        advance(150ms);
        ASSERT_EQ(controller->writes.size(), 1u);
        EXPECT_TRUE(controller->writes[0].accepted);
        EXPECT_EQ(controller->writes[0].json, c.written);
        EXPECT_EQ(stored(a()), c.written);
        EXPECT_EQ(shownText(), c.written);
    }

    // Out-of-range positions and unknown band ids change nothing and write nothing.
    controller->writes.clear();
    // The last case left two bands, at positions 0 and 1, so 2 is the first position past the end.
    editor->removeBand(2);
    editor->setBandGain(Uuid::random(), 1.0f);
    advance(150ms);
    EXPECT_TRUE(controller->writes.empty());
}

// A drag of one value is one step until it is written; a step that ends where it began is none; each
// bus keeps its own history across picks; a write refused by the controller or bands changed another
// way drop it, so no step back replaces them.
TEST_F(ParametricEQEditorTest, EachBusHasOneHistoryOfWrittenStepsThatEndsWhenItsBandsChangeAnotherWay) {
    editor->addBand();
    advance(150ms);
    const std::string oneBand = *stored(a());
    const Uuid band = editor->bands()[0].id;
    // Three values without a pause reach the store as one write and make one step.
    for (const float gain : {1.0f, 2.0f, 3.0f}) editor->setBandGain(band, gain);  // one drag
    advance(150ms);
    const std::string dragged = *stored(a());
    editor->setBandGain(band, 4.0f);  // a drag of its own, after the write
    editor->setBandQ(band, 2.0f);
    // The Q is back at 1 before the write, so what remains of these edits is the one gain step
    // from 3 to 4 dB.
    editor->setBandQ(band, 1.0f);  // back where the Q began: no step
    advance(150ms);
    const std::string second = *stored(a());
    EXPECT_EQ(editor->undoShelf().text(), std::nullopt) << "an added band and value edits offer nothing";

    // An undo changes the list like any edit and waits for the same 150 ms, so the stored text is
    // read after them.
    const auto undoWrites = [&] {
        EXPECT_TRUE(editor->undo());
        advance(150ms);
        return *stored(a());
    };
    EXPECT_EQ(undoWrites(), dragged);
    // Another bus and back: A's history holds, B has none.
    editor->pickBus(b());
    EXPECT_FALSE(editor->canUndo());
    editor->pickBus(a());
    // Steps back from the 3 dB of the drag to the band as it was added; the next step removes the
    // band itself.
    EXPECT_EQ(undoWrites(), oneBand);
    EXPECT_EQ(undoWrites(), "[]");
    EXPECT_FALSE(editor->canUndo());
    EXPECT_TRUE(editor->redo());
    advance(150ms);
    EXPECT_EQ(*stored(a()), oneBand);

    // A new edit ends what was undone.
    editor->setBandType(editor->bands()[0].id, EQBandType::Notch);
    EXPECT_FALSE(editor->canRedo());

    // The bands set another way: nothing to step back over them.
    advance(150ms);
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->undo());
    EXPECT_EQ(stored(a()), std::optional<std::string>(kOneBand));

    // A refused write (above half the idle validation rate) reloads the stored bands: its step goes,
    // the one before it stays.
    editor->setBandGain(editor->bands()[0].id, 1.0f);
    advance(150ms);
    // The history now holds one step, from the API's text to this one.
    const std::string gained = *stored(a());
    editor->setBandFrequency(editor->bands()[0].id, 30000.0f);
    advance(150ms);
    ASSERT_FALSE(controller->writes.back().accepted);
    EXPECT_EQ(*stored(a()), gained);
    // The refused frequency left no step behind, so the undo goes straight to the bands before the
    // gain. Nothing older is left, as the API's change had ended that history.
    EXPECT_EQ(undoWrites(), kOneBand);
    EXPECT_FALSE(editor->canUndo());
}

// An undo says where the band it brought back (or changed back) stands, for the keyboard focus; an
// undo that only took a band away, and any later change, say none.
TEST_F(ParametricEQEditorTest, AnUndoSaysWhereTheBandItBroughtBackStands) {
    // Three bands in list order; each case below changes this list and undoes it, so they all
    // start from the same three.
    for (const float frequency : {100.0f, 1000.0f, 8000.0f}) editor->addBand(frequency);
    advance(150ms);
    const struct {
        const char* step;
        std::function<void()> edit;
        // Position in the list after the undo. It is empty for the added band, whose undo leaves
        // nothing to focus.
        std::optional<std::size_t> broughtBack;
    } cases[] = {
        {"the second band removed", [&] { editor->removeBand(1); }, 1},
        {"the last band's gain changed", [&] { editor->setBandGain(editor->bands()[2].id, 6.0f); }, 2},
        {"the first band removed", [&] { editor->removeBand(0); }, 0},
        {"a band added", [&] { editor->addBand(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        c.edit();
        advance(150ms);
        // The edit itself clears the position that the round before had set.
        EXPECT_EQ(editor->broughtBack(), std::nullopt) << "before the undo";
        ASSERT_TRUE(editor->undo());
        EXPECT_EQ(editor->bands().size(), 3u);
        EXPECT_EQ(editor->broughtBack(), c.broughtBack);
        // Writes the undone state before the next edit, so that edit becomes a step of its own.
        advance(150ms);
    }
    editor->setBandQ(editor->bands()[0].id, 2.0f);
    EXPECT_EQ(editor->broughtBack(), std::nullopt) << "after another edit";
}

TEST_F(ParametricEQEditorTest, TheEditorSetsNoBandLimit) {
    for (int i = 0; i < 40; ++i) {
        editor->addBand();
        // The highest frequency is 50 + 400 * 39 = 15650 Hz, below half of 48 kHz, so a refusal
        // could not be blamed on the frequency.
        editor->setBandFrequency(editor->bands().back().id, 50.0f + 400.0f * static_cast<float>(i));
    }
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_TRUE(controller->writes[0].accepted);
    EXPECT_EQ(editor->bands().size(), 40u);
    EXPECT_EQ(stored(a()), shownText());
}

TEST_F(ParametricEQEditorTest, WithoutASelectedBusNothingIsScheduled) {
    state().buses().selectBus(std::nullopt);
    EXPECT_TRUE(editor->bands().empty());
    // Compared with the count before the edits, since the executor is shared with the controller
    // and may hold other tasks.
    const std::size_t pending = machine.executor.pendingCount();
    editor->addBand();
    // Asking for the write directly schedules nothing either when no bus is selected.
    editor->applyEQ();
    EXPECT_EQ(machine.executor.pendingCount(), pending);
    EXPECT_FALSE(editor->pendingEQ());
    EXPECT_EQ(editor->pendingEQTask(), 0u);
    advance(1s);
    EXPECT_TRUE(controller->writes.empty());
}

TEST_F(ParametricEQEditorTest, TheEchoOfAnEarlierWriteIsNotMistakenForIt) {
    // Written by the page, then B and A again over the API: the page shows what the bus runs.
    editor->applyPreset(EQPreset{"p", "c", "n", "", {{"peaking", 500.0f, 1.0f, 2.0f}}});
    advance(150ms);
    const std::string written = *stored(a());
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    EXPECT_EQ(shownText(), kOneBand);
    // The same text as the editor's own write, but that write's echo has long passed. Taken for
    // the echo, it would leave the other band on show.
    ASSERT_TRUE(apiSetsEQ(a(), written));
    EXPECT_EQ(shownText(), written);

    // Written to A, then B selected and the same text written to B from elsewhere: the page reloads.
    editor->flat();
    editor->applyPreset(EQPreset{"p", "c", "n", "", {{"peaking", 700.0f, 1.0f, 1.0f}}});
    advance(150ms);
    const std::string toA = *stored(a());
    editor->pickBus(b());
    EXPECT_EQ(shownText(), kTwoBands);
    // The text is what was last written to A; arriving on B it is a change from elsewhere and must
    // load.
    ASSERT_TRUE(apiSetsEQ(b(), toA));
    EXPECT_EQ(shownText(), toA);

    // A bus that loses its text reloads an empty list.
    TestWrite::mutate(state().buses().outputBusConfigs, [](auto& buses) { buses[1].userBands.reset(); });
    EXPECT_TRUE(editor->bands().empty());
}

TEST_F(ParametricEQEditorTest, AWaitingEditYieldsToANewerStoredTextOfItsBus) {
    editor->addBand();
    // 50 ms before the write is due.
    advance(100ms);
    ASSERT_TRUE(apiSetsEQ(a(), kTwoBands));
    // The newer stored text wins: the waiting edit was based on bands that are gone, and writing
    // it would undo the API's change.
    EXPECT_FALSE(editor->pendingEQ());
    advance(1s);
    EXPECT_TRUE(controller->writes.empty());
    EXPECT_EQ(stored(a()), kTwoBands);
    EXPECT_EQ(shownText(), kTwoBands);

    // So does one on a bus no longer selected; edits of other fields do not disturb it.
    editor->removeBand(0);
    state().buses().selectBus(b());
    // Changes the bus list but not A's EQ text, so the waiting edit must survive it.
    state().buses().updateBusDelay(a(), 2.0);
    ASSERT_TRUE(editor->pendingEQ());
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    EXPECT_FALSE(editor->pendingEQ());
    advance(1s);
    EXPECT_TRUE(controller->writes.empty());
    EXPECT_EQ(stored(a()), kOneBand);
    // B's bands, which were on show throughout; the change to A is not loaded into them.
    EXPECT_EQ(shownText(), kTwoBands);
}

TEST_F(ParametricEQEditorTest, TheRulesHoldWhenTheControllerTellsAfterTheCall) {
    controller->deferred = true;
    // Runs the tells that were posted, standing for the moment the owner's news arrives.
    const auto settle = [&] { machine.executor.runPending(); };
    editor->addBand();
    editor->setBandGain(editor->bands().front().id, 2.0f);
    const auto ids = bandIds();
    // Writes without waiting for the 150 ms, while the echo stays in the executor's queue.
    editor->flushPendingEQ();
    ASSERT_EQ(controller->writes.size(), 1u);
    // Remembers the text just written until its echo comes, so that the echo can be told from a
    // change made elsewhere.
    EXPECT_TRUE(editor->lastAppliedJSON());
    // An edit made before the echo arrives is neither dropped nor reloaded over.
    editor->setBandQ(ids.front(), 3.0f);
    settle();
    EXPECT_FALSE(editor->lastAppliedJSON());
    EXPECT_EQ(bandIds(), ids);
    // The echo was used up without cancelling the edit, which is written 150 ms after it was made.
    ASSERT_TRUE(editor->pendingEQ());
    advance(150ms);
    ASSERT_EQ(controller->writes.size(), 2u);
    const std::string written = controller->writes.back().json;
    EXPECT_EQ(stored(a()), written);
    settle();
    EXPECT_EQ(bandIds(), ids);
    EXPECT_FALSE(editor->lastAppliedJSON());

    // Written, then B and A again over the API.
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    settle();
    EXPECT_EQ(shownText(), kOneBand);
    ASSERT_TRUE(apiSetsEQ(a(), written));
    settle();
    EXPECT_EQ(shownText(), written);

    // A waiting edit yields to the API.
    editor->flat();
    // The flat edit is still waiting when the API's text arrives, and is dropped when that news is
    // told.
    advance(100ms);
    ASSERT_TRUE(apiSetsEQ(a(), kTwoBands));
    settle();
    advance(1s);
    // The two writes from before; the flat edit did not become a third.
    EXPECT_EQ(controller->writes.size(), 2u);
    EXPECT_EQ(shownText(), kTwoBands);
}

TEST_F(ParametricEQEditorTest, ChangesCountOnlyWhileThePageIsShown) {
    editor->hidden();
    ASSERT_TRUE(apiSetsEQ(a(), kOneBand));
    // The list was empty when the page was hidden and stays so: the new bands are not loaded
    // behind a hidden page.
    EXPECT_TRUE(editor->bands().empty());
    state().buses().selectBus(b());
    EXPECT_TRUE(editor->bands().empty());
    // Showing the page reads the selection and the bands as they are now, which makes up for what
    // was missed while hidden.
    editor->shown();
    EXPECT_EQ(shownText(), kTwoBands);
    state().buses().selectBus(a());
    EXPECT_EQ(shownText(), kOneBand);
}

TEST_F(ParametricEQEditorTest, TheShowSpectrumSettingIsSharedAndStored) {
    EXPECT_TRUE(editor->showSpectrum());
    // A second editor on the same settings, to see the change travel through them and not through
    // the editor that made it.
    auto other = makeEditor();
    int told = 0;
    auto connection = other->showSpectrumChanged.connect([&](bool show) {
        EXPECT_FALSE(show);
        ++told;
    });
    editor->setShowSpectrum(false);
    EXPECT_FALSE(other->showSpectrum());
    EXPECT_EQ(told, 1);

    TemporaryDirectory folder;
    const auto file = folder.path() / "settings.json";
    {
        JsonFileSettings settings(file, &machine.executor);
        ParametricEQEditor first(*controller, *controller, machine.executor, settings);
        ParametricEQEditor second(*controller, *controller, machine.executor, settings);
        EXPECT_TRUE(second.showSpectrum());
        first.setShowSpectrum(false);
        EXPECT_FALSE(second.showSpectrum());
        // Brings the file up to date before the settings go out of scope and the file is read
        // again below.
        ASSERT_TRUE(settings.flush());
    }
    JsonFileSettings reread(file);
    // Read by a separate settings object, so the value comes from the file and not from memory.
    EXPECT_EQ(reread.getBool(UserPreferences::Key::eqShowSpectrum), false);
    EXPECT_FALSE(ParametricEQEditor(*controller, *controller, machine.executor, reread).showSpectrum());
}

// Processing on simulated devices with a 1 kHz sine playing: a +6 dB peaking band at 1 kHz
// reaches the device 150 ms after the edit.
TEST_F(ParametricEQEditorTest, AnEditReachesTheRunningBusAfterTheDebounce) {
    const auto c = testing::ControllerFixture::bus("C", "sim:c");
    // Replaces A and B with a single bus on the recorded device, so the helpers that look up the
    // second bus do not apply here.
    TestWrite::set(state().buses().outputBusConfigs, {c});
    state().buses().selectBus(c.id);
    machine.play(0.25);
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    ASSERT_TRUE(machine.runUntilPublished());
    machine.run(0.5);
    // Peak of the device's last 0.1 s.
    const auto lastPeak = [&] {
        const auto r = machine.hardware.recording(deviceC);
        // 4800 frames are 0.1 s at 48 kHz, times the channels as the samples are interleaved. The
        // minimum keeps the unsigned subtraction from wrapping when less than that has been
        // recorded.
        const std::size_t from = r.samples.size() - std::min<std::size_t>(r.samples.size(), 4800u * r.channels);
        float p = 0.0f;
        for (std::size_t i = from; i < r.samples.size(); ++i) p = std::max(p, std::fabs(r.samples[i]));
        return p;
    };
    const float before = lastPeak();
    // Makes sure the sine is really playing; a silent start would make the ratios below
    // meaningless.
    ASSERT_GT(before, 0.2f);

    editor->addBand();
    editor->setBandGain(editor->bands().front().id, 6.0f);
    for (int i = 0; i < 149; ++i) {
        advance(1ms);
        // The peak ratio in decibels: 0 means that the edit is not heard yet.
        EXPECT_NEAR(20.0f * std::log10(lastPeak() / before), 0.0f, 0.1f) << i;
    }
    EXPECT_TRUE(controller->writes.empty());
    advance(1ms);
    ASSERT_EQ(controller->writes.size(), 1u);
    EXPECT_EQ(stored(c.id), R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":6.0}])");
    // Half a second fills the 0.1 s window with sound from after the change.
    machine.run(0.5);
    // The band's centre lies on the sine's frequency, so the full 6 dB shows, about twice the
    // peak.
    EXPECT_NEAR(20.0f * std::log10(lastPeak() / before), 6.0f, 0.5f);
}

}  // namespace
}  // namespace veltro
