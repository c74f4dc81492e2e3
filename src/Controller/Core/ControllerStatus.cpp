#include "Controller/Core/ControllerStatus.hpp"

#include <utility>

namespace veltro {

void ControllerStatus::report(std::string error) { errorMessage.set(std::move(error)); }

void ControllerStatus::reportOutcome(std::optional<std::string> error) { errorMessage.set(std::move(error)); }

void ControllerStatus::reportNotice(std::string notice) { noticeMessage.set(std::move(notice)); }

void ControllerStatus::addNoticeLine(const std::string& line) {
    const auto& earlier = noticeMessage.get();
    noticeMessage.set(earlier ? *earlier + "\n" + line : line);
}

void ControllerStatus::dismiss() {
    noticeMessage.set(std::nullopt);
    errorMessage.set(std::nullopt);
}

void ControllerStatus::dismissError() { errorMessage.set(std::nullopt); }

void ControllerStatus::dismissNotice() { noticeMessage.set(std::nullopt); }

void ControllerStatus::withdraw(const std::string& error) {
    if (errorMessage.get() == error) errorMessage.set(std::nullopt);
}

void ControllerStatus::reportUnreadableWorkingSet(std::string text) { unreadableWorkingSet.set(std::move(text)); }

void ControllerStatus::dismissUnreadableWorkingSet() { unreadableWorkingSet.set(std::nullopt); }

void ControllerStatus::reportUnreadableSettings(std::string text) { unreadableSettings.set(std::move(text)); }

void ControllerStatus::dismissUnreadableSettings() { unreadableSettings.set(std::nullopt); }

void ControllerStatus::showProcessing(bool running) { isProcessing.set(running); }

void ControllerStatus::showControlServer(bool ready, std::uint16_t port, const std::optional<std::string>& problem) {
    if (port != 0) controlServerPort.set(port);
    controlServerReady.set(ready);
    if (problem)
        controlServerProblem.set(problem);
    else if (ready)
        controlServerProblem.set(std::nullopt);
}

}  // namespace veltro
