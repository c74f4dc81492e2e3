// The bus sweep: every enabled bus measured alone in turn, the responses
// combined, and the level and EQ alignment proposal with its trial.
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Measurement/Session/BusSweep.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

using namespace std::chrono_literals;

constexpr const char* kNeedsCalibration =
    "Measure all buses requires a mic that passed calibration (UMIK file or pink-noise sanity). Continuity mics are "
    "unfit.";
constexpr const char* kNoEnabledBuses = "No enabled output buses";
// Wait between isolating a bus and starting its capture; it is spent once per bus, so four buses
// add 0.8 s to a sweep.
constexpr std::chrono::nanoseconds kSettle = 200ms;
// Stands in for a capture without an SNR, low enough to fail the minimum.
constexpr float kUnsetSNRDb = -120.0f;
// Used twice, for the stored curve of each bus and for the smoothing the cuts are designed with,
// so both work at the same resolution.
constexpr float kSixthOctave = 6.0f;
constexpr int kProposalBands = 6;
constexpr float kProposalThresholdDb = 3.0f;
constexpr float kMinimumQ = 0.7f;
constexpr float kMaximumQ = 4.0f;
constexpr float kDeepestCutDb = -6.0f;
constexpr float kSmallestCutDb = -0.5f;

// The pointer leads into `buses` and holds only while that list is unchanged; null when the id is
// not in it.
const OutputBusConfig* findSweptBus(const std::vector<OutputBusConfig>& buses, const Uuid& id) {
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    return it == buses.end() ? nullptr : &*it;
}

bool isCrossover(const OutputBusConfig& bus, CrossoverConfig::FilterType type) {
    return bus.crossover && bus.crossover->type == type;
}

}  // namespace

