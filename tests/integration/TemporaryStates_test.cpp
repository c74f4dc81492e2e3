// Every state the program holds for a while on the user's behalf, against every way the program
// ends: each is held beside what the user set (applied on top of it, never stored) or undone at
// every end, so that the next start has exactly what the user set and plays it. A kill is the
// stored files as they stand at that moment, and a start from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "BusSweepRoom.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/EQBand.hpp"
#include "Models/ProgramMute.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Files/Settings.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/WorkingSetFile.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Operation = widgets::ReplacingOperation;

// Quit and SIGTERM take the same way out; a kill or a crash leaves the files as they stand; the
// audio server's outputs going away and coming back before a Quit.
enum class End { QuitOrTerm, Kill, OutputsLostThenQuit };

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run of the program: its controller with the settings and working-set files of the folder,
// the room wizard's session, processing on and the machine playing a low tone.
class EndsRig : public testing::ControllerFixture {
public:
    AudioObjectID sub = addDevice("sim:sub");
    AudioObjectID mains = addDevice("sim:mains");
    SimulatedAudioInput input{hardware};
    ExecutorWorkerPool pool{executor};
    std::unique_ptr<JsonFileSettings> stored;
    std::shared_ptr<ControllerMeasurementDelegate> delegate;
    std::shared_ptr<MeasurementSession> session;
    std::shared_ptr<TaskContext> task;

    fs::path settingsFile() const { return folders.path() / "config" / "settings.json"; }
    fs::path workingSetFile() const { return folders.path() / "config" / WorkingSetFile::kFileName; }

    DspAppState& start() {
        stored = std::make_unique<JsonFileSettings>(settingsFile(), &executor);
        ControllerEnvironment env = environment();
        env.settings = stored.get();
        env.profileSettings = stored.get();
        env.workingSetFile = workingSetFile();
        DspAppState& s = makeController(std::move(env));
        delegate = std::make_shared<ControllerMeasurementDelegate>(s);
        session = MeasurementSession::make(input);
        session->setController(delegate);
        session->setTaskSurroundings(executor, pool);
        testing::prepareSweepRoomSession(input, *session);
        advance(1.0);
        startProcessing();
        return s;
    }
    void startProcessing() {
        if (!state->status().isProcessing.get()) state->processing().startProcessing();
        advance(1.0);
    }

    ~EndsRig() {
        task.reset();
        session.reset();
        delegate.reset();
        state.reset();
    }

    // The first run: Sub and Mains as the user set them up.
    void firstStart() {
        play(0.1, 80.0);
        fs::create_directories(settingsFile().parent_path());
        DspAppState& s = start();
        for (const OutputBusConfig& bus : testing::sweepRoomBuses(false)) {
            const auto added = s.buses().addBusByDeviceUID(bus.deviceUID);
            ASSERT_TRUE(added.has_value()) << bus.deviceUID;
            s.buses().updateBusName(*added, bus.name);
            s.buses().updateBusCrossover(*added, bus.crossover);
            if (bus.userBands) {
                ASSERT_TRUE(s.buses().updateBusPEQ(*added, *bus.userBands));
            }
        }
        startProcessing();
    }

    // The program ends that way; what it left is what the next start reads.
    void end(End how) {
        std::map<fs::path, std::string> files;
        if (how == End::Kill) {
            for (const fs::path& file : {settingsFile(), workingSetFile()})
                if (fs::exists(file)) files[file] = readText(file);
        } else {
            if (how == End::OutputsLostThenQuit) {
                hardware.unplug(sub);
                hardware.unplug(mains);
                advance(3.0);
                sub = hardware.replug(sub);
                mains = hardware.replug(mains);
                advance(3.0);
            }
            // Quit and SIGTERM: the ending's own steps, then a cancelled measurement's unwinding.
            state->handleWillTerminate();
        }
        if (session) session->cancel();
        executor.advance(DspAppState::kMeasurementUnwind);
        task.reset();
        session.reset();
        delegate.reset();
        state.reset();
        stored.reset();
        if (how == End::Kill) {
            for (const fs::path& file : {settingsFile(), workingSetFile()}) fs::remove(file);
            for (const auto& [file, text] : files) std::ofstream(file, std::ios::binary) << text;
        }
    }

