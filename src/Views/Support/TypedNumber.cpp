#include "Views/Support/TypedNumber.hpp"

#include <QLocale>

namespace veltro {

viewtext::NumberSeparators localeNumberSeparators() {
    const QLocale locale;
    return viewtext::NumberSeparators{locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

std::optional<float> readTypedNumber(const QString& text) {
    return viewtext::readTypedNumber(text.toStdString(), localeNumberSeparators());
}

std::optional<double> readTypedDouble(const QString& text) {
    return viewtext::readTypedDouble(text.toStdString(), localeNumberSeparators());
}

}  // namespace veltro
