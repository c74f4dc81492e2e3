#include "Views/Support/Core/NumberFormat.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(std::string_view format, const char* why) {
    throw std::invalid_argument("number format \"" + std::string(format) + "\": " + why);
}

}  // namespace

NumberFormat::NumberFormat(std::string_view format) : format_(format) {
    bool seen = false;
    std::string* literal = &prefix_;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            literal->push_back(c);
            continue;
        }
        if (++i >= format.size()) refuse(format, "ends inside a conversion");
        if (format[i] == '%') {
            literal->push_back('%');
            continue;
        }
        if (seen) refuse(format, "has more than one conversion");
        seen = true;
        if (format[i] == '+') {
            plusSign_ = true;
            ++i;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            int decimals = 0;
            while (i < format.size() && isDigit(format[i])) {
                decimals = decimals * 10 + (format[i] - '0');
                if (decimals > 40) refuse(format, "asks for too many decimals");
                ++i;
            }
            decimals_ = decimals;
        }
        if (i >= format.size() || format[i] != 'f') refuse(format, "has a conversion other than %[+][.N]f");
        literal = &suffix_;
    }
    if (!seen) refuse(format, "has no conversion");
}

std::string NumberFormat::operator()(double value) const {
    std::string digits = numtext::fixed(value, decimals_);
    if (plusSign_ && !digits.empty() && digits.front() != '-') digits.insert(digits.begin(), '+');
    return prefix_ + digits + suffix_;
}

NumberFormat NumberFormat::withoutUnits() const {
    static constexpr std::array<std::string_view, 5> kUnits = {" Hz", " dB", " ms", " kHz", " cm"};
    std::string text = format_;
    for (const auto unit : kUnits) {
        for (auto at = text.find(unit); at != std::string::npos; at = text.find(unit, at)) text.erase(at, unit.size());
    }
    return NumberFormat(text);
}

}  // namespace veltro
