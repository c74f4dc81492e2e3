#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Core/PlatformError.hpp"

namespace veltro {

// Where diagnostic captures may write: every output folder lies inside one root,
// compared after tilde expansion, dot segments and symbolic links are resolved.
namespace MeasurementDirectory {

inline constexpr const char* errorDomain = "VeltroDSP.MeasurementDirectory";

// The application's own measurements folder: dataHome()/"Veltro DSP"/"tmp/Measurements".
std::filesystem::path defaultURL();

// The canonical output folder for `path` (none: the root itself). Throws
// PlatformFailure with the directory error when the result lies outside the
// root. Creates nothing.
std::filesystem::path resolve(const std::optional<std::string>& path, const std::filesystem::path& root);

// Creates a folder `resolve` returned (missing folders mode 0700), then resolves
// it again and requires it inside the root, so a link placed there since the
// check is not written through. Returns the folder to write into; throws
// PlatformFailure.
std::filesystem::path create(const std::filesystem::path& resolved, const std::filesystem::path& root);

// resolve, then create.
std::filesystem::path prepare(const std::optional<std::string>& path, const std::filesystem::path& root);

// The canonical form both sides of the comparison take (exposed for tests).
std::filesystem::path canonical(const std::filesystem::path& url);

PlatformError outsideRootError(const std::filesystem::path& canonicalRoot);

}  // namespace MeasurementDirectory

}  // namespace veltro
