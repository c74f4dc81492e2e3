#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace veltro {

// How the two captured channels feed a bus's channel pair.
enum class ChannelRouting { stereo, monoSum, leftOnly, rightOnly };

inline constexpr std::array<ChannelRouting, 4> kAllChannelRoutings = {
    ChannelRouting::stereo, ChannelRouting::monoSum, ChannelRouting::leftOnly, ChannelRouting::rightOnly};

// "stereo", "mono_sum", "left_only", "right_only"; also the routing's identity.
std::string_view rawValue(ChannelRouting routing);
std::string_view displayName(ChannelRouting routing);
// Exactly the four raw texts, case-sensitive.
std::optional<ChannelRouting> channelRoutingFromRawValue(std::string_view text);

}  // namespace veltro
