#pragma once

#include <span>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// One band of an editor's list: the typed band and the id that tracks its row and handle while it
// is edited. The id is never written to band text. A new band is peaking, 1000 Hz, Q 1, 0 dB.
struct EditableBand {
    Uuid id = Uuid::random();
    EQBand band = makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, 0.0f);
};

// Bands as an editor's list, in order, each with a new id.
std::vector<EditableBand> editableBands(std::span<const EQBand> bands);
// The typed bands of a list, in order.
EQBands bandsOf(std::span<const EditableBand> bands);
// The same bands in the same order (ids aside), as sameBands compares them.
bool sameBands(std::span<const EditableBand> list, std::span<const EQBand> bands);

}  // namespace veltro
