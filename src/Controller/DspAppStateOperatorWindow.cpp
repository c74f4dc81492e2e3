// The Operator window, the keyboard-volume refresh and now playing.
#include <cassert>

#include "Controller/DspAppState.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

// Shows a single detail window through a replaceable presenter and applies now-playing data to the
// selected bus. A null presenter is swapped for a do-nothing one, so the pointer can be used
// without checks. Showing may be asked for from any thread but runs on the main one, and the close
// observer resets the state so that the next request makes a new window.
void DspAppState::setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter) {
    detailWindowPresenter_ = presenter ? std::move(presenter) : std::make_unique<NullDetailWindowPresenter>();
}

void DspAppState::showDetailWindow() {
    if (env_.executor->isMainThread()) {
        createAndShowDetailWindow_main();
        return;
    }
    env_.executor->post(whileAlive([this] { createAndShowDetailWindow_main(); }));
}

void DspAppState::createAndShowDetailWindow_main() {
    if (!detailWindow.get()) {
        auto observer = std::make_shared<DetailWindowCloseObserver>(whileAlive([this] { detailWindowClosed(); }));
        auto window = detailWindowPresenter_->createWindow(DetailWindowPresenter::WindowSpec{}, observer);
        // Window and observer are stored together or not at all; after a failed creation both stay
        // unset and the next request tries again.
        if (window) {
            detailWindowDelegate.set(std::move(observer));
            detailWindow.set(std::move(window));
        }
    }
    detailWindowPresenter_->makeRegularApplication();
    if (detailWindow.get()) detailWindowPresenter_->bringToFront(detailWindow.get());
}

// The application stays regular: closing never hides it from the task bar.
void DspAppState::detailWindowClosed() {
    if (detailWindow.get()) detailWindow.set(nullptr);
    detailWindowDelegate.set(nullptr);
}

void DspAppState::refreshKeyboardVolumeControl() { volumeMonitor_->refreshKeyboardControl(); }

void DspAppState::didReceiveNowPlayingMetadata(const NowPlayingMetadata& metadata) {
    assert(env_.executor->isMainThread());
    // Published before the checks, so the display follows the track even when no preset is
    // applied.
    nowPlaying.set(metadata);
    // An unset preference falls back to the built-in default, not simply to false.
    if (!settings().getBool(UserPreferences::Key::adaptiveDspEnabled).value_or(UserPreferences::Default::adaptiveDspEnabled))
        return;
    const std::optional<Uuid> bus = selectedBusId.get();
    if (!bus) return;
    const std::optional<std::string> preset = metadata.suggestedEQPreset();
    if (!preset) return;
    updateBusPEQ(*bus, *preset);
}

}  // namespace veltro
