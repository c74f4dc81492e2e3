// The master level, mute and panic, the A/B comparison, and the reactions to
// the system volume and the volume keys.
#include <cmath>

#include "Controller/Master/MasterControl.hpp"

#include "Controller/Core/ControllerContext.hpp"
#include "Models/LevelRange.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

constexpr const char* kABRefused = "EQ comparison refused: invalid voicing settings. Active speaker controls were retained.";
constexpr double kRampStepsPerSecond = 60.0;

// Decibels to linear amplitude: 0 dB gives 1, -20 dB gives 0.1.
float gainOf(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace

MasterControl::MasterControl(ControllerContext& context) : ctx_(context) {}

// The ramp callbacks capture this, so pending ones are cancelled before the object goes.
MasterControl::~MasterControl() { cancelMasterRamp(); }

void MasterControl::setMasterVolume(float db) {
    if (!std::isfinite(db)) return;  // an infinite gain must never reach the capture thread
    // Otherwise the remaining ramp steps would overwrite the new level.
    cancelMasterRamp();
    masterVolumeDb.set(levellimits::kVolumeDb.boundOr(db, 0.0f));
    persistSessionMaster();
    updateMasterGain();
}

// Unlike setMasterVolume, a level that is not finite becomes 0 dB instead of being ignored, and
// the router's gain is left alone until something calls updateMasterGain().
void MasterControl::restoreMasterVolume(float db, SaveLevel save) {
    cancelMasterRamp();
    masterVolumeDb.set(std::isfinite(db) ? levellimits::kVolumeDb.boundOr(db, 0.0f) : 0.0f);
    if (save == SaveLevel::yes) persistSessionMaster();
}

void MasterControl::toggleMasterMute() {
    isMasterMuted.set(!isMasterMuted.get());
    updateMasterGain();
}

// Sets both flags, so toggling the mute afterwards cannot bring sound back: updateMasterGain()
// stays silent while either is set. The level itself is kept for clearPanic().
void MasterControl::triggerPanic() {
    isPanicActive.set(true);
    isMasterMuted.set(true);
    updateMasterGain();
    ctx_.logger.error("PANIC triggered — master muted immediately");
}

void MasterControl::clearPanic() {
    // Read before the flag is cleared, so the callback runs only when a panic was really held. The
    // mute is lifted in either case.
    const bool held = isPanicActive.get();
    isPanicActive.set(false);
    isMasterMuted.set(false);
    updateMasterGain();
    ctx_.logger.info("Panic cleared");
    if (held && onPanicCleared) onPanicCleared();
}

void MasterControl::updateMasterGain() {
    const bool silent = isPanicActive.get() || isMasterMuted.get();
    ctx_.router->setMasterVolume(silent ? 0.0f : gainOf(masterVolumeDb.get()));
}

void MasterControl::persistSessionMaster() {
    ctx_.settings().setDouble(UserPreferences::Key::lastMasterVolumeDb, static_cast<double>(masterVolumeDb.get()));
    // Start-up takes the saved level only when this flag is set, which tells a stored level from
    // none.
    ctx_.settings().setBool(UserPreferences::Key::lastMasterVolumeIsSet, true);
}

void MasterControl::cancelMasterRamp() {
    for (Executor::TimerId id : rampTimers_) ctx_.env.executor->cancel(id);
    rampTimers_.clear();
}

// Posts all steps up front, evenly spaced in decibels. From 0 to -30 dB in 0.5 s makes 30 steps of
// -1 dB, one every 1/60 s. They move only the router's gain; masterVolumeDb keeps the start level
// until the last timer, and nothing is persisted.
void MasterControl::rampMasterVolume(float requested, double duration) {
    const double stepCount = std::trunc(duration * kRampStepsPerSecond);
    // The negated comparison also rejects a NaN duration. Returning before the cancel leaves a
    // running ramp untouched by a refused request.
    if (!(stepCount >= 1.0) || !std::isfinite(stepCount) || !std::isfinite(requested)) return;
    const float target = levellimits::kVolumeDb.boundOr(requested, 0.0f);
    cancelMasterRamp();
    // The cap keeps the cast within int and limits the number of timers.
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
        rampTimers_.push_back(ctx_.env.executor->postAfter(seconds(interval * i), ctx_.whileAlive([this, gain] {
            if (!ctx_.isProcessing.get()) return;
            // Mute and panic are read when the step fires, so a ramp already under way cannot undo
            // either.
            ctx_.router->setMasterVolume(isPanicActive.get() || isMasterMuted.get() ? 0.0f : gain);
        })));
    }
    // Due together with the last step but posted after it; it makes the target the stored level
    // even if processing has stopped meanwhile.
    rampTimers_.push_back(ctx_.env.executor->postAfter(seconds(duration), ctx_.whileAlive([this, target] {
        rampTimers_.clear();
        masterVolumeDb.set(target);
        updateMasterGain();
    })));
}

bool MasterControl::toggleABCompare() {
    const bool next = !isABComparing.get();
    const auto& outputs = ctx_.router->outputBuses();
    for (const auto& output : outputs) {
        // Every output is asked before any is switched, so a refusal here changes nothing.
        if (!output->canSetUserVoicingBypassed(next)) {
            ctx_.report(std::string(kABRefused));
            return false;
        }
    }
    for (const auto& output : outputs) {
        if (output->setUserVoicingBypassed(next)) continue;  // a refused load puts its own flag back
        // isABComparing still holds the old state at this point, so this returns the outputs
        // already switched to it.
        for (const auto& restore : outputs) (void)restore->setUserVoicingBypassed(isABComparing.get());
        ctx_.report(std::string(kABRefused));
        return false;
    }
    isABComparing.set(next);
    return true;
}

void MasterControl::handleSystemVolumeChange(float volume) {
    if (std::isinf(volume)) return;
    // Full volume gives 0 dB and 0.5 about -6 dB. Just above 0.001 gives about -60 dB; from there
    // down it drops straight to -80, avoiding the logarithm of zero.
    const float db = volume > 0.001f ? 20.0f * std::log10(volume) : -80.0f;  // NaN too gives -80
    cancelMasterRamp();
    masterVolumeDb.set(levellimits::kVolumeDb.boundOr(db, 0.0f));
    persistSessionMaster();
    updateMasterGain();
}

void MasterControl::handleSystemMuteChange(bool muted) {
    // Panic is left alone, so a system unmute during a panic stays silent.
    isMasterMuted.set(muted);
    updateMasterGain();
}

void MasterControl::handleKeyboardVolumeStatus(const std::string& text) { keyboardVolumeStatus.set(text); }

void MasterControl::handleMediaKey(MediaVolumeKey key) {
    // The keys act on the master only while processing runs; otherwise neither the level nor the
    // saved setting changes.
    if (!ctx_.isProcessing.get()) return;
    const MasterLevel next = apply(key, masterVolumeDb.get(), isMasterMuted.get(), isPanicActive.get());
    cancelMasterRamp();
    masterVolumeDb.set(levellimits::kVolumeDb.boundOr(next.db, 0.0f));
    isMasterMuted.set(next.muted);
    persistSessionMaster();
    updateMasterGain();
}

}  // namespace veltro
