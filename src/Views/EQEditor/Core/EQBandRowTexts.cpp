#include "Views/EQEditor/Core/EQBandRowTexts.hpp"

#include <algorithm>

#include "Models/EQBandUI.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::eqeditor {

std::string numberText(long long bandNumber) {
    std::string digits = numtext::integer(bandNumber);
    if (bandNumber >= 0 && digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return digits;
}

std::string typeLabel(std::string_view type) {
    const auto& labels = EQBandUI::typeLabels();
    const auto found = labels.find(type);
    return found != labels.end() ? found->second : std::string(type);
}

int typeIndex(std::string_view type) {
    const auto& types = EQBandUI::types();
    const auto found = std::find(types.begin(), types.end(), type);
    return found == types.end() ? -1 : static_cast<int>(found - types.begin());
}

std::string removeName(long long bandNumber) { return "Remove band " + numtext::integer(bandNumber); }

}  // namespace veltro::eqeditor
