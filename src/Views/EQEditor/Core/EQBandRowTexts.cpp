/*
 * Formats a band's number and control names as text and turns its type code into a picker
 * position, keeping nothing between calls.
 */
#include "Views/EQEditor/Core/EQBandRowTexts.hpp"

#include "Models/EQBand.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"

namespace veltro::eqeditor {

std::string numberText(long long bandNumber) {
    std::string digits = numtext::integer(bandNumber);
    // One digit gets a leading zero, so 7 reads "07"; 12 and negative numbers stay as they are.
    if (bandNumber >= 0 && digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return digits;
}

int typeIndex(std::uint8_t type) {
    const auto index = eqBandTypeIndex(type);
    return index ? static_cast<int>(*index) : -1;
}

std::string removeName(long long bandNumber) { return "Remove band " + numtext::integer(bandNumber); }

std::string knobName(long long bandNumber, const std::string& title) {
    return ownedControlName("Band " + numtext::integer(bandNumber), title);
}

}  // namespace veltro::eqeditor
