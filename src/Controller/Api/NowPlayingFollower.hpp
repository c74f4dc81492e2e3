#pragma once

#include <memory>
#include <optional>

#include "Controller/Core/OwnedObservable.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Network/Documents/NowPlayingReadings.hpp"
#include "Network/NowPlaying/MetadataReceiverDelegate.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class MetadataReceiver;

// Now playing: the receiver the controller listens to (with the follower as its
// delegate, as it is the control API's) and the record it publishes; with
// adaptive EQ on, the selected bus gets the genre's EQ. Main thread.
class NowPlayingFollower final : public MetadataReceiverDelegate, public NowPlayingReadings {
public:
    NowPlayingFollower(ControllerContext& context, BusEditor& buses) : ctx_(context), buses_(buses) {}
    // Clears itself as the receiver's delegate.
    ~NowPlayingFollower() override;
    NowPlayingFollower(const NowPlayingFollower&) = delete;
    NowPlayingFollower& operator=(const NowPlayingFollower&) = delete;

    OwnedObservable<std::optional<NowPlayingMetadata>, NowPlayingFollower, Notify::always> nowPlaying;

    // NowPlayingReadings.
    ReadOnlyObservable<std::optional<NowPlayingMetadata>>& track() override { return nowPlaying; }

    // Publishes the record; with adaptive EQ on, gives the selected bus the genre's EQ.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept override;
    // Makes itself the receiver's delegate; the previous receiver lets go of it.
    void bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver);
    MetadataReceiver* metadataReceiver() const { return metadataReceiver_.get(); }
    // The now-playing receiver on the environment's centre; nothing without one.
    void startMetadataReceiver();

private:
    ControllerContext& ctx_;
    BusEditor& buses_;
    std::shared_ptr<MetadataReceiver> metadataReceiver_;
};

}  // namespace veltro
