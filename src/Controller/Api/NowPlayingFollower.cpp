#include "Controller/Api/NowPlayingFollower.hpp"

#include <cassert>
#include <string>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/NowPlaying/MetadataReceiver.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

NowPlayingFollower::~NowPlayingFollower() {
    if (metadataReceiver_) metadataReceiver_->setDelegate(nullptr);
}

void NowPlayingFollower::startMetadataReceiver() {
    if (!ctx_.env.notificationCenter) return;
    auto receiver = MetadataReceiver::create(*ctx_.env.notificationCenter, *ctx_.env.executor, *ctx_.env.clock);
    receiver->setDelegate(this);
    receiver->start();
    metadataReceiver_ = std::move(receiver);
}

void NowPlayingFollower::bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver) {
    assert(ctx_.env.executor->isMainThread());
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
    buses_.updateBusPEQ(*bus, PEQBandText(*preset));
}

}  // namespace veltro
