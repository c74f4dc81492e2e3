// Editing one output bus: the list entry first, then its running output; the
// buses tied to the devices present.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"

#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Models/BusName.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Recording/CorrectionFilterFiles.hpp"
#include "Models/LevelRange.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"
#include "Profiles/Profile.hpp"

namespace veltro {

namespace {

constexpr const char* kEnableRefused = "Stop processing before enabling an output that is not running.";
constexpr const char* kPEQRefused = "Invalid EQ settings; the saved and active filters were retained.";
// The rate setBusPEQ checks bands against when the bus has no running output and the capture has
// no stream format to take one from.
constexpr double kDefaultValidationRate = 48000.0;
constexpr const char* kFIRRefused = "The bus's engine refused the FIR filter; the active filters were retained.";

// The taps at the rate of the output that plays them.
std::vector<float> tapsAtRate(const std::vector<float>& taps, double designRate, double busRate) {
    // Written as negated comparisons so that a NaN rate is caught along with zero and negative
    // ones; with either rate unknown the taps pass through unconverted.
    if (!(designRate > 0.0) || !(busRate > 0.0)) return taps;
    return FIRFileLoader::resampleTaps(taps, designRate, busRate);
}

// A correction filter's time zero in samples at the output's rate.
std::uint32_t correctionArrival(std::int64_t timeZero, double designRate, double busRate) {
    // Scales with the same two rates as the taps, so that time zero stays on the same tap: 480
    // samples designed at 48000 become 960 on a 96000 output and 441 on a 44100 one. An unknown
    // rate gives the ratio 1, which matches tapsAtRate leaving the taps as they are.
    const double ratio = designRate > 0.0 && busRate > 0.0 ? busRate / designRate : 1.0;
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(timeZero) * ratio));
}

// The filter's channels at the rate of the output that plays them, left and right.
std::vector<std::vector<float>> playedChannels(const std::vector<std::vector<float>>& design, double designRate,
                                               double busRate) {
    std::vector<std::vector<float>> played;
    for (const auto& channel : design) played.push_back(tapsAtRate(channel, designRate, busRate));
    // A design with one channel plays the same taps left and right. The copy is made after the
    // conversion, so the resampling runs once.
    if (played.size() == 1) played.push_back(played.front());
    return played;
}

// Puts the filter the reference names on the output; throws what reading or converting it throws,
// false when the engine refuses it.
bool playStoredCorrection(OutputBus& bus, const std::filesystem::path& folder, const BusCorrectionFIR& reference) {
    // The file is read in full before the engine is touched, so a filter that cannot be read
    // leaves the one now playing in place.
    const auto design = CorrectionFilterFiles::loadChannels(folder, reference);
    return bus.dsp().replaceFIR(FIRSource::roomCorrection, playedChannels(design, reference.sampleRate, bus.sampleRate()),
                                correctionArrival(reference.timeZero(), reference.sampleRate, bus.sampleRate()));
}

}  // namespace

// Which buses wait is derived from the list, the processing state and the start errors, so a
// change in one of these works the whole set out again. Both references are kept, so the context
// and the master control must outlive the editor.
BusEditor::BusEditor(ControllerContext& context, MasterControl& master) : ctx_(context), master_(master) {
    watching_ += outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) { updateWaitingBuses(); });
    watching_ += ctx_.isProcessing.changed.connect([this](const bool&) { updateWaitingBuses(); });
    watching_ += ctx_.busErrors.changed.connect([this](const std::vector<AudioRouter::BusStartError>&) { updateWaitingBuses(); });
    // The cleared panic's notice says the program's mutes as they stand, and goes with the last.
    const auto restate = [this] { ctx_.restateNotice(NoticeSubject::programMutesAfterPanic, programMutesText()); };
    // The list is watched as well as the mutes, because the notice names each bus and depends on
    // whether it is still muted or soloed: a rename or an unmute has to change the text too.
    watching_ += outputBusConfigs.changed.connect([restate](const std::vector<OutputBusConfig>&) { restate(); });
    watching_ += programMutes.changed.connect([restate](const std::vector<ProgramMute>&) { restate(); });
}

// Works out the buses that should be playing but are not: enabled, with a device, and without an
// output in the running router. Outside a running session the set is empty, since nothing can be
// waiting then.
void BusEditor::updateWaitingBuses() {
    // addBus holds this flag while it lists a bus and starts it, so that the bus is not announced
    // as waiting before its start was even tried. addBus calls here again once the outcome is
    // known.
    if (joining_) return;
    std::set<Uuid> waiting;
    if (ctx_.isProcessing.get() && ctx_.router->isRunning()) {
        for (const auto& bus : outputBusConfigs.get())
            if (bus.isEnabled && bus.deviceID != 0 && !runningBus(bus.id)) waiting.insert(bus.id);
    }
    waitingBuses.set(std::move(waiting));
}

// The position is good only until the list next changes. Callers that announce something in
// between look it up again or check it against the size.
std::optional<std::size_t> BusEditor::busIndex(const Uuid& id) const {
    const auto& buses = outputBusConfigs.get();
    const OutputBusConfig* bus = findOutputBus(buses, id);
    if (!bus) return std::nullopt;
    return static_cast<std::size_t>(bus - buses.data());
}

std::shared_ptr<OutputBus> BusEditor::runningBus(const Uuid& id) const { return ctx_.router->bus(id); }

