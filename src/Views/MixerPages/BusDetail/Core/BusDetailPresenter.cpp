/*
 * Turns the detail sheet's control actions into BusEditor calls keyed by the bus id, and holds the
 * copy of the bus that was last read. A write leaves that copy alone: the stored result is seen
 * only when reread() looks the bus up again, for which `changed` gives the cue.
 */
#include "Views/MixerPages/BusDetail/Core/BusDetailPresenter.hpp"

#include <algorithm>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"

namespace veltro {

BusDetailPresenter::BusDetailPresenter(ControllerStatus& status, BusEditor& buses, Uuid busId)
    : status_(status), buses_(buses), busId_(busId) {
    relay_.add(buses_.outputBusConfigs).add(status_.isProcessing);
    // Fills the copy at once, so bus() is usable before the first signal.
    reread();
}

const std::optional<OutputBusConfig>& BusDetailPresenter::reread() {
    const auto& list = buses_.outputBusConfigs.get();
    // Matching by id rather than position keeps the right bus when others are added, removed or
    // moved.
    const auto it = std::find_if(list.begin(), list.end(), [&](const OutputBusConfig& b) { return b.id == busId_; });
    rendered_ = it != list.end() ? std::optional<OutputBusConfig>(*it) : std::nullopt;
    return rendered_;
}

bool BusDetailPresenter::canUpdateEnabled() const { return buses_.canUpdateBusEnabled(busId_); }

std::optional<std::string> BusDetailPresenter::deviceLine(const OutputBusConfig& bus) const {
    const AudioOutputDevice* device = mixerpages::listedDevice(bus, buses_.deviceManager().devices());
    if (device == nullptr) return std::nullopt;
    return mixerpages::detailDeviceLine(buses_.deviceLabel(*device), device->channelCount, device->sampleRate);
}

void BusDetailPresenter::setEnabled(bool on) { buses_.updateBusEnabled(busId_, on); }

void BusDetailPresenter::setCrossover(bool on) {
    // Off passes no crossover, so switching on again starts from the fixed defaults, not from the
    // earlier settings.
    buses_.updateBusCrossover(busId_, on ? std::optional<CrossoverConfig>(mixerpages::switchedOnCrossover()) : std::nullopt);
}

bool BusDetailPresenter::changeCrossover(const std::function<void(CrossoverConfig&)>& change) {
    if (!rendered_ || !rendered_->crossover) return false;
    // Builds on the last reading, not the live list. Two changes without a reread between them
    // would make the second write back the first one's old value.
    CrossoverConfig next = *rendered_->crossover;
    change(next);
    buses_.updateBusCrossover(busId_, next);
    return true;
}

void BusDetailPresenter::setDelay(double ms) { buses_.updateBusDelay(busId_, ms); }
void BusDetailPresenter::setPolarity(bool inverted) { buses_.updateBusPolarity(busId_, inverted); }
void BusDetailPresenter::setLimiter(bool on) { buses_.updateBusLimiter(busId_, on, std::nullopt); }
// Passing true means that moving the threshold also asks for the limiter to be on.
void BusDetailPresenter::setLimiterThreshold(double db) { buses_.updateBusLimiter(busId_, true, static_cast<float>(db)); }

void BusDetailPresenter::setClip(bool on) {
    buses_.updateBusOutputCap(busId_, on ? std::optional<float>(mixerpages::kSwitchOnCapDb) : std::nullopt);
}

void BusDetailPresenter::setCap(double db) { buses_.updateBusOutputCap(busId_, static_cast<float>(db)); }
void BusDetailPresenter::setRouting(ChannelRouting routing) { buses_.updateBusChannelRouting(busId_, routing); }
void BusDetailPresenter::selectForEditor() { buses_.selectBus(busId_); }

}  // namespace veltro
