/*
 * Holds the selected bus's band list and carries an edit from the page to the bus: the list
 * changes at once, recorded() files a history step, and edited() announces the change and starts a
 * debounced write. flushPendingEQ() hands the waiting bands to the bus commands. The resulting
 * change signal comes back through busConfigsChanged() and followStoredBands(), where
 * lastAppliedJSON_ tells the editor's own write from one made elsewhere, which reloads the list.
 * Undo and redo swap in whole lists from the history and then take the same edited() path, so they
 * are written like other edits.
 */
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"

namespace veltro {

namespace Key = UserPreferences::Key;

namespace {

std::optional<EQBands> copyOf(const EQBands* bands) { return bands ? std::optional<EQBands>(*bands) : std::nullopt; }

// Both none, or the same bands.
bool same(const EQBands* stored, const std::optional<EQBands>& seen) {
    // With one side missing, the two agree only if both are: a bus without text differs from a bus
    // with an empty band list.
    if (!stored || !seen) return !stored && !seen;
    return sameBands(*stored, *seen);
}

// `stored` on `busId` is what the editor's own accepted write left there.
bool isEcho(const std::optional<ParametricEQEditor::AppliedEQ>& applied, const Uuid& busId, const EQBands* stored) {
    return applied && stored && applied->busId == busId && sameBands(applied->bands, *stored);
}

// The first place where `now` holds a band that `before` did not hold there (another band, or the
// same with other values); none where `now` only lacks some of `before`'s bands.
std::optional<std::size_t> firstChange(const std::vector<EditableBand>& before, const std::vector<EditableBand>& now) {
    // Undoing the removal of B from A, B, C compares A, C with A, B, C: the ids first differ at
    // place 1, so the answer is 1.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (i >= before.size() || before[i].id != now[i].id || !sameBand(before[i].band, now[i].band)) return i;
    return std::nullopt;
}

}  // namespace

// Members are initialised in declaration order, so settings_ is bound before readShowSpectrum()
// uses it.
ParametricEQEditor::ParametricEQEditor(BusReadings& buses, BusCommands& commands, Executor& executor, Settings& settings)
    : buses_(buses),
      commands_(commands),
      executor_(executor),
      settings_(settings),
      undo_(executor),
      showSpectrum_(readShowSpectrum()) {
    // Connected for the editor's whole life, unlike the controller's signals, so showSpectrum_
    // stays current while the page is hidden. A write that leaves the value as it was is not
    // announced.
    settingsConnection_ = settings_.changed.connect([this](const std::string& key) {
        if (key != Key::eqShowSpectrum) return;
        const bool show = readShowSpectrum();
        if (show == showSpectrum_) return;
        showSpectrum_ = show;
        showSpectrumChanged.emit(show);
    });
}

ParametricEQEditor::~ParametricEQEditor() {
    // Writes what waits, with nothing left to tell: no signal reaches the page being torn down.
    disconnectController();
    settingsConnection_.disconnect();
    // The timer's callback holds `this`, so it is cancelled before the members go; the waiting
    // edit is then written directly below.
    cancelTimer();
    if (!pendingEQ_) return;
    // A refusal keeps the bus's stored bands and sets the controller's error; there is no list to restore.
    (void)commands_.updateBusBands(pendingEQ_->busId, pendingEQ_->bands);
}

// --- page events ---

void ParametricEQEditor::shown() {
    if (shown_) return;
    shown_ = true;
    connectController();
    // The baseline for followStoredBands(), which reacts to differences from these bands only.
    lastSeenBands_ = copyOf(storedBands(buses_.selection().get()));
    // Signals were not followed while hidden, so the bus may no longer hold what this editor last
    // wrote.
    forgetStaleEcho();
    loadBandsForSelectedBus();
}

void ParametricEQEditor::hidden() {
    // Comes before the check and the disconnect: a waiting edit is written even if the page was
    // not shown, and while it is shown the echo still arrives through the connected signals.
    flushPendingEQ();
    if (!shown_) return;
    shown_ = false;
    disconnectController();
}

void ParametricEQEditor::pickBus(const std::optional<Uuid>& busId) {
    // The offer belongs to the bus being left; picking the bus already selected keeps it.
    if (busId != buses_.selection().get()) undo_.withdraw();
    flushPendingEQ();
    (void)commands_.selectBus(busId);
    // Needed even though selectionChanged() loads too: that signal is connected only between
    // shown() and hidden().
    loadBandsForSelectedBus();
}

void ParametricEQEditor::connectController() {
    controllerConnections_ += buses_.buses().changed.connect([this](const auto&) { busConfigsChanged(); });
    controllerConnections_ += buses_.selection().changed.connect([this](const auto&) { selectionChanged(); });
}

void ParametricEQEditor::disconnectController() { controllerConnections_.clear(); }

// --- edits ---

void ParametricEQEditor::addBand(float frequency) {
    // At the limit nothing happens at all, so no empty step enters the history.
    if (bands_.size() >= eqlimits::kMaxBandsPerBus) return;
    std::vector<EditableBand> before = bands_;
    bands_.emplace_back().band.frequency = frequency;
    // The band is already appended, so the list's size is its one-based number: the first band
    // added is band 1.
    recorded(std::move(before), eqeditor::addedBandText(bands_.size()));
}

void ParametricEQEditor::flat() {
    replaceBands(widgets::ReplacingOperation::FlatEQ, {}, eqeditor::flatUndoText(bands_.size()));
}

// Leaves `act` empty for the caller to set. The undo takes back the history's newest step instead
// of keeping a list of its own.
Replacement ParametricEQEditor::stepUndo(std::string text) {
    return Replacement{nullptr, {}, std::move(text), [this] { return undo(); }};
}

void ParametricEQEditor::replaceBands(widgets::ReplacingOperation operation, std::vector<EditableBand> bands,
                                      std::string undoText) {
    // Refers to this call's parameters and moves the new bands out, so it must run at most once
    // and before this function returns.
    const auto act = [this, &bands, &undoText] {
        std::vector<EditableBand> before = std::exchange(bands_, std::move(bands));
        recorded(std::move(before), undoText);
        return true;
    };
    // An empty list has nothing to lose, so the change runs without a guard or an offer.
    if (bands_.empty()) {
        (void)act();
        return;
    }
    Replacement replacement = stepUndo(undoText);
    replacement.act = act;
    // Without a selected bus recorded() keeps no step, so no shelf is passed: its undo would have
    // nothing to take back.
    guardReplacingWith(operation, buses_.selection().get() ? &undo_ : nullptr, std::move(replacement), nullptr);
}

void ParametricEQEditor::removeBand(std::size_t index) {
    if (index >= bands_.size()) return;
    // Index 0 is band 1 in the text.
    const std::string text = eqeditor::removedBandText(index + 1);
    Replacement replacement = stepUndo(text);
    replacement.act = [this, index, &text] {
        std::vector<EditableBand> before = bands_;
        bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(index));
        recorded(std::move(before), text);
        return true;
    };
    guardReplacingWith(widgets::ReplacingOperation::RemoveEQBand, buses_.selection().get() ? &undo_ : nullptr,
                       std::move(replacement), nullptr);
}

