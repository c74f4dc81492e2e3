#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

#include "Views/Support/Core/Theme.hpp"

class QImage;
class QWidget;

namespace veltro {

// What a caller is shown of each picture written, while the widget still wears its appearance.
using CapturedPicture = std::function<void(const QImage& picture, Appearance appearance)>;

// Writes the widget as <name>-light.png and <name>-dark.png into `folder` (created when missing),
// each grabbed with the project's palette of that appearance; the widget's own palette is restored.
// The PNGs are written atomically; false with a reason when one could not be written.
bool captureWidgetPngs(QWidget* widget, const std::filesystem::path& folder, const QString& name,
                       std::string* error = nullptr, const CapturedPicture& written = {});

// Writes the widget, laid out and drawn with its own palette, as one PNG at `file` (its folder must
// exist), atomically; false with a reason naming the file when the picture is empty or not written.
bool captureWidgetPng(QWidget* widget, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace veltro
