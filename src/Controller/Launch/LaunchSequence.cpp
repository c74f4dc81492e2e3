// Start-up steps: review mode with its simulated meters, the restored session,
// the lifecycle record read at launch and the tick; activation and termination.
#include <algorithm>
#include <chrono>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/Profiles/WorkingSetKeeper.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Profiles/Profile.hpp"
#include "Platform/Files/StoredFile.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

namespace {

namespace Keys = UserPreferences::Key;

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::string error;
    auto contents = storedfile::readRegular(file, ProfileManager::kMaxImportBytes, &error);
    if (!contents) return std::nullopt;
    return std::move(contents->bytes);
}

}  // namespace

bool LaunchSequence::isReviewMode() const {
    return !ctx_.env.environment.empty() && ctx_.env.environment.count(kReviewModeVariable) > 0;
}

void LaunchSequence::enterReviewMode() {
    if (const auto text = readWholeFile(parts_.store.profilesDirectoryURL() / kReviewProfileFile)) {
        if (auto decoded = decodeProfileText(*text)) parts_.profiles.applyProfile(decoded.value(), false);
    }
    parts_.master.handleKeyboardVolumeStatus(kReviewModeStatus);
    parts_.tick.schedule([this] { parts_.meters.updateSimulatedMeters(parts_.buses.outputBusConfigs.get()); });
}

void LaunchSequence::installVolumeMonitorHandlers() {
    parts_.volumeMonitor.onVolumeChanged = [token = std::weak_ptr<const int>(ctx_.alive), this](float volume) {
        if (token.lock()) parts_.master.handleSystemVolumeChange(volume);
    };
    parts_.volumeMonitor.onMuteChanged = [token = std::weak_ptr<const int>(ctx_.alive), this](bool muted) {
        if (token.lock()) parts_.master.handleSystemMuteChange(muted);
    };
    parts_.volumeMonitor.onKeyboardStatusChanged = [token = std::weak_ptr<const int>(ctx_.alive),
                                                    this](const std::string& text) {
        if (token.lock()) parts_.master.handleKeyboardVolumeStatus(text);
    };
    parts_.volumeMonitor.onMediaKey = [token = std::weak_ptr<const int>(ctx_.alive), this](MediaVolumeKey key) {
        if (token.lock()) parts_.master.handleMediaKey(key);
    };
}

void LaunchSequence::restorePreviousSession() {
    reportUnreadableSettings();
    auto workingSet = parts_.workingSet.restore();
    std::string instead = "No profile was loaded instead: the program started without buses.";
    // The active profile written with the buses; a file written before it held the name leaves the
    // settings' last-used name standing for it.
    const auto& written = parts_.workingSet.restoredActiveProfile();
    if (const auto name = written ? *written : parts_.store.lastUsedName()) {
        std::string why;
        if (auto profile = parts_.store.loadForStart(*name, &why)) {
            if (workingSet)
                parts_.profiles.applyProfileKeepingBuses(*profile);
            else
                parts_.profiles.applyProfile(*profile, false);
            instead = "Loaded instead: the last-used profile '" + profile->name + "' (" +
                      numtext::integer(static_cast<long long>(profile->outputBuses.size())) + " buses).";
        } else {
            ctx_.report(profileNotLoadedText(*name, why));
            instead = "The last-used profile '" + *name + "' could not be loaded either: the program started without buses.";
        }
    }
    parts_.workingSet.reportUnreadable(instead);
    if (workingSet) parts_.buses.replaceBuses(std::move(*workingSet));
    parts_.workingSet.follow();
    // Followed, so that the forgetting is kept and each is said once.
    if (const std::string gone = parts_.buses.forgetRemovedCorrectionsWithoutFile(); !gone.empty())
        ctx_.addNoticeLine(gone);
    // The saved level wins over the profile's, bounded as the control API bounds the master; one that
    // is no number leaves the profile's (and is reported). The gain follows at the next start.
    if (ctx_.settings().boolReading(Keys::lastMasterVolumeIsSet))
        parts_.master.restoreMasterVolume(
            static_cast<float>(UserPreferences::boundedReading(ctx_.settings(), Keys::lastMasterVolumeDb,
                                                               UserPreferences::Range::lastMasterVolumeDb,
                                                               parts_.master.masterVolumeDb.get())),
            MasterControl::SaveLevel::no);
}

