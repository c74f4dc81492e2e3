#pragma once

#include <string>
#include <string_view>

// Texts of one band row in the EQ band list.
namespace veltro::eqeditor {

// The band's number with at least two digits: "01", "12", "100".
std::string numberText(long long bandNumber);
// How a band type is offered: its label, or the type name itself where it has none.
std::string typeLabel(std::string_view type);
// The picker position of a type, or -1 for none of the eight.
int typeIndex(std::string_view type);
// "Remove band N".
std::string removeName(long long bandNumber);

}  // namespace veltro::eqeditor