// Finds the entry by id and changes it in one announced write. The index returned was found before
// the write, and an observer may have shortened the list since, which is why applyBusVolume checks
// its range. An unknown id changes nothing and gives nothing back.
std::optional<std::size_t> BusEditor::editBus(const Uuid& id, const std::function<void(OutputBusConfig&)>& change) {
    const auto idx = busIndex(id);
    if (!idx) return std::nullopt;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) { change(buses[*idx]); });
    return idx;
}

void BusEditor::applyBusVolume(std::size_t idx) {
    const auto& buses = outputBusConfigs.get();
    if (idx >= buses.size()) return;  // an observer shortened the list
    const OutputBusConfig& bus = buses[idx];
    // Whether a bus is heard depends on more than its own entry: a solo anywhere in the list or an
    // isolated bus can silence it. After a change to solo or isolation this must therefore run for
    // every bus, not just the one edited.
    const bool muted = bus.isEffectivelyMuted(anyBusSoloed(buses), ctx_.router->isolatedBus());
    if (auto running = runningBus(bus.id)) running->setVolume(bus.volumeDb, muted);
}

bool BusEditor::selectBus(const std::optional<Uuid>& id) {
    // An id that is not listed is refused and the old selection stays; no id at all clears the
    // selection.
    if (id && !busIndex(*id)) return false;
    selectedBusId.set(id);
    return true;
}

std::vector<OutputBusConfig> BusEditor::withBoundedLevels(std::vector<OutputBusConfig> buses) {
    for (OutputBusConfig& bus : buses) bus.boundLevels();
    return buses;
}

// Swaps in a whole new list, as opposed to the edits of single buses. The order matters because
// each step tells observers: what belongs to the old list goes first, then the list is set, then
// the selection and the devices are settled on the new one.
void BusEditor::replaceBuses(std::vector<OutputBusConfig> buses) {
    assert(ctx_.env.executor->isMainThread());
    buses = withBoundedLevels(std::move(buses));
    // A selection the new list lacks goes before the list changes, so that no one told of the
    // list finds it naming a bus not listed.
    if (const auto& selected = selectedBusId.get(); selected && !findOutputBus(buses, *selected))
        selectedBusId.set(std::nullopt);
    // Safety mutes and trials are keyed by bus id and storedBuses lays them over the list. Left in
    // place, they would write an old volume or a cleared mute over a new bus with the same id.
    programMutes.set({});
    trials_.clear();
    publishTrial();
    outputBusConfigs.set(std::move(buses));
    const auto& listed = outputBusConfigs.get();
    // Read back from the list as it stands after its observers ran. The first bus becomes the
    // selection, and an empty list leaves none.
    selectedBusId.set(listed.empty() ? std::nullopt : std::optional<Uuid>(listed.front().id));
    // The device ids that came with the list are replaced by those found now for each device UID.
    resolveDeviceIDs();
}

void BusEditor::addBus(const AudioOutputDevice& device) {
    // The text is given the count the list would have had, one more than it holds, and nothing is
    // added.
    if (const auto count = outputBusConfigs.get().size(); count >= kMaxOutputBuses) {
        ctx_.report("Cannot add a bus: " + tooManyBusesText(count + 1));
        return;
    }
    OutputBusConfig bus(device.name, device.uid);
    bus.deviceID = device.id;
    const Uuid id = bus.id;
    // A copy is needed because the original is moved into the list below, while the start and the
    // failure text still need the configuration and its name.
    const OutputBusConfig added = bus;
    const bool joins = ctx_.isProcessing.get() && ctx_.router->isRunning();
    // Set before the list changes, since that change already runs updateWaitingBuses through the
    // constructor's connection.
    joining_ = joins;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) { buses.push_back(std::move(bus)); });
    if (!selectedBusId.get()) selectedBusId.set(id);
    if (!joins) return;
    const bool joined = joinRunningSession(added);
    joining_ = false;
    updateWaitingBuses();
    if (joined) return;
    // joinRunningSession has fetched the router's start errors by now, so the reason for this
    // failure can be looked up here by the bus's name. With no matching entry the message goes out
    // without a reason. The bus stays listed either way.
    const auto& errors = ctx_.busErrors.get();
    const auto failure = std::find_if(errors.begin(), errors.end(),
                                      [&](const AudioRouter::BusStartError& e) { return e.name == added.name; });
    ctx_.report(added.name + " was added but could not start in the running session" +
                (failure != errors.end() ? ": " + failure->error : std::string()));
}

// Starts one bus in a session that is already running; used for a new bus and for one whose
// configuration was refused before. False means the router did not start it, and the list is left
// as it was.
bool BusEditor::joinRunningSession(const OutputBusConfig& config) {
    const bool started = ctx_.router->retryBus(config, master_.isABComparing.get(), anyBusSoloed(outputBusConfigs.get()));
    // Fetched on success as well as on failure: a start that worked may have removed an earlier
    // error, and a failed one leaves its reason for addBus to read.
    ctx_.takeBusStartErrors();
    if (!started) return false;
    if (onBusJoinedSession) onBusJoinedSession(config.id);
    // The index is looked up again because the error observers and the callback above may have
    // changed the list. The volume is applied here so that the new output follows the solos and
    // mutes in force.
    if (const auto now = busIndex(config.id)) applyBusVolume(*now);
    // Done last, when the new output is part of the session, so that the others are lined up with
    // it.
    ctx_.router->alignBusLatencies();
    return true;
}

