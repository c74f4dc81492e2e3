/*
 * Chooses the status word for a bus. lockWordFor() looks up the readings by bus id, settles the
 * waiting case itself and passes the rest to lockWord(), which depends on its four arguments
 * alone.
 */
#include "Views/MixerPages/Common/Core/LockWord.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/StallReadings.hpp"

namespace veltro {

namespace {

constexpr double kLockToleranceMs = 0.25;

double recordNumber(const std::optional<TimingNumber>& value) {
    return value ? std::visit([](auto n) { return static_cast<double>(n); }, *value) : 0.0;
}

}  // namespace

LockWord lockWord(bool stalled, bool rendering, double targetMs, double measuredMs) {
    if (stalled) return {LockWord::State::Stalled, "STALLED", ColorRole::Red};
    // With a target of 20.0, a measured 20.2 locks and 20.5 does not. The test above 0 stops two
    // missing figures, both read as 0, from matching each other.
    if (rendering && measuredMs > 0.0 && std::abs(targetMs - measuredMs) <= kLockToleranceMs) {
        return {LockWord::State::Locked, "LOCKED", ColorRole::Green};
    }
    if (rendering) return {LockWord::State::Acquiring, "ACQUIRING", ColorRole::Orange};
    return {LockWord::State::NoOutput, "NO OUTPUT", ColorRole::Orange};
}

LockWord lockWordFor(StallReadings& stalls, BusReadings& buses, const MeterReadings& meters, const Uuid& busId) {
    const TimingTable& timing = meters.timing();
    const auto it = timing.find(busId);
    // Named so that it outlives the reference below. A rendering bus without a record thus
    // compares 0 with 0 and reads "ACQUIRING".
    const TimingRecord empty;
    const TimingRecord& record = it != timing.end() ? it->second : empty;
    const bool stalled = stalls.stalled().get().contains(busId);
    if (!stalled && buses.waiting().get().contains(busId)) {
        return {LockWord::State::Waiting, "WAITING", ColorRole::Orange};
    }
    return lockWord(stalled, meters.rendering().contains(busId),
                    recordNumber(record.latencyTargetMs), recordNumber(record.latencyMeasuredMs));
}

}  // namespace veltro
