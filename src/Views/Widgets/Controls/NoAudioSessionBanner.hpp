#pragma once

#include <QWidget>

#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Widgets/Kit/TintedPanel.hpp"

namespace veltro {

// "No PipeWire session: simulated devices" with a yellow warning symbol on a yellow tint: shown for
// as long as the program runs on simulated devices because no audio session answered. It has no
// way to be dismissed. Main thread only.
class NoAudioSessionBanner final : public TintedPanel {
    // Its page's texts.
    const support::DesktopTexts& texts_;

public:
    explicit NoAudioSessionBanner(const support::DesktopTexts& texts = support::kDesktopTexts, QWidget* parent = nullptr);
};

}  // namespace veltro
