#pragma once

namespace veltro {

class Settings;

// The user's meter hold and clip latch times in seconds: the stored number (an integer reads too),
// or the default when the key is absent or holds another kind of value. Read from memory, so a
// meter may ask at every step or paint.
double meterPeakHoldSeconds(const Settings& settings);
double meterClipLatchSeconds(const Settings& settings);

}  // namespace veltro
