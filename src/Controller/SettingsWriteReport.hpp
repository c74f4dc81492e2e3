#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Async/Observable.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

// Shows a failed settings write as the controller's error, and takes that error
// back when a later write of the same store succeeds (another error shown
// meanwhile stays). The stores outlive the report. Main thread only.
class SettingsWriteReport {
public:
    SettingsWriteReport(std::vector<Settings*> stores, Observable<std::optional<std::string>>& errorMessage);
    ~SettingsWriteReport();
    SettingsWriteReport(const SettingsWriteReport&) = delete;
    SettingsWriteReport& operator=(const SettingsWriteReport&) = delete;

    static std::string message(const std::string& reason);

private:
    void show(const std::optional<std::string>& failure);

    Observable<std::optional<std::string>>& errorMessage_;
    std::optional<std::string> shown_;  // the message this report set last
    std::vector<std::pair<Settings*, Signal<const std::optional<std::string>&>::ConnectionId>> connections_;
};

}  // namespace veltro
