// Every operation of the windows that writes over or removes what the user set or stored, run
// through the path the windows use, each showing the guard the table gives it: it asks first and
// nothing changes until answered, it acts and its undo puts back exactly what went, or it keeps
// every stored file as it was. A new operation adds one entry to the rows below.
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Recording/DiagnosticCapture.hpp"
#include "Models/EQBand.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/PEQBandText.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/BusRoutingSections.hpp"
#include "Views/Profiles/Core/ProfilesPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/Controls/BusRemoval.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro::testing {
namespace {

using widgets::ReplacingGuard;
using widgets::ReplacingOperation;

// Adjacent literals join into one JSON array. The number of bands matters: the row for the
// wizard's correction expects a text that speaks of "the 3 EQ bands".
constexpr const char* kThreeBands =
    R"([{"type":"peaking","freq":100,"q":1,"gain":-3},{"type":"peaking","freq":1000,"q":2,"gain":2},)"
    R"({"type":"high_shelf","freq":8000,"q":0.7,"gain":-1}])";

// Answers the folder import's dialog with one folder.
class ReplacingRowFolderChooser final : public ProfileImportChooser {
public:
    // The executor is held by reference and has to outlive the chooser, while the folder is the
    // chooser's own copy.
    ReplacingRowFolderChooser(Executor& executor, std::filesystem::path folder) : executor_(executor), folder_(std::move(folder)) {}
    void choose(const ProfileImportRequest&, Completion completion) override {
        // The answer is posted instead of given inside the call, so an import goes on when the
        // executor next runs, and its caller has to pump. The task owns both the completion and a
        // copy of the folder, so it does not depend on the chooser still being there.
        executor_.post([completion = std::move(completion), folder = folder_] { completion(std::vector<std::filesystem::path>{folder}); });
    }

private:
    Executor& executor_;
    std::filesystem::path folder_;
};

// A bus "Left" with three bands and a correction filter, stored profiles "Club" and "Desk" holding
// it, "Desk" active, then Left's level changed: the buses are held by no stored profile.
class ReplacingOperationsTest : public ControllerViewTest {
protected:
    ReplacingOperationsTest() {
        // Both devices are added before the refresh, so that the device manager knows them when
        // the bus is set up. "sim:four" has room for the pair 3–4, which the last test needs.
        machine().addDevice("sim:left");
        machine().addDevice("sim:four", DeviceOptions{.streams = {4}});
        state().buses().deviceManager().refresh();
        OutputBusConfig left = ControllerFixture::bus("Left", "sim:left");
        left.userBands = PEQBandText(kThreeBands);
        left.correctionFIR = BusCorrectionFIR{"Room correction wizard", 4096, 48000.0, "taps.wav"};
        presetBuses({left});
        state().buses().selectBus(left.id);
        EXPECT_TRUE(state().profiles().saveProfile("Club"));
        EXPECT_TRUE(state().profiles().saveProfile("Desk"));
        // Changed after both saves on purpose: the live buses now differ from the active profile,
        // so loading "Desk" again would lose something and has to ask.
        state().buses().updateBusVolume(left.id, -12.0f);
        pump();
        // The snapshots are taken last, after the pump, so that they hold the settled scene.
        // unchanged() compares with them from here on.
        before = state().buses().storedBuses();
        filesBefore = storedFiles();
    }

