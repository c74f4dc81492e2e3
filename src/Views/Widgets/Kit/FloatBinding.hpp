#pragma once

#include <functional>

namespace veltro {

// A two-way binding to a float held by the embedder: the control reads through `get` whenever it
// draws and writes through `set` only on user actions; it keeps no copy.
struct FloatBinding {
    std::function<float()> get;
    std::function<void(float)> set;
};

}  // namespace veltro

namespace veltro {

// A closed range of floats, both ends included.
struct FloatRange {
    float lower;
    float upper;
};

}  // namespace veltro
