#pragma once

#include <string>
#include <utility>

#include "Models/MeasurementFailure.hpp"

namespace veltro::test {

// The sentence of the MeasurementFailure `call` throws, or "" when it returns.
template <typename F>
std::string failureText(F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const MeasurementFailure& failure) {
        return failure.text();
    }
    return "";
}

}  // namespace veltro::test
