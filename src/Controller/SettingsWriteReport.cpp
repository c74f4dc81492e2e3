#include "Controller/SettingsWriteReport.hpp"

#include <algorithm>

namespace veltro {

SettingsWriteReport::SettingsWriteReport(std::vector<Settings*> stores,
                                         Observable<std::optional<std::string>>& errorMessage)
    : errorMessage_(errorMessage) {
    std::sort(stores.begin(), stores.end());
    stores.erase(std::unique(stores.begin(), stores.end()), stores.end());
    for (Settings* store : stores) {
        if (!store) continue;
        const auto id = store->writeFailure.changed.connect([this](const std::optional<std::string>& failure) { show(failure); });
        connections_.emplace_back(store, id);
        if (store->writeFailure.get()) show(store->writeFailure.get());
    }
}

SettingsWriteReport::~SettingsWriteReport() {
    for (auto& [store, id] : connections_) store->writeFailure.changed.disconnect(id);
}

std::string SettingsWriteReport::message(const std::string& reason) {
    return "Settings could not be saved (" + reason + "); check the free space and permissions of the settings folder";
}

void SettingsWriteReport::show(const std::optional<std::string>& failure) {
    if (failure) {
        shown_ = message(*failure);
        errorMessage_.set(shown_);
        return;
    }
    if (shown_ && errorMessage_.get() == shown_) errorMessage_.set(std::nullopt);
    shown_.reset();
}

}  // namespace veltro
