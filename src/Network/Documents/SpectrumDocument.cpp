/*
 * Turns one set of spectrum readings into compact JSON, written straight into the caller's string,
 * and can parse that text back into a tree. Members go out in the sorted key order the text
 * promises, so the order of the calls in write is the order of the document. The time stamp
 * therefore comes last, and its offset is handed back with the text.
 */
#include "Network/Documents/SpectrumDocument.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Platform/Text/JsonWriter.hpp"

namespace veltro {

namespace {

template <typename Levels>
void writeLevels(JsonWriter& w, const Levels& levels) {
    w.beginArray();
    for (const auto v : levels) w.value(static_cast<double>(v));
    w.endArray();
}

// The band centres never change: their text is written once.
const std::string& centresText() {
    static const std::string text = [] {
        std::string t;
        JsonWriter w(t);
        writeLevels(w, SpectrumAnalyzer::defaultBandCenters());
        return t;
    }();
    return text;
}

}  // namespace

bool SpectrumDocument::write(const SpectrumReadings& readings, std::string& text, std::size_t& stampAt) {
    text.clear();
    JsonWriter w(text);
    w.beginObject();
    w.key("bandsHz");
    w.raw(centresText());
    // Members by id, sorted; of two with the same id the later one stands, as in an object.
    std::vector<std::size_t> order(readings.buses.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort must be stable: equal ids keep their reading order, which the duplicate test below
    // relies on. Ids b, a, b give the order 1, 0, 2; entry 0 is skipped because entry 2 has the
    // same id.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return readings.buses[a].first < readings.buses[b].first; });
    w.key("buses");
    w.beginObject();
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& [id, levels] = readings.buses[order[k]];
        if (k + 1 < order.size() && readings.buses[order[k + 1]].first == id) continue;
        w.key(id);
        writeLevels(w, levels);
    }
    w.endObject();
    w.key("master");
    writeLevels(w, readings.master);
    w.key("peakHold");
    w.beginObject();
    for (const auto& [key, values] : readings.peakHold) {
        w.key(key);
        writeLevels(w, values);
    }
    w.endObject();
    w.key("ts");
    // Taken between key and value, so the offset marks where the number begins.
    stampAt = text.size();
    w.value(readings.ts);
    w.endObject();
    return w.ok();
}

nlohmann::json SpectrumDocument::build(const SpectrumReadings& readings) {
    std::string text;
    std::size_t stampAt = 0;
    write(readings, text, stampAt);
    return nlohmann::json::parse(text);
}

}  // namespace veltro
