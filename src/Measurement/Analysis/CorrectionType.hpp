#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace veltro {

// The kind of correction a measurement session designs.
enum class CorrectionType { fir, peq };

// In the order the wizard offers them.
inline constexpr std::array<CorrectionType, 2> kAllCorrectionTypes = {CorrectionType::fir, CorrectionType::peq};

// "FIR Convolution", "Auto Parametric EQ"; also the type's identity in lists.
std::string_view rawValue(CorrectionType type);
// Exactly one of the two raw texts, case-sensitive, untrimmed.
std::optional<CorrectionType> correctionTypeFromRawValue(std::string_view text);

}  // namespace veltro
