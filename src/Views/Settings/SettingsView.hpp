#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/NowPlayingMetadata.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Views/Settings/Core/SettingsPresenter.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Settings/SettingBinding.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace veltro {

class HardwareAssignments;
class ProcessingControl;
class RoleDot;
class SegmentedPicker;
class Settings;
class UpdateChecker;
class SettingsAboutRows;
class SettingsMetadataBlock;
class SteppedSlider;
class UpdateSettingsView;

// The Operator window's Settings tab: one vertically scrolling form of twelve titled sections whose
// controls are bound straight to their stored settings (SettingBinding): a user's change is stored at
// once, with no apply step, and every control follows its key whoever writes it. Showing the page
// writes nothing. What the sections show of the controller, the rules about the stored settings and
// the page's actions are its presenter's.
class SettingsView final : public QWidget {
    // Its page's texts.
    const settings::SettingsTexts& texts_;

public:
    using Section = settings::Section;

    // The presenter's collaborators, the hardware section's processing, the companion player's
    // track and the update checker.
    struct Faces {
        SettingsPresenter::Faces page;
        ProcessingControl& processing;
        ReadOnlyObservable<std::optional<NowPlayingMetadata>>& nowPlaying;
        UpdateChecker& updates;
    };
    explicit SettingsView(Faces faces,
                          const settings::SettingsTexts& texts = settings::kSettingsTexts, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsPresenter& presenter() { return presenter_; }

    // A control of this page bound to `key`; see SettingBinding.
    template <typename T>
    SettingBinding<T>* bind(std::string_view key, T defaultValue, typename SettingBinding<T>::Show show) {
        return new SettingBinding<T>(this, presenter_.settings(), key, std::move(defaultValue), std::move(show));
    }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MeteringControls {
        QLabel* label = nullptr;
        QLabel* value = nullptr;
        SteppedSlider* slider = nullptr;
    };

    QGroupBox* section(Section which) const { return sections_[static_cast<std::size_t>(which)]; }
    // Where a section's rows go.
    QVBoxLayout* sectionLayout(Section which) const;
    QGroupBox* makeSection(const char* title);
    void buildDisplay(QVBoxLayout* layout);
    void buildMetering(QVBoxLayout* layout);
    void buildAudioContinuity(QVBoxLayout* layout);
    void buildKeyboardVolume(QVBoxLayout* layout);
    void buildProfilesFolder(QVBoxLayout* layout);
    void buildMeasurementExport(QVBoxLayout* layout);
    void buildStartup(QVBoxLayout* layout);
    void buildAdaptiveDsp(QVBoxLayout* layout);
    void buildLocalApi(QVBoxLayout* layout);
    void buildAbout(QVBoxLayout* layout);
    void chooseMeasurementExportFolder();
    void clearMeasurementExportFolder();
    void showExportFolder();
    void changeLaunchAtLogin(bool enabled);
    void followBuses();
    // Tab reads the sections in the order they are shown, whatever order their controls were made in.
    void chainSections();
    void followKeyboardVolume();
    void followControlServer();
    QWidget* makeNumberRow(const settings::NumberRow& row, QLineEdit*& field);
    QWidget* makeToggleRow(const char* title, std::string_view key, bool defaultValue, const char* help, QCheckBox*& toggle);
    QLabel* makeCaption(const char* text, QWidget* parent);
    void commitNumber(QLineEdit* field, SettingBinding<double>* binding, const settings::NumberRow& row);
    void followProcessing();
    void restyle(Appearance appearance);

    SettingsPresenter presenter_;
    ReadOnlyObservable<std::optional<NowPlayingMetadata>>& nowPlaying_;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    std::array<QGroupBox*, 12> sections_{};
    HardwareAssignments* hardware_ = nullptr;
    UpdateSettingsView* updates_ = nullptr;
    SegmentedPicker* fontSize_ = nullptr;
    QCheckBox* imperialUnits_ = nullptr;
    std::array<MeteringControls, 3> metering_{};  // in the order of settings::kMeteringRows
    QLineEdit* latencyTarget_ = nullptr;
    QLineEdit* latencyMargin_ = nullptr;
    QComboBox* ioBuffer_ = nullptr;
    QCheckBox* tapDrift_ = nullptr;
    QCheckBox* recoverStalled_ = nullptr;
    std::array<QWidget*, 4> startRows_{};  // locked while processing runs: latency target, margin, IO buffer, tap drift
    std::vector<QLabel*> secondaryTexts_;

    QLabel* keyboardStatus_ = nullptr;
    QPushButton* enableKeyboard_ = nullptr;
    QPushButton* checkPermission_ = nullptr;
    QPushButton* keyboardSettings_ = nullptr;
    QLabel* profilesPath_ = nullptr;
    QPushButton* importProfiles_ = nullptr;
    QLabel* exportFolder_ = nullptr;
    QPushButton* chooseExport_ = nullptr;
    QPushButton* clearExport_ = nullptr;
    QLabel* exportError_ = nullptr;
    SettingBinding<std::string>* exportPath_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QCheckBox* adaptiveEq_ = nullptr;
    SettingsMetadataBlock* metadata_ = nullptr;
    QLabel* endpoint_ = nullptr;
    QToolButton* copyEndpoint_ = nullptr;
    RoleDot* apiDot_ = nullptr;
    QLabel* apiStatus_ = nullptr;
    QLabel* apiNote_ = nullptr;
    SettingsAboutRows* about_ = nullptr;
};

}  // namespace veltro
