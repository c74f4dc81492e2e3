#pragma once

#include <string>

namespace veltro {

// "45 sec", "2 hr, 5 min", "3 wk", "1 yr, 1 mo": at most `maxUnits` units, largest first, each a
// truncated whole count; a zero count after the first is left out. A month is 30 days, a year 365.
// A negative or non-finite input reads "0 sec".
std::string relativeTimeText(double seconds, int maxUnits = 1);

}  // namespace veltro
