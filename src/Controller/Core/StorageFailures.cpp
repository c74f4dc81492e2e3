/*
 * Remembers the latest failed write of each source and keeps one in the status's error until it is
 * stored. A call to report with a message adds a failure, and one without a message ends it. If
 * the error is cleared from elsewhere, the subscription shows the newest remaining failure again.
 */
#include "Controller/Core/StorageFailures.hpp"

#include <algorithm>

namespace veltro {

StorageFailures::StorageFailures(ControllerStatus& status) : status_(status) {
    connection_ = status_.errorMessage.changed.connect([this](const std::optional<std::string>& shown) {
        if (!shown) showPending();
    });
}

void StorageFailures::report(const std::string& source, std::optional<std::string> message) {
    const auto it = std::find_if(failures_.begin(), failures_.end(), [&](const auto& f) { return f.first == source; });
    std::optional<std::string> previous;
    if (it != failures_.end()) {
        previous = it->second;
        // Removing the entry before appending it again moves a repeated failure to the back, where
        // showPending looks.
        failures_.erase(it);
    }
    if (message) {
        failures_.emplace_back(source, *message);
        status_.report(std::move(*message));
        return;
    }
    // Stored now: its message goes, and another still failing takes its place.
    if (previous && status_.errorMessage.get() == previous) {
        // The entry is already gone here, so the callback that dismissError sets off finds nothing
        // pending and the error stays cleared.
        if (failures_.empty())
            status_.dismissError();
        else
            status_.report(failures_.back().second);
    }
}

void StorageFailures::showPending() {
    if (!failures_.empty()) status_.report(failures_.back().second);
}

}  // namespace veltro
