/*
 * Works out which channel offsets a bus may pick on its device and how each pair reads. The device
 * is looked up by UID, its channel count gives the even offsets, the bus's own offset joins them,
 * and each one is then labelled in ascending order.
 */
#include "Views/Widgets/Controls/Core/ChannelPairEntries.hpp"

#include <algorithm>
#include <charconv>

namespace veltro {

namespace {

// A channel number one-based from the offset: an offset at the top of the signed range still has
// its successors in the unsigned one, and a negative one cannot overflow.
std::string channelNumber(std::int64_t offset, std::int64_t plus) {
    // The longest 64-bit value takes 20 characters, so the conversion cannot run out of room and
    // its error code needs no check. No terminator is written, hence the string is built up to
    // `res.ptr`.
    char buf[24];
    std::to_chars_result res{};
    if (offset >= 0)
        res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(plus));
    else
        res = std::to_chars(buf, buf + sizeof buf, offset + plus);
    return std::string(buf, res.ptr);
}

}  // namespace

std::string channelPairLabel(std::int64_t offset, bool mono) {
    if (mono) return "1 (mono)";
    return channelNumber(offset, 1) + "\u2013" + channelNumber(offset, 2);
}

ChannelPairEntries channelPairEntries(const OutputBusConfig& bus, const std::vector<AudioOutputDevice>& devices) {
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const AudioOutputDevice& d) { return d.uid == bus.deviceUID; });
    const bool listed = device != devices.end();
    const std::int64_t channels = listed ? static_cast<std::int64_t>(device->channelCount) : 0;

    std::vector<std::int64_t> offsets;
    if (channels >= 2)
        for (std::int64_t o = 0; o <= channels - 2; o += 2) offsets.push_back(o);
    else
        offsets.push_back(0);
    // The bus's offset may be odd or beyond the device, and adding it ensures a selected entry.
    // With four channels and offset 1 the result is 0, 1, 2; with offset 2 the duplicate goes,
    // which needs the sort first.
    offsets.push_back(bus.deviceChannelOffset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());

    ChannelPairEntries result;
    result.deviceUsable = listed && channels > 0;
    for (const std::int64_t o : offsets) {
        if (o == bus.deviceChannelOffset) result.selected = result.entries.size();
        result.entries.push_back({o, channelPairLabel(o, listed && channels == 1 && o == 0)});
    }
    return result;
}

}  // namespace veltro
