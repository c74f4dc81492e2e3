/*
 * Classifies a code point by its ICU general category, turning negative input away before the
 * lookup.
 */
#include "Models/UnicodeNumeric.hpp"

#include <unicode/uchar.h>

namespace veltro {

bool isUnicodeNumeric(int codePoint) {
    if (codePoint < 0) return false;
    const auto type = u_charType(static_cast<UChar32>(codePoint));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace veltro
