#pragma once

#include <cstdint>
#include <string>

// Texts of one band row in the EQ band list.
namespace veltro::eqeditor {

// The band's number with at least two digits: "01", "12", "100".
std::string numberText(long long bandNumber);
// The picker position of a band's type code, or -1 for none of the eight.
int typeIndex(std::uint8_t type);
// "Remove band N".
std::string removeName(long long bandNumber);
// What a band's knob is called to assistive technology: "Band N " and the knob's title ("Band 2 Gain").
std::string knobName(long long bandNumber, const std::string& title);

}  // namespace veltro::eqeditor
