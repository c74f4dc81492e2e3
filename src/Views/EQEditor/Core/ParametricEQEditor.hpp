#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/Uuid.hpp"
#include "Views/EQEditor/Core/EQEditHistory.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

class BusCommands;
class BusReadings;
class Settings;
struct EQPreset;
struct Replacement;

// The editing core of the parametric EQ page: the selected bus's band list,
// the debounced write of its bands to the bus editor, and the rules that
// reload the list from the bus's stored bands.
//
// Every edit changes bands() at once and then calls applyEQ(); the bands
// reach the controller once the edits have paused for kDebounce, always for
// the bus the edit was made on. A refused write reloads the stored bands when
// that bus is still selected (so does an accepted one that the list no longer
// shows, after the selection went away and came back). A change of the selected
// bus's stored bands made elsewhere reloads the list; the echo of the editor's own
// accepted write does not, nor does stored text that holds the bands the list
// shows. A waiting edit whose bus's stored bands change elsewhere is dropped, so
// it never overwrites the newer ones. Bands are compared as values (sameBands),
// never as text.
//
// The page widget reports shown(), hidden() and picks in its own bus list;
// the controller's change signals count only between shown() and hidden().
// Main thread only. The bus list and its commands, the executor and the settings outlive it.
class ParametricEQEditor {
public:
    static constexpr std::chrono::milliseconds kDebounce{150};

    struct PendingEQ {
        Uuid busId;                          // the bus selected when the edit was made
        EQBands bands;                       // the bands of that edit
        std::optional<EQBands> baseBands;    // that bus's stored bands when the edit was made
    };

    // The editor's own accepted write, until its echo has passed.
    struct AppliedEQ {
        Uuid busId;
        EQBands bands;
    };

    ParametricEQEditor(BusReadings& buses, BusCommands& commands, Executor& executor, Settings& settings);
    // Writes a waiting edit; tells nothing more.
    ~ParametricEQEditor();
    ParametricEQEditor(const ParametricEQEditor&) = delete;
    ParametricEQEditor& operator=(const ParametricEQEditor&) = delete;

    // --- page events ---
    // Loads the selected bus's bands and starts following the controller.
    void shown();
    // Writes a waiting edit and stops following the controller.
    void hidden();
    bool isShown() const { return shown_; }
    // A pick in the page's own bus list: the waiting edit goes first, then the selection changes.
    void pickBus(const std::optional<Uuid>& busId);

    // --- edits: each changes bands(), is one step of the bus's history and schedules a write ---
    // Peaking, 1000 Hz, Q 1, 0 dB, at the end.
    // Appends a peaking band (Q 1, 0 dB) at `frequency`, by default 1000 Hz.
    void addBand(float frequency = 1000.0f);
    // Flat, a preset over listed bands and a removed band offer their undo on undoShelf(); any
    // other edit withdraws an offer, whose step Undo then reaches only after the newer ones. A pick
    // of another bus withdraws it too.
    void flat();
    // Out of range: nothing.
    void removeBand(std::size_t index);
    // By band id; an unknown id changes nothing.
    void setBandType(const Uuid& bandId, EQBandType type);
    void setBandFrequency(const Uuid& bandId, float frequencyHz);
    void setBandGain(const Uuid& bandId, float gainDb);
    void setBandQ(const Uuid& bandId, float q);
    // One edit for both values (a graph handle moves both at once).
    void setBandFrequencyAndGain(const Uuid& bandId, float frequencyHz, float gainDb);
    // The preset's bands, values unchanged, replace the list.
    void applyPreset(const EQPreset& preset);

    // --- the selected bus's history ---
    // Takes back its newest step and offers Redo on undoShelf(); false when there is none. A history
    // that no longer ends on the list shown (its bands changed another way) is dropped, never applied.
    bool undo();
    // Brings back the newest step undone and offers its Undo; false when there is none.
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    // The place of the first band the last undo brought back or changed back (where the focus goes
    // after a keyboard Undo); none when it only took bands away, or after any other change.
    std::optional<std::size_t> broughtBack() const { return broughtBack_; }

    // --- the pipeline ---
    // The selected bus's stored bands, each with a new id; empty without a
    // selected bus, for an id no bus has and for a bus without text.
    void loadBandsForSelectedBus();
    // Makes bands() the pending edit of the selected bus and restarts the
    // debounce; nothing without a selected bus.
    void applyEQ();
    // Stops the debounce and writes the pending edit, if any, now.
    void flushPendingEQ();

    const std::vector<EditableBand>& bands() const { return bands_; }
    UndoShelf& undoShelf() { return undo_; }
    const std::optional<PendingEQ>& pendingEQ() const { return pendingEQ_; }
    // The running debounce timer; 0 when none.
    Executor::TimerId pendingEQTask() const { return pendingEQTask_; }
    const std::optional<AppliedEQ>& lastAppliedJSON() const { return lastAppliedJSON_; }

    // The stored "eqShowSpectrum" setting, shared by every editor on the same settings.
    bool showSpectrum() const { return showSpectrum_; }
    void setShowSpectrum(bool show);

    // After every change of bands() (edit or load).
    Signal<> bandsChanged;
    // When the stored "eqShowSpectrum" setting changes, from any editor.
    Signal<bool> showSpectrumChanged;

private:
    // The stored bands of a bus as the views show them; none when there is no such bus or it
    // has no text.
    const EQBands* storedBands(const std::optional<Uuid>& busId) const;
    void edited();
    // Records the change from `before` to bands() as a step of the selected bus, then edited().
    void recorded(std::vector<EditableBand> before, std::string text,
                  std::optional<EQEditHistory::Merge> merge = std::nullopt);
    // One edit of one value of a band: `change` changes it; recorded as `value` of that band.
    template <typename Change>
    void editBand(const Uuid& bandId, EQEditHistory::Value value, Change change);
    // The undo a step's offer runs: the newest step, which the offered one is while offered.
    Replacement stepUndo(std::string text);
    void cancelTimer();
    void connectController();
    void disconnectController();
    void selectionChanged();
    void busConfigsChanged();
    // Runs the stored-bands check when the selected bus's stored bands differ from the last seen.
    void followStoredBands();
    void storedBandsChanged(const std::optional<Uuid>& busId, const EQBands* stored);
    void forgetStaleEcho();
    bool readShowSpectrum() const;
    // Puts `bands` in place of the listed ones through the guard of `operation`, whose undo takes
    // the step back; without listed bands there is nothing to guard.
    void replaceBands(widgets::ReplacingOperation operation, std::vector<EditableBand> bands, std::string undoText);
    // After a load: drops the selected bus's history (and its offer) unless it ends on the list.
    void keepHistoryIfCurrent();

    BusReadings& buses_;
    BusCommands& commands_;
    Executor& executor_;
    Settings& settings_;

    std::vector<EditableBand> bands_;
    EQEditHistory history_;
    UndoShelf undo_;
    std::optional<std::size_t> broughtBack_;
    std::optional<PendingEQ> pendingEQ_;
    Executor::TimerId pendingEQTask_ = 0;
    std::uint64_t timerGeneration_ = 0;  // a timer that finds a newer one ran out does nothing
    std::optional<AppliedEQ> lastAppliedJSON_;
    bool showSpectrum_;

    bool shown_ = false;
    std::optional<EQBands> lastSeenBands_;  // the selected bus's stored bands, as last seen while shown
    ConnectionBag controllerConnections_;
    Connection settingsConnection_;
};

}  // namespace veltro
