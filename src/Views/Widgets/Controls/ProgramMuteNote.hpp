#pragma once

#include <functional>
#include <optional>

#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Widgets/Kit/TintedPanel.hpp"

class QLabel;
class QPushButton;

namespace veltro {

// Under a bus's strip or row while a mute the program set holds it: the note with its reason
// ("programMuteText") and an Unmute ("programMuteUnmute") that runs `unmute`. Hidden otherwise.
// Main thread only.
class ProgramMuteNote final : public TintedPanel {
public:
    explicit ProgramMuteNote(std::function<void()> unmute, QWidget* parent = nullptr);

    // Shows the look, or hides for none.
    void display(const std::optional<support::ProgramMuteLook>& look);
    QLabel* text() const { return text_; }
    QPushButton* unmuteButton() const { return unmute_; }

private:
    std::function<void()> onUnmute_;
    QLabel* text_;
    QPushButton* unmute_;
    std::optional<support::ProgramMuteLook> shown_;
};

}  // namespace veltro
