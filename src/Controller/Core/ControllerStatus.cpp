/*
 * Publishes the controller's status and composes the notice text from its parts. The list of parts
 * is the source and noticeMessage is derived from it, so an operation that changes the parts must
 * also refresh the message. Errors are a separate single text, replaced by each new report and
 * left alone by the notice operations.
 */
#include "Controller/Core/ControllerStatus.hpp"

#include <algorithm>
#include <utility>

namespace veltro {

void ControllerStatus::report(std::string error) { errorMessage.set(std::move(error)); }

void ControllerStatus::reportOutcome(std::optional<std::string> error) { errorMessage.set(std::move(error)); }

void ControllerStatus::reportNotice(std::string notice, NoticeSubject subject) {
    // Drops every earlier part together with its subject, so a later restateNotice for a subject
    // that was replaced here finds nothing to change.
    noticeParts_.assign(1, {subject, std::move(notice)});
    showNoticeParts();
}

void ControllerStatus::addNoticeLine(const std::string& line, NoticeSubject subject) {
    noticeParts_.emplace_back(subject, line);
    showNoticeParts();
}

void ControllerStatus::restateNotice(NoticeSubject subject, const std::optional<std::string>& now) {
    // Event lines share one subject, so restating it would rewrite or remove all of them at once.
    // Leaving when the subject is not shown keeps a dismissed notice from coming back.
    if (subject == NoticeSubject::event || !showsNotice(subject)) return;
    if (now) {
        for (auto& [said, text] : noticeParts_)
            if (said == subject) text = *now;
    } else {
        std::erase_if(noticeParts_, [&](const auto& part) { return part.first == subject; });
    }
    showNoticeParts();
}

bool ControllerStatus::showsNotice(NoticeSubject subject) const {
    return std::any_of(noticeParts_.begin(), noticeParts_.end(), [&](const auto& part) { return part.first == subject; });
}

void ControllerStatus::showNoticeParts() {
    if (noticeParts_.empty()) {
        noticeMessage.set(std::nullopt);
        return;
    }
    std::string text;
    // The line break goes in only once there is text before it: parts "A" and "B" become two lines
    // with no empty one at either end.
    for (const auto& part : noticeParts_) text += (text.empty() ? "" : "\n") + part.second;
    noticeMessage.set(std::move(text));
}

void ControllerStatus::dismiss() {
    dismissNotice();
    // Clearing a shown error notifies its subscribers, among them StorageFailures, which may put a
    // write that still fails into the banner at once.
    errorMessage.set(std::nullopt);
}

void ControllerStatus::dismissError() { errorMessage.set(std::nullopt); }

void ControllerStatus::dismissNotice() {
    // The parts have to go along with the text; otherwise the next addNoticeLine would bring the
    // dismissed lines back.
    noticeParts_.clear();
    noticeMessage.set(std::nullopt);
}

void ControllerStatus::withdraw(const std::string& error) {
    // Compared by text, so an error reported since then is left standing.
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
