#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Controller/Core/OwnedObservable.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ConnectionBag.hpp"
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
    // What adaptive EQ last did to a bus, while it can be taken back: the bands it replaced (the
    // user's own, also after several genres in a row; nothing when the bus had none) and those it set.
    struct AdaptiveEQChange {
        Uuid bus;
        std::string busName;
        std::string genre;
        std::optional<PEQBandText> replaced;
        PEQBandText applied;
        // "Adaptive EQ replaced the EQ of 'Left' (its 2 bands) with the preset for the genre 'Rock'."
        std::string text() const;
        bool operator==(const AdaptiveEQChange&) const = default;
    };

    NowPlayingFollower(ControllerContext& context, BusEditor& buses);
    // Clears itself as the receiver's delegate.
    ~NowPlayingFollower() override;
    NowPlayingFollower(const NowPlayingFollower&) = delete;
    NowPlayingFollower& operator=(const NowPlayingFollower&) = delete;

    OwnedObservable<std::optional<NowPlayingMetadata>, NowPlayingFollower, Notify::always> nowPlaying;
    // The last change adaptive EQ made, said as a notice, until it is undone or the bus's EQ is
    // changed otherwise (then nothing).
    OwnedObservable<std::optional<AdaptiveEQChange>, NowPlayingFollower> adaptiveChange;

    // NowPlayingReadings.
    ReadOnlyObservable<std::optional<NowPlayingMetadata>>& track() override { return nowPlaying; }

    // Publishes the record; with adaptive EQ on, gives the selected bus the genre's EQ and says
    // what it replaced (adaptiveChange, the notice). A genre whose EQ the bus has already changes
    // nothing and says nothing.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept override;
    // Puts back the bands adaptiveChange replaced, while the bus still has the bands it set. False
    // (with errorMessage) when there is no such change or the bus's EQ was changed since.
    bool undoAdaptiveEQ();
    // Makes itself the receiver's delegate; the previous receiver lets go of it.
    void bindMetadataReceiver(std::shared_ptr<MetadataReceiver> receiver);
    MetadataReceiver* metadataReceiver() const { return metadataReceiver_.get(); }
    // The now-playing receiver on the environment's centre; nothing without one.
    void startMetadataReceiver();

private:
    ControllerContext& ctx_;
    BusEditor& buses_;
    std::shared_ptr<MetadataReceiver> metadataReceiver_;
    ConnectionBag watching_;
};

}  // namespace veltro
