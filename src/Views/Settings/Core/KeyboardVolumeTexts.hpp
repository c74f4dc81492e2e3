#pragma once

#include "Views/Support/Core/DesktopTexts.hpp"

// The keyboard volume strip's own texts; its status line is the controller's sentence, and the
// settings button's text is the desktop wording (desktop.openKeyboardSettings).
namespace veltro::settings {

// The page's fixed texts.
struct KeyboardVolumeTexts {
    const char* keyboardEnableButton = "Enable keyboard control\u2026";
    const char* keyboardCheckButton = "Check permission";
    const char* keyboardSymbol = "keyboard";
    const support::DesktopTexts& desktop = support::kDesktopTexts;
};
inline constexpr KeyboardVolumeTexts kKeyboardVolumeTexts{};

}  // namespace veltro::settings
