#pragma once

#include "Models/PlaybackState.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"

namespace veltro {

class MasterCommands;
class ProcessingCommands;

// The transport actions the tray panel and both toolbars offer (start and stop, the A/B switch,
// master mute and level, panic and its clear), the words they show for them and what processing plays. Each action reads the state
// when it runs, not what was shown. Main thread only; the faces outlive it.
class TransportActionsPresenter {
public:
    struct Faces {
        const ReadOnlyObservable<bool>& processing;
        // What it plays: the status every window shows.
        const ReadOnlyObservable<PlaybackState>& playback;
        const ReadOnlyObservable<bool>& comparing;
        const ReadOnlyObservable<bool>& panicking;
        ProcessingCommands& processingCommands;
        MasterCommands& master;
    };
    explicit TransportActionsPresenter(Faces faces, const support::ToolbarTexts& texts = support::kToolbarTexts);

    bool isProcessing() const { return faces_.processing.get(); }
    bool isComparing() const { return faces_.comparing.get(); }
    // A panic holds: the panic bar with its title and clear shows.
    bool isPanicking() const { return faces_.panicking.get(); }
    const char* panicTitle() const { return texts_.panicTitle; }
    const char* clearPanicText() const { return texts_.clearPanic; }
    const PlaybackState& playback() const { return faces_.playback.get(); }
    // The status dot and, while processing waits or stalled, the banner with the reason.
    support::PlaybackLook playbackLook() const { return support::playbackLook(playback()); }
    // The start/stop button's word and symbol, and the A/B switch's word, for the state now.
    const char* startStopText() const;
    const char* startStopSymbol() const;
    const char* compareText() const;

    // Starts, or stops as the user's stop.
    void toggleProcessing();
    // Before quitting: a user stop, also when nothing runs, so the next launch does not resume processing.
    void stopBeforeQuit();
    // Also while stopped; a refusal shows as the controller's error text.
    void toggleABCompare();
    void toggleMasterMute();
    void setMasterVolume(double db);
    void panic();
    // The panic bar's clear: the master plays again.
    void clearPanic();

private:
    Faces faces_;
    const support::ToolbarTexts& texts_;
};

}  // namespace veltro