// Runs as one session operation under its own token. Each enabled bus is isolated, measured
// through PositionMeasurement and checked for SNR before its result is published; the curves are
// then averaged and the proposal made. Failures inside the loop are caught and reported after it,
// so the operation and the isolation end on one common path.
Task<void> BusSweep::measureAll() {
    MeasurementSessionCore& s = session_;
    // Held in the coroutine's frame so the session stays alive across the suspensions below.
    const auto self = s.shared_from_this();
    TaskContext* const task = co_await currentTaskContext();
    // Another operation is running: the sweep gives way without a message.
    if (s.operationID().get()) co_return;
    if (!microphone_.micCalibration.get().isPassed()) {
        s.showError(kNeedsCalibration, MeasurementSessionCore::About::noOneBus);
        co_return;
    }
    // Copied, because the sweep suspends many times and the controller's list may change
    // meanwhile. The controller itself is asked for again at each use rather than held across a
    // wait.
    std::vector<OutputBusConfig> enabled;
    {
        const auto controller = session_.controller();
        if (!controller) co_return;
        for (const OutputBusConfig& bus : controller->outputBusConfigs())
            if (bus.isEnabled) enabled.push_back(bus);
    }
    if (enabled.empty()) {
        s.showError(kNoEnabledBuses, MeasurementSessionCore::About::noOneBus);
        co_return;
    }
    // Cleared only once the sweep is sure to start, so a refused start leaves the last results in
    // place. `proposalBefore` is left out: a sweep with the proposal on trial still needs it for
    // comparison.
    busSweepResults.setAlways({});
    combinedSixthOctave.setAlways(std::nullopt);
    alignmentProposal.setAlways(std::nullopt);
    proposalAfter.setAlways(std::nullopt);
    const Uuid token = Uuid::random();
    s.operationID().set(token);
    // Read before the first bus, since failureText needs the state at the start to word a failure
    // at the end.
    const bool startedProcessing = s.controllerProcessing();

    std::exception_ptr failure;
    try {
        bool stopped = false;
        for (const OutputBusConfig& bus : enabled) {
            s.checkOperation(token, task);
            // Heard alone through the controller's isolation; the user's solos and mutes stay as they are.
            if (const auto controller = session_.controller()) controller->isolateBus(bus.id);
            s.selectedBusID().set(bus.id);
            // Drops the configuration noted by an earlier measurement, so that it does not stand
            // for this bus.
            positions_.measurementConfiguration().reset();
            co_await sleepFor(kSettle);
            // A cancel during the settle must not let the measurement take an operation of its own.
            s.checkOperation(token, task);
            std::string label = bus.name;
            co_await positions_.run(std::move(label), true, true);

            const auto& list = positions_.positions.get();
            // The run returns no result, so success is read from the session: the phase must be
            // ready and the newest position must belong to this bus. Without the id check, a
            // position left from an earlier bus could be taken for this one.
            const bool measured = s.phase().get() == MeasurementPhase::analysisReady() && !list.empty() &&
                                  list.back().sourceBusID() == bus.id;
            if (!measured) {
                if (s.phase().get().phaseCase() == MeasurementPhase::Case::error) {
                    // Leaving the loop this way skips the combined curve and the proposal; results
                    // of the buses already measured stay published.
                    stopped = true;  // the measurement's own sentence stays
                    break;
                }
                s.checkOperation(token, task);  // a cancel shows as one
                throw MeasurementFailure::message("Measurement of " + bus.name + " did not complete");
            }
            // One noisy bus ends the whole sweep, before its result is stored, so it cannot enter
            // the average or the proposal.
            if (auto refusal = busSweepSNRRefusal(bus.name, positions_.lastCaptureSNRDb.get()))
                throw MeasurementFailure::message(std::move(*refusal));
            // An unset SNR was refused just above as -120 dB, so there is a value to read here.
            const float snr = *positions_.lastCaptureSNRDb.get();
            const MeasurementPosition& position = list.back();
            // A copy is extended and set again, so observers see the list grow after each bus.
            auto results = busSweepResults.get();
            results.emplace_back(Uuid::random(), bus.id, bus.name, position.impulseResponse(),
                                 s.engine().smoothOctave(position.rawFrequencyResponse(), kSixthOctave), snr);
            busSweepResults.setAlways(std::move(results));
        }
        if (!stopped) {
            std::vector<FrequencyResponse> curves;
            for (const BusSweepResult& r : busSweepResults.get()) curves.push_back(r.sixthOctave());
            // Without an average the combined curve stays empty, as cleared at the start, and the
            // proposal is still made from the single results.
            if (std::optional<FrequencyResponse> combined = s.engine().averageFrequencyResponses(curves)) {
                combinedSixthOctave.setAlways(combined);
                // A sweep with the proposal on trial is its "after": the "before" stays the
                // curve the proposal was made from.
                if (!proposalApplied.get()) proposalBefore.setAlways(std::move(combined));
            }
            // Made from the buses as they were when the sweep began, which are the ones the
            // results belong to.
            alignmentProposal.setAlways(makeAlignmentProposal(enabled));
            s.phase().set(MeasurementPhase::analysisReady());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancel leaves the idle phase it set.
        if (const auto text = s.failureText(failure, startedProcessing)) s.showError(*text);
    }
    // Reached after success, an early stop and a failure alike. The isolation has to be lifted
    // here, or the last bus measured would go on playing alone.
    s.finishOperation(token);
    if (const auto controller = session_.controller()) controller->isolateBus(std::nullopt);
}

// Static and free of session state. A capture at 12.3 dB against a minimum of 20 gives "Sub: SNR
// 12.3 dB is below 20 dB"; exactly 20 passes.
std::optional<std::string> BusSweep::busSweepSNRRefusal(const std::string& busName, std::optional<float> snrDb) {
    const float snr = snrDb.value_or(kUnsetSNRDb);
    if (snr >= BusSweepAnalysis::minimumSNRDb) return std::nullopt;
    return busName + ": SNR " + numtext::fixed(snr, 1) + " dB is below " +
           numtext::fixed(BusSweepAnalysis::minimumSNRDb, 0) + " dB";
}

// Limits come first, then the test for size: a band of -9 dB at q 8 becomes -6 dB at q 4, a boost
// of 3 dB is limited to 0 and dropped, and a cut of exactly -0.5 dB is dropped too.
std::optional<CorrectionBand> BusSweep::alignmentCut(const CorrectionBand& designed) {
    const float q = std::clamp(designed.q(), kMinimumQ, kMaximumQ);
    const float gain = std::clamp(designed.gainDb(), kDeepestCutDb, 0.0f);
    if (!(gain < kSmallestCutDb)) return std::nullopt;
    return CorrectionBand(designed.filterType(), designed.frequency(), q, gain);
}

// Works in two independent parts: level offsets from pairs of buses whose crossovers overlap, then
// cuts for each bus from its own curve. It changes nothing on the controller; applyProposal does
// that.
AlignmentProposal BusSweep::makeAlignmentProposal(const std::vector<OutputBusConfig>& buses) const {
    const MeasurementSessionCore& s = session_;
    // Points into `busSweepResults`, which stays untouched while this method runs. For a repeated
    // bus id the first result counts.
    std::map<Uuid, const BusSweepResult*> index;
    for (const BusSweepResult& r : busSweepResults.get()) index.emplace(r.busID(), &r);

    AlignmentProposal proposal;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        for (std::size_t j = i + 1; j < buses.size(); ++j) {
            const OutputBusConfig& a = buses[i];
            const OutputBusConfig& b = buses[j];
            if (!a.crossover || !b.crossover) continue;
            // Finds which of the two is low-passed and which high-passed, in either order. A bus
            // has one crossover type, so it cannot fill both roles, and two low-passed buses leave
            // `high` null and are skipped.
            const OutputBusConfig* low = isCrossover(a, CrossoverConfig::FilterType::lowPass)   ? &a
                                         : isCrossover(b, CrossoverConfig::FilterType::lowPass) ? &b
                                                                                                : nullptr;
            const OutputBusConfig* high = isCrossover(a, CrossoverConfig::FilterType::highPass)   ? &a
                                          : isCrossover(b, CrossoverConfig::FilterType::highPass) ? &b
                                                                                                  : nullptr;
            if (!low || !high) continue;
            const auto range = BusSweepAnalysis::overlapRangeHz(low->crossover->frequency, high->crossover->frequency);
            if (!range) continue;
            const auto ra = index.find(a.id);
            const auto rb = index.find(b.id);
            if (ra == index.end() || rb == index.end()) continue;
            // Both levels are averaged over the same overlap, the region both buses reproduce, so
            // their difference is one of level and not of range.
            const FrequencyResponse& ca = ra->second->sixthOctave();
            const FrequencyResponse& cb = rb->second->sixthOctave();
            const auto la = BusSweepAnalysis::meanLevelDb(ca.frequencies, ca.magnitudesDb, range->lowerHz, range->upperHz);
            const auto lb = BusSweepAnalysis::meanLevelDb(cb.frequencies, cb.magnitudesDb, range->lowerHz, range->upperHz);
            if (!la || !lb) continue;
            for (const auto& [id, offset] : BusSweepAnalysis::attenuatingGainOffsets({{a.id, *la}, {b.id, *lb}})) {
                const auto stored = proposal.gainOffsetsDb.find(id);
                // A bus in several pairs gets its deepest offset, not the sum: -2 dB from one pair
                // and -3.5 dB from another give -3.5 dB. Starting from 0 keeps any offset from
                // becoming a boost.
                const float merged = std::min(stored == proposal.gainOffsetsDb.end() ? 0.0f : stored->second, offset);
                proposal.gainOffsetsDb[id] = merged;
            }
            proposal.notes.push_back(a.name + " / " + b.name + " overlap " + numtext::fixed(range->lowerHz, 0) +
                                     "\u2013" + numtext::fixed(range->upperHz, 0) + " Hz: " + numtext::fixed(*la, 1) +
                                     " vs " + numtext::fixed(*lb, 1) + " dB");
        }
    }

    // A copy: band count, threshold and smoothing are fixed for the proposal, the remaining
    // settings come from the user's correction, whose own configuration is not altered.
    CorrectionConfig config = correction_.correctionConfig.get();
    config.maxPEQBands = kProposalBands;
    config.peqThresholdDb = kProposalThresholdDb;
    config.smoothingFraction = kSixthOctave;
    for (const BusSweepResult& r : busSweepResults.get()) {
        std::vector<CorrectionBand> cuts;
        const MeasurementEngine& engine = s.engine();
        for (const CorrectionBand& band : engine.computeCorrectionPEQ(r.sixthOctave(), r.sixthOctave().sampleRate, config))
            if (auto cut = alignmentCut(band)) cuts.push_back(std::move(*cut));
        // Only buses with at least one cut left get an entry.
        if (!cuts.empty()) proposal.peqCuts[r.busID()] = std::move(cuts);
    }
    return proposal;
}

