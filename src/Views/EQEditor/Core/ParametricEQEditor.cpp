#include "Views/EQEditor/Core/ParametricEQEditor.hpp"

#include <algorithm>
#include <iterator>

#include "Controller/ControllerReadModel.hpp"
#include "Models/EQBand.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

namespace Key = UserPreferences::Key;

ParametricEQEditor::ParametricEQEditor(ControllerReadModel& controller, Executor& executor, Settings& settings)
    : controller_(controller), executor_(executor), settings_(settings), showSpectrum_(readShowSpectrum()) {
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
    settings_.changed.disconnect(settingsConnection_);
    cancelTimer();
    if (!pendingEQ_) return;
    // A refusal keeps the bus's stored bands and sets the controller's error; there is no list to restore.
    (void)controller_.updateBusPEQ(pendingEQ_->busId, pendingEQ_->json);
}

// --- page events ---

void ParametricEQEditor::shown() {
    if (shown_) return;
    shown_ = true;
    connectController();
    lastSeenText_ = storedText(controller_.selectedBusId());
    forgetStaleEcho();
    loadBandsForSelectedBus();
}

void ParametricEQEditor::hidden() {
    flushPendingEQ();
    if (!shown_) return;
    shown_ = false;
    disconnectController();
}

void ParametricEQEditor::pickBus(const std::optional<Uuid>& busId) {
    flushPendingEQ();
    controller_.selectBus(busId);
    loadBandsForSelectedBus();
}

void ParametricEQEditor::connectController() {
    busConfigsConnection_ = controller_.outputBusConfigsChanged().connect([this](const auto&) { busConfigsChanged(); });
    selectionConnection_ = controller_.selectedBusIdChanged().connect([this](const auto&) { selectionChanged(); });
}

void ParametricEQEditor::disconnectController() {
    if (busConfigsConnection_ != 0) controller_.outputBusConfigsChanged().disconnect(busConfigsConnection_);
    if (selectionConnection_ != 0) controller_.selectedBusIdChanged().disconnect(selectionConnection_);
    busConfigsConnection_ = 0;
    selectionConnection_ = 0;
}

// --- edits ---

void ParametricEQEditor::addBand() {
    if (bands_.size() >= eqlimits::kMaxBandsPerBus) return;
    bands_.emplace_back();
    edited();
}

void ParametricEQEditor::flat() {
    bands_.clear();
    edited();
}

void ParametricEQEditor::removeBand(std::size_t index) {
    if (index >= bands_.size()) return;
    bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(index));
    edited();
}

EQBandUI* ParametricEQEditor::band(const Uuid& bandId) {
    const auto it = std::find_if(bands_.begin(), bands_.end(), [&](const EQBandUI& b) { return b.id == bandId; });
    return it != bands_.end() ? &*it : nullptr;
}

void ParametricEQEditor::setBandType(const Uuid& bandId, const std::string& type) {
    if (EQBandUI* b = band(bandId)) {
        b->type = type;
        edited();
    }
}

void ParametricEQEditor::setBandFrequency(const Uuid& bandId, float frequencyHz) {
    if (EQBandUI* b = band(bandId)) {
        b->frequency = frequencyHz;
        edited();
    }
}

void ParametricEQEditor::setBandGain(const Uuid& bandId, float gainDb) {
    if (EQBandUI* b = band(bandId)) {
        b->gainDb = gainDb;
        edited();
    }
}

void ParametricEQEditor::setBandQ(const Uuid& bandId, float q) {
    if (EQBandUI* b = band(bandId)) {
        b->q = q;
        edited();
    }
}

void ParametricEQEditor::setBandFrequencyAndGain(const Uuid& bandId, float frequencyHz, float gainDb) {
    if (EQBandUI* b = band(bandId)) {
        b->frequency = frequencyHz;
        b->gainDb = gainDb;
        edited();
    }
}

void ParametricEQEditor::applyPreset(const EQPreset& preset) {
    std::vector<EQBandUI> bands;
    bands.reserve(preset.bands.size());
    std::transform(preset.bands.begin(), preset.bands.end(), std::back_inserter(bands),
                   [](const EQPresetBand& b) { return EQBandUI(b.type, b.freq, b.q, b.gain); });
    bands_ = std::move(bands);
    edited();
}

void ParametricEQEditor::edited() {
    bandsChanged.emit();
    applyEQ();
}

// --- the pipeline ---