    void advance(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 100.0); ++i) {
            executor.advance(10ms);
            if (i % 5 == 4) state->router().pollDiagnostics();
        }
    }

    Uuid id(const std::string& name) const {
        for (const auto& c : state->buses().outputBusConfigs.get())
            if (c.name == name) return c.id;
        throw std::out_of_range(name);
    }

    // What the user set: every bus as the bus list holds it (the device numbers are the run's own)
    // and the master.
    struct Setup {
        std::vector<OutputBusConfig> buses;
        float masterDb = 0.0f;
        bool operator==(const Setup&) const = default;
    };
    Setup live() const {
        Setup setup{state->buses().outputBusConfigs.get(), state->master().masterVolumeDb.get()};
        for (OutputBusConfig& bus : setup.buses) bus.deviceID = 0;
        return setup;
    }

    // The linear peak each running bus last played.
    std::map<std::string, float> peaks() const {
        std::map<std::string, float> played;
        for (const auto& bus : state->router().outputBuses())
            played[bus->config().name] = std::max(bus->playedPeak(0), bus->playedPeak(1));
        return played;
    }
};

void PrintTo(const EndsRig::Setup& setup, std::ostream* out) {
    *out << "master " << setup.masterDb << " dB;";
    for (const OutputBusConfig& bus : setup.buses)
        *out << " " << bus.name << (bus.isSoloed ? " soloed" : "") << (bus.isMuted ? " muted" : "") << " at "
             << bus.volumeDb << " dB, EQ " << bus.userBands.value_or(PEQBandText("none")).text() << ";";
}

// Answers the import's question with one folder.
class FolderChooser final : public ProfileImportChooser {
public:
    explicit FolderChooser(fs::path folder) : folder_(std::move(folder)) {}
    void choose(const ProfileImportRequest&, Completion completion) override {
        completion(std::vector<fs::path>{folder_});
    }

private:
    fs::path folder_;
};

// A newer copy of the profile, at another master level, in the folder.
void writeNewerProfile(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    Profile profile(name);
    profile.masterVolumeDb = -30.0f;
    const fs::path file = folder / (name + ".json");
    std::ofstream(file, std::ios::binary) << encodeProfile(profile).value();
    fs::last_write_time(file, fs::file_time_type::clock::now() + 1h);
}

// At the next start the profile is offered back for a whole undo time, and put back.
void offeredBack(EndsRig& r, const std::string& name, bool replacedByImport) {
    const auto kept = r.state->profiles().keptDeletions();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, name);
    EXPECT_TRUE(kept[0].beforeLastQuit);
    EXPECT_EQ(kept[0].replacedByImport, replacedByImport);
    std::string why;
    EXPECT_TRUE(r.state->profiles().restoreDeletedProfile(name, &why)) << why;
}

