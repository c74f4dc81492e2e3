// Start-up steps: review mode with its simulated meters, the restored session,
// the lifecycle record read at launch and the tick.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Controller/DspAppState.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Profiles/Profile.hpp"

namespace veltro {

namespace {

namespace Keys = UserPreferences::Key;

// Sets up the controller at launch and starts the repeating timer that feeds the meters. Review
// mode fills the state from a profile file and drives simulated levels, while the normal path
// restores the last session and may schedule an automatic start. Both kinds of meter share one
// self-renewing timer, and delayed work is wrapped in whileAlive or checks a token, so that it
// does nothing once the controller is gone.
const char* boolText(bool value) { return value ? "true" : "false"; }

// Rounds to the nearest nanosecond instead of cutting off, so 0.25 gives exactly 250000000.
std::chrono::nanoseconds secondsToNanos(double seconds) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

// An empty file gives an empty string; only a failed open or a read error gives nullopt.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

bool DspAppState::isReviewMode() const {
    // The variable only has to be present; its value is not looked at.
    return !env_.environment.empty() && env_.environment.count(kReviewModeVariable) > 0;
}

void DspAppState::enterReviewMode() {
    const auto text = readWholeFile(profileManager_->profilesDirectoryURL() / kReviewProfileFile);
    // A missing or undecodable file leaves the state as it was, and the status text and simulated
    // meters still start.
    if (text) {
        if (auto decoded = decodeProfileText(*text)) {
            const Profile& profile = decoded.value();
            outputBusConfigs.set(profile.outputBuses);
            masterVolumeDb.set(profile.masterVolumeDb);
            activeProfileName.set(profile.name);
            selectedBusId.set(profile.outputBuses.empty() ? std::nullopt
                                                          : std::optional<Uuid>(profile.outputBuses.front().id));
            resolveDeviceIDs();
        }
    }
    keyboardVolumeStatus.set(std::string(kReviewModeStatus));
    scheduleLevelTimer(&DspAppState::updateSimulatedMeters);
}

void DspAppState::updateSimulatedMeters() {
    const double t = env_.clock->wallSeconds() - kReferenceDateUnixSeconds;
    std::map<Uuid, std::pair<float, float>> levels;
    const auto& buses = outputBusConfigs.get();
    for (std::size_t i = 0; i < buses.size(); ++i) {
        // The level swings between 0.05 and 0.35, each bus one radian ahead of the one before so
        // that the meters don't move together. A sine of 0 gives 0.2 on the left and 0.16 on the
        // right.
        const auto left = static_cast<float>(0.2 + 0.15 * std::sin(3.0 * t + static_cast<double>(i)));
        const float right = 0.8f * left;
        levels[buses[i].id] = {left, right};
    }
    peakLevels = std::move(levels);
}

void DspAppState::installVolumeMonitorHandlers() {
    // The monitor may call back after the controller is gone; the weak token then fails to lock
    // and this is not touched. The other three handlers use the same guard.
    volumeMonitor_->onVolumeChanged = [token = std::weak_ptr<const int>(alive_), this](float volume) {
        if (token.lock()) handleSystemVolumeChange(volume);
    };
    volumeMonitor_->onMuteChanged = [token = std::weak_ptr<const int>(alive_), this](bool muted) {
        if (token.lock()) handleSystemMuteChange(muted);
    };
    volumeMonitor_->onKeyboardStatusChanged = [token = std::weak_ptr<const int>(alive_), this](const std::string& text) {
        if (token.lock()) handleKeyboardVolumeStatus(text);
    };
    volumeMonitor_->onMediaKey = [token = std::weak_ptr<const int>(alive_), this](MediaVolumeKey key) {
        if (token.lock()) handleMediaKey(key);
    };
}

void DspAppState::restorePreviousSession() {
    if (const auto name = profileManager_->lastUsedName()) {
        // False keeps the profile from being persisted as the session level, which would overwrite
        // the saved value before it is read below. It also skips the ramp, whose end would set the
        // profile's level again.
        if (const auto profile = profileManager_->load(*name)) applyProfile(*profile, false);
    }
    // The saved level wins over the profile's, exactly as stored; the gain follows at the next start.
    if (settings().boolReading(Keys::lastMasterVolumeIsSet))
        masterVolumeDb.set(static_cast<float>(settings().doubleReading(Keys::lastMasterVolumeDb)));
}

void DspAppState::restoreLifecycleAtLaunch() {
    ProcessingLifecycle& lifecycle = processingLifecycle();
    // Read now, since the decision to start automatically rests on the state the last session left
    // behind.
    const bool wasRunning = lifecycle.record().running;
    lastStopReason.set(lifecycle.record().reason);
    resumePending_.set(lifecycle.interrupted());
    if (resumePending_.get()) launchSafetyWarning.set(std::string(kLaunchSafetyWarning));
    logger_.notice("lastStopReason=" + lastStopReason.get() + " resumedFromUnclean=" + boolText(resumedFromUnclean.get()));
    // Decided once: startProcessing() applies its own refusals when the timer fires.
    if ((wasRunning || autoStartOnLaunch()) && !outputBusConfigs.get().empty())
        env_.executor->postAfter(secondsToNanos(kAutomaticStartDelaySeconds), whileAlive([this] { startProcessing(); }));
}

void DspAppState::followInputDevices() {
    // A nonzero ID means the listener is already registered. A failed registration leaves it 0, so
    // a later call can try again.
    if (!env_.audioInput || inputDeviceListener_ != 0) return;
    const auto added = env_.audioInput->addDeviceListListener(whileAlive([this] {
        // The session is looked up when the devices change, not at registration, because it may be
        // made or dropped in between.
        if (diagnosticSession_) diagnosticSession_->refreshInputDevices();
    }));
    if (added.ok()) inputDeviceListener_ = added.value;
}

void DspAppState::scheduleShowWindowIfAsked() {
    const auto& arguments = env_.arguments;
    if (std::find(arguments.begin(), arguments.end(), kShowWindowArgument) == arguments.end()) return;
    env_.executor->postAfter(secondsToNanos(kShowWindowDelaySeconds), whileAlive([this] { showDetailWindow(); }));
}

void DspAppState::startTick() { scheduleLevelTimer(&DspAppState::updatePeakLevels); }

// The next run is scheduled before the step runs, so the cadence holds whatever the step does.
void DspAppState::scheduleLevelTimer(void (DspAppState::*step)()) {
    // Each run replaces levelTimer_ with the ID of the next one. Starting a second chain would not
    // end the first, so only one step should be started.
    levelTimer_ = env_.executor->postAfter(secondsToNanos(kTickIntervalSeconds), whileAlive([this, step] {
                                               scheduleLevelTimer(step);
                                               (this->*step)();
                                           }));
}

}  // namespace veltro