// Only asks: a history that no longer ends on the list is dropped by undo(), redo() or a load, not
// here.
bool ParametricEQEditor::canUndo() const {
    const auto bus = buses_.selection().get();
    return bus && history_.undoable(*bus) != nullptr;
}

bool ParametricEQEditor::canRedo() const {
    const auto bus = buses_.selection().get();
    return bus && history_.redoable(*bus) != nullptr;
}

bool ParametricEQEditor::undo() {
    const auto bus = buses_.selection().get();
    // Comes before the step is looked up, since it may drop the history and the step with it.
    keepHistoryIfCurrent();
    const EQEditHistory::Step* step = bus ? history_.undoable(*bus) : nullptr;
    if (step == nullptr) return false;
    guardReplacingWith(widgets::ReplacingOperation::UndoEQEdit, &undo_,
                       Replacement{[this, bus] {
                                       // The earlier list returns with its ids, which lets
                                       // firstChange() match bands across the step.
                                       std::vector<EditableBand> after = std::exchange(bands_, history_.undo(*bus).before);
                                       edited();
                                       // Set after edited(), which clears it.
                                       broughtBack_ = firstChange(after, bands_);
                                       return true;
                                   },
                                   {},
                                   eqeditor::undoneText(step->text),
                                   [this] { return redo(); },
                                   UndoShelf::kRedo},
                       nullptr);
    return true;
}

