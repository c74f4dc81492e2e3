#pragma once

#include <cstdint>
#include <functional>

namespace veltro {

// Zeroes the reused arrays given back since, so that the next asks of their sizes take them as
// they are; work for a thread that is neither the main thread nor a real-time one.
void zeroGivenBackArrays();

// Hands a job to a thread that is neither the main thread nor a real-time one.
using GivenBackArrayZeroer = std::function<void(std::function<void()>)>;

// While it lives, a reused array given back asks `zeroer` to run zeroGivenBackArrays() (once until
// that runs), so that a start finds the arrays of the last stop zeroed instead of zeroing them
// itself. The newest one made is the one asked; made and destroyed on the thread that gives
// arrays back.
class GivenBackArrayZeroing {
public:
    explicit GivenBackArrayZeroing(GivenBackArrayZeroer zeroer);
    ~GivenBackArrayZeroing();
    GivenBackArrayZeroing(const GivenBackArrayZeroing&) = delete;
    GivenBackArrayZeroing& operator=(const GivenBackArrayZeroing&) = delete;

private:
    std::uint64_t token_;
};

}  // namespace veltro
