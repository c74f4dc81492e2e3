/*
 * Connects a settings page to two shared objects, the Settings store and DspAppState. Every stored
 * change comes back through the store's changed signal to storedChanged, so a latency number is
 * corrected and the smoothing factor forwarded whoever wrote them. Choosing an export folder takes
 * two calls: beginChoosingExportFolder claims the chooser and exportFolderChosen releases it, with
 * a folder or without. Most other methods pass straight through to the state object.
 */
#include "Views/OperatorWindow/Core/SettingsPresenter.hpp"

#include "Controller/DspAppState.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

SettingsPresenter::SettingsPresenter(DspAppState& state, Settings& settings) : state_(state), settings_(settings) {
    // The callback captures this, so the destructor has to disconnect it before the presenter goes
    // away; the store must outlive the presenter.
    settingsConnection_ = settings_.changed.connect([this](const std::string& key) { storedChanged(key); });
}

SettingsPresenter::~SettingsPresenter() { settings_.changed.disconnect(settingsConnection_); }

void SettingsPresenter::storedChanged(const std::string& key) {
    for (const settingspage::NumberRow* row : {&settingspage::kLatencyTarget, &settingspage::kLatencyMargin}) {
        if (key != row->key) continue;
        const std::optional<double> stored = settings_.getDouble(key);
        if (!stored) return;
        // Writing the replacement changes the store again, so this handler can run nested for the
        // same key; that ends as soon as replacementFor has nothing to replace.
        if (const auto replacement = settingspage::replacementFor(*row, *stored)) settings_.setDouble(key, *replacement);
        return;
    }
    // The analyser hears every later change of the stored factor, whoever writes it.
    if (key == UserPreferences::Key::spectrumSmoothingAlpha)
        state_.setSpectrumSmoothing(settings_.getDouble(key).value_or(UserPreferences::Default::spectrumSmoothingAlpha));
}

bool SettingsPresenter::startSettingsLocked() const { return state_.isProcessing().get(); }

void SettingsPresenter::commitNumber(const settingspage::NumberRow& row, double typed) {
    // A changed number is already corrected inside this call, through storedChanged.
    settings_.setDouble(row.key, typed);
    // The same number stored before makes no change for the guard to see.
    if (const auto replacement = settingspage::replacementFor(row, typed)) settings_.setDouble(row.key, *replacement);
}

const std::string& SettingsPresenter::keyboardStatus() const { return state_.keyboardVolumeStatus().get(); }
bool SettingsPresenter::offersKeyboardSettings() const { return state_.volumeMonitor().hasAccessibilitySettings(); }
void SettingsPresenter::enableKeyboardControl() { state_.volumeMonitor().requestKeyboardControl(); }
void SettingsPresenter::checkKeyboardPermission() { state_.volumeMonitor().refreshKeyboardControl(); }
void SettingsPresenter::openKeyboardSettings() { state_.volumeMonitor().openAccessibilitySettings(); }

std::string SettingsPresenter::profilesFolder() const { return state_.profileManager().profilesDirectoryPath(); }
void SettingsPresenter::importProfiles() { state_.importProfilesFromUserSelectedFolder(); }

std::string SettingsPresenter::exportFolder() const {
    return settings_.getString(MeasurementExporter::pathKey).value_or(std::string());
}

bool SettingsPresenter::beginChoosingExportFolder() {
    // A second request while a chooser is open gets false, and the caller must then not open
    // another.
    if (choosingExportFolder_) return false;
    choosingExportFolder_ = true;
    return true;
}

void SettingsPresenter::exportFolderChosen(const std::optional<std::filesystem::path>& folder) {
    // Released before anything can return or fail, so a cancelled or failed choice still allows
    // the next one. Cancelling also leaves the stored folder and the last error as they were.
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
    // The path is written last, so whoever reacts to its change finds the bookmark and the old
    // error already gone.
    settings_.remove(MeasurementExporter::bookmarkKey);
    exportError_.reset();
    settings_.setString(MeasurementExporter::pathKey, std::string());
}

bool SettingsPresenter::autoStartAvailable() const { return !state_.outputBusConfigs().get().empty(); }
bool SettingsPresenter::isLaunchAtLoginRegistered() const { return state_.isLaunchAtLoginRegistered(); }

bool SettingsPresenter::changeLaunchAtLogin(bool enabled) {
    state_.setLaunchAtLogin(enabled);
    // Asks for the actual state instead of trusting the request. If enabling fails, registered is
    // false, the second call asks for false, and the state read after it is returned for the
    // switch to show.
    const bool registered = state_.isLaunchAtLoginRegistered();
    // One more round towards what the desktop reports (a failed registration is removed again);
    // never more, so a state that can be neither set nor removed cannot loop.
    if (registered == enabled) return registered;
    state_.setLaunchAtLogin(registered);
    return state_.isLaunchAtLoginRegistered();
}

bool SettingsPresenter::isControlServerReady() const { return state_.isControlServerReady().get(); }
std::string SettingsPresenter::endpoint() const { return settingspage::endpointAddress(state_.controlServerPort().get()); }

std::optional<std::string> SettingsPresenter::endpointToCopy() const {
    const std::uint16_t port = state_.controlServerPort().get();
    // Port 0 counts as no address, so there is nothing to copy; endpoint() formats the port in any
    // case.
    if (port == 0) return std::nullopt;
    return settingspage::endpointAddress(port);
}

void SettingsPresenter::linkNotOpened(const std::string& target) {
    state_.errorMessage().set("Could not open " + target + " in the web browser.");
}

}  // namespace veltro
