/*
 * Converts Qt text and the default locale's separators to UTF-8 strings for the support parsers
 * and passes their optional result on unchanged, so an empty one reaches the caller.
 */
#include "Views/Support/TypedNumber.hpp"

#include <QLocale>

namespace veltro {

support::NumberSeparators localeNumberSeparators() {
    const QLocale locale;
    return support::NumberSeparators{locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

std::optional<float> readTypedNumber(const QString& text) {
    return support::readTypedNumber(text.toStdString(), localeNumberSeparators());
}

std::optional<double> readTypedDouble(const QString& text) {
    return support::readTypedDouble(text.toStdString(), localeNumberSeparators());
}

}  // namespace veltro
