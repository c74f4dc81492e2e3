#pragma once

#include <string>
#include <string_view>

namespace veltro {

// A display format in printf's notation for one number: literal text, "%%" and exactly one
// "%[+][.N]f" conversion ("%+.1f dB", "Q %.2f"). Checked when made; the digits are locale-free,
// rounded by shownFixed, with printf's sign ("%+.1f" of 0 is "+0.0").
// The one rounding of every number shown: the value as written (the shortest decimal that reads
// back as it, as a 32-bit float where the value is one, as the controls carry it) rounded to
// `decimals` with halves away from zero, so 178.5 Hz reads 179 Hz and a stored 1.255 ms, float or
// double, reads 1.26 ms wherever it is shown; a negative value keeps its sign as printf's does
// ("-0.0"). "nan", "inf" and "-inf" for what is no number.
std::string shownFixed(double value, int decimals);

class NumberFormat {
public:
    // Throws std::invalid_argument for a format with no conversion, more than one, or another kind.
    explicit NumberFormat(std::string_view format);

    std::string operator()(double value) const;
    const std::string& format() const { return format_; }
    // The format with " Hz", " dB", " ms", " kHz" and " cm" removed, in that order (literal,
    // case-sensitive): what an editor shows.
    NumberFormat withoutUnits() const;
    // The format that shows a value too small for its decimals in its first two significant digits
    // ("%.2f" of 0.0012 is "0.0012" and of 0.001 "0.001", not "0.00"); zero still reads in the
    // format's decimals.
    NumberFormat keepingSmallValues() const;

private:
    std::string format_;
    std::string prefix_;
    std::string suffix_;
    bool plusSign_ = false;
    int decimals_ = 6;
    bool keepsSmall_ = false;
};

}  // namespace veltro