void BusEditor::removeBus(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    // Everything kept beside the list under this id goes before the entry does, so that an
    // observer of the shorter list finds no mark or trial for a bus that is gone.
    forgetSafetyMute(id);
    trials_.erase(id);
    publishTrial();
    correctionMissing_.erase(id);
    // Read before the entry is erased: the output is muted at the end of this method with its last
    // volume, when the list no longer knows it.
    const float volumeDb = outputBusConfigs.get()[*idx].volumeDb;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) {
        std::erase_if(buses, [&](const OutputBusConfig& b) { return b.id == id; });
    });
    // Only a removed selection moves, to the first bus left or to none; another bus that was
    // selected stays so.
    if (selectedBusId.get() == id) {
        const auto& rest = outputBusConfigs.get();
        selectedBusId.set(rest.empty() ? std::nullopt : std::optional<Uuid>(rest.front().id));
    }
    // A removed solo must not keep the others silent, and the removed bus's
    // output, which no view shows any more, must not keep playing.
    for (std::size_t i = 0; i < outputBusConfigs.get().size(); ++i) applyBusVolume(i);
    if (auto running = runningBus(id)) running->setVolume(volumeDb, true);
}

void BusEditor::updateBusName(const Uuid& id, const std::string& name) {
    if (busNameRefusal(name)) return;
    if (!editBus(id, [&](OutputBusConfig& b) { b.name = name; })) return;
    // The desktop's mixers list the running bus's stream by the new name.
    if (auto running = runningBus(id)) running->setStreamName(name);
}

// While processing, a bus without an output cannot be switched in either direction, because the
// switch takes effect through the volume and mute of a running output. When stopped, every bus can
// be switched.
bool BusEditor::canUpdateBusEnabled(const Uuid& id) const { return !ctx_.isProcessing.get() || runningBus(id) != nullptr; }

void BusEditor::updateBusEnabled(const Uuid& id, bool enabled) {
    if (!busIndex(id)) return;
    if (!canUpdateBusEnabled(id)) {
        ctx_.report(std::string(kEnableRefused));
        return;
    }
    if (const auto idx = editBus(id, [&](OutputBusConfig& b) { b.isEnabled = enabled; })) applyBusVolume(*idx);
}

void BusEditor::updateBusVolume(const Uuid& id, float db) {
    if (!std::isfinite(db)) return;
    const auto idx = busIndex(id);
    if (!idx) return;
    // The trial ends before the new level is written, so that storedBuses gives observers this
    // level and not the one held from before the trial. A trial of the bus's EQ goes on.
    endTrial(id, true);
    setBusVolume(*idx, db);
}

// The common path of a user's edit and a trial: it bounds the level, lists it and then plays it.
// The caller must pass an index that is valid now, since the write does not check it.
void BusEditor::setBusVolume(std::size_t idx, float db) {
    const float level = levellimits::kVolumeDb.boundOr(db, 0.0f);
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) { buses[idx].volumeDb = level; });
    applyBusVolume(idx);
}

void BusEditor::isolateForMeasurement(const std::optional<Uuid>& id) {
    if (ctx_.router->isolatedBus() == id) return;
    // The router has to know the isolated bus first, because applyBusVolume asks it for each bus.
    // Asking for the isolation already in force returns above without touching the outputs.
    ctx_.router->isolateBus(id);
    for (std::size_t i = 0; i < outputBusConfigs.get().size(); ++i) applyBusVolume(i);
}

bool BusEditor::tryBusVolume(const Uuid& id, float db) {
    const auto idx = busIndex(id);
    if (!idx || !std::isfinite(db)) return false;
    Trial& trial = trials_[id];
    // Only the first try stores the level to go back to. From -6 dB, trying -3 and then 0 keeps -6
    // held, so discardTrial returns to -6 and not to -3.
    if (!trial.volumeDb) trial.volumeDb = outputBusConfigs.get()[*idx].volumeDb;
    publishTrial();
    setBusVolume(*idx, db);
    return true;
}

// Plays bands without making them the stored ones: the bus's own bands are held in its trial,
// which storedBuses and discardTrial use, while the list and the output carry the new ones.
bool BusEditor::tryBusPEQ(const Uuid& id, const PEQBandText& bands) {
    const auto idx = busIndex(id);
    if (!idx) return false;
    const std::optional<PEQBandText> before = outputBusConfigs.get()[*idx].userBands;
    // Held before the write, so that whoever the write tells finds the bus on trial.
    const bool held = trials_.count(id) && trials_[id].userBands;
    if (!held) trials_[id].userBands = before;
    publishTrial();
    if (setBusPEQ(id, bands)) return true;
    // A refusal ends only a trial that this call began. An earlier one goes on, because its bands
    // are still what plays and the user's own must remain recoverable.
    if (!held) endTrial(id, false);
    return false;
}

// Ends one half of a bus's trial, the volume when the flag is true and the EQ when it is false,
// without putting anything back. The entry goes only when neither half holds a value, since
// trialHeld is true as long as the map has entries.
void BusEditor::endTrial(const Uuid& id, bool volume) {
    const auto it = trials_.find(id);
    if (it == trials_.end()) return;
    if (volume)
        it->second.volumeDb.reset();
    else
        it->second.userBands.reset();
    if (!it->second.volumeDb && !it->second.userBands) trials_.erase(it);
    publishTrial();
}

void BusEditor::publishTrial() { trialHeld.set(!trials_.empty()); }