// Takes the baseline first, then tries levels and EQ bus by bus. A bus that is gone or refuses its
// EQ is passed over and the others still get theirs.
void BusSweep::applyProposal() {
    const auto controller = session_.controller();
    if (!controller || !alignmentProposal.get()) return;
    const AlignmentProposal proposal = *alignmentProposal.get();
    // Must come before the first try call, as discardProposal relies on this state.
    proposalBaselineBuses_ = controller->outputBusConfigs();
    proposalBaselineMaster_ = controller->masterVolumeDb();
    hasProposalBaseline.set(true);
    for (const auto& [id, offset] : proposal.gainOffsetsDb) {
        if (offset == 0.0f) continue;
        const OutputBusConfig* bus = findSweptBus(controller->outputBusConfigs(), id);
        if (!bus) continue;
        // The offset adds to the current volume: -3 dB with an offset of -2.5 dB is tried at -5.5
        // dB.
        const float volume = bus->volumeDb + offset;
        (void)controller->tryBusVolume(id, volume);
    }
    for (const auto& [id, bands] : proposal.peqCuts) {
        if (bands.empty()) continue;
        const OutputBusConfig* bus = findSweptBus(controller->outputBusConfigs(), id);
        if (!bus) continue;
        std::optional<PEQBandText> merged;
        try {
            // The cuts join the bands the user already has instead of taking their place.
            merged = MeasurementCorrectionPolicy::appendCuts(bus->userBands, bands);
        } catch (...) {
            // The bus keeps its EQ; the user sees no message, the log says why.
            session_.logger().error("Alignment cuts not merged into " + bus->name + ": " +
                                   MeasurementSessionCore::describe(std::current_exception()));
            continue;
        }
        if (!merged || !controller->tryBusPEQ(id, *merged))
            session_.logger().error("Alignment cuts refused by " + bus->name);
    }
    // From here until a discard, measureAll leaves `proposalBefore` alone, so a new sweep can be
    // compared with it.
    proposalApplied.set(true);
}

