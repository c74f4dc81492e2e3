#include "Network/Documents/SpectrumDocument.hpp"

#include <nlohmann/json.hpp>

#include "Audio/Meters/SpectrumAnalyzer.hpp"

namespace veltro {

nlohmann::json SpectrumDocument::build(const SpectrumReadings& readings) {
    auto toJson = [](const std::vector<float>& bands) {
        nlohmann::json a = nlohmann::json::array();
        for (float v : bands) a.push_back(static_cast<double>(v));
        return a;
    };
    nlohmann::json doc = nlohmann::json::object();
    doc["ts"] = readings.ts;
    nlohmann::json centres = nlohmann::json::array();
    for (double f : SpectrumAnalyzer::defaultBandCenters()) centres.push_back(f);
    doc["bandsHz"] = std::move(centres);
    doc["master"] = toJson(readings.master);
    nlohmann::json buses = nlohmann::json::object();
    for (const auto& [id, bands] : readings.buses) buses[id] = toJson(bands);
    doc["buses"] = std::move(buses);
    nlohmann::json holds = nlohmann::json::object();
    for (const auto& [key, values] : readings.peakHold) holds[key] = values;
    doc["peakHold"] = std::move(holds);
    return doc;
}

}  // namespace veltro
