#pragma once

#include <string>
#include <string_view>

namespace veltro {

// The name assistive technology reads for a control that belongs to one bus or band of several:
// its owner first, then what it sets ("Living Room delay", "Band 2 Gain"), so a control read on
// its own says whose it is. Every such control is named through it.
inline std::string ownedControlName(std::string_view owner, std::string_view control) {
    std::string name(owner);
    name += ' ';
    name += control;
    return name;
}

}  // namespace veltro