void BusEditor::keepTrial() {
    if (trials_.empty()) return;
    trials_.clear();
    publishTrial();
    // What is kept is now what plays: those keeping the list write it again.
    outputBusConfigs.mutate([](std::vector<OutputBusConfig>&) {});
}

void BusEditor::discardTrial() {
    // The trials are taken out before anything is put back, so that observers told of each
    // restored value find no trial held and storedBuses returns the list as it is. The clear()
    // settles the map, whose content after a move is not specified.
    const std::map<Uuid, Trial> trials = std::move(trials_);
    trials_.clear();
    publishTrial();
    for (const auto& [id, trial] : trials) {
        const auto idx = busIndex(id);
        if (!idx) continue;
        if (trial.volumeDb) setBusVolume(*idx, *trial.volumeDb);
        // The held bands are written straight back instead of through setBusPEQ, so going back is
        // not subject to the check at the current rate and cannot be refused by it.
        if (trial.userBands) {
            (void)editBus(id, [&](OutputBusConfig& b) { b.userBands = *trial.userBands; });
            reapplyBusDSP(id);
        }
    }
}

void BusEditor::toggleBusMute(const Uuid& id) {
    // Once the user touches the mute it is theirs. The mark goes first, so that storedBuses does
    // not turn the new state into unmuted when observers of the edit ask for it.
    forgetSafetyMute(id);
    if (const auto idx = editBus(id, [](OutputBusConfig& b) { b.isMuted = !b.isMuted; })) applyBusVolume(*idx);
}

void BusEditor::keepBusMuted(const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(outputBusConfigs.get(), id);
    if (!bus || !bus->isMuted || !programMute(id)) return;
    forgetSafetyMute(id);
    // Written once as the user's edit, so that what is kept follows: the mute is stored now.
    static_cast<void>(editBus(id, [](OutputBusConfig& b) { b.isMuted = true; }));
}

// Mutes a bus on the program's behalf and records why. A bus that is muted already is left alone
// and gives false, so that a mute the user set is not taken for the program's and dropped from
// what is stored.
bool BusEditor::muteBusForSafety(const ProgramMute& mute) {
    const auto idx = busIndex(mute.bus);
    if (!idx || outputBusConfigs.get()[*idx].isMuted) return false;
    // Marked first: whoever the mute tells finds it a safety mute.
    std::vector<ProgramMute> marked = programMutes.get();
    // A mark can outlive its mute when the bus was unmuted by an edit that did not clear it.
    // Erasing it first keeps one mark per bus, the latest.
    std::erase_if(marked, [&](const ProgramMute& m) { return m.bus == mute.bus; });
    marked.push_back(mute);
    programMutes.set(std::move(marked));
    if (const auto edited = editBus(mute.bus, [](OutputBusConfig& b) { b.isMuted = true; })) applyBusVolume(*edited);
    return true;
}

// Builds the notice from the marks that still hold: one whose bus is gone or no longer muted is
// passed over. Nothing comes back when none is left, and the closing sentence follows the number
// counted.
std::optional<std::string> BusEditor::programMutesText() const {
    std::string text = "Panic cleared.";
    int held = 0;
    for (const ProgramMute& mute : programMutes.get()) {
        const OutputBusConfig* bus = findOutputBus(outputBusConfigs.get(), mute.bus);
        if (!bus || !bus->isMuted) continue;
        text += " " + mute.noteFor(bus->name, bus->isSoloed);
        ++held;
    }
    if (held == 0) return std::nullopt;
    text += held == 1 ? " Unmute it on its strip, its bus row or in the tray panel."
                      : " Unmute them on their strips, their bus rows or in the tray panel.";
    return text;
}

void BusEditor::sayProgramMutesAfterPanic() {
    if (auto text = programMutesText()) ctx_.reportNotice(std::move(*text), NoticeSubject::programMutesAfterPanic);
}

std::vector<Uuid> BusEditor::safetyMutedBuses() const {
    std::vector<Uuid> ids;
    for (const ProgramMute& mute : programMutes.get()) ids.push_back(mute.bus);
    return ids;
}

// Removes the mark only; the mute itself stays as it is in the list. Without a mark it returns
// early, so that observers are not told of a change that did not happen.
void BusEditor::forgetSafetyMute(const Uuid& id) {
    if (!programMute(id)) return;
    std::vector<ProgramMute> rest = programMutes.get();
    std::erase_if(rest, [&](const ProgramMute& m) { return m.bus == id; });
    programMutes.set(std::move(rest));
}

// The list as it should be saved, which can differ from what plays. A bus at -12 dB that is on
// trial at -20 and muted for safety comes out at -12 and unmuted, so neither the trial nor the
// program's mute survives a reload.
std::vector<OutputBusConfig> BusEditor::storedBuses() const {
    std::vector<OutputBusConfig> buses = outputBusConfigs.get();
    for (const ProgramMute& mute : programMutes.get())
        for (OutputBusConfig& bus : buses)
            if (bus.id == mute.bus) bus.isMuted = false;
    for (const auto& [id, trial] : trials_) {
        OutputBusConfig* bus = findOutputBus(buses, id);
        if (!bus) continue;
        if (trial.volumeDb) bus->volumeDb = *trial.volumeDb;
        if (trial.userBands) bus->userBands = *trial.userBands;
    }
    return buses;
}

