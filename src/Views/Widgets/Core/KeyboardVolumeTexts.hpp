#pragma once

// The keyboard volume strip's own texts; its status line is the controller's sentence, and the
// settings button's text is the desktop wording (desktoptexts::kOpenKeyboardSettings).
namespace veltro::keyboardvolume {

inline constexpr const char* kEnableButton = "Enable keyboard control\u2026";
inline constexpr const char* kCheckButton = "Check permission";
inline constexpr const char* kSymbol = "keyboard";

}  // namespace veltro::keyboardvolume
