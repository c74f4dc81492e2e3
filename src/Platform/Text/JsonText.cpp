/*
 * Measures bracket depth with a flat scan before handing text to nlohmann::json, so input nested
 * too deeply never reaches the parser. Too deep or malformed, the caller gets the same discarded
 * value.
 */
#include "Platform/Text/JsonText.hpp"

#include <nlohmann/json.hpp>

namespace veltro::jsontext {

std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closer at depth zero is ignored, since the unsigned count would wrap.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

nlohmann::json parse(std::string_view text) {
    if (!nestedWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace veltro::jsontext