// Stored settings that could not be taken are told, whatever form the value had, and stay told.
void LaunchSequence::reportUnreadableSettings() {
    std::vector<std::string> problems;
    if (const auto problem = ctx_.settings().loadProblem()) problems.push_back(*problem);
    for (const std::string& problem : ctx_.settingProblemsAtOpen) problems.push_back(problem);
    if (problems.empty()) return;
    std::string text = kUnreadableSettingsPrefix;
    for (std::size_t i = 0; i < problems.size(); ++i) text += (i == 0 ? "" : ". ") + problems[i];
    text += ".";
    ctx_.logger.error(text);
    ctx_.reportUnreadableSettings(std::move(text));
}

void LaunchSequence::restoreLifecycleAtLaunch() {
    ProcessingLifecycle& lifecycle = parts_.processing.processingLifecycle();
    const bool wasRunning = lifecycle.record().running;
    parts_.processing.showRecordedStopReason();
    parts_.processing.setResumePending(lifecycle.interrupted());
    // Decided once: startProcessing() applies its own refusals when the timer fires.
    const bool startsAutomatically =
        (wasRunning || parts_.settings.autoStartOnLaunch()) && !parts_.buses.outputBusConfigs.get().empty();
    if (parts_.processing.resumePending())
        launchSafetyWarning.set(std::string(launchSafetyWarningText(startsAutomatically)));
    ctx_.logger.notice("lastStopReason=" + parts_.processing.lastStopReason.get() +
                       " resumedFromUnclean=" + boolText(parts_.processing.resumedFromUnclean.get()));
    if (startsAutomatically)
        ctx_.env.executor->postAfter(secondsToNanos(kAutomaticStartDelaySeconds),
                                     ctx_.whileAlive([this] { parts_.processing.startProcessing(); }));
}

std::string LaunchSequence::profileNotLoadedText(const std::string& name, const std::string& why) {
    return "The last used profile '" + name + "' could not be loaded: " + why;
}

const char* LaunchSequence::launchSafetyWarningText(bool resumes) {
    return resumes ? kLaunchSafetyWarning : kLaunchSafetyWarningNoResume;
}

void LaunchSequence::followInputDevices() {
    if (!ctx_.env.audioInput || inputDeviceListener_ != 0) return;
    const auto added = ctx_.env.audioInput->addDeviceListListener(ctx_.whileAlive([this] {
        if (ctx_.diagnosticSession) ctx_.diagnosticSession->refreshInputDevices();
    }));
    if (added.ok()) inputDeviceListener_ = added.value;
}

void LaunchSequence::scheduleShowWindowIfAsked() {
    const auto& arguments = ctx_.env.arguments;
    if (std::find(arguments.begin(), arguments.end(), kShowWindowArgument) == arguments.end()) return;
    ctx_.env.executor->postAfter(secondsToNanos(kShowWindowDelaySeconds),
                                 ctx_.whileAlive([this] { parts_.window.showOperatorWindow(); }));
}

void LaunchSequence::startTick() { parts_.tick.run(); }

LaunchSequence::~LaunchSequence() {
    if (inputDeviceListener_ != 0) ctx_.env.audioInput->removeListener(inputDeviceListener_);
}

void LaunchSequence::handleAppActivation() { parts_.volumeMonitor.refreshKeyboardControlIfNeeded(); }

// Out of line for the same reason as ProcessingControl::dismissDeviceChangeBanner.
void LaunchSequence::dismissLaunchSafetyWarning() { launchSafetyWarning.set(std::nullopt); }

void LaunchSequence::handleWillTerminate() {
    parts_.stalls.restoreRecoveringRates();
    // The session master is set first, so that the record's write to disk takes it along: ending
    // waits for one settings write, not two.
    parts_.master.persistSessionMaster();
    // Processing keeps running: the record says whether it was. Before the launch's own start has
    // resumed it (or while a start is under way) the record still says running, and that intent
    // is kept for the next start.
    ProcessingLifecycle& lifecycle = parts_.processing.processingLifecycle();
    lifecycle.terminated(ctx_.isProcessing.get() || lifecycle.record().running);
    parts_.processing.showRecordedStopReason();
    ctx_.logger.notice("lastStopReason=user resumedFromUnclean=" +
                       std::string(boolText(parts_.processing.resumedFromUnclean.get())));
    parts_.workingSet.flush();
}

}  // namespace veltro
