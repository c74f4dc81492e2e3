#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"
#include "Models/EQBand.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// One designed equaliser band. Fixed after creation; each new band has a fresh id.
class CorrectionBand {
public:
    CorrectionBand(float frequency, float q, float gainDb) : CorrectionBand("peaking", frequency, q, gainDb) {}
    CorrectionBand(std::string filterType, float frequency, float q, float gainDb);

    const Uuid& id() const { return id_; }
    const std::string& filterType() const { return filterType_; }  // PEQ band-text type name
    float frequency() const { return frequency_; }                 // Hz
    float q() const { return q_; }
    float gainDb() const { return gainDb_; }                       // negative for a cut

    // One PEQ band-text object: {"type":"peaking","freq":63.0,"q":4.0,"gain":-6.5}.
    std::string toJSON() const;

    // The coded form with keys "id", "filterType", "frequency", "q", "gainDb"; all five required.
    nlohmann::json encoded() const;
    static Decoded<CorrectionBand> decode(const nlohmann::json& value);

    bool operator==(const CorrectionBand&) const = default;

private:
    CorrectionBand(Uuid id, std::string filterType, float frequency, float q, float gainDb);

    Uuid id_;
    std::string filterType_;
    float frequency_;
    float q_;
    float gainDb_;
};

// PEQ band text of the bands in order: "[" + their toJSON() joined by "," + "]"; "[]" for none.
std::string correctionBandsToJSON(const std::vector<CorrectionBand>& bands);
// The bands as EQ bands, in order; nothing when a band's type is no band type.
std::optional<EQBands> correctionEQBands(const std::vector<CorrectionBand>& bands);

}  // namespace veltro
