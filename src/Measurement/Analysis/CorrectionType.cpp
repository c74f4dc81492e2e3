/*
 * Maps correction types to fixed texts and back; the reverse lookup compares with rawValue, so a
 * new type must also join kAllCorrectionTypes to be found.
 */
#include "Measurement/Analysis/CorrectionType.hpp"

namespace veltro {

std::string_view rawValue(CorrectionType type) {
    switch (type) {
        case CorrectionType::fir: return "FIR Convolution";
        case CorrectionType::peq: return "Auto Parametric EQ";
    }
    return {};
}

std::optional<CorrectionType> correctionTypeFromRawValue(std::string_view text) {
    for (const CorrectionType type : kAllCorrectionTypes) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace veltro