// One state the program holds for a while, and what it goes through.
struct Row {
    const char* state;
    // The operations of the measurement's controller it goes through, and the operations of the
    // windows whose undo it offers.
    std::set<std::string> channels;
    std::set<Operation> undoOffers;
    // The user's own step that comes before (part of what the user set), if any.
    std::function<void(EndsRig&)> userStep;
    // The program puts the state on and holds it until the end.
    std::function<void(EndsRig&)> begin;
    // Checked while the state is on.
    std::function<void(EndsRig&, const EndsRig::Setup& userSet)> whileOn;
    // Checked at the next start, beyond the user's setup.
    std::function<void(EndsRig&, End)> atNextStart;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"Measure all buses, 2.5 s in: the swept bus isolated",
         {"isolateBus"},
         {},
         {},
         [](EndsRig& r) {
             r.task = TaskContext::make(r.executor, r.pool);
             startTask(r.session->measureAllBuses(), r.task);
             r.advance(2.5);
         },
         [](EndsRig& r, const EndsRig::Setup& userSet) {
             EXPECT_EQ(r.state->router().isolatedBus(), r.id("Sub"));
             EXPECT_TRUE(r.session->isOperationActive()) << r.session->phase().get().message();
             EXPECT_LT(r.peaks()["Mains"], 1e-6f) << "Mains is silent while Sub is measured";
             EXPECT_EQ(r.live(), userSet) << "the user's solos and mutes never move";
         },
         {}},
        {"the alignment proposal on trial (Apply to copy)",
         {"tryBusVolume", "tryBusPEQ", "keepTrial", "discardTrial"},
         {},
         {},
         [](EndsRig& r) {
             AlignmentProposal proposal;
             proposal.gainOffsetsDb = {{r.id("Sub"), -6.0f}};
             proposal.peqCuts = {{r.id("Mains"), {CorrectionBand(2000.0f, 2.0f, -4.0f)}}};
             MeasurementSessionTestAccess::setAlways(r.session->alignmentProposal(), proposal);
             r.session->applyAlignmentProposal();
             r.advance(1.0);
         },
         [](EndsRig& r, const EndsRig::Setup& userSet) {
             EXPECT_TRUE(r.session->proposalApplied().get());
             EXPECT_NE(r.live(), userSet) << "the trial plays and shows";
             EXPECT_EQ(r.state->buses().storedBuses()[0].volumeDb, userSet.buses[0].volumeDb);
         },
         {}},
        {"a bus silenced because its test signal stopped",
         {"muteBusForSafety"},
         {},
         {},
         [](EndsRig& r) {
             r.delegate->muteBusForSafety({r.id("Sub"), ProgramMute::Cause::panic});
             r.advance(1.0);
         },
         [](EndsRig& r, const EndsRig::Setup& userSet) {
             EXPECT_LT(r.peaks()["Sub"], 1e-6f);
             // Published with its cause for every surface, and kept out of what is stored.
             const auto& mutes = r.state->buses().programMutes.get();
             ASSERT_EQ(mutes.size(), 1u);
             EXPECT_EQ(mutes[0].bus, r.id("Sub"));
             EXPECT_EQ(mutes[0].cause, ProgramMute::Cause::panic);
             std::vector<OutputBusConfig> stored = r.state->buses().storedBuses();
             for (OutputBusConfig& bus : stored) bus.deviceID = 0;
             EXPECT_EQ(stored, userSet.buses);
         },
         {}},
        {"the A/B compare",
         {},
         {},
         {},
         [](EndsRig& r) {
             ASSERT_TRUE(r.state->master().toggleABCompare());
             r.advance(1.0);
         },
         [](EndsRig& r, const EndsRig::Setup&) { EXPECT_TRUE(r.state->master().isABComparing.get()); },
         [](EndsRig& r, End) { EXPECT_FALSE(r.state->master().isABComparing.get()); }},
        {"a deleted profile's Undo",
         {},
         {Operation::DeleteProfile},
         [](EndsRig& r) { ASSERT_TRUE(r.state->profiles().saveProfile("Night")); },
         [](EndsRig& r) {
             r.state->profiles().deleteProfile("Night");
             r.advance(1.0);
         },
         [](EndsRig& r, const EndsRig::Setup&) { EXPECT_TRUE(r.state->profiles().isDeletedProfileKept("Night")); },
         [](EndsRig& r, End) { offeredBack(r, "Night", false); }},
        {"a profile a folder import replaced, with its Undo",
         {},
         {Operation::ImportProfileFolder},
         [](EndsRig& r) {
             ASSERT_TRUE(r.state->profiles().saveProfile("Night"));
             ASSERT_TRUE(r.state->profiles().saveProfile("Day"));
         },
         [](EndsRig& r) {
             const fs::path incoming = r.folders.path() / "incoming";
             writeNewerProfile(incoming, "Night");
             r.state->profiles().setProfileImportChooser(std::make_unique<FolderChooser>(incoming));
             r.state->profiles().importProfilesFromUserSelectedFolder();
             r.advance(1.0);
         },
         {},
         [](EndsRig& r, End) { offeredBack(r, "Night", true); }},
        // The user's own change is written at once and stays; its Undo lives with its window.
        {"an EQ page change or an output change, with its Undo",
         {},
         {Operation::FlatEQ, Operation::ApplyEQPreset, Operation::RemoveEQBand, Operation::UndoEQEdit,
          Operation::RedoEQEdit, Operation::ChangeBusDevice, Operation::ApplyCorrectionEQ},
         [](EndsRig& r) { ASSERT_TRUE(r.state->buses().updateBusBands(r.id("Mains"), EQBands{})); },
         [](EndsRig& r) { r.advance(1.0); },
         {},
         {}},
    };
    return table;
}