    // The same buses, their bands compared as values (a rewritten text may differ in its spelling).
    static bool sameSetup(std::vector<OutputBusConfig> a, std::vector<OutputBusConfig> b) {
        // Buses are compared by position, so the same buses in another order count as a different
        // setup.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // A bus without a band text is compared as one with an empty list, so unset and empty
            // bands count as equal.
            const EQBands none;
            if (!sameBands(a[i].userBands ? a[i].userBands->shownBands() : none, b[i].userBands ? b[i].userBands->shownBands() : none))
                return false;
            // With the bands already compared by value, they are cleared on both sides so that
            // operator== judges everything else. The vectors are passed by value, so the callers'
            // buses keep their bands.
            a[i].userBands.reset();
            b[i].userBands.reset();
            if (!(a[i] == b[i])) return false;
        }
        return true;
    }
    std::filesystem::path profilesFolder() { return state().profileManager().profilesDirectoryURL(); }
    std::filesystem::path deskFile() { return profilesFolder() / "Desk.json"; }
    // Opened as binary so that no line ending is translated. A file that cannot be opened yields
    // an empty string, which lets a missing profile show up as a difference instead of an error.
    static std::string fileBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Every stored profile file by name, with its bytes.
    std::map<std::string, std::string> storedFiles() {
        std::map<std::string, std::string> files;
        // The iterator does not descend, and directories are skipped. Copies set aside in the
        // ".deleted" subfolder are therefore not counted as stored profiles.
        for (const auto& entry : std::filesystem::directory_iterator(profilesFolder()))
            if (entry.is_regular_file()) files.emplace(entry.path().filename().string(), fileBytes(entry.path()));
        return files;
    }
    // What the user set: the buses and every stored profile.
    bool unchanged() {
        // Both comparisons run before either is reported, so a failure shows whether the buses,
        // the files or both have changed.
        const bool buses = sameSetup(state().buses().storedBuses(), before);
        const bool files = storedFiles() == filesBefore;
        EXPECT_TRUE(buses);
        EXPECT_TRUE(files) << "the stored profiles changed";
        return buses && files;
    }
    // Every stored file as it was, beside the new one `added` (none: nothing added), which goes again.
    bool keptBeside(const std::optional<std::string>& added) {
        std::map<std::string, std::string> files = storedFiles();
        if (added) {
            // The new file is taken out of the map and off the disk. unchanged() reads the folder
            // again, so a leftover "Desk (2).json" would make it fail, here and in the rows that
            // follow.
            EXPECT_EQ(files.erase(*added + ".json"), 1u) << *added << " was stored";
            std::filesystem::remove(profilesFolder() / (*added + ".json"));
        }
        return files == filesBefore && unchanged();
    }
    bool askedByDialog(const std::string& title) {
        pump();
        // Exactly one dialog may wait. A second one, or one with another title, counts as not
        // asked.
        const bool asked = dialogs.waiting() == 1 && dialogs.requests.back().title == title;
        // The question is declined, so a check of unchanged() made after this call also covers the
        // answer "no". It also leaves no dialog waiting that would spoil the count in the next
        // row.
        if (dialogs.waiting() == 1) dialogs.answerConfirm(false);
        pump();
        return asked;
    }

    std::vector<OutputBusConfig> before;
    std::map<std::string, std::string> filesBefore;
};

// What one row saw. A row sets at most one of these, and a row whose path failed leaves them all
// false, which matches none of the three guards in the final comparison.
struct Observed {
    bool asked = false;       // a question waits and nothing changed
    bool undone = false;      // it changed, and its undo brought everything back
    bool kept = false;        // every stored file stayed as it was
};

