/*
 * Converts between slider indices and values on an evenly stepped range, settling in the
 * constructor how values are computed so that they come out as clean decimals.
 */
#include "Views/Widgets/Kit/Core/SteppedScale.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace veltro {

SteppedScale::SteppedScale(double lower, double upper, double step) : lower_(lower), upper_(upper), step_(step) {
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(step) || !(lower < upper) || !(step > 0.0))
        throw std::invalid_argument("stepped scale: needs finite lower < upper and a step above 0");
    const double steps = std::round((upper - lower) / step);
    if (steps > 1'000'000.0) throw std::invalid_argument("stepped scale: too many steps");
    count_ = static_cast<int>(steps);
    if (step < 1.0) {
        const double n = std::round(1.0 / step);
        // Step 0.05 gives n = 20, so from -1 index 3 is (-20 + 3) / 20 = -0.85: one division
        // instead of a multiplied rounding error.
        if (std::abs(n * step - 1.0) < 1e-9) {
            perUnit_ = n;
            lowerSteps_ = std::round(lower * n);
        }
    }
}

double SteppedScale::valueAt(int index) const {
    const double i = static_cast<double>(std::clamp(index, 0, count_));
    if (perUnit_ > 0.0) return (lowerSteps_ + i) / perUnit_;
    return lower_ + i * step_;
}

int SteppedScale::indexOf(double value) const {
    // Ends and NaN are settled first, so lround gets only a finite value inside the range.
    if (std::isnan(value) || value <= lower_) return 0;
    if (value >= upper_) return count_;
    return std::clamp(static_cast<int>(std::lround((value - lower_) / step_)), 0, count_);
}

}  // namespace veltro
