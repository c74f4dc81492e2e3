#pragma once

#include <memory>
#include <string>

#include "Controller/ControlServerHandle.hpp"

namespace veltro {

class LocalAPIServer;

// Binds the controller's server handle to the HTTP control server. Going
// away, it clears the server's groups, so that a server that outlives the
// controller never calls into it.
class ControlServerAdapter final : public ControlServerHandle {
public:
    explicit ControlServerAdapter(std::shared_ptr<LocalAPIServer> server);
    ~ControlServerAdapter() override;
    ControlServerAdapter(const ControlServerAdapter&) = delete;
    ControlServerAdapter& operator=(const ControlServerAdapter&) = delete;

    void start() override;
    void refreshReadSnapshots(SnapshotInputs which = SnapshotInputs::all) override;
    void restampSpectrum(double ts) override;
    void setRebuilding(bool rebuilding) override;
    void setSnapshotsLive(bool live) override;
    // Empty before the first publication.
    std::string readMeasurement() const override;

private:
    std::shared_ptr<LocalAPIServer> server_;
};

}  // namespace veltro
