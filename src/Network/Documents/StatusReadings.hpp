#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Models/PlaybackState.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The controller's notice board as its readers follow it: whether processing runs and what it plays, the error
// banner, what the start could not read, where the control server is reached. The controller's
// status implements it. Main thread.
class StatusReadings {
public:
    virtual ~StatusReadings() = default;

    virtual ReadOnlyObservable<bool>& processing() = 0;
    // What processing plays: the one state every window, the console and the documents show.
    virtual ReadOnlyObservable<PlaybackState>& playback() = 0;
    virtual ReadOnlyObservable<std::optional<std::string>>& error() = 0;
    virtual ReadOnlyObservable<std::optional<std::string>>& workingSetProblem() = 0;
    virtual ReadOnlyObservable<std::optional<std::string>>& settingsProblem() = 0;
    virtual ReadOnlyObservable<bool>& serverReady() = 0;
    virtual ReadOnlyObservable<std::uint16_t>& serverPort() = 0;
    virtual ReadOnlyObservable<std::optional<std::string>>& serverProblem() = 0;

    // A window's dismissals of what the board shows.
    virtual void dismissError() = 0;
    virtual void dismissUnreadableWorkingSet() = 0;
    virtual void dismissUnreadableSettings() = 0;
};

}  // namespace veltro