TEST_F(ReplacingOperationsTest, EveryOperationThatReplacesWhatTheUserSetAsksOrOffersItsUndo) {
    // The id stays valid for all rows, because each row has to leave the bus in place.
    const Uuid left = before.at(0).id;
    // `settle` writes what waits (the EQ's debounced edit).
    const auto undoRestores = [&](UndoShelf& shelf, const std::function<bool()>& changed,
                                  const std::function<void()>& settle = [] {}) {
        // An undo proves nothing unless something has changed first and the shelf offers it, so
        // the row fails here before trying.
        if (!changed() || !shelf.text()) return false;
        EXPECT_TRUE(shelf.undo());
        settle();
        pump();
        return unchanged();
    };
    // The guards passed, in order: an operation's own first (its undo may pass under its own).
    std::vector<ReplacingOperation> guarded;
    // An operation of the EQ page after `setup` (whose guards are not counted), its undo once the
    // debounced edit is written; then the bus's bands as they were.
    const auto eqUndoRestores = [&](const std::function<void(ParametricEQEditor&)>& act,
                                    const std::function<void(ParametricEQEditor&)>& setup = [](ParametricEQEditor&) {}) {
        // A new editor for each call, so that no edit history or undo offer of an earlier row can
        // take part.
        ParametricEQEditor editor(state().buses(), state().buses(), machine().executor, machine().settings);
        editor.shown();
        setup(editor);
        // The edits of the setup are written before the guards are cleared. What `guarded` holds
        // afterwards comes from the operation under test, which the main loop expects in first
        // place.
        editor.flushPendingEQ();
        pump();
        guarded.clear();
        // The undo has to return to this state, which need not be the fixture's own. In the row
        // for undoing an edit, the setup has already added a fourth band.
        const std::vector<OutputBusConfig> was = state().buses().storedBuses();
        act(editor);
        // The edit is debounced, so without this flush the stored buses would still look unchanged
        // in the next comparison.
        editor.flushPendingEQ();
        const bool changed = !sameSetup(state().buses().storedBuses(), was);
        EXPECT_TRUE(changed && editor.undoShelf().text());
        if (!changed || !editor.undoShelf().undo()) return false;
        editor.flushPendingEQ();
        pump();
        const bool back = sameSetup(state().buses().storedBuses(), was);
        // Brings back the fixture's three bands whatever the setup added. Just then can
        // unchanged(), which compares with the first snapshot, hold again.
        EXPECT_TRUE(state().buses().updateBusPEQ(left, PEQBandText(kThreeBands)));
        pump();
        return back && unchanged();
    };
    // The rows are only defined here and run in the loop at the end, in the order of the operation
    // table. They capture by reference, so they use the `guarded` and `left` of this test.
    const std::map<ReplacingOperation, std::function<Observed()>> rows{
        {ReplacingOperation::LoadProfile,
         [&] {
             // Loading Desk again would replace the changed level.
             ProfileSwitch profileSwitch(profileSwitchProfiles(state().profiles(), state().profiles()));
             // A request that returns false and stays pending is waiting for its answer. The
             // switch is local to the row, so it ends here without being answered.
             const bool waits = !profileSwitch.request("Desk") && profileSwitch.pending();
             return Observed{waits && unchanged(), false};
         }},
        {ReplacingOperation::SaveOverProfile,
         [&] {
             // The Profiles page's save sheet under Club's name, Desk being active.
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.shown();
             page.openSaveSheet();
             page.setNewProfileName("Club");
             // The save has to report failure and leave its sheet open while the question waits.
             // Otherwise the name typed by the user would be gone after a "no".
             const bool waits = !page.save(askThroughDialogs(nullptr)) && page.showSaveSheet();
             return Observed{waits && askedByDialog("A profile named 'Club' already exists. Replace it?") && unchanged()};
         }},
        {ReplacingOperation::RenameProfile,
         [&] {
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.shown();
             page.beginRename("Club");
             // "Desk" is already taken, so the rename must not write over it. The result of the
             // commit is not looked at, because the comparison of the files tells the outcome.
             page.setRenameTarget("Desk");
             (void)page.commitRename("Club");
             return Observed{.kept = keptBeside(std::nullopt)};
         }},
        {ReplacingOperation::ImportProfile,
         [&] {
             // A file from elsewhere holding a profile named "Desk".
             const std::filesystem::path elsewhere = profilesFolder().parent_path() / "incoming";
             // The folder lies beside the profiles folder, not inside it, so its files do not
             // appear among the stored ones.
             std::filesystem::create_directories(elsewhere);
             std::ofstream(elsewhere / "Desk.json", std::ios::binary) << filesBefore.at("Desk.json");
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.importProfile(elsewhere / "Desk.json");
             // The name is taken, so the import has to come in as "Desk (2)" and leave "Desk" byte
             // for byte as it was.
             return Observed{.kept = keptBeside("Desk (2)")};
         }},
        {ReplacingOperation::ImportProfileFolder,
         [&] {
             // A folder from elsewhere holding a later "Club": the stored Club stays aside for as long
             // as its undo is offered, and the Undo puts it back byte for byte.
             const std::filesystem::path elsewhere = profilesFolder().parent_path() / "incoming folder";
             std::filesystem::create_directories(elsewhere);
             // Desk's bytes go under Club's file name, so that the check below knows what
             // Club.json must contain after the import.
             std::ofstream(elsewhere / "Club.json", std::ios::binary) << filesBefore.at("Desk.json");
             // Set explicitly to an hour ahead: two files written in quick succession could carry
             // times too close to tell which is the later one.
             std::filesystem::last_write_time(elsewhere / "Club.json", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
             state().profiles().setProfileImportChooser(std::make_unique<ReplacingRowFolderChooser>(machine().executor, elsewhere));
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.importFolder();
             // The chooser posts its answer, so the import does its work during this pump and not
             // inside importFolder().
             pump();
             const std::filesystem::path club = profilesFolder() / "Club.json";
             const auto keptAside = [&] {
                 // The first copy set aside under the name "Club" decides. When there is none, the
                 // loop ends and the answer is false.
                 for (const auto& kept : state().profileManager().setAsideFiles())
                     if (kept.name == "Club") return fileBytes(profilesFolder() / ".deleted" / kept.file) == filesBefore.at("Club.json");
                 return false;
             };
             const bool replaced = fileBytes(club) == filesBefore.at("Desk.json") && keptAside();
             EXPECT_EQ(page.undoShelf().text(), "Replaced 'Club' by the imported copy.");
             // Stops one second before the offer would run out, the latest moment in this test at
             // which both the offer and the copy set aside must still be there.
             machine().executor.advance(UndoShelf::kOffered - std::chrono::seconds(1));
             const bool keptWhileOffered = page.undoShelf().text().has_value() && keptAside();
             // The change was checked before the clock moved, so the callback just passes on those
             // results. Reading Club.json alone would not show that its old copy was kept.
             const bool undone = undoRestores(page.undoShelf(), [&] { return replaced && keptWhileOffered; });
             std::filesystem::remove_all(elsewhere);
             // Clears the status, so that a message from the import is not carried into the next
             // row.
             state().status().dismiss();
             return Observed{.undone = undone};
         }},
        {ReplacingOperation::DuplicateProfile,
         [&] {
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.duplicateProfile("Club");
             return Observed{.kept = keptBeside("Club copy")};
         }},
        {ReplacingOperation::DeleteProfile,
         [&] {
             // An earlier deletion (made elsewhere, still kept) keeps its own undo through this one.
             const auto night = deskFile().parent_path() / "Night.json";
             // Night is a copy of Desk's file, so its bytes are known before it is deleted and can
             // be compared after it returns.
             const std::string nightBytes = fileBytes(deskFile());
             std::filesystem::copy_file(deskFile(), night);
             state().profiles().deleteProfile("Night");
             // Built after Night was deleted through the controller, so the page has to find that
             // deletion by itself. Together with Desk's it makes the two offers counted below.
             ProfilesPresenter page(state().profiles(), machine().executor, ProfilesPresenter::messagesOf(state().status()));
             page.deleteProfile("Desk");
             const bool both = page.undoShelf().offers().size() == 2;
             // The first undo must bring back Desk and not Night: unchanged() runs inside this
             // call and would fail on an extra Night.json. The second undo then restores Night,
             // which is removed again to leave the folder as it was.
             const bool undone = undoRestores(page.undoShelf(), [&] { return !std::filesystem::exists(deskFile()); });
             const bool earlierKept = page.undoShelf().undo() && fileBytes(night) == nightBytes;
             std::filesystem::remove(night);
             return Observed{.undone = both && undone && earlierKept};
         }},
        {ReplacingOperation::DeleteBus,
         [&] {
             askToRemoveBus(nullptr, busHardwareFaces(state().status(), state().buses()), left);
             // The && runs left to right: the dialog is declined first, and then the bus must
             // still be there.
             return Observed{askedByDialog("Delete 'Left'?") && unchanged(), false};
         }},
        {ReplacingOperation::RemoveCorrectionFilter,
         [&] {
             BusCorrectionFilterSection section(state().buses());
             section.setBus(state().buses().outputBusConfigs.get().at(0), false);
             section.show();
             pump();
             click(section.findChild<QPushButton*>(QStringLiteral("removeCorrectionFilter")));
             return Observed{askedByDialog("Remove the correction filter of 'Left'?") && unchanged(), false};
         }},
        {ReplacingOperation::ReplaceCorrectionFilter,
         [&] {
             // An impulse response over the bus's filter: the question comes once the file is chosen and read.
             const std::filesystem::path room = profilesFolder().parent_path() / "room.wav";
             DiagnosticCapture::writeFloatWav(room, {1.0f, 0.5f}, 1, 48000.0);
             BusImpulseResponseSection section(state().buses(), state().status());
             section.setBus(state().buses().outputBusConfigs.get().at(0), false);
             section.show();
             pump();
             click(section.findChild<QPushButton*>(QStringLiteral("loadImpulseResponse")));
             // The file dialog has to be waiting before it can be answered. It must also be
             // answered before askedByDialog looks, since that accepts one waiting dialog and
             // expects it to be the question.
             pump();
             dialogs.answer(std::vector<std::filesystem::path>{room});
             return Observed{askedByDialog("Replace the correction filter of 'Left'?") && unchanged(), false};
         }},
        {ReplacingOperation::ChangeBusDevice,
         [&] {
             BusDevicePicker picker(busHardwareFaces(state().status(), state().buses()), state().buses().outputBusConfigs.get().at(0));
             auto* combo = picker.findChild<QComboBox*>(QStringLiteral("busDeviceCombo"));
             // Takes whichever of the first two entries is not selected, because choosing the
             // current one again would change nothing.
             combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
             return Observed{false, undoRestores(picker.undoShelf(), [&] { return !sameSetup(state().buses().storedBuses(), before); })};
         }},
        {ReplacingOperation::FlatEQ,
         [&] { return Observed{false, eqUndoRestores([](ParametricEQEditor& editor) { editor.flat(); })}; }},
        {ReplacingOperation::ApplyEQPreset,
         [&] {
             return Observed{false, eqUndoRestores([](ParametricEQEditor& editor) {
                                 // One band in place of three, so the stored bands are sure to
                                 // differ and the undo has something to restore.
                                 editor.applyPreset(EQPreset{"p", "c", "One band", "", {{"peaking", 500.0f, 1.0f, 2.0f}}});
                             })};
         }},
        {ReplacingOperation::RemoveEQBand,
         [&] { return Observed{false, eqUndoRestores([](ParametricEQEditor& editor) { editor.removeBand(1); })}; }},
        // Undo takes back an added band; its Redo brings it back.
        {ReplacingOperation::UndoEQEdit,
         [&] {
             // The setup takes the bus from three bands to four and the undo back to three. The
             // shelf must then return to four, the state before the operation under test.
             return Observed{false, eqUndoRestores([](ParametricEQEditor& editor) { EXPECT_TRUE(editor.undo()); },
                                                   [](ParametricEQEditor& editor) { editor.addBand(); })};
         }},
        {ReplacingOperation::RedoEQEdit,
         [&] {
             return Observed{false, eqUndoRestores([](ParametricEQEditor& editor) { EXPECT_TRUE(editor.redo()); },
                                                   [](ParametricEQEditor& editor) {
                                                       editor.addBand();
                                                       // The added band is written before it is undone, so
                                                       // the setup goes from three bands to four and back
                                                       // to three. The redo then makes four, and the shelf
                                                       // has to return to three.
                                                       editor.flushPendingEQ();
                                                       EXPECT_TRUE(editor.undo());
                                                   })};
         }},
        {ReplacingOperation::ApplyCorrectionEQ,
         [&] {
             // The wizard's computed bands over Left's three; the bar under Apply puts them back.
             QWidget window;
             // The layout makes the window the wizard's parent, so the window deletes it when the
             // row returns. The pointers to the page and the bar are valid until then.
             auto* wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep{6});
             (new QVBoxLayout(&window))->addWidget(wizard);
             window.resize(1100, 900);
             window.show();
             MeasurementSession& session = sessionOf(wizard->presenter());
             // The results are placed straight into the session, so the row needs no measurement.
             // They are set before the pump so that the page can show them when Apply is clicked.
             MeasurementSessionTestAccess::set(session.correctionType(), CorrectionType::peq);
             MeasurementSessionTestAccess::set(session.correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(120.0f, 4.0f, -4.0f)});
             MeasurementSessionTestAccess::set(session.selectedBusID(), left);
             pump();
             QWidget* page = wizard->stepPage(6);
             click(byName<QPushButton>(page, QStringLiteral("applyCorrectionButton")));
             pump();
             const bool replaced = !sameSetup(state().buses().storedBuses(), before);
             auto* bar = byName<QWidget>(page, QStringLiteral("undoBar"));
             // Returns with no flag set, which fails the comparison below and keeps the row from
             // using a missing or hidden bar.
             if (!replaced || bar == nullptr || !bar->isVisible()) return Observed{};
             EXPECT_EQ(bar->accessibleName().toStdString(), "Room correction replaced the 3 EQ bands of 'Left'.");
             capture(&window, QStringLiteral("WizardApplyBandsUndo"));
             click(byName<QPushButton>(bar, QStringLiteral("undo")));
             pump();
             // The undo has to restore the bands and also withdraw its own offer.
             return Observed{false, unchanged() && !bar->isVisible()};
         }},
        {ReplacingOperation::ResetMeasurements,
         [&] {
             RoomCorrectionView wizard(wizardFaces(state()), WizardStep{1});
             wizard.confirmReset();
             return Observed{askedByDialog(roomwizard::kRoomWizardCorrectionTexts.resetQuestion) && unchanged(), false};
         }},
    };
    // Stops here with a clear message, because rows.at() would throw for an operation that has no
    // row.
    ASSERT_EQ(rows.size(), widgets::kReplacingOperations.size()) << "every operation of the table has its row";
    // Each view's path goes through the one guard, under its own operation.
    auto connection = replacingGuarded().connect([&](ReplacingOperation operation) { guarded.push_back(operation); });
    for (const ReplacingOperation operation : widgets::kReplacingOperations) {
        SCOPED_TRACE(static_cast<int>(operation));
        // Rows share one list, so operations noted by the row before must not count for this one.
        guarded.clear();
        const Observed observed = rows.at(operation)();
        // The row's own operation has to come first and, by the next check, exactly once. A view
        // that acts without the guard leaves the list empty and fails here.
        EXPECT_TRUE(!guarded.empty() && guarded.front() == operation) << "the view's path passed the guard by";
        EXPECT_EQ(std::count(guarded.begin(), guarded.end(), operation), 1);
        const ReplacingGuard guard = widgets::guardOf(operation);
        // The guard from the table selects the one flag that must be true, and the other two must
        // be false. For AsksFirst, asked is true while undone and kept are false.
        EXPECT_EQ(observed.asked, guard == ReplacingGuard::AsksFirst);
        EXPECT_EQ(observed.undone, guard == ReplacingGuard::OffersUndo);
        EXPECT_EQ(observed.kept, guard == ReplacingGuard::KeepsStored);
        // The rows run on one fixture, so a change left behind by one would distort those after
        // it.
        EXPECT_TRUE(unchanged()) << "each row leaves the scene as it found it";
    }
    // The callback writes to a local vector of this test, so it is disconnected before that vector
    // is destroyed.
    connection.disconnect();
}