void BusEditor::updateBusSolo(const Uuid& id, bool soloed) {
    // Solo is set on the list as a whole in one write, then every bus's volume is applied, because
    // a solo changes who is heard on the others too.
    outputBusConfigs.mutate(
        [&](std::vector<OutputBusConfig>& buses) { OutputBusConfig::setSolo(buses, id, soloed); });
    for (std::size_t i = 0; i < outputBusConfigs.get().size(); ++i) applyBusVolume(i);
}

void BusEditor::toggleBusSolo(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    updateBusSolo(id, !outputBusConfigs.get()[*idx].isSoloed);
}

void BusEditor::updateBusDelay(const Uuid& id, double ms) {
    if (!std::isfinite(ms)) return;
    // The bounded value goes to both the list and the output, so that what is shown and saved is
    // what plays.
    const double delay = levellimits::kDelayMs.boundOr(ms, 0.0);
    if (!editBus(id, [&](OutputBusConfig& b) { b.delayMs = delay; })) return;
    if (auto running = runningBus(id)) running->setDelay(delay);
}

void BusEditor::updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.crossover = crossover; })) return;
    // The two calls complement each other: reapplyBusDSP acts on a bus that has an output,
    // retryRefusedBus on one that has none, for which the new crossover may be what lets it start.
    reapplyBusDSP(id);
    retryRefusedBus(id);
}

bool BusEditor::updateBusPEQ(const Uuid& id, const PEQBandText& bands) {
    // The user's own EQ ends its trial before anyone is told of it; a refused one leaves it on.
    const auto it = trials_.find(id);
    // The whole trial is copied because endTrial may erase the entry. If the bands are refused,
    // the copy goes back with the volume and EQ it held, and trialHeld is published again.
    const std::optional<Trial> before = it == trials_.end() ? std::nullopt : std::optional<Trial>(it->second);
    endTrial(id, false);
    if (setBusPEQ(id, bands)) return true;
    if (before) trials_[id] = *before;
    publishTrial();
    return false;
}

bool BusEditor::clearBusPEQ(const Uuid& id) {
    endTrial(id, false);
    if (!editBus(id, [](OutputBusConfig& b) { b.userBands.reset(); })) return false;
    reapplyBusDSP(id);
    retryRefusedBus(id);
    return true;
}

// Checks the bands before anything is written, so a refusal leaves both the list and the output as
// they were. It does not touch trials; updateBusPEQ and tryBusPEQ deal with those around it.
bool BusEditor::setBusPEQ(const Uuid& id, const PEQBandText& bands) {
    const auto idx = busIndex(id);
    if (!idx) return false;
    const auto running = runningBus(id);
    const auto& tapFormat = ctx_.router->capture().tapStreamFormat();
    // The bands are judged at the rate they would play at: the running output's own, else the
    // capture's, else the default. A bus running at 44100 is checked at 44100 even when the
    // capture runs at 48000.
    const double rate = running ? running->sampleRate() : tapFormat ? tapFormat->sampleRate : kDefaultValidationRate;
    if (!outputBusConfigs.get()[*idx].acceptsUserPEQ(bands, rate)) {
        ctx_.report(std::string(kPEQRefused));
        return false;
    }
    (void)editBus(id, [&](OutputBusConfig& b) { b.userBands = bands; });
    reapplyBusDSP(id);
    retryRefusedBus(id);
    return true;
}

bool BusEditor::updateBusBands(const Uuid& id, const EQBands& bands) { return updateBusPEQ(id, PEQBandText(bands)); }

void BusEditor::updateBusPolarity(const Uuid& id, bool inverted) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.polarityInverted = inverted; })) return;
    if (auto running = runningBus(id)) running->setPolarityInverted(inverted);
}

void BusEditor::updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb) {
    const auto idx = busIndex(id);
    if (!idx) return;
    // Starts from the saved threshold, so that a call with no threshold, or one that is not
    // finite, switches the limiter and keeps its level.
    float threshold = outputBusConfigs.get()[*idx].limiterThresholdDb;
    if (thresholdDb && std::isfinite(*thresholdDb))
        threshold = levellimits::kLimiterThresholdDb.boundOr(*thresholdDb, threshold);
    (void)editBus(id, [&](OutputBusConfig& b) {
        b.limiterEnabled = enabled;
        b.limiterThresholdDb = threshold;
    });
    if (auto running = runningBus(id)) running->setLimiter(enabled, threshold);
}

void BusEditor::updateBusOutputCap(const Uuid& id, std::optional<float> capDb) {
    // No value is a valid request here and takes the cap off; a value that is not finite is
    // refused, so that it cannot be mistaken for that.
    if (capDb && !std::isfinite(*capDb)) return;
    std::optional<float> cap = capDb;
    if (cap) cap = levellimits::kOutputCapDb.boundOr(*cap, 0.0f);
    if (!editBus(id, [&](OutputBusConfig& b) { b.outputCapDb = cap; })) return;
    if (auto running = runningBus(id)) running->setOutputCap(cap);
}

void BusEditor::updateBusChannelRouting(const Uuid& id, ChannelRouting routing) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.channelRouting = routing; })) return;
    if (auto running = runningBus(id)) running->setChannelRouting(routing);
}

bool BusEditor::updateBusDevice(const Uuid& id, const std::string& uid) {
    if (ctx_.isProcessing.get() || !busIndex(id)) return false;
    const auto& devices = ctx_.deviceManager->devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
    if (device == devices.end()) return false;
    // Copied before the edits, because an observer told of them may refresh the device list and
    // leave the iterator dangling. The channel offset is set back to 0 below, as the old one was
    // chosen for another device's channels.
    const AudioObjectID deviceID = device->id;
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceUID = uid; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceID = deviceID; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceChannelOffset = 0; });
    return true;
}