bool ParametricEQEditor::redo() {
    const auto bus = buses_.selection().get();
    keepHistoryIfCurrent();
    const EQEditHistory::Step* step = bus ? history_.redoable(*bus) : nullptr;
    if (step == nullptr) return false;
    Replacement replacement = stepUndo(step->text);
    replacement.act = [this, bus] {
        // The list as it stood after the step, ids included. broughtBack_ stays empty here, as
        // edited() clears it.
        bands_ = history_.redo(*bus).after;
        edited();
        return true;
    };
    guardReplacingWith(widgets::ReplacingOperation::RedoEQEdit, &undo_, std::move(replacement), nullptr);
    return true;
}

// Expects bands_ to hold the new list already and `before` the old one. Without a selected bus no
// step is kept, but the change is still announced.
void ParametricEQEditor::recorded(std::vector<EditableBand> before, std::string text,
                                  std::optional<EQEditHistory::Merge> merge) {
    if (const auto bus = buses_.selection().get()) {
        // The offer of an older step goes: Undo now reaches this one first. An offering step offers
        // its own once this returns.
        undo_.withdraw();
        history_.record(*bus, EQEditHistory::Step{std::move(before), bands_, std::move(text), merge});
    }
    edited();
}

template <typename Change>
void ParametricEQEditor::editBand(const Uuid& bandId, EQEditHistory::Value value, Change change) {
    const auto it = std::find_if(bands_.begin(), bands_.end(), [&](const EditableBand& b) { return b.id == bandId; });
    if (it == bands_.end()) return;
    // Copied before `change` writes into bands_ through the iterator; otherwise the step would
    // hold the new value on both sides.
    std::vector<EditableBand> before = bands_;
    change(it->band);
    const std::size_t number = static_cast<std::size_t>(it - bands_.begin()) + 1;
    // Indexed by EQEditHistory::Value, so the order must match that enum's. FrequencyAndGain has
    // no entry here and takes the other text.
    static constexpr const char* kValueNames[] = {"type", "frequency", "gain", "Q"};
    std::string text = value == EQEditHistory::Value::FrequencyAndGain
                           ? eqeditor::movedBandText(number)
                           : eqeditor::changedBandText(kValueNames[static_cast<int>(value)], number);
    // Band and value together mark which edits may merge into one step, until flushPendingEQ()
    // seals it.
    recorded(std::move(before), std::move(text), EQEditHistory::Merge{bandId, value});
}

void ParametricEQEditor::setBandType(const Uuid& bandId, EQBandType type) {
    editBand(bandId, EQEditHistory::Value::Type, [type](EQBand& b) { b.type = static_cast<std::uint8_t>(type); });
}

void ParametricEQEditor::setBandFrequency(const Uuid& bandId, float frequencyHz) {
    editBand(bandId, EQEditHistory::Value::Frequency, [frequencyHz](EQBand& b) { b.frequency = frequencyHz; });
}

void ParametricEQEditor::setBandGain(const Uuid& bandId, float gainDb) {
    editBand(bandId, EQEditHistory::Value::Gain, [gainDb](EQBand& b) { b.gain = gainDb; });
}

void ParametricEQEditor::setBandQ(const Uuid& bandId, float q) {
    editBand(bandId, EQEditHistory::Value::Q, [q](EQBand& b) { b.q = q; });
}

