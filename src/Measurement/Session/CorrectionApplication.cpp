/*
 * Routes a finished correction to the selected bus and reports what came of it. The route depends
 * on state owned elsewhere: the measured positions decide between appending through
 * CorrectionDesign and writing to the bus directly, and the correction type then decides between
 * bands and filter. The two "replaced" queries follow the same decisions without changing
 * anything, so a caller can ask beforehand what an apply would displace. Their conditions have to
 * stay in step with those in apply. The correction must have been computed first; with none, apply
 * reports a refusal.
 */
#include "Measurement/Session/CorrectionApplication.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Session/CorrectionDesign.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/PositionMeasurement.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

namespace {

// Count and name keep their defaults, zero and empty, since nothing reached a bus.
CorrectionApplication::Outcome notApplied(CorrectionApplication::Outcome::Kind kind) {
    CorrectionApplication::Outcome outcome;
    outcome.kind = kind;
    return outcome;
}

}  // namespace

bool CorrectionApplication::targetExists() const {
    const auto controller = session_.controller();
    const std::optional<Uuid>& target = session_.selectedBusID().get();
    if (!controller || !target) return false;
    const std::vector<OutputBusConfig>& buses = controller->outputBusConfigs();
    if (findOutputBus(buses, *target) == nullptr) return false;
    const std::vector<MeasurementPosition>& positions = positions_.positions.get();
    // Positions without a source bus pass, and with no positions at all the selected bus alone
    // decides.
    return std::all_of(positions.begin(), positions.end(), [&](const MeasurementPosition& p) {
        return !p.sourceBusID() || findOutputBus(buses, *p.sourceBusID()) != nullptr;
    });
}

// One position with a source bus is enough for null, even among loaded ones, because apply then
// appends instead of replacing. The pointer leads into the controller's list, so use it before
// that list changes.
const OutputBusConfig* CorrectionApplication::wholeBusTarget() const {
    const auto controller = session_.controller();
    const std::optional<Uuid>& target = session_.selectedBusID().get();
    if (!controller || !target) return nullptr;
    const std::vector<MeasurementPosition>& positions = positions_.positions.get();
    if (std::any_of(positions.begin(), positions.end(), [](const MeasurementPosition& p) { return p.sourceBusID().has_value(); }))
        return nullptr;
    return findOutputBus(controller->outputBusConfigs(), *target);
}

const OutputBusConfig* CorrectionApplication::filterReplaced() const {
    if (correction_.correctionType.get() == CorrectionType::peq || !correction_.correctionFIR.get()) return nullptr;
    const OutputBusConfig* bus = wholeBusTarget();
    return bus != nullptr && bus->correctionFIR ? bus : nullptr;
}

const OutputBusConfig* CorrectionApplication::bandsReplaced() const {
    if (correction_.correctionType.get() != CorrectionType::peq || !correction_.correctionPEQBands.get()) return nullptr;
    const OutputBusConfig* bus = wholeBusTarget();
    // EQ text that shows no bands counts as nothing to replace.
    return bus != nullptr && bus->userBands && !bus->userBands->shownBands().empty() ? bus : nullptr;
}

std::optional<CorrectionApplication::Outcome> CorrectionApplication::apply(const std::string& filterSource) {
    using Kind = Outcome::Kind;
    // Copied, as the id is used again after calls that change the controller.
    const std::optional<Uuid> target = session_.selectedBusID().get();
    if (!target) return std::nullopt;
    // Also establishes that there is a controller, which is why the pointer fetched next is used
    // without a test.
    if (!targetExists()) return notApplied(Kind::targetGone);
    const auto controller = session_.controller();
    const auto applied = [&](Kind kind, std::size_t count) {
        // Looked up afresh after the change instead of keeping a pointer across it; a bus no
        // longer found gives an empty name.
        const OutputBusConfig* bus = findOutputBus(controller->outputBusConfigs(), *target);
        return Outcome{kind, count, bus ? bus->name : std::string()};
    };
    const std::vector<MeasurementPosition>& positions = positions_.positions.get();
    // Decided before the type is looked at: with a live position, CorrectionDesign checks the
    // measurement against the bus and appends the cuts.
    if (std::any_of(positions.begin(), positions.end(),
                    [](const MeasurementPosition& p) { return p.sourceBusID().has_value(); })) {
        // The design reports its refusal in the phase.
        if (!correction_.apply()) return notApplied(Kind::refused);
        const auto& bands = correction_.correctionPEQBands.get();
        return applied(Kind::appliedBands, bands ? bands->size() : 0);
    }
    if (correction_.correctionType.get() == CorrectionType::peq) {
        const auto& bands = correction_.correctionPEQBands.get();
        if (!bands) return notApplied(Kind::refused);
        // Bands of no known type go as their text, which the controller refuses with its message.
        const auto typed = correctionEQBands(*bands);
        if (!controller->updateBusPEQ(*target, typed ? PEQBandText(*typed) : PEQBandText(correctionBandsToJSON(*bands))))
            return notApplied(Kind::refused);
        return applied(Kind::appliedBands, bands->size());
    }
    const std::optional<std::vector<float>>& fir = correction_.correctionFIR.get();
    if (!fir) return notApplied(Kind::refused);
    // Asked before anything is sent, so a stopped output gives its own outcome instead of a
    // general refusal.
    const std::optional<double> busRate = controller->runningSampleRate(*target);
    if (!busRate) return notApplied(Kind::notRunning);
    // The taps were designed at the average's sample rate, so that rate goes with them even if the
    // bus runs at another: a 48000 Hz average on a 44100 Hz bus passes 48000. The bus's rate
    // serves only when there is no average.
    const std::optional<FrequencyResponse>& average = positions_.averagedSmoothedResponse.get();
    // Replaces this source's earlier filter on the bus; imported filters stay. A refusal is said in
    // the controller's message.
    if (!controller->applyCorrectionFIR(*target, filterSource, *fir, average ? average->sampleRate : *busRate))
        return notApplied(Kind::refused);
    return applied(Kind::appliedFilter, fir->size());
}

}  // namespace veltro
