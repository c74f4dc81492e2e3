#pragma once

#include <cstdint>

namespace veltro {

// One buffer of a device's buffer list in an I/O callback: `numberChannels`
// interleaved float32 channels over `dataByteSize` bytes at `data` (data may be null).
struct DeviceBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    float* data = nullptr;
};

}  // namespace veltro
