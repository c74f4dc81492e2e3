#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// One editable EQ band of the views. The id tracks rows and handles inside an
// editor and is never written to band text.
struct EQBandUI {
    explicit EQBandUI(std::string type = "peaking", float frequency = 1000.0f, float q = 1.0f, float gainDb = 0.0f)
        : type(std::move(type)), frequency(frequency), q(q), gainDb(gainDb) {}

    Uuid id = Uuid::random();
    std::string type;  // any text is kept; the engine accepts the eight of types()
    float frequency;   // Hz
    float q;
    float gainDb;

    // The eight band type texts in picker order.
    static const std::array<std::string_view, 8>& types();
    // Type text -> display label ("low_shelf" -> "Low Shelf").
    static const std::map<std::string, std::string, std::less<>>& typeLabels();

    // {"type":…,"freq":…,"q":…,"gain":…}; the type is written as a JSON string.
    std::string toJSON() const;
    // A whole EQ: "[" + band objects joined by "," + "]".
    static std::string toJSON(const std::vector<EQBandUI>& bands);

    // Typed bands as editable bands, in order, each with a new id.
    static std::vector<EQBandUI> fromBands(std::span<const EQBand> bands);

    // Lenient reader of PEQ band text. Never fails: what it cannot read gives
    // fewer bands or none. Every band gets a new id. Objects are found by brace
    // counting (quotes are not considered); an object without "type" is
    // skipped; missing or unreadable "freq", "q", "gain" become 1000, 1.0, 0.0.
    static std::vector<EQBandUI> fromJSON(std::string_view text);
};

}  // namespace veltro
