// The master level, mute and panic, the A/B comparison, and the reactions to
// the system volume and the volume keys.
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "Models/UserPreferences.hpp"

namespace veltro {

namespace {

constexpr const char* kABRefused = "EQ comparison refused: invalid voicing settings. Active speaker controls were retained.";
constexpr double kRampStepsPerSecond = 60.0;

float gainOf(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

void DspAppState::setMasterVolume(float db) {
    if (!std::isfinite(db)) return;  // an infinite gain must never reach the capture thread
    cancelMasterRamp();
    masterVolumeDb.set(db);
    persistSessionMaster();
    updateMasterGain();
}

void DspAppState::toggleMasterMute() {
    isMasterMuted.set(!isMasterMuted.get());
    updateMasterGain();
}

void DspAppState::triggerPanic() {
    isPanicActive.set(true);
    isMasterMuted.set(true);
    updateMasterGain();
    logger_.error("PANIC triggered — master muted immediately");
}

void DspAppState::clearPanic() {
    isPanicActive.set(false);
    isMasterMuted.set(false);
    updateMasterGain();
    logger_.info("Panic cleared");
}

void DspAppState::updateMasterGain() {
    const bool silent = isPanicActive.get() || isMasterMuted.get();
    router_->setMasterVolume(silent ? 0.0f : gainOf(masterVolumeDb.get()));
}

void DspAppState::persistSessionMaster() {
    settings().setDouble(UserPreferences::Key::lastMasterVolumeDb, static_cast<double>(masterVolumeDb.get()));
    settings().setBool(UserPreferences::Key::lastMasterVolumeIsSet, true);
}

// Every write of the master level other than a ramp's own end cancels the
// ramps still pending, so that a later change is never undone by one. The
// controller's own writers cancel also when the level stays equal; this catches
// the changes that views make directly.
void DspAppState::onMasterVolumeWritten() {
    if (!endingRamp_) cancelMasterRamp();
}

void DspAppState::cancelMasterRamp() {
    for (Executor::TimerId id : rampTimers_) env_.executor->cancel(id);
    rampTimers_.clear();
}

void DspAppState::rampMasterVolume(float target, double duration) {
    const double stepCount = std::trunc(duration * kRampStepsPerSecond);
    if (!(stepCount >= 1.0) || !std::isfinite(stepCount) || !std::isfinite(target)) return;
    cancelMasterRamp();
    const auto steps = static_cast<int>(std::min(stepCount, 1.0e6));
    const float start = masterVolumeDb.get();
    const float delta = target - start;
    const double interval = duration / static_cast<double>(steps);
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
    };
    for (int i = 1; i <= steps; ++i) {
        const float level = start + delta * (static_cast<float>(i) / static_cast<float>(steps));
        const float gain = gainOf(level);
        rampTimers_.push_back(env_.executor->postAfter(seconds(interval * i), whileAlive([this, gain] {
            if (!isProcessing.get()) return;
            router_->setMasterVolume(isPanicActive.get() || isMasterMuted.get() ? 0.0f : gain);
        })));
    }
    rampTimers_.push_back(env_.executor->postAfter(seconds(duration), whileAlive([this, target] {
        rampTimers_.clear();
        endingRamp_ = true;
        masterVolumeDb.set(target);
        endingRamp_ = false;
        updateMasterGain();
    })));
}

bool DspAppState::toggleABCompare() {
    const bool next = !isABComparing.get();
    const auto& outputs = router_->outputBuses();
    for (const auto& output : outputs) {
        if (!output->canSetUserVoicingBypassed(next)) {
            errorMessage.set(std::string(kABRefused));
            return false;
        }
    }
    for (const auto& output : outputs) {
        if (output->setUserVoicingBypassed(next)) continue;  // a refused load puts its own flag back
        for (const auto& restore : outputs) (void)restore->setUserVoicingBypassed(isABComparing.get());
        errorMessage.set(std::string(kABRefused));
        return false;
    }
    isABComparing.set(next);
    return true;
}

void DspAppState::handleSystemVolumeChange(float volume) {
    if (std::isinf(volume)) return;
    const float db = volume > 0.001f ? 20.0f * std::log10(volume) : -80.0f;  // NaN too gives -80
    cancelMasterRamp();
    masterVolumeDb.set(db);
    persistSessionMaster();
    updateMasterGain();
}

void DspAppState::handleSystemMuteChange(bool muted) {
    isMasterMuted.set(muted);
    updateMasterGain();
}

void DspAppState::handleKeyboardVolumeStatus(const std::string& text) { keyboardVolumeStatus.set(text); }

void DspAppState::handleMediaKey(MediaVolumeKey key) {
    if (!isProcessing.get()) return;
    const MasterLevel next = apply(key, masterVolumeDb.get(), isMasterMuted.get(), isPanicActive.get());
    cancelMasterRamp();
    masterVolumeDb.set(next.db);
    isMasterMuted.set(next.muted);
    persistSessionMaster();
    updateMasterGain();
}

}  // namespace veltro
