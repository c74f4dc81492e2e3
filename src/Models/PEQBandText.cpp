#include "Models/PEQBandText.hpp"

#include "Platform/NumberText.hpp"

namespace veltro::peqtext {

std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

void appendBandObject(std::string& out, std::string_view type, float frequency, float q, float gain) {
    out += "{\"type\":";
    out += quoted(type);
    out += ",\"freq\":";
    out += numtext::floatShortest(frequency);
    out += ",\"q\":";
    out += numtext::floatShortest(q);
    out += ",\"gain\":";
    out += numtext::floatShortest(gain);
    out += '}';
}

std::string bandObject(std::string_view type, float frequency, float q, float gain) {
    std::string out;
    appendBandObject(out, type, frequency, q, gain);
    return out;
}

}  // namespace veltro::peqtext