// Every view that changes a bus's device or pair offers, under the picker, the undo that puts back
// the device and the pair the bus had.
TEST_F(ReplacingOperationsTest, ADeviceOrPairChangeFromEveryViewIsUndoneToTheDeviceAndPairBefore) {
    const Uuid left = before.at(0).id;
    // The device goes first: a change of device sets the pair back to offset 0, as the checks
    // below expect, and would discard an offset set earlier.
    ASSERT_TRUE(state().buses().updateBusDevice(left, "sim:four"));
    ASSERT_TRUE(state().buses().updateBusDeviceChannelOffset(left, 2));
    pump();
    // Reads the live list on each call and returns copies, so a result stays valid when the list
    // is replaced.
    const auto output = [&] {
        const OutputBusConfig& bus = state().buses().outputBusConfigs.get().at(0);
        return std::pair{bus.deviceUID, bus.deviceChannelOffset};
    };
    const std::pair<std::string, std::int64_t> was{"sim:four", 2};
    // Factories rather than finished views: each pass gets a new view, which starts without an
    // undo bar from the pass before.
    const std::map<std::string, std::function<std::unique_ptr<QWidget>()>> views{
        {"bus sheet", [&] { return std::make_unique<BusDetailSheet>(state().status(), state().buses(), left, [] {}); }},
        {"Hardware page",
         [&] { return std::make_unique<ConsoleHardware>(ConsoleHardwareFaces{state().status(), state().buses(), state().processing()}); }},
        {"Operator window",
         [&] { return std::make_unique<BusConfigEditor>(state().status(), state().buses(), state().meters(), left); }},
    };
    for (const auto& [name, make] : views) {
        for (const bool device : {true, false}) {
            SCOPED_TRACE(name + (device ? " device" : " pair"));
            const std::unique_ptr<QWidget> view = make();
            view->resize(900, 900);
            view->show();
            pump();
            // The picker holds its combo and the bar of its undo.
            auto* combo = view->findChild<QComboBox*>(device ? QStringLiteral("busDeviceCombo") : QStringLiteral("channelPairCombo"));
            ASSERT_NE(combo, nullptr);
            // The bar is looked up below this parent alone, since a view can hold a device picker
            // and a pair picker, each with its own bar.
            QWidget* picker = combo->parentWidget();
            // The device is matched by the start of its entry, so further text after "sim:left"
            // does no harm. Index 0 of the other combo is the first pair, offset 0.
            combo->setCurrentIndex(device ? combo->findText(QStringLiteral("sim:left"), Qt::MatchStartsWith) : 0);
            pump();
            // Both passes end at offset 0: the device pass on "sim:left", the pair pass still on
            // "sim:four".
            EXPECT_EQ(output(), (std::pair<std::string, std::int64_t>{device ? "sim:left" : "sim:four", 0}));
            auto* bar = picker->findChild<QWidget*>(QStringLiteral("undoBar"));
            ASSERT_TRUE(bar != nullptr && bar->isVisible());
            // The text describes the output before the change, so it is the same for both passes:
            // offset 2 on "sim:four" reads as channels 3–4.
            EXPECT_EQ(bar->accessibleName().toStdString(), "Output of 'Left' moved from 'sim:four' (channels 3\u20134).");
            capture(view.get(), QString::fromStdString("DeviceChangeUndo-" + name).replace(' ', '-'));
            click(bar->findChild<QPushButton*>(QStringLiteral("undo")));
            pump();
            // Device and pair must return together. This also gives the next pass the same
            // starting point.
            EXPECT_EQ(output(), was);
            EXPECT_FALSE(bar->isVisible());
        }
    }
}

}  // namespace
}  // namespace veltro::testing