bool BusEditor::updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) {
    if (ctx_.isProcessing.get() || offset < 0) return false;
    const auto idx = busIndex(id);
    if (!idx) return false;
    const std::string& uid = outputBusConfigs.get()[*idx].deviceUID;
    const auto& devices = ctx_.deviceManager->devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
    if (device == devices.end()) return false;
    // Made signed so that the subtraction below can go under zero: a device with one channel gives
    // -1 instead of a huge number, and every offset but 0 is refused.
    const auto channels = static_cast<std::int64_t>(device->channelCount);
    if (channels == 0) return false;
    // The bus needs two channels from its offset on, so 8 channels allow offsets up to 6. Offset 0
    // is exempt, which lets a device with a single channel be used.
    if (offset != 0 && offset > channels - 2) return false;
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceChannelOffset = offset; });
    return true;
}

// Puts back the three fields that say where a bus plays, as they were in the given configuration.
// Unlike updateBusDevice it does not ask for the device to be present, so a choice can be undone
// after the device has gone.
bool BusEditor::restoreBusOutput(const Uuid& id, const OutputBusConfig& previous) {
    if (ctx_.isProcessing.get() || !busIndex(id)) return false;
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceUID = previous.deviceUID; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceID = previous.deviceID; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceChannelOffset = previous.deviceChannelOffset; });
    return true;
}

void BusEditor::reapplyBusDSP(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    auto running = runningBus(id);
    if (!running) return;
    // A copy, because reporting the engine's error or applying the configuration may lead to a
    // change of the list. For the same reason the index is looked up again before the volume is
    // applied.
    const OutputBusConfig config = outputBusConfigs.get()[*idx];
    running->applyConfig(config);
    if (const auto& refusal = running->dsp().configurationError()) ctx_.report(*refusal);
    if (const auto now = busIndex(id)) applyBusVolume(*now);
}

// Only a bus the router refused for its configuration is retried here: it is
// recorded with its device, while one that failed for a passing reason is
// recorded with device 0 and waits for the reconnection.
void BusEditor::retryRefusedBus(const Uuid& id) {
    // A bus that already has an output got its change through reapplyBusDSP, so there is nothing
    // to retry.
    if (!ctx_.isProcessing.get() || runningBus(id)) return;
    const auto idx = busIndex(id);
    if (!idx) return;
    const OutputBusConfig config = outputBusConfigs.get()[*idx];
    if (!config.isEnabled) return;
    const auto& resolved = ctx_.router->resolvedDevices();
    const auto device = resolved.find(id);
    if (device == resolved.end() || device->second == 0) return;
    (void)joinRunningSession(config);
}

bool BusEditor::loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel) {
    if (!busIndex(id)) return false;
    const auto running = runningBus(id);
    if (!running) return false;
    if (running->dsp().loadFIR(coefficients, channel)) {
        // A filter can change how long the bus takes, so the outputs are lined up again after each
        // change the engine accepted.
        ctx_.router->alignBusLatencies();
        return true;
    }
    ctx_.report(std::string(kFIRRefused));
    return false;
}

bool BusEditor::replaceBusFIR(const Uuid& id, FIRSource source, const std::vector<float>& left,
                              const std::vector<float>& right) {
    if (!busIndex(id)) return false;
    const auto running = runningBus(id);
    if (!running) return false;
    // Replaces the taps of one source on both channels. A refusal is returned without a report,
    // unlike in loadBusFIR, so telling the user is up to the caller.
    if (!running->dsp().replaceFIR(source, {left, right})) return false;
    ctx_.router->alignBusLatencies();
    return true;
}

std::filesystem::path BusEditor::correctionFiltersFolder() const {
    return ctx_.env.correctionFiltersDirectory.value_or(CorrectionFilterFiles::defaultFolder());
}

CorrectionFilterFiles::Carried BusEditor::carryCorrectionFilters(const std::vector<OutputBusConfig>& buses,
                                                                 std::uintmax_t budget) const {
    return CorrectionFilterFiles::carry(correctionFiltersFolder(), buses, budget);
}

CorrectionFilterFiles::Brought BusEditor::bringCorrectionFilters(std::vector<OutputBusConfig>& buses,
                                                                 const nlohmann::json& carried) const {
    return CorrectionFilterFiles::bring(correctionFiltersFolder(), buses, carried);
}

bool BusEditor::applyCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                                   double designRate) {
    return applyCorrection(id, NewCorrection{source, {taps}, designRate, std::nullopt, std::nullopt});
}

