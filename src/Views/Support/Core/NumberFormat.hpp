#pragma once

#include <string>
#include <string_view>

namespace veltro {

// A display format in printf's notation for one number: literal text, "%%" and exactly one
// "%[+][.N]f" conversion ("%+.1f dB", "Q %.2f"). Checked when made; the digits come from the
// locale-free number text, with printf's rounding and sign ("%+.1f" of 0 is "+0.0").
class NumberFormat {
public:
    // Throws std::invalid_argument for a format with no conversion, more than one, or another kind.
    explicit NumberFormat(std::string_view format);

    std::string operator()(double value) const;
    const std::string& format() const { return format_; }
    // The format with " Hz", " dB", " ms", " kHz" and " cm" removed, in that order (literal,
    // case-sensitive): what an editor shows.
    NumberFormat withoutUnits() const;

private:
    std::string format_;
    std::string prefix_;
    std::string suffix_;
    bool plusSign_ = false;
    int decimals_ = 6;
};

}  // namespace veltro
