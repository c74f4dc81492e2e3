/*
 * Carries out the Settings page's actions without widgets, by calling the controller's
 * collaborators and writing stored settings. The constructor subscribes storedChanged to the
 * settings, so the rules for latency numbers and spectrum smoothing hold whichever control wrote
 * the value. The import and the launch registration report what really happened, through the
 * status or the return value. Every successful beginChoosingExportFolder must be followed by
 * exportFolderChosen, even for a cancelled dialog, or no further choice can open.
 */
#include "Views/Settings/Core/SettingsPresenter.hpp"

#include <string>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Views/Widgets/Controls/Core/ProfileFolderImport.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

SettingsPresenter::SettingsPresenter(Faces faces, Settings& settings, Executor& executor,
                                     const settings::SettingsTexts& texts)
    : faces_(faces), texts_(texts), settings_(settings), importUndo_(executor) {
    settingsConnection_ = settings_.changed.connect([this](const std::string& key) { storedChanged(key); });
    importUndo_.recheckOn(faces_.profiles.keptDeletionsChanged);
}

void SettingsPresenter::storedChanged(const std::string& key) {
    for (const settings::NumberRow* row : {&settings::kLatencyTarget, &settings::kLatencyMargin}) {
        if (key != row->key) continue;
        const std::optional<double> stored = settings_.getDouble(key);
        // A removed key, or a value that does not read as a number, is left alone and not filled
        // in with the default.
        if (!stored) return;
        // This write is itself a change and brings the handler back for the same key. It settles
        // there, because the default either passes the range check or is already stored.
        if (const auto replacement = settings::replacementFor(*row, *stored)) settings_.setDouble(key, *replacement);
        return;
    }
    // The analyser hears every later change of the stored factor, whoever writes it.
    if (key == UserPreferences::Key::spectrumSmoothingAlpha)
        faces_.controllerSettings.setSpectrumSmoothing(settings_.getDouble(key).value_or(UserPreferences::Default::spectrumSmoothingAlpha));
}

bool SettingsPresenter::startSettingsLocked() const { return faces_.status.isProcessing.get(); }

void SettingsPresenter::commitNumber(const settings::NumberRow& row, double typed) {
    settings_.setDouble(row.key, typed);
    // The same number stored before makes no change for the guard to see.
    if (const auto replacement = settings::replacementFor(row, typed)) settings_.setDouble(row.key, *replacement);
}

const std::string& SettingsPresenter::keyboardStatus() const { return faces_.master.keyboardVolumeStatus.get(); }
bool SettingsPresenter::offersKeyboardSettings() const { return faces_.volume.hasAccessibilitySettings(); }
bool SettingsPresenter::offersKeyboardAccessRequest() const { return faces_.volume.asksForKeyboardAccess(); }
void SettingsPresenter::enableKeyboardControl() { faces_.volume.requestKeyboardControl(); }
void SettingsPresenter::checkKeyboardPermission() { faces_.volume.refreshKeyboardControl(); }
void SettingsPresenter::openKeyboardSettings() { faces_.volume.openAccessibilitySettings(); }

std::string SettingsPresenter::profilesFolder() const { return faces_.profiles.store().profilesDirectoryPath(); }
void SettingsPresenter::importProfiles() {
    // The import ends later, perhaps after the page is gone, so the report lambda captures the
    // status and not this; alive_ stands for the page's life.
    importProfileFolder(profileFolderImport(faces_.profiles), importUndo_,
                        [&status = faces_.status](std::string text) { status.report(std::move(text)); }, alive_);
}

std::string SettingsPresenter::exportFolder() const {
    return settings_.getString(MeasurementExporter::pathKey).value_or(std::string());
}

bool SettingsPresenter::beginChoosingExportFolder() {
    if (choosingExportFolder_) return false;
    choosingExportFolder_ = true;
    return true;
}

void SettingsPresenter::exportFolderChosen(const std::optional<std::filesystem::path>& folder) {
    // Cleared before the early return and before anything can throw, so a cancelled or failed
    // choice still lets the next one begin. Cancelling also leaves the stored folder and an
    // earlier error text as they were.
    choosingExportFolder_ = false;
    if (!folder) return;
    try {
        MeasurementExporter::storeExportFolder(settings_, *folder);
        exportError_.reset();
    } catch (const PlatformFailure& failure) {
        exportError_ = failure.error().description;
    }
}

void SettingsPresenter::clearExportFolder() {
    settings_.remove(MeasurementExporter::bookmarkKey);
    exportError_.reset();
    // The path goes last, so whoever reacts to its change finds the bookmark and the old error
    // already gone. exportFolder reads an empty path and a missing one alike.
    settings_.setString(MeasurementExporter::pathKey, std::string());
}

bool SettingsPresenter::autoStartAvailable() const { return !faces_.buses.outputBusConfigs.get().empty(); }
bool SettingsPresenter::isLaunchAtLoginRegistered() const { return faces_.controllerSettings.isLaunchAtLoginRegistered(); }

bool SettingsPresenter::changeLaunchAtLogin(bool enabled) {
    faces_.controllerSettings.setLaunchAtLogin(enabled);
    // The desktop is asked again because the request may not have taken effect. For enabled = true
    // with registered = false, false is set once and the state read again, so callers should show
    // the returned value, not the one they asked for.
    const bool registered = faces_.controllerSettings.isLaunchAtLoginRegistered();
    // One more round towards what the desktop reports (a failed registration is removed again);
    // never more, so a state that can be neither set nor removed cannot loop.
    if (registered == enabled) return registered;
    faces_.controllerSettings.setLaunchAtLogin(registered);
    return faces_.controllerSettings.isLaunchAtLoginRegistered();
}

bool SettingsPresenter::isControlServerReady() const { return faces_.status.controlServerReady.get(); }
std::string SettingsPresenter::endpoint() const {
    return settings::endpointAddress(faces_.status.controlServerPort.get(), texts_);
}

// Unlike endpoint, this gives nothing for port 0, which keeps the "no port" wording out of the
// clipboard. The port is read once, so the test and the address agree.
std::optional<std::string> SettingsPresenter::endpointToCopy() const {
    const std::uint16_t port = faces_.status.controlServerPort.get();
    if (port == 0) return std::nullopt;
    return settings::endpointAddress(port, texts_);
}

void SettingsPresenter::linkNotOpened(const std::string& target) {
    faces_.status.report("Could not open " + target + " in the web browser.");
}

}  // namespace veltro
