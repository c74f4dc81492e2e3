#pragma once

#include <memory>
#include <optional>

#include "Models/NowPlayingMetadata.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class MetadataReceiver;
class MetadataReceiverDelegate;

// Now playing: the receiver the controller listens to (with the controller's
// API surface as its delegate) and the record it publishes; with adaptive EQ
// on, the selected bus gets the genre's EQ. Main thread.
class NowPlayingFollower {
public:
    NowPlayingFollower(ControllerContext& context, BusEditor& buses, MetadataReceiverDelegate& delegate)
        : ctx_(context), buses_(buses), delegate_(delegate) {}
    // Clears itself as the receiver's delegate.
    ~NowPlayingFollower();
    NowPlayingFollower(const NowPlayingFollower&) = delete;
    NowPlayingFollower& operator=(const NowPlayingFollower&) = delete;

    AlwaysNotifying<std::optional<NowPlayingMetadata>> nowPlaying;

    // Publishes the record; with adaptive EQ on, gives the selected bus the genre's EQ.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata);
    // Makes the delegate the receiver's delegate; the previous receiver lets go of it.
    void bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver);
    MetadataReceiver* metadataReceiver() const { return metadataReceiver_.get(); }
    // The now-playing receiver on the environment's centre; nothing without one.
    void startMetadataReceiver();

private:
    ControllerContext& ctx_;
    BusEditor& buses_;
    MetadataReceiverDelegate& delegate_;
    std::shared_ptr<MetadataReceiver> metadataReceiver_;
};

}  // namespace veltro