void ParametricEQEditor::setBandFrequencyAndGain(const Uuid& bandId, float frequencyHz, float gainDb) {
    editBand(bandId, EQEditHistory::Value::FrequencyAndGain, [frequencyHz, gainDb](EQBand& b) {
        b.frequency = frequencyHz;
        b.gain = gainDb;
    });
}

void ParametricEQEditor::applyPreset(const EQPreset& preset) {
    // A preset's type text enters here: one that names no type stays a band no engine takes.
    std::vector<EditableBand> bands(preset.bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EQPresetBand& b = preset.bands[i];
        bands[i].band.type = eqBandTypeCode(b.type);
        bands[i].band.frequency = b.freq;
        bands[i].band.q = b.q;
        bands[i].band.gain = b.gain;
    }
    // bands_ still lists the bands about to be replaced, so the text counts those and not the
    // preset's.
    replaceBands(widgets::ReplacingOperation::ApplyEQPreset, std::move(bands),
                 eqeditor::presetUndoText(bands_.size(), preset.name));
}

void ParametricEQEditor::edited() {
    // Cleared before the signal, so a listener never reads the place left by an earlier undo.
    broughtBack_.reset();
    bandsChanged.emit();
    applyEQ();
}

// --- the pipeline ---

const EQBands* ParametricEQEditor::storedBands(const std::optional<Uuid>& busId) const {
    if (!busId) return nullptr;
    const auto& buses = buses_.buses().get();
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == *busId; });
    if (it == buses.end() || !it->userBands) return nullptr;
    // Points into the stored bus list, so it must not be kept across a change of that list;
    // copyOf() makes the copies that are kept.
    return &it->userBands->shownBands();
}

void ParametricEQEditor::loadBandsForSelectedBus() {
    // No bus, and a bus without text, load no bands.
    const EQBands* stored = storedBands(buses_.selection().get());
    // The page builds a row and draws a handle per band: never more than a bus takes,
    // whatever the stored text holds.
    const std::size_t count = stored ? std::min(stored->size(), eqlimits::kMaxBandsPerBus) : 0;
    bands_ = editableBands(stored ? std::span<const EQBand>(stored->data(), count) : std::span<const EQBand>());
    // Compares the history with the list just loaded, and does so before the signal, so listeners
    // asking canUndo() get the answer for the new list.
    keepHistoryIfCurrent();
    bandsChanged.emit();
}

void ParametricEQEditor::keepHistoryIfCurrent() {
    const auto bus = buses_.selection().get();
    if (bus && history_.keepIfEndsOn(*bus, bands_)) undo_.withdraw();
}

void ParametricEQEditor::applyEQ() {
    const auto selected = buses_.selection().get();
    if (!selected) return;
    // Replaces an edit still waiting, so only the newest bands are written. The stored bands noted
    // here let busConfigsChanged() recognise a change made elsewhere.
    pendingEQ_ = PendingEQ{*selected, bandsOf(bands_), copyOf(storedBands(selected))};
    cancelTimer();
    // Read after cancelTimer() has raised it, so it matches until the next cancel. With edits at 0
    // and 100 ms, the second cancels the first timer and the write is due at 250 ms.
    const std::uint64_t generation = timerGeneration_;
    pendingEQTask_ = executor_.postAfter(kDebounce, [this, generation] {
        if (generation != timerGeneration_) return;
        // The timer has run, so its id is cleared before flushPendingEQ() would try to cancel it.
        pendingEQTask_ = 0;
        flushPendingEQ();
    });
}

void ParametricEQEditor::cancelTimer() {
    // Raised even when no timer is listed, so a callback that can no longer be stopped finds
    // itself outdated and returns.
    ++timerGeneration_;
    if (pendingEQTask_ == 0) return;
    // False only when the timer already ran, which is what cancelling asks for.
    (void)executor_.cancel(pendingEQTask_);
    pendingEQTask_ = 0;
}