// Gives a running bus a new correction filter. The steps go from what can fail to what cannot be
// half done: convert, store the file, hand it to the engine, and only then name it in the list. A
// bus without an output is refused, since its rate is not known.
bool BusEditor::applyCorrection(const Uuid& id, const NewCorrection& filter) {
    if (!busIndex(id)) return false;
    const auto running = runningBus(id);
    if (!running) return false;
    std::vector<std::vector<float>> played;
    BusCorrectionFIR stored;
    try {
        // Converted before the file is written, so that taps which cannot be resampled leave no
        // file behind. The file gets the taps as designed, so they can be converted afresh for an
        // output at another rate.
        played = playedChannels(filter.channels, filter.designRate, running->sampleRate());
        stored = CorrectionFilterFiles::storeChannels(correctionFiltersFolder(), filter.source, filter.channels, filter.designRate);
    } catch (const std::exception& error) {
        ctx_.report(std::string("Correction filter not applied: ") + error.what());
        return false;
    }
    stored.arrival = filter.arrival;
    stored.importedFrom = filter.importedFrom;
    const std::uint32_t arrival = correctionArrival(stored.timeZero(), filter.designRate, running->sampleRate());
    if (!running->dsp().replaceFIR(FIRSource::roomCorrection, played, arrival)) {
        // The copy just written goes again, as no bus will name it. A failure to delete it is
        // ignored, because the refusal is what the user has to hear.
        std::error_code ignored;
        std::filesystem::remove(correctionFiltersFolder() / stored.file, ignored);
        ctx_.report(std::string(kFIRRefused));
        return false;
    }
    ctx_.router->alignBusLatencies();
    // Cleared before the edit, so that observers of the list who ask correctionPlaying get the new
    // state.
    correctionMissing_.erase(id);
    (void)editBus(id, [&](OutputBusConfig& b) {
        b.correctionFIR = stored;
        b.removedCorrectionFIR.reset();
    });
    return true;
}

void BusEditor::removeCorrectionFIR(const Uuid& id) {
    correctionMissing_.erase(id);
    const auto idx = busIndex(id);
    if (!idx) return;
    const std::optional<BusCorrectionFIR> removed = outputBusConfigs.get()[*idx].correctionFIR;
    if (!editBus(id, [&](OutputBusConfig& b) {
            // Only a filter that was attached takes the place of the remembered one. Removing from
            // a bus that has none keeps the earlier filter available for restoreCorrectionFIR.
            if (removed) b.removedCorrectionFIR = removed;
            b.correctionFIR.reset();
        }))
        return;
    // The file stays: a profile may still name it, and it can be attached again.
    if (const auto running = runningBus(id)) (void)running->dsp().replaceFIR(FIRSource::roomCorrection, {});
    ctx_.router->alignBusLatencies();
}

// Hands out colours on demand and remembers them, so a bus keeps its slot when others come and go.
// With three buses on slots 0, 1 and 2, removing the second frees 1 while the third stays on 2. An
// id that is not listed gives -1.
int BusEditor::colorSlot(const Uuid& id) const {
    const std::vector<OutputBusConfig>& buses = outputBusConfigs.get();
    // Slots of buses no longer listed are released first, so that the counts below cover only
    // buses still there.
    std::erase_if(colorSlots_, [&buses](const auto& entry) { return findOutputBus(buses, entry.first) == nullptr; });
    std::array<int, kColorSlots> users{};
    for (const auto& entry : colorSlots_) ++users[static_cast<std::size_t>(entry.second)];
    for (const OutputBusConfig& bus : buses) {
        if (colorSlots_.contains(bus.id)) continue;
        // The least used slot is taken, the lowest among equals, so slots repeat only when there
        // are more buses than colours. The count goes up at once for the next bus in this loop.
        const auto least = std::min_element(users.begin(), users.end());
        ++*least;
        colorSlots_[bus.id] = static_cast<int>(least - users.begin());
    }
    const auto found = colorSlots_.find(id);
    return found != colorSlots_.end() ? found->second : -1;
}

std::optional<BusCorrectionFIR> BusEditor::removedCorrection(const Uuid& id) const {
    const auto idx = busIndex(id);
    if (!idx) return std::nullopt;
    const OutputBusConfig& bus = outputBusConfigs.get()[*idx];
    // A removed filter is offered only while no other is attached and its file still exists. The
    // error_code form makes a path that cannot be read count as absent instead of throwing.
    if (bus.correctionFIR || !bus.removedCorrectionFIR) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(correctionFiltersFolder() / bus.removedCorrectionFIR->file, ec)) return std::nullopt;
    return bus.removedCorrectionFIR;
}

std::string BusEditor::forgetRemovedCorrectionsWithoutFile() {
    std::string said;
    // Runs over a copy because editBus changes the list inside the loop. The result has one line
    // for each filter forgotten and is empty when there was none.
    for (const OutputBusConfig& bus : std::vector<OutputBusConfig>(outputBusConfigs.get())) {
        if (!bus.removedCorrectionFIR) continue;
        std::error_code ec;
        if (std::filesystem::is_regular_file(correctionFiltersFolder() / bus.removedCorrectionFIR->file, ec)) continue;
        said += (said.empty() ? "" : "\n") + removedFilterGoneText(bus.removedCorrectionFIR->source);
        (void)editBus(bus.id, [](OutputBusConfig& b) { b.removedCorrectionFIR.reset(); });
    }
    return said;
}

std::string BusEditor::removedFilterGoneText(const std::string& source) {
    return "The removed filter '" + source + "' can no longer be attached: its file is gone";
}

