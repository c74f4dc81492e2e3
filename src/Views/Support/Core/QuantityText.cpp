/*
 * Turns quantities into text in pairs: a number function rounds and substitutes a dash for a
 * non-finite value, and its text function adds the unit or the "Q". Gains are the exception, going
 * straight through their signed format.
 */
#include "Views/Support/Core/QuantityText.hpp"

#include <cmath>

#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro::support {

namespace {

// What a value that is no number reads as, in place of its digits.
constexpr const char* kDash = "\u2014";

}  // namespace

std::string frequencyText(double hz) { return frequencyNumber(hz) + " Hz"; }

std::string frequencyNumber(double hz) {
    // Parsed once, on the first call; the unit is removed here because frequencyText adds its own.
    static const NumberFormat format = NumberFormat(kFrequencyFormat).withoutUnits();
    return std::isfinite(hz) ? format(hz) : kDash;
}

std::string frequencyLabel(double hz) {
    const std::string whole = frequencyNumber(hz);
    // Below 1 kHz as its whole hertz round: 999.5 Hz is 1000 Hz, shown in kilohertz.
    if (!std::isfinite(hz) || whole.size() < 4) return whole;
    // Rounds the original value, not the whole hertz: 1249.6 gives "1.2k", while going through
    // 1250 would give "1.3k".
    return shownFixed(hz / 1000.0, 1) + "k";
}

std::string delayText(double ms) { return delayNumber(ms) + " ms"; }

std::string delayNumber(double ms) {
    static const NumberFormat format = NumberFormat(kDelayFormat).withoutUnits();
    return std::isfinite(ms) ? format(ms) : kDash;
}

std::string levelText(double db, int decimals) { return levelNumber(db, decimals) + " " + kDecibels; }

std::string levelNumber(double db, int decimals) { return std::isfinite(db) ? shownFixed(db, decimals) : kDash; }

std::string gainText(double db) {
    // Without a finiteness check, an infinite gain keeps its sign and shows no dash.
    static const NumberFormat format(kGainFormat);
    return format(db);
}

std::string fullScaleText(double db, int decimals) { return levelNumber(db, decimals) + " " + kDecibels + "FS"; }

std::string qualityNumber(double q) {
    static const NumberFormat format = NumberFormat(kQualityFormat).keepingSmallValues();
    return std::isfinite(q) ? format(q) : kDash;
}

std::string qualityText(double q) { return "Q " + qualityNumber(q); }

}  // namespace veltro::support
