#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Core/OwnedObservable.hpp"
#include "Models/PlaybackState.hpp"
#include "Network/Documents/StatusReadings.hpp"

namespace veltro {

// The state a notice says, so that its owner takes the notice back, or says it again as it now
// stands, when that state changes; `event` for a notice of something done, which stays true.
enum class NoticeSubject {
    event,
    // The program's mutes a cleared panic left: ends with the last of them, changes with a solo.
    programMutesAfterPanic,
    // The master level a profile raised: ends when the master level changes.
    masterRaisedByProfile,
    // The profiles the last run deleted or replaced, kept for their undo: ends with the undo.
    keptForUndo,
};
// How many subjects there are: every one has its end in the table test of notices.
inline constexpr int kNoticeSubjectCount = 4;

// The status several collaborators report to and every window shows: whether the
// router runs, the one user-visible failure or result text, and where the control
// server is reached. Part of the controller's context; the views see only this.
// Its fields change through its operations alone. Main thread only.
struct ControllerStatus : StatusReadings {
    // Shows `error` in the banner; the last report wins.
    void report(std::string error);
    // The error an action ended with: shown, or none (the error shown goes).
    void reportOutcome(std::optional<std::string> error);
    // Shows the outcome of an action that is no failure, where the error is while there is none,
    // with the state it says.
    void reportNotice(std::string notice, NoticeSubject subject = NoticeSubject::event);
    // Adds a line below the notice shown, or shows it alone.
    void addNoticeLine(const std::string& line, NoticeSubject subject = NoticeSubject::event);
    // The state `subject` changed: the notice's part that says it, while shown, now reads `now`, or
    // goes with none (the notice goes with its last part). A dismissed notice stays dismissed.
    void restateNotice(NoticeSubject subject, const std::optional<std::string>& now);
    // Takes the banner away: the error and the notice behind it, which is older.
    void dismiss();
    // Takes the error away and leaves a notice.
    void dismissError() override;
    // Takes the notice away and leaves an error.
    void dismissNotice();
    // Whether the notice shown says `subject`.
    bool showsNotice(NoticeSubject subject) const;
    // Takes `error` away while the banner still shows it; a later report stays.
    void withdraw(const std::string& error);
    void reportUnreadableWorkingSet(std::string text);
    void dismissUnreadableWorkingSet() override;
    void reportUnreadableSettings(std::string text);
    void dismissUnreadableSettings() override;
    // The router started or stopped.
    void showProcessing(bool running);
    // What processing plays now.
    void showPlayback(PlaybackState state) { playbackState.set(std::move(state)); }
    // What the control server's listener tells: whether it is up, the port it is reached on (0:
    // unchanged) and why it is not up (nothing: a ready listener takes its problem back, one not
    // up keeps what it showed).
    void showControlServer(bool ready, std::uint16_t port, const std::optional<std::string>& problem);

    OwnedObservable<bool, ControllerStatus> isProcessing{false};
    OwnedObservable<PlaybackState, ControllerStatus> playbackState;
    // The last writer wins; views dismiss it.
    OwnedObservable<std::optional<std::string>, ControllerStatus> errorMessage;
    // The outcome of a user's action that is no failure ("Loaded 1024 taps @ 48000Hz from
    // good.wav"), shown where errorMessage is while there is no error; views dismiss it.
    OwnedObservable<std::optional<std::string>, ControllerStatus> noticeMessage;
    // A working set that could not be read at start: what, where its copy was kept and what was
    // loaded instead. Shown in every window until a view dismisses it.
    OwnedObservable<std::optional<std::string>, ControllerStatus> unreadableWorkingSet;
    // Settings the start could not take as stored (the file, a value that is no number or outside
    // its range, the record of whether processing was on) with the reasons. Shown in every window
    // until a view dismisses it: what a start or a later error reports never takes it away.
    OwnedObservable<std::optional<std::string>, ControllerStatus> unreadableSettings;
    // Written by the control server's readiness and failure callbacks, posted to the main thread.
    OwnedObservable<bool, ControllerStatus> controlServerReady{false};
    // Where the API is reached: the bound port once the listener is up, the configured one before
    // (0: none known yet).
    OwnedObservable<std::uint16_t, ControllerStatus> controlServerPort{0};
    // Why the listener is not up while it retries (who holds the port, what to do); nothing once
    // it is ready. Kept apart from errorMessage, which later errors replace.
    OwnedObservable<std::optional<std::string>, ControllerStatus> controlServerProblem;

    // StatusReadings.
    ReadOnlyObservable<bool>& processing() override { return isProcessing; }
    ReadOnlyObservable<PlaybackState>& playback() override { return playbackState; }
    ReadOnlyObservable<std::optional<std::string>>& error() override { return errorMessage; }
    ReadOnlyObservable<std::optional<std::string>>& workingSetProblem() override { return unreadableWorkingSet; }
    ReadOnlyObservable<std::optional<std::string>>& settingsProblem() override { return unreadableSettings; }
    ReadOnlyObservable<bool>& serverReady() override { return controlServerReady; }
    ReadOnlyObservable<std::uint16_t>& serverPort() override { return controlServerPort; }
    ReadOnlyObservable<std::optional<std::string>>& serverProblem() override { return controlServerProblem; }

private:
    void showNoticeParts();
    // The notice shown, line by line, each with the state it says.
    std::vector<std::pair<NoticeSubject, std::string>> noticeParts_;
};

}  // namespace veltro