// Attaches the remembered filter again. The list is edited last, so a missing file, a read error
// or a refusal leaves the filter remembered and the call can be repeated.
bool BusEditor::restoreCorrectionFIR(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx || outputBusConfigs.get()[*idx].correctionFIR) return false;
    const std::optional<BusCorrectionFIR> removed = outputBusConfigs.get()[*idx].removedCorrectionFIR;
    if (!removed) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(correctionFiltersFolder() / removed->file, ec)) {
        ctx_.report("The correction filter could not be attached again: its file " +
                    (correctionFiltersFolder() / removed->file).string() + " is gone.");
        return false;
    }
    // Without an output only the list changes, and the file is checked for existence but not read.
    if (const auto running = runningBus(id)) {
        try {
            if (!playStoredCorrection(*running, correctionFiltersFolder(), *removed)) {
                ctx_.report(std::string(kFIRRefused));
                return false;
            }
        } catch (const std::exception& error) {
            ctx_.report(std::string("The correction filter could not be attached again: ") + error.what());
            return false;
        }
    }
    ctx_.router->alignBusLatencies();
    correctionMissing_.erase(id);
    (void)editBus(id, [&](OutputBusConfig& b) {
        b.correctionFIR = *removed;
        b.removedCorrectionFIR.reset();
    });
    return true;
}

// Puts the filter a bus's configuration names on its output. A failure does not remove the
// reference from the list: the reason is kept for correctionMissing, and the user is told how to
// load the filter again when the place it was imported from is known.
void BusEditor::loadStoredCorrection(OutputBus& bus) {
    const std::optional<BusCorrectionFIR>& reference = bus.config().correctionFIR;
    if (!reference) return;
    std::string failure;
    try {
        if (playStoredCorrection(bus, correctionFiltersFolder(), *reference)) {
            correctionMissing_.erase(bus.config().id);
            return;
        }
        // The engine's refusal gets a reason of its own here, so that it and an exception go on to
        // the same report.
        failure = "the engine refused it";
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Named as the user knows it (the file they chose, the wizard's name), beside the stored copy's reason.
    std::string text = "The correction filter of " + bus.config().name + " (" + reference->source + ") was not loaded: " + failure;
    if (reference->importedFrom) text += ". Load " + *reference->importedFrom + " again to play it";
    ctx_.logger.error(text);
    correctionLoadFailure_ = text;
    correctionMissing_[bus.config().id] = failure;
    ctx_.report(text);
}

std::optional<std::string> BusEditor::correctionMissing(const Uuid& id) const {
    const auto it = correctionMissing_.find(id);
    if (it == correctionMissing_.end()) return std::nullopt;
    return it->second;
}

bool BusEditor::correctionPlaying(const Uuid& id) const {
    const auto idx = busIndex(id);
    // Being listed is not enough: the filter counts as playing only when its last load did not
    // fail and the bus has an output.
    return idx && outputBusConfigs.get()[*idx].correctionFIR && !correctionMissing_.count(id) && runningBus(id) != nullptr;
}

std::optional<double> BusEditor::runningSampleRate(const Uuid& id) const {
    if (const auto running = runningBus(id)) return running->sampleRate();
    return std::nullopt;
}

std::string BusEditor::deviceLabel(const AudioOutputDevice& device) const {
    return device.label(ctx_.deviceManager->devices());
}

OutputDeviceManager& BusEditor::deviceManager() const { return *ctx_.deviceManager; }

std::vector<AudioOutputDevice> BusEditor::availableOutputDevices() const { return ctx_.deviceManager->devices(); }

void BusEditor::refreshDevices() { ctx_.deviceManager->refresh(); }

void BusEditor::resolveDeviceIDs() {
    assert(ctx_.env.executor->isMainThread());
    ctx_.deviceManager->refresh();
    // Each entry is written and announced by itself, so the list may change during the loop. The
    // count is taken once, which leaves out buses an observer appends, and the check inside covers
    // a list that became shorter.
    const std::size_t count = outputBusConfigs.get().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= outputBusConfigs.get().size()) break;  // an observer shortened the list
        const OutputBusConfig& config = outputBusConfigs.get()[i];
        const auto& devices = ctx_.deviceManager->devices();
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioOutputDevice& d) { return d.uid == config.deviceUID; });
        // 0 stands for a device that is not present; updateWaitingBuses passes such a bus over, as
        // there is nothing for it to start on.
        const AudioObjectID id = found != devices.end() ? found->id : 0;
        // Name and UID are copied because the reference into the list may no longer be valid after
        // the write, and the log line comes after it.
        const std::string name = config.name;
        const std::string uid = config.deviceUID;
        outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& list) { list[i].deviceID = id; });
        if (id == 0) ctx_.logger.error("Device not found: '" + name + "' UID=" + uid);
    }
}

bool BusEditor::busRendering(const Uuid& id) const {
    const auto output = runningBus(id);
    if (!output || !output->isRunning()) return false;
    // An output can be started and still produce nothing, so its heartbeat is judged against the
    // monotonic clock, which changes of the system time do not move.
    return output->heartbeat().isRendering(static_cast<std::uint64_t>(ctx_.env.clock->monotonicNanos()));
}

float BusEditor::busLimiterGainReductionDb(const Uuid& id) const {
    const auto output = runningBus(id);
    return output ? output->limiterGainReductionDb() : 0.0f;
}

std::optional<Uuid> BusEditor::addBusByDeviceUID(const std::string& uid) {
    assert(ctx_.env.executor->isMainThread());
    ctx_.deviceManager->refresh();
    for (const AudioOutputDevice& device : ctx_.deviceManager->devices()) {
        if (device.uid != uid) continue;
        // addBus checks the limit too, but it reports and returns nothing. Without this check a
        // full list would make the line below return the id of a bus that was there before.
        if (outputBusConfigs.get().size() >= kMaxOutputBuses) return std::nullopt;
        addBus(device);
        return outputBusConfigs.get().back().id;
    }
    return std::nullopt;
}

}  // namespace veltro
