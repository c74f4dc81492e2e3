/*
 * Turns incoming now-playing metadata into an EQ change on the selected bus and remembers enough
 * to take it back. Metadata arrives from a receiver, started here or bound from outside, and is
 * published first; a suggested preset is then applied through the bus editor. The resulting change
 * is held in adaptiveChange until it is undone or the bus's bands differ from what was applied.
 */
#include "Controller/Api/NowPlayingFollower.hpp"

#include <cassert>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// The bands a bus plays now, as adaptive EQ compares them.
std::optional<PEQBandText> bandsOf(const BusEditor& buses, const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(buses.outputBusConfigs.get(), id);
    // Empty both for an unknown bus and for one without bands of its own.
    return bus ? bus->userBands : std::nullopt;
}

}  // namespace

std::string NowPlayingFollower::AdaptiveEQChange::text() const {
    const std::string preset = "the preset for the genre '" + genre + "'";
    // A replaced EQ that shows no bands reads the same as none at all. Three shown bands give "its
    // 3 bands", one gives "its band".
    const std::size_t count = replaced ? replaced->shownBands().size() : 0;
    if (count == 0) return "Adaptive EQ gave '" + busName + "' " + preset + " (it had no EQ of its own).";
    const std::string bands = count == 1 ? "its band" : "its " + numtext::integer(static_cast<long long>(count)) + " bands";
    return "Adaptive EQ replaced the EQ of '" + busName + "' (" + bands + ") with " + preset + ".";
}

NowPlayingFollower::NowPlayingFollower(ControllerContext& context, BusEditor& buses) : ctx_(context), buses_(buses) {
    // An EQ changed otherwise (the user's edit, a profile) is no longer adaptive EQ's to take back.
    watching_ += buses_.outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) {
        const std::optional<AdaptiveEQChange>& change = adaptiveChange.get();
        if (change && bandsOf(buses_, change->bus) != std::optional<PEQBandText>(change->applied)) adaptiveChange.set(std::nullopt);
    });
}

NowPlayingFollower::~NowPlayingFollower() {
    // The receiver is shared and may outlive this object, so its pointer back is cleared.
    if (metadataReceiver_) metadataReceiver_->setDelegate(nullptr);
}

void NowPlayingFollower::startMetadataReceiver() {
    if (!ctx_.env.notificationCenter) return;
    auto receiver = MetadataReceiver::create(*ctx_.env.notificationCenter, *ctx_.env.executor, *ctx_.env.clock);
    // Set before start(), so that nothing arrives without a delegate.
    receiver->setDelegate(this);
    receiver->start();
    metadataReceiver_ = std::move(receiver);
}

void NowPlayingFollower::bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver) {
    assert(ctx_.env.executor->isMainThread());
    // The old receiver is let go first, so binding the same one again still ends attached; null
    // just unbinds.
    if (metadataReceiver_) metadataReceiver_->setDelegate(nullptr);
    metadataReceiver_ = std::move(receiver);
    if (metadataReceiver_) metadataReceiver_->setDelegate(this);
}

void NowPlayingFollower::didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept {
    assert(ctx_.env.executor->isMainThread());
    nowPlaying.set(metadata);
    if (!ctx_.settings().getBool(UserPreferences::Key::adaptiveDspEnabled).value_or(UserPreferences::Default::adaptiveDspEnabled))
        return;
    const std::optional<Uuid> bus = buses_.selectedBusId.get();
    if (!bus) return;
    const std::optional<std::string> preset = metadata.suggestedEQPreset();
    if (!preset) return;
    const PEQBandText applied(*preset);
    const std::optional<PEQBandText> before = bandsOf(buses_, *bus);
    // A bus already playing the preset gets no new change record and no notice.
    if (before == std::optional<PEQBandText>(applied)) return;
    // After an earlier genre, what goes back is still the user's own EQ.
    const std::optional<AdaptiveEQChange>& earlier = adaptiveChange.get();
    // Copied before updateBusPEQ(), whose change signal can make the watcher clear `earlier`. If
    // the user's EQ is A and presets R and then J follow on one bus, `replaced` stays A, not R.
    const std::optional<PEQBandText> replaced = earlier && earlier->bus == *bus ? earlier->replaced : before;
    if (!buses_.updateBusPEQ(*bus, applied)) return;
    const OutputBusConfig* config = findOutputBus(buses_.outputBusConfigs.get(), *bus);
    AdaptiveEQChange change{*bus, config ? config->name : std::string(), metadata.genre.value_or(std::string()), replaced, applied};
    const std::string text = change.text();
    adaptiveChange.set(std::move(change));
    ctx_.reportNotice(text);
}

bool NowPlayingFollower::undoAdaptiveEQ() {
    assert(ctx_.env.executor->isMainThread());
    // A copy, since restoring the bands can clear the field through the watcher.
    const std::optional<AdaptiveEQChange> change = adaptiveChange.get();
    if (!change) {
        ctx_.report("Adaptive EQ changed no bus's EQ that could be put back.");
        return false;
    }
    if (bandsOf(buses_, change->bus) != std::optional<PEQBandText>(change->applied)) {
        adaptiveChange.set(std::nullopt);
        ctx_.report("The EQ of '" + change->busName + "' was changed since adaptive EQ set it; nothing was put back.");
        return false;
    }
    // A bus that had no EQ is cleared instead of being given an empty one.
    const bool restored = change->replaced ? buses_.updateBusPEQ(change->bus, *change->replaced) : buses_.clearBusPEQ(change->bus);
    if (restored) adaptiveChange.set(std::nullopt);
    return restored;
}

}  // namespace veltro
