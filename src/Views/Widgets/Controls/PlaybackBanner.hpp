#pragma once

#include "Models/PlaybackState.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Views/Widgets/Kit/TintedPanel.hpp"

class QLabel;

namespace veltro {

// While processing is on but waits (for the audio server, for the buses' devices) or an output
// stalled: a warning on an orange tint with what holds it and why, from the one published playback
// state. Hidden otherwise; it goes by itself when the state does. Main thread only.
class PlaybackBanner final : public TintedPanel {
public:
    explicit PlaybackBanner(ReadOnlyObservable<PlaybackState>& playback, QWidget* parent = nullptr);

private:
    void sync();

    ReadOnlyObservable<PlaybackState>& playback_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace veltro
