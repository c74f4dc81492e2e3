#pragma once

#include "Models/NowPlayingMetadata.hpp"

namespace veltro {

// How the now-playing receiver hands a record to the controller, on the main thread.
class MetadataReceiverDelegate {
public:
    virtual ~MetadataReceiverDelegate() = default;

    virtual void didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) noexcept = 0;
};

}  // namespace veltro