void ParametricEQEditor::flushPendingEQ() {
    cancelTimer();
    if (!pendingEQ_) return;
    // Taken out before the write, because busConfigsChanged() can run inside that call and must
    // not find this edit still waiting.
    const PendingEQ edit = std::move(*pendingEQ_);
    pendingEQ_.reset();
    // What is written is one step: the next edit of the same value is a step of its own.
    history_.seal(edit.busId);
    // Recorded before the call: the controller tells the change inside it.
    lastAppliedJSON_ = AppliedEQ{edit.busId, edit.bands};
    const bool accepted = commands_.updateBusBands(edit.busId, edit.bands);
    if (!accepted) lastAppliedJSON_.reset();
    // The edit went to its own bus; the list now shows another one and stays as it is.
    if (buses_.selection().get() != edit.busId) return;
    // A refused edit leaves the list; an accepted one reloads it only when the list was
    // loaded again while the edit waited (the selection went away and came back).
    if (!accepted || !sameBands(bands_, edit.bands)) loadBandsForSelectedBus();
}

// --- following the controller ---

void ParametricEQEditor::selectionChanged() {
    undo_.withdraw();
    loadBandsForSelectedBus();
    // Moves lastSeenBands_ on to the new bus. Stored bands that the load just took over whole are
    // not loaded a second time.
    followStoredBands();
}

void ParametricEQEditor::busConfigsChanged() {
    forgetStaleEcho();
    // A waiting edit yields to a newer stored text of its bus written elsewhere.
    if (pendingEQ_) {
        const auto& buses = buses_.buses().get();
        const bool busExists = std::any_of(buses.begin(), buses.end(),
                                           [&](const OutputBusConfig& b) { return b.id == pendingEQ_->busId; });
        const EQBands* stored = storedBands(pendingEQ_->busId);
        const bool ownEcho = isEcho(lastAppliedJSON_, pendingEQ_->busId, stored);
        // A bus missing from the list does not drop the edit: its bands then read as none without
        // having been rewritten. The editor's own write is no reason either.
        if (busExists && !same(stored, pendingEQ_->baseBands) && !ownEcho) {
            cancelTimer();
            pendingEQ_.reset();
        }
    }
    followStoredBands();
}

void ParametricEQEditor::followStoredBands() {
    const auto selected = buses_.selection().get();
    const EQBands* stored = storedBands(selected);
    // The signal covers the whole bus list, so changes to other buses or other settings end here.
    if (same(stored, lastSeenBands_)) return;
    lastSeenBands_ = copyOf(stored);
    storedBandsChanged(selected, stored);
}

void ParametricEQEditor::storedBandsChanged(const std::optional<Uuid>& busId, const EQBands* stored) {
    // Decided before the reset below, which removes what it is compared with.
    const bool echo = busId && isEcho(lastAppliedJSON_, *busId, stored);
    // An echo is passed once; any other change ends it.
    lastAppliedJSON_.reset();
    if (echo) return;
    // Keeps the ids, and with them the rows and handles in use; a reload would give each band a
    // new one.
    if (stored && sameBands(bands_, *stored)) return;
    loadBandsForSelectedBus();
}

// Once the bus holds other bands, a later return to the applied ones was made elsewhere and must
// not pass as an echo.
void ParametricEQEditor::forgetStaleEcho() {
    if (lastAppliedJSON_ && !isEcho(lastAppliedJSON_, lastAppliedJSON_->busId, storedBands(lastAppliedJSON_->busId)))
        lastAppliedJSON_.reset();
}

// --- settings ---

bool ParametricEQEditor::readShowSpectrum() const {
    return settings_.getBool(Key::eqShowSpectrum).value_or(UserPreferences::Default::eqShowSpectrum);
}

// Only writes the setting: showSpectrum_ and its signal follow from the handler connected in the
// constructor, the same way for a change from another editor.
void ParametricEQEditor::setShowSpectrum(bool show) { settings_.setBool(Key::eqShowSpectrum, show); }

}  // namespace veltro
