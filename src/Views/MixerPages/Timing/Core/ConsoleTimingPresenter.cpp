/*
 * Gathers what one timing card needs from the bus editor, the stall monitor and the meters, looked
 * up by bus id. Changes of the bus list and of the stall recoveries both reach the views as
 * `changed`. The meters' timing table is not on that relay, so a view has to read timing() again
 * on its own schedule.
 */
#include "Views/MixerPages/Timing/Core/ConsoleTimingPresenter.hpp"

#include <algorithm>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/MixerPages/Timing/Core/ConsoleTimingTexts.hpp"

namespace veltro {

ConsoleTimingPresenter::ConsoleTimingPresenter(ConsoleTimingFaces faces) : faces_(faces) {
    relay_.add(faces_.buses.outputBusConfigs).add(faces_.stalls.lastStallRecovery);
}

const std::vector<OutputBusConfig>& ConsoleTimingPresenter::buses() const { return faces_.buses.outputBusConfigs.get(); }

const OutputBusConfig* ConsoleTimingPresenter::bus(const Uuid& id) const {
    const auto& list = buses();
    const auto it = std::find_if(list.begin(), list.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    // Points into the list's own storage, so use it at once and do not keep it across a change of
    // the bus list.
    return it == list.end() ? nullptr : &*it;
}

int ConsoleTimingPresenter::colorSlot(const Uuid& id) const { return faces_.buses.colorSlot(id); }

const StallRecovery* ConsoleTimingPresenter::recovery(const Uuid& id) const {
    const auto& recoveries = faces_.stalls.lastStallRecovery.get();
    const auto it = recoveries.find(id);
    return it != recoveries.end() ? &it->second : nullptr;
}

const TimingRecord& ConsoleTimingPresenter::timing(const Uuid& id) const {
    return mixerpages::timingRecord(faces_.meters.consoleTiming, id);
}

std::optional<double> ConsoleTimingPresenter::setDelay(Uuid id, float ms, std::optional<double> shown) {
    faces_.buses.updateBusDelay(id, static_cast<double>(ms));
    // Looks the bus up after the write, so the card gets the stored delay, which may differ from
    // the one asked for. With the bus gone, `shown` comes back.
    const OutputBusConfig* stored = bus(id);
    return stored != nullptr ? stored->delayMs : shown;
}

}  // namespace veltro
