/*
 * Relays the write failure of each settings store to the shared failure list under a key of its
 * own, and withdraws it when the store's failure clears.
 */
#include "Controller/SettingsWriteReport.hpp"

#include <algorithm>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

SettingsWriteReport::SettingsWriteReport(std::vector<Settings*> stores, StorageFailures& failures) : failures_(failures) {
    // Sorting brings duplicates together for unique(), and nulls go before the loop dereferences.
    // {B, null, A, B} leaves two stores, keyed "settings 0" and "settings 1".
    std::sort(stores.begin(), stores.end());
    stores.erase(std::unique(stores.begin(), stores.end()), stores.end());
    std::erase(stores, nullptr);
    for (std::size_t i = 0; i < stores.size(); ++i) {
        Settings* store = stores[i];
        connections_ +=
            store->writeFailure.changed.connect([this, i](const std::optional<std::string>& failure) { show(i, failure); });
        // A failure set before the connection emits no further change, so it is shown here.
        if (store->writeFailure.get()) show(i, store->writeFailure.get());
    }
}

std::string SettingsWriteReport::message(const std::string& reason) {
    return "Settings could not be saved (" + reason + "); check the free space and permissions of the settings folder";
}

void SettingsWriteReport::show(std::size_t store, const std::optional<std::string>& failure) {
    failures_.report("settings " + numtext::integer(static_cast<long long>(store)),
                     failure ? std::optional<std::string>(message(*failure)) : std::nullopt);
}

}  // namespace veltro
