#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "Models/OutputBusConfig.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"

class QAbstractButton;
class QLabel;
class QShowEvent;

namespace veltro {

class BusMeterView;
class ProgramMuteNote;
class ElidedLabel;
class SteppedSlider;
class SymbolButton;

// One output bus: status dot, name and level, then mute, a narrow meter and the volume slider.
// It keeps its own level, which follows the bus only by more than 0.05 dB and is taken from the
// bus whenever the row comes on screen; a drag sets it before it is reported.
class OutputBusRow final : public QWidget {
public:
    OutputBusRow(LiveMeterSources meters, const OutputBusConfig& config, bool waiting,
                 std::function<void(float)> onVolumeChange, std::function<void()> onMuteToggle,
                 std::function<void()> onUnmuteProgramMute = {}, QWidget* parent = nullptr);

    // A new copy of the bus as the panel read it, whether it waits for the next start, and the mute
    // the program set on it.
    void setConfig(const OutputBusConfig& config, bool waiting,
                   const std::optional<support::ProgramMuteLook>& programMute = std::nullopt);
    // The note and Unmute of a mute the program set ("programMuteNote"); hidden without one.
    ProgramMuteNote* programMuteNote() const { return programMute_; }
    const OutputBusConfig& config() const { return config_; }
    float volumeDb() const { return volumeDb_; }
    void setDividerVisible(bool visible);
    QAbstractButton* muteButton() const;
    QWidget* slider() const;

    // busStatusDotColor of the bus, waiting as the panel read it.
    ColorRole dotColor() const;
    // The line under the row ("rowDivider"); the panel reads whether it shows.
    QWidget* divider() const { return divider_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void display();

    OutputBusConfig config_;
    bool waiting_;
    std::function<void(float)> onVolumeChange_;
    std::function<void()> onMuteToggle_;
    float volumeDb_ = 0.0f;
    QWidget* dot_;
    ElidedLabel* name_;
    QLabel* level_;
    SymbolButton* mute_;
    BusMeterView* meter_;
    SteppedSlider* slider_;
    ProgramMuteNote* programMute_;
    QWidget* divider_;
};

// The volume slider of a bus row and of the master: -60 to +12 dB, named `objectName`.
SteppedSlider* trayVolumeSlider(const QString& objectName);

}  // namespace veltro
