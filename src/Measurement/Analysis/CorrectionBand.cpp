/*
 * Turns designed bands into PEQ band text, a keyed JSON object that can be read back, and typed EQ
 * bands. Of these forms, the keyed object alone carries the id. decode accepts any string as the
 * type name; correctionEQBands is where it is matched to a band type, so a band that decoded well
 * can still fail there.
 */
#include "Measurement/Analysis/CorrectionBand.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Models/PEQBandText.hpp"

namespace veltro {

CorrectionBand::CorrectionBand(std::string filterType, float frequency, float q, float gainDb)
    : CorrectionBand(Uuid::random(), std::move(filterType), frequency, q, gainDb) {}

// Keeps the id it is given, which decode needs. The public constructors draw a random one, and
// since equality includes the id, two bands built from the same settings compare unequal.
CorrectionBand::CorrectionBand(Uuid id, std::string filterType, float frequency, float q, float gainDb)
    : id_(id), filterType_(std::move(filterType)), frequency_(frequency), q_(q), gainDb_(gainDb) {}

std::string CorrectionBand::toJSON() const { return peqtext::bandObject(filterType_, frequency_, q_, gainDb_); }

nlohmann::json CorrectionBand::encoded() const {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = id_.text();
    out["filterType"] = filterType_;
    out["frequency"] = jsoncoding::floatNumber(frequency_);
    out["q"] = jsoncoding::floatNumber(q_);
    out["gainDb"] = jsoncoding::floatNumber(gainDb_);
    return out;
}

Decoded<CorrectionBand> CorrectionBand::decode(const nlohmann::json& value) {
    JsonObjectReader reader(value, "");
    Uuid id;
    std::string filterType;
    float frequency = 0.0f, q = 0.0f, gainDb = 0.0f;
    reader.require("id", id);
    reader.require("filterType", filterType);
    reader.require("frequency", frequency);
    reader.require("q", q);
    reader.require("gainDb", gainDb);
    // Checked before the locals are used: after a failed read they may still hold defaults such as
    // 0 Hz.
    if (!reader.ok()) return Decoded<CorrectionBand>::failure(reader.error());
    return CorrectionBand(id, std::move(filterType), frequency, q, gainDb);
}

std::string correctionBandsToJSON(const std::vector<CorrectionBand>& bands) {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) out += ',';
        peqtext::appendBandObject(out, bands[i].filterType(), bands[i].frequency(), bands[i].q(), bands[i].gainDb());
    }
    out += ']';
    return out;
}

std::optional<EQBands> correctionEQBands(const std::vector<CorrectionBand>& bands) {
    EQBands out;
    out.reserve(bands.size());
    for (const CorrectionBand& band : bands) {
        const auto type = eqBandTypeFromText(band.filterType());
        // One unmatched type discards the whole list, bands already converted included, so no
        // caller gets part of a correction.
        if (!type) return std::nullopt;
        out.push_back(makeEQBand(*type, band.frequency(), band.q(), band.gainDb()));
    }
    return out;
}

}  // namespace veltro
