/*
 * Turns channel routings into their raw texts and display labels, and raw texts back into
 * routings. Reading back goes through rawValue, so each raw text is spelled in one place.
 */
#include "Models/ChannelRouting.hpp"

namespace veltro {

std::string_view rawValue(ChannelRouting routing) {
    switch (routing) {
        case ChannelRouting::stereo: return "stereo";
        case ChannelRouting::monoSum: return "mono_sum";
        case ChannelRouting::leftOnly: return "left_only";
        case ChannelRouting::rightOnly: return "right_only";
    }
    // Reached only by a value that is no enumerator, such as a cast integer.
    return "stereo";
}

std::string_view displayName(ChannelRouting routing) {
    switch (routing) {
        case ChannelRouting::stereo: return "Stereo (L\u2192L, R\u2192R)";
        case ChannelRouting::monoSum: return "Mono Sum (L+R, -3 dB)";
        case ChannelRouting::leftOnly: return "Left only";
        case ChannelRouting::rightOnly: return "Right only";
    }
    return "";
}

std::optional<ChannelRouting> channelRoutingFromRawValue(std::string_view text) {
    // A routing absent from kAllChannelRoutings would be written by rawValue but not read back
    // here.
    for (const auto routing : kAllChannelRoutings)
        if (rawValue(routing) == text) return routing;
    return std::nullopt;
}

}  // namespace veltro