std::optional<std::string> ParametricEQEditor::storedText(const std::optional<Uuid>& busId) const {
    if (!busId) return std::nullopt;
    const auto& buses = controller_.outputBusConfigs();
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == *busId; });
    if (it == buses.end() || !it->peqJSON) return std::nullopt;
    return it->peqJSON->text();
}

void ParametricEQEditor::loadBandsForSelectedBus() {
    // No bus, and a bus without text, read as "[]".
    bands_ = EQBandUI::fromJSON(storedText(controller_.selectedBusId()).value_or("[]"));
    // The page builds a row and draws a handle per band: never more than a bus takes,
    // whatever the stored text holds.
    if (bands_.size() > eqlimits::kMaxBandsPerBus) bands_.resize(eqlimits::kMaxBandsPerBus);
    bandsChanged.emit();
}

void ParametricEQEditor::applyEQ() {
    const auto selected = controller_.selectedBusId();
    if (!selected) return;
    pendingEQ_ = PendingEQ{*selected, EQBandUI::toJSON(bands_), storedText(selected)};
    cancelTimer();
    const std::uint64_t generation = timerGeneration_;
    pendingEQTask_ = executor_.postAfter(kDebounce, [this, generation] {
        if (generation != timerGeneration_) return;
        pendingEQTask_ = 0;
        flushPendingEQ();
    });
}

void ParametricEQEditor::cancelTimer() {
    ++timerGeneration_;
    if (pendingEQTask_ == 0) return;
    // False only when the timer already ran, which is what cancelling asks for.
    (void)executor_.cancel(pendingEQTask_);
    pendingEQTask_ = 0;
}

void ParametricEQEditor::flushPendingEQ() {
    cancelTimer();
    if (!pendingEQ_) return;
    const PendingEQ edit = std::move(*pendingEQ_);
    pendingEQ_.reset();
    // Recorded before the call: the controller tells the change inside it.
    lastAppliedJSON_ = AppliedEQ{edit.busId, edit.json};
    const bool accepted = controller_.updateBusPEQ(edit.busId, edit.json);
    if (!accepted) lastAppliedJSON_.reset();
    if (controller_.selectedBusId() != edit.busId) return;
    // A refused edit leaves the list; an accepted one reloads it only when the list was
    // loaded again while the edit waited (the selection went away and came back).
    if (!accepted || EQBandUI::toJSON(bands_) != edit.json) loadBandsForSelectedBus();
}

// --- following the controller ---

void ParametricEQEditor::selectionChanged() {
    loadBandsForSelectedBus();
    followStoredText();
}

void ParametricEQEditor::busConfigsChanged() {
    forgetStaleEcho();
    // A waiting edit yields to a newer stored text of its bus written elsewhere.
    if (pendingEQ_) {
        const auto& buses = controller_.outputBusConfigs();
        const bool busExists = std::any_of(buses.begin(), buses.end(),
                                           [&](const OutputBusConfig& b) { return b.id == pendingEQ_->busId; });
        const auto text = storedText(pendingEQ_->busId);
        const bool ownEcho = lastAppliedJSON_ && text && *lastAppliedJSON_ == AppliedEQ{pendingEQ_->busId, *text};
        if (busExists && text != pendingEQ_->baseText && !ownEcho) {
            cancelTimer();
            pendingEQ_.reset();
        }
    }
    followStoredText();
}

void ParametricEQEditor::followStoredText() {
    const auto selected = controller_.selectedBusId();
    auto text = storedText(selected);
    if (text == lastSeenText_) return;
    lastSeenText_ = text;
    storedTextChanged(selected, text);
}

void ParametricEQEditor::storedTextChanged(const std::optional<Uuid>& busId, const std::optional<std::string>& text) {
    const bool echo = busId && text && lastAppliedJSON_ && *lastAppliedJSON_ == AppliedEQ{*busId, *text};
    // An echo is passed once; any other change ends it.
    lastAppliedJSON_.reset();
    if (echo) return;
    if (text && *text == EQBandUI::toJSON(bands_)) return;
    loadBandsForSelectedBus();
}

void ParametricEQEditor::forgetStaleEcho() {
    if (lastAppliedJSON_ && storedText(lastAppliedJSON_->busId) != lastAppliedJSON_->json) lastAppliedJSON_.reset();
}

// --- settings ---

bool ParametricEQEditor::readShowSpectrum() const {
    return settings_.getBool(Key::eqShowSpectrum).value_or(UserPreferences::Default::eqShowSpectrum);
}

void ParametricEQEditor::setShowSpectrum(bool show) { settings_.setBool(Key::eqShowSpectrum, show); }

}  // namespace veltro
