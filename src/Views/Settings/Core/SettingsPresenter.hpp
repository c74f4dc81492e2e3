#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Observable.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

class BusEditor;
class ControllerSettings;
class Executor;
class MasterControl;
class ProfileControl;
class Settings;
class VolumeMonitor;
struct ControllerStatus;

// The Settings page without widgets: what its sections show of the controller and the stored
// settings, and the page's actions. The controls bound straight to a stored setting stay with
// their widgets; the rules about those settings live here:
// - a latency number outside its range, from any writer, is replaced by its default (not clamped);
// - a stored spectrum smoothing that changes, from any writer, goes to the master analyser;
// - launch at login follows what the desktop reports after one more try (never more).
// Main thread only; the controller and the settings outlive it.
class SettingsPresenter {
public:
    // The controller's collaborators the page reads and drives.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        MasterControl& master;  // the keyboard volume's status
        VolumeMonitor& volume;
        ProfileControl& profiles;
        ControllerSettings& controllerSettings;
    };
    SettingsPresenter(Faces faces, Settings& settings, Executor& executor,
                      const settings::SettingsTexts& texts = settings::kSettingsTexts);
    SettingsPresenter(const SettingsPresenter&) = delete;
    SettingsPresenter& operator=(const SettingsPresenter&) = delete;

    Settings& settings() const { return settings_; }

    // --- audio continuity ---
    // The four start settings are locked while processing runs; the controller reads them at the next start.
    bool startSettingsLocked() const;
    // The user's number for a row: stored, then replaced by the default when outside the range.
    void commitNumber(const settings::NumberRow& row, double typed);

    // --- keyboard volume ---
    const std::string& keyboardStatus() const;
    bool offersKeyboardSettings() const;
    // "Enable keyboard control…" has a prompt to show only where the keys ask for access.
    bool offersKeyboardAccessRequest() const;
    void enableKeyboardControl();
    void checkKeyboardPermission();
    void openKeyboardSettings();

    // --- profiles folder ---
    std::string profilesFolder() const;
    // The import runs later; the stored profiles it replaced are offered back on importUndoShelf().
    void importProfiles();
    UndoShelf& importUndoShelf() { return importUndo_; }

    // --- measurement export folder ---
    // The stored path, for display only; empty for none.
    std::string exportFolder() const;
    bool isChoosingExportFolder() const { return choosingExportFolder_; }
    // The last failed choice's text, for the page's life.
    const std::optional<std::string>& exportError() const { return exportError_; }
    // False while a choice is already open.
    bool beginChoosingExportFolder();
    // The choice's end: a folder, or nothing when it was cancelled.
    void exportFolderChosen(const std::optional<std::filesystem::path>& folder);
    void clearExportFolder();

    // --- startup ---
    bool autoStartAvailable() const;  // there are buses to start
    bool isLaunchAtLoginRegistered() const;
    // Registers or removes; what the desktop reports afterwards.
    bool changeLaunchAtLogin(bool enabled);

    // --- local API ---
    bool isControlServerReady() const;
    std::string endpoint() const;
    // The API's own address to copy; nothing while no port is known.
    std::optional<std::string> endpointToCopy() const;

    // --- about ---
    void linkNotOpened(const std::string& target);

private:
    void storedChanged(const std::string& key);

    Faces faces_;
    const settings::SettingsTexts& texts_;
    Settings& settings_;
    std::optional<std::string> exportError_;
    bool choosingExportFolder_ = false;
    Connection settingsConnection_;
    UndoShelf importUndo_;
    // An import that ends after the page is gone offers nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace veltro
