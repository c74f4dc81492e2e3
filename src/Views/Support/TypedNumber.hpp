#pragma once

#include <QString>

#include <optional>

#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro {

// The separators of the current locale (QLocale's default, which follows LANG).
support::NumberSeparators localeNumberSeparators();

// A number typed into a field, read by support::readTypedNumber with the current locale's separators: the
// locale's decimal mark and the point alike.
std::optional<float> readTypedNumber(const QString& text);
std::optional<double> readTypedDouble(const QString& text);

}  // namespace veltro
