#pragma once

// The keyboard volume strip's own texts; its status line is the controller's sentence, and the
// settings button's text is the desktop wording (support::kOpenKeyboardSettings).
namespace veltro::widgets {

inline constexpr const char* kKeyboardEnableButton = "Enable keyboard control\u2026";
inline constexpr const char* kKeyboardCheckButton = "Check permission";
inline constexpr const char* kKeyboardSymbol = "keyboard";

}  // namespace veltro::widgets
