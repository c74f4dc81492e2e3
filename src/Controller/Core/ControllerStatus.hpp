#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

// The status several collaborators write and every window shows: whether the
// router runs, the one user-visible failure or result text, and where the control
// server is reached. Part of the controller's context; the views see only this.
// Main thread only.
struct ControllerStatus {
    // Shows `error` in the banner; the last report wins.
    void report(std::string error) { errorMessage.set(std::move(error)); }
    // Shows the outcome of an action that is no failure, where the error is while there is none.
    void reportNotice(std::string notice) { noticeMessage.set(std::move(notice)); }
    // Takes the banner away: the error and the notice behind it, which is older.
    void dismiss() {
        noticeMessage.set(std::nullopt);
        errorMessage.set(std::nullopt);
    }
    // Takes the error away and leaves a notice.
    void dismissError() { errorMessage.set(std::nullopt); }
    // Takes `error` away while the banner still shows it; a later report stays.
    void withdraw(const std::string& error) {
        if (errorMessage.get() == error) errorMessage.set(std::nullopt);
    }
    void dismissUnreadableWorkingSet() { unreadableWorkingSet.set(std::nullopt); }
    void dismissUnreadableSettings() { unreadableSettings.set(std::nullopt); }

    OwnedObservable<bool> isProcessing{false};
    // The last writer wins; views dismiss it.
    OwnedObservable<std::optional<std::string>> errorMessage;
    // The outcome of a user's action that is no failure ("Loaded 1024 taps @ 48000Hz from
    // good.wav"), shown where errorMessage is while there is no error; views dismiss it.
    OwnedObservable<std::optional<std::string>> noticeMessage;
    // A working set that could not be read at start: what, where its copy was kept and what was
    // loaded instead. Shown in every window until a view dismisses it.
    OwnedObservable<std::optional<std::string>> unreadableWorkingSet;
    // Settings the start could not take as stored (the file, a value that is no number or outside
    // its range, the record of whether processing was on) with the reasons. Shown in every window
    // until a view dismisses it: what a start or a later error reports never takes it away.
    OwnedObservable<std::optional<std::string>> unreadableSettings;
    // Written by the control server's readiness and failure callbacks, posted to the main thread.
    OwnedObservable<bool> controlServerReady{false};
    // Where the API is reached: the bound port once the listener is up, the configured one before
    // (0: none known yet).
    OwnedObservable<std::uint16_t> controlServerPort{0};
    // Why the listener is not up while it retries (who holds the port, what to do); nothing once
    // it is ready. Kept apart from errorMessage, which later errors replace.
    OwnedObservable<std::optional<std::string>> controlServerProblem;
};

}  // namespace veltro
