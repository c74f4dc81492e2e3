/*
 * Builds the line from a record's optional artist and title, turning an absent one into an empty
 * string.
 */
#include "Views/Support/Core/NowPlayingLine.hpp"

namespace veltro::support {

NowPlayingLine nowPlayingLine(const NowPlayingMetadata& record) {
    return {record.artist.value_or(std::string()), record.artist.has_value() && record.title.has_value(),
            record.title.value_or(std::string())};
}

}  // namespace veltro::support
