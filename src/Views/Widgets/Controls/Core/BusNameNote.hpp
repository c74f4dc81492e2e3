#pragma once

#include <string>

namespace veltro::widgets {

// What a view says when a typed bus name is refused: the reason and the name the bus keeps.
inline std::string busNameRefusalNote(const std::string& refusal, const std::string& kept) {
    return refusal + "; the name stays '" + kept + "'";
}

}  // namespace veltro::widgets
