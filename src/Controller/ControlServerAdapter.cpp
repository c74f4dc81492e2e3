/*
 * Forwards each controller call to the shared HTTP server or, for the rebuilding flag and the
 * measurement text, to that server's snapshot store.
 */
#include "Controller/ControlServerAdapter.hpp"

#include "Network/LocalAPIServer.hpp"

namespace veltro {

ControlServerAdapter::ControlServerAdapter(std::shared_ptr<LocalAPIServer> server) : server_(std::move(server)) {}

ControlServerAdapter::~ControlServerAdapter() {
    // Only this call tolerates a null server; the other methods dereference it unchecked, so they
    // need one set.
    if (server_) server_->setGroups({});
}

void ControlServerAdapter::start() { server_->start(); }

void ControlServerAdapter::refreshReadSnapshots(SnapshotInputs which) { server_->refreshReadSnapshots(which); }

void ControlServerAdapter::restampSpectrum(double ts) { server_->restampSpectrum(ts); }

void ControlServerAdapter::setSnapshotsLive(bool live) { server_->setSnapshotsLive(live); }

void ControlServerAdapter::setRebuilding(bool rebuilding) { server_->snapshots().setRebuilding(rebuilding); }

std::string ControlServerAdapter::readMeasurement() const {
    // Held in a local so that the test and the copy see the same publication.
    const auto text = server_->snapshots().readMeasurement();
    return text ? *text : std::string();
}

}  // namespace veltro
