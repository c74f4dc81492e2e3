#pragma once

#include <string>

#include "Network/Documents/SnapshotInputs.hpp"

namespace veltro {

// What the controller calls on the HTTP control server. Start-up binds it to
// the real server; until then the controller has none.
class ControlServerHandle {
public:
    virtual ~ControlServerHandle() = default;
    virtual void start() = 0;
    // Rebuilds the cached status, measurement and spectrum documents (main thread); with
    // SnapshotInputs::engine from the router's readings alone, the controller's being as last read.
    virtual void refreshReadSnapshots(SnapshotInputs which = SnapshotInputs::all) = 0;
    // Nothing but the spectrum's time stamp moved since the last refresh: the spectrum takes
    // `ts` alone (main thread).
    virtual void restampSpectrum(double ts) = 0;
    // Whether the tick refreshes the documents on its own; while false a read refreshes them first.
    virtual void setSnapshotsLive(bool live) = 0;
    // While true, status reads answer with the rebuilding variant.
    virtual void setRebuilding(bool rebuilding) = 0;
    // The last published measurement document as JSON bytes.
    virtual std::string readMeasurement() const = 0;
};

}  // namespace veltro
