#include "Views/Widgets/Kit/Core/StepReturn.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace veltro {

StepReturn::StepReturn(double resolution, std::optional<Shown> shown)
    : showsAs_([half = resolution / 2.0, shown](double value, double given) {
          if (shown) {
              value = std::clamp(value, shown->lower, shown->upper);
              given = std::clamp(given, shown->lower, shown->upper);
          }
          return std::abs(value - given) <= half;
      }) {}

double StepReturn::land(double current, const std::function<double(double)>& step) {
    // Models keep floats: the written value read back through one is still the step's own.
    if (!written_ || static_cast<float>(current) != static_cast<float>(*written_)) given_ = current;
    else current = *written_;
    const auto showsAsGiven = [this](double value) { return showsAs_(value, *given_); };
    const double given = *given_;
    double stepped = step(current);
    if (current == given && stepped != current && showsAsGiven(stepped)) stepped = step(stepped);
    const bool reaches = (current < given && stepped >= given) || (current > given && stepped <= given);
    // Only a step that comes back from elsewhere: the first step away from the given value moves.
    const double landed = current != given && (reaches || showsAsGiven(stepped)) ? given : stepped;
    written_ = landed;
    return landed;
}

double StepReturn::resolutionOf(const char* format) {
    const char* percent = std::strchr(format, '%');
    const char* point = percent != nullptr ? std::strchr(percent, '.') : nullptr;
    if (point == nullptr) return 1e-6;  // printed in full: only the value itself shows as it
    return std::pow(10.0, -static_cast<double>(std::strtol(point + 1, nullptr, 10)));
}

}  // namespace veltro