// Needs a baseline, so it does nothing before applyProposal or after keepProposal. The master is
// put back separately from the noted value; the "after" curve goes because it described the trial.
void BusSweep::discardProposal() {
    const auto controller = session_.controller();
    if (!controller || !proposalBaselineBuses_) return;
    // Every level and EQ on trial goes back to what the user set (a bus without EQ text to none).
    controller->discardTrial();
    if (proposalBaselineMaster_) controller->setMasterVolume(*proposalBaselineMaster_);
    proposalApplied.set(false);
    proposalAfter.setAlways(std::nullopt);
}

// Once the baseline is forgotten, discardProposal has nothing to return to, which makes the change
// final. The applied mark stays set, as the proposal remains on the buses.
void BusSweep::keepProposal() {
    if (const auto controller = session_.controller(); controller && proposalBaselineBuses_) controller->keepTrial();
    forgetBaseline();
    proposalApplied.set(true);
}

// The three go together, so that `hasProposalBaseline` agrees with what is held.
void BusSweep::forgetBaseline() {
    proposalBaselineBuses_.reset();
    proposalBaselineMaster_.reset();
    hasProposalBaseline.set(false);
}

// Call it when a sweep on trial has completed: measureAll clears `proposalAfter` at its start, and
// what is recorded here is the combined curve of the latest sweep.
void BusSweep::recordProposalAfter() { proposalAfter.setAlways(combinedSixthOctave.get()); }

}  // namespace veltro
