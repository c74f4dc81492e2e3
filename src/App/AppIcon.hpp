#pragma once

#include <QIcon>
#include <QImage>

#include <string>

#include "Platform/Core/ApplicationIdentity.hpp"

namespace veltro::appicon {

// The name the desktop entry, the metadata and the windows use; the theme holds it once installed.
inline constexpr const char* kName = kApplicationIconName;
// The sizes installed into the hicolor theme besides the scalable one.
inline constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The icon drawn at `size` × `size` pixels.
QImage image(int size);
// The same shapes as an SVG document.
std::string svgText();
// The installed theme icon, else the drawn one (a build-folder run).
QIcon icon();

}  // namespace veltro::appicon
