#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace veltro {

// Large zero-filled arrays for what each processing start builds again (rings, histories). An array
// given back is kept, up to a bound, and handed out zeroed again to the next ask of the same size: a
// start after a stop writes zeros into pages it holds instead of faulting in fresh ones. Taking and
// giving back lock and allocate: never on a real-time thread.
struct ReusedArrayRelease {
    std::size_t bytes = 0;
    void operator()(void* storage) const noexcept;
};

template <class T>
using ReusedArray = std::unique_ptr<T[], ReusedArrayRelease>;

// `bytes` zeroed bytes, every page of them touched.
void* takeZeroedBytes(std::size_t bytes);

// The most bytes kept for reuse at once; what is given back beyond it is freed.
inline constexpr std::size_t kReusedArrayBytesKept = std::size_t{64} << 20;

template <class T>
ReusedArray<T> zeroedArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "zero bytes must make the value");
    const std::size_t bytes = count * sizeof(T);
    return ReusedArray<T>(static_cast<T*>(takeZeroedBytes(bytes)), ReusedArrayRelease{bytes});
}

}  // namespace veltro
