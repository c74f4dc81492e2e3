#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Async/Observable.hpp"

namespace veltro {

// The status several collaborators write and every window shows: whether the
// router runs, the one user-visible failure or result text, and where the control
// server is reached. Part of the controller's context; the views see only this.
// Main thread only.
struct ControllerStatus {
    Observable<bool> isProcessing{false};
    // The last writer wins; views clear it to nothing.
    Observable<std::optional<std::string>> errorMessage;
    // The outcome of a user's action that is no failure ("Loaded 1024 taps @ 48000Hz from
    // good.wav"), shown where errorMessage is while there is no error; views clear it to nothing.
    Observable<std::optional<std::string>> noticeMessage;
    // A working set that could not be read at start: what, where its copy was kept and what was
    // loaded instead. Shown in every window until a view clears it to nothing.
    Observable<std::optional<std::string>> unreadableWorkingSet;
    // Written by the control server's readiness and failure callbacks, posted to the main thread.
    Observable<bool> controlServerReady{false};
    // Where the API is reached: the bound port once the listener is up, the configured one before
    // (0: none known yet).
    Observable<std::uint16_t> controlServerPort{0};
    // Why the listener is not up while it retries (who holds the port, what to do); nothing once
    // it is ready. Kept apart from errorMessage, which later errors replace.
    Observable<std::optional<std::string>> controlServerProblem;
};

}  // namespace veltro
