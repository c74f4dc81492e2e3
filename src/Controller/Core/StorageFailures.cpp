#include "Controller/Core/StorageFailures.hpp"

#include <algorithm>

namespace veltro {

StorageFailures::StorageFailures(OwnedObservable<std::optional<std::string>>& errorMessage) : errorMessage_(errorMessage) {
    connection_ = errorMessage_.changed.connect([this](const std::optional<std::string>& shown) {
        if (!shown) showPending();
    });
}

StorageFailures::~StorageFailures() { errorMessage_.changed.disconnect(connection_); }

void StorageFailures::report(const std::string& source, std::optional<std::string> message) {
    const auto it = std::find_if(failures_.begin(), failures_.end(), [&](const auto& f) { return f.first == source; });
    std::optional<std::string> previous;
    if (it != failures_.end()) {
        previous = it->second;
        failures_.erase(it);
    }
    if (message) {
        failures_.emplace_back(source, *message);
        errorMessage_.set(std::move(message));
        return;
    }
    // Stored now: its message goes, and another still failing takes its place.
    if (previous && errorMessage_.get() == previous) {
        if (failures_.empty())
            errorMessage_.set(std::nullopt);
        else
            errorMessage_.set(failures_.back().second);
    }
}

void StorageFailures::showPending() {
    if (!failures_.empty()) errorMessage_.set(failures_.back().second);
}

}  // namespace veltro
