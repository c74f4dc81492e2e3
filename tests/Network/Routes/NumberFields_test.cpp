// Every number a route reads from its body: true and false are refused as a text is, with the
// same answer, and nothing reaches the controller.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Network/RouteRows.hpp"
#include "Network/Routes/BodyField.hpp"
#include "Network/Routes/RequestRouter.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

using nlohmann::json;
using testing::ControlAPIHarness;
using testing::requestText;

// Names of their own: the folder's test files are compiled in batches.
namespace numberfields {

const std::string kBusId = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";

struct NumberField {
    std::string route;  // as RequestRouter::routeTexts() spells it
    std::string key;
    testing::FieldBody body;         // the request with the field set to a value
    json valid;                      // a value the route takes; null for a field of the route table
    std::string refusal;             // what a text, true and false get
};

const auto alone = testing::fieldAlone;
const auto crossover = testing::fieldInCrossover;
const auto band = testing::fieldInBand;

std::vector<NumberField> numberFields() {
    return {
        {"POST /measurement/run", "levelDb", alone("levelDb"), nullptr, "'levelDb' must be a number"},
        {"POST /measurement/run", "startHz", alone("startHz"), nullptr, "'startHz' must be a number"},
        {"POST /measurement/run", "endHz", alone("endHz"), nullptr, "'endHz' must be a number"},
        {"POST /master-volume", "volumeDb", alone("volumeDb"), -6.0, "Missing required field: volumeDb (float)"},
        {"POST /bus/{id}/volume", "volumeDb", alone("volumeDb"), -6.0, "Missing required field: volumeDb (float)"},
        {"POST /bus/{id}/eq", "freq", band("freq"), 500.0, "Band 0: 'freq' must be 0-24000 Hz"},
        {"POST /bus/{id}/eq", "q", band("q"), 2.0, "Band 0: 'q' must be > 0 and <= 100"},
        {"POST /bus/{id}/eq", "gain", band("gain"), 3.0, "Band 0: 'gain' must be -30 to +30 dB"},
        {"POST /bus/{id}/delay", "ms", alone("ms"), 1.0, "'ms' must be 0-100"},
        {"POST /bus/{id}/crossover", "freq", crossover("freq"), 100.0, "'freq' must be a number"},
        {"POST /bus/{id}/crossover", "order", crossover("order"), 2, "'order' must be a whole number"},
        {"POST /bus/{id}/output-cap", "capDb", alone("capDb"), -3.0, "capDb must be a float or null"},
        {"POST /bus/{id}/device-channel-offset", "deviceChannelOffset", alone("deviceChannelOffset"), 0,
         "Expected bus UUID and nonnegative integer deviceChannelOffset"},
        {"POST /metadata", "bpm", alone("bpm"), 120.0, "'bpm' must be a number"},
    };
}

std::string pathOf(const std::string& route) {
    std::string path = route.substr(route.find(' ') + 1);
    if (const auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, kBusId);
    return path;
}

}  // namespace numberfields

using numberfields::NumberField;
using numberfields::numberFields;

TEST(NumberFields, TrueAndFalseAreRefusedAsATextIs) {
    ControlAPIHarness h;
    for (const NumberField& field : numberFields()) {
        const std::string method = field.route.substr(0, field.route.find(' '));
        const std::string path = numberfields::pathOf(field.route);
        for (const json& value : {json("12"), json(true), json(false)}) {
            SCOPED_TRACE(field.route + " " + field.body(value).dump());
            OutputBusConfig bus("Main", "usb:1");
            bus.id = *Uuid::parse(numberfields::kBusId);
            h.controller.buses = {bus};
            h.controller.calls.clear();
            const auto r = h.request(requestText(h.host(), method, path, field.body(value).dump()));
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.json(), json({{"error", field.refusal}})) << r.body;
            EXPECT_TRUE(h.controller.calls.empty());
        }
        // The route reads this very field: a number in it is taken.
        if (!field.valid.is_null()) {
            h.controller.result = true;
            const auto r = h.request(requestText(h.host(), method, path, field.body(field.valid).dump()));
            EXPECT_EQ(r.status, 200) << field.route << " " << r.body;
        }
    }
}

// The table holds every number a route reads: each number or whole-number field of the route
// table, and a row for each place a route reads one itself (a new place reading "volumeDb" needs a
// third row); the numbers the measurement reads from its request are fields of its route.
TEST(NumberFieldsSource, EveryNumberARouteReadsHasARow) {
    std::set<std::string> rows;
    std::map<std::string, int> rowsOfKey;
    for (const NumberField& field : numberFields()) {
        rows.insert(field.route + " " + field.key);
        ++rowsOfKey[field.key];
    }
    const std::vector<std::string> routes = RequestRouter::routeTexts();
    std::set<std::string> measurementNumbers;
    for (std::size_t r = 0; r < routes.size(); ++r) {
        for (const BodyField::Optional& field : RequestRouter::optionalFields(static_cast<RequestRouter::Route>(r + 1))) {
            if (field.kind != BodyField::Kind::number && field.kind != BodyField::Kind::integer) continue;
            const std::string name = routes[r] + " " + std::string(field.key);
            EXPECT_TRUE(rows.contains(name)) << name << " has no row";
            if (routes[r] == "POST /measurement/run") measurementNumbers.insert(std::string(field.key));
        }
    }

    const std::regex routeRead(R"re(BodyField::(number|integer|offset)\(\s*[\w.]+\s*,\s*"(\w+)"\s*\))re");
    const std::regex measurementRead(R"re(numberMember\(\s*body\s*,\s*"(\w+)"\s*\))re");
    std::map<std::string, int> readsOfKey;
    int measurementReads = 0;
    test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (path.starts_with("src/Network/Routes/") && !path.starts_with("src/Network/Routes/BodyField.")) {
            for (std::sregex_iterator it(text.begin(), text.end(), routeRead), end; it != end; ++it) ++readsOfKey[(*it)[2]];
        }
        if (path.starts_with("src/Measurement/")) {
            for (std::sregex_iterator it(text.begin(), text.end(), measurementRead), end; it != end; ++it) {
                ++measurementReads;
                EXPECT_TRUE(measurementNumbers.contains((*it)[1])) << path << " reads '" << (*it)[1]
                                                                   << "' of the measurement request; the route's fields lack it";
            }
        }
    });
    EXPECT_FALSE(readsOfKey.empty());
    EXPECT_EQ(measurementReads, 3);
    for (const auto& [key, reads] : readsOfKey) EXPECT_LE(reads, rowsOfKey[key]) << "'" << key << "' is read in more places than it has rows";
}

}  // namespace
}  // namespace veltro
