#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Controller/Core/StorageFailures.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

// Shows a failed settings write as the controller's error, kept there (see
// StorageFailures) until a later write of the same store succeeds. The stores
// outlive the report. Main thread only.
class SettingsWriteReport {
public:
    SettingsWriteReport(std::vector<Settings*> stores, StorageFailures& failures);
    SettingsWriteReport(const SettingsWriteReport&) = delete;
    SettingsWriteReport& operator=(const SettingsWriteReport&) = delete;

    static std::string message(const std::string& reason);

private:
    void show(std::size_t store, const std::optional<std::string>& failure);

    StorageFailures& failures_;
    ConnectionBag connections_;
};

}  // namespace veltro
