#pragma once

#include <string>
#include <string_view>

#include "Models/EQBand.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"

namespace veltro::testing {

// A band from its type text, as band text names it; a text no type has gives a band of no type.
inline EQBand typedBand(std::string_view type = "peaking", float frequency = 1000.0f, float q = 1.0f,
                        float gainDb = 0.0f) {
    return EQBand{frequency, q, gainDb, eqBandTypeCode(type)};
}

// The same as a band of an editor's list, with a new id.
inline EditableBand editableBand(std::string_view type = "peaking", float frequency = 1000.0f, float q = 1.0f,
                                 float gainDb = 0.0f) {
    EditableBand band;
    band.band = typedBand(type, frequency, q, gainDb);
    return band;
}

// The type text of a band of a list; "" for a band of no type.
inline std::string typeText(const EditableBand& band) { return std::string(eqBandTypeText(band.band.type)); }

}  // namespace veltro::testing
