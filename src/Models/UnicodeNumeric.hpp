#pragma once

namespace veltro {

// True for a code point of a Unicode numeric type: decimal digit, letter number or other number
// ("7", "٣", "Ⅻ", "½"). Negative values (a failed UTF-8 decode) are not numeric.
bool isUnicodeNumeric(int codePoint);

}  // namespace veltro
