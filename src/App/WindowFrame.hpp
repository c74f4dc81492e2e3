#pragma once

#include <string_view>

class QWidget;

namespace veltro {

// Where the user left a top-level window: Qt's saved geometry under `key` in the standard settings.
// Review mode neither reads nor writes it.

// Puts the window where it was left; false when nothing usable is stored (the caller places it).
bool restoreWindowFrame(QWidget& window, std::string_view key, bool reviewMode);
void rememberWindowFrame(const QWidget& window, std::string_view key, bool reviewMode);

}  // namespace veltro
