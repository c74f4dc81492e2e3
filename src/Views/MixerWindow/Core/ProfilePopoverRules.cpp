#include "Views/MixerWindow/Core/ProfilePopoverRules.hpp"

namespace veltro::profilepopover {

std::vector<Row> rows(const std::vector<std::string>& names, const std::optional<std::string>& active) {
    std::vector<Row> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back({name, active.has_value() && *active == name});
    return out;
}

std::string saveName(const std::optional<std::string>& active) { return active.value_or(kDefaultName); }

}  // namespace veltro::profilepopover
