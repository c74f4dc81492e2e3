#pragma once

namespace veltro {

// A closed range walked in equal steps, as slider indices 0…count(). The value of an index is the
// decimal the step promises: on a 0.05 grid index 3 from 0 is 0.15, not 0.15000000000000002.
class SteppedScale {
public:
    // Throws std::invalid_argument unless lower < upper and step > 0, all finite.
    SteppedScale(double lower, double upper, double step);

    int count() const { return count_; }
    double valueAt(int index) const;
    // The nearest index; values outside the range (and NaN) go to the nearer end (NaN: the lower).
    int indexOf(double value) const;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double step() const { return step_; }

private:
    double lower_;
    double upper_;
    double step_;
    int count_;
    // Whole steps per unit (step 0.05: 20), or 0 when the step is no unit fraction.
    double perUnit_ = 0.0;
    double lowerSteps_ = 0.0;
};

}  // namespace veltro
