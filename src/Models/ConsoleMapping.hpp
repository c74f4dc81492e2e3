#pragma once

#include <utility>
#include <vector>

// Axis scales of the console and EQ-curve views: frequency logarithmic from
// 20 Hz (x = 0) to 20 kHz (x = width); gain linear from +24 dB (y = 0) to
// -24 dB (y = height). Invalid sizes or positions fall back to 20 Hz / 0 dB.
namespace veltro::ConsoleMapping {

float frequency(double x, double width);
float gain(double y, double height);
// Moves a band handle by a pointer offset; `fine` moves a tenth as far.
// Frequencies below 20 Hz start from the 20 Hz position.
std::pair<float, float> drag(float frequency, float gain, double dx, double dy, double width, double height,
                             bool fine);

struct Band {
    double centre;   // Hz
    double levelDb;  // power mean of the band's finite levels, at least -80
};
// 31 third-octave bands centred on 1000 × 2^((i − 17) / 3), i = 0…30; empty
// when the two lists differ in length.
std::vector<Band> thirdOctave(const std::vector<double>& levelsDb, const std::vector<double>& frequencies);

}  // namespace veltro::ConsoleMapping
