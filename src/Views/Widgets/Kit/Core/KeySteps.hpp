#pragma once

namespace veltro {

// Where the keyboard's steps of a number control land: on round values of its unit. A step goes
// to the next grid value in its direction, so a value off the grid reaches the grid at its first
// step and an arrow up and back down returns every value it lands on.
// - linear: a grid of `step` (the fine grid of `fineStep`), from 0;
// - octaves: 1/`divisions` of an octave (1/`fineDivisions` fine) around 1000, each grid value
//   rounded to a whole multiple of `roundTo` (frequencies land on whole hertz).
struct KeySteps {
    enum class Kind { linear, octaves };
    Kind kind = Kind::linear;
    double step = 0.01;
    double fineStep = 0.001;
    int divisions = 12;
    int fineDivisions = 48;
    double roundTo = 1.0;

    static constexpr KeySteps linear(double step, double fineStep) { return {Kind::linear, step, fineStep, 12, 48, 1.0}; }
    static constexpr KeySteps octaves(int divisions, int fineDivisions, double roundTo = 1.0) {
        return {Kind::octaves, 0.01, 0.001, divisions, fineDivisions, roundTo};
    }

    // The value `steps` grid steps from `value` (up when positive), limited to [lower, upper]. From
    // outside the range a step towards it goes to its end and a step away leaves the value (a level
    // below the range is never raised by a step down). An unusable value (NaN) stays as it is.
    float after(float value, int steps, bool fine, float lower, float upper) const;
    // The size of one step at `value` upwards (what assistive technology calls the step).
    double stepSizeAt(float value, float lower, float upper) const;
};

// Where a step from `from` to `to` lands within [lower, upper]: `to` limited to the range, except
// that from outside the range a step away from it (or none) leaves `from` as it is.
double limitedStep(double from, double to, double lower, double upper);

// The steps of each unit, one for every control that shows it (knobs, faders, sliders, the EQ
// graph's handles), so the same key lands on the same values wherever it is pressed.
namespace keysteps {
// A twelfth of an octave (fine: a 48th), on whole hertz.
inline constexpr KeySteps kFrequency = KeySteps::octaves(12, 48);
inline constexpr KeySteps kGainDb = KeySteps::linear(0.5, 0.1);
inline constexpr KeySteps kQ = KeySteps::linear(0.1, 0.01);
inline constexpr KeySteps kDelayMs = KeySteps::linear(1.0, 0.1);
}  // namespace keysteps

}  // namespace veltro