// The controller's operations a measurement reaches, from the interface's source: every one
// that writes.
std::set<std::string> measurementWrites() {
    const std::string text =
        readText(test::sourceRoot() / "src" / "Measurement" / "Session" / "MeasurementControllerDelegate.hpp");
    std::set<std::string> names;
    const std::regex declaration(R"(virtual\s+[\w:<>,\s&*]+?\s[&*]?(\w+)\(([^)]*)\)\s*(const)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
        if (!(*it)[3].matched && (*it)[1] != "router") names.insert((*it)[1]);
    return names;
}

TEST(TemporaryStates, EveryTemporaryStateHasItsRow) {
    // Writes a measurement makes for the user's own Apply, or to put back what the user set.
    const std::set<std::string> usersOwn{"toggleBusMute", "updateBusPEQ", "applyCorrectionFIR", "setMasterVolume"};
    std::set<std::string> channels;
    std::set<Operation> offers;
    for (const Row& row : rows()) {
        channels.insert(row.channels.begin(), row.channels.end());
        offers.insert(row.undoOffers.begin(), row.undoOffers.end());
    }
    const std::set<std::string> writes = measurementWrites();
    ASSERT_FALSE(writes.empty());
    for (const std::string& write : writes)
        EXPECT_TRUE(channels.count(write) || usersOwn.count(write)) << write << " holds a state with no row";
    for (const std::string& channel : channels) EXPECT_TRUE(writes.count(channel)) << channel << " is gone";
    for (const Operation op : widgets::kReplacingOperations)
        if (widgets::guardOf(op) == widgets::ReplacingGuard::OffersUndo) {
            EXPECT_TRUE(offers.count(op)) << "an operation offering its undo has no row: " << static_cast<int>(op);
        }
}

TEST(TemporaryStates, EveryEndLeavesTheNextStartWithWhatTheUserSet) {
    for (const Row& row : rows()) {
        for (const auto& [end, way] : {std::pair{End::QuitOrTerm, "Quit or SIGTERM"}, std::pair{End::Kill, "kill -9"},
                                        std::pair{End::OutputsLostThenQuit, "outputs lost and back, then Quit"}}) {
            SCOPED_TRACE(std::string(row.state) + ", " + way);
            EndsRig rig;
            rig.firstStart();
            if (row.userStep) row.userStep(rig);
            rig.advance(1.0);
            const EndsRig::Setup userSet = rig.live();
            row.begin(rig);
            if (row.whileOn) row.whileOn(rig, userSet);
            rig.end(end);

            DspAppState& next = rig.start();
            EXPECT_EQ(rig.live(), userSet);
            EXPECT_FALSE(next.router().isolatedBus());
            EXPECT_FALSE(next.buses().hasTrial());
            // Every bus plays as the user set it: none is soloed or muted, so both play.
            const auto peaks = rig.peaks();
            ASSERT_EQ(peaks.size(), 2u);
            for (const auto& [bus, peak] : peaks) EXPECT_GT(peak, 1e-3f) << bus;
            if (row.atNextStart) row.atNextStart(rig, end);
        }
    }
}

}  // namespace
}  // namespace veltro
