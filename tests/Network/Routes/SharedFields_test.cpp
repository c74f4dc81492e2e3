// Every number the control API and a stored file both hold, fed the same values from the one
// table of stored fields: a value one refuses the other refuses, a value one takes the other takes
// as the same value (a stored file may bound where the API refuses, so that files stay readable).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/StoredFields.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Network/RouteRows.hpp"
#include "Profiles/Profile.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

using nlohmann::json;
using testing::ControlAPIHarness;
using testing::requestText;

const std::string kSharedBusId = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";

struct SharedField {
    std::string_view object;
    std::string_view key;
    std::string path;                                       // the route that sets it
    testing::FieldBody body;                                // its body for a value
    std::string replyKey;                                   // where its reply names the value applied; "" when none
};

// The stored side: the value taken, or nothing when the file is refused.
std::optional<double> storedValue(const storedfields::Field& row, const json& value) {
    OutputBusConfig bus("Main", "dev-1");
    bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    json profile = toJson(Profile(Uuid::random(), "Desk", "studio", 12.25, -6.0f, {bus}));
    json& b = profile["outputBuses"][0];
    const std::string key(row.key);
    if (row.object == "profile") profile[key] = value;
    if (row.object == "bus") b[key] = value;
    if (row.object == "crossover") b["crossover"][key] = value;
    if (row.object == "band") {
        json band = {{"type", "peaking"}, {"freq", 1000.0}, {"q", 1.0}, {"gain", 0.0}};
        band[key] = value;
        b["peqJSON"] = json::array({band}).dump();
    }
    const auto decoded = decodeProfileText(profile.dump());
    if (!decoded) return std::nullopt;
    const json back = toJson(*decoded);
    const json& bb = back["outputBuses"][0];
    if (row.object == "profile") return back[key].get<double>();
    if (row.object == "bus") return bb[key].get<double>();
    if (row.object == "crossover") return bb["crossover"][key].get<double>();
    return json::parse(bb["peqJSON"].get<std::string>())[0][key].get<double>();
}

// The values to try on a row: its ends, a middle, just outside each end; for a stepped row every
// step and the whole numbers beside each.
std::vector<double> probeValues(const storedfields::Field& row) {
    std::vector<double> values;
    const double low = row.range.low;
    const double high = row.range.high;
    const double outside = row.integer ? 1.0 : std::max(0.01, (high - low) / 100.0);
    values = {low, high, (low + high) / 2.0, low - outside, high + outside};
    if (row.integer) values[2] = std::round(values[2]);
    // Just outside a small lower end (a Q of 0.001), where a coarse step would jump past zero.
    if (!row.integer && low > 0.0) values.push_back(low / 2.0);
    // Every whole number of a short integer range, so that a step taken on one side only shows.
    if (row.integer && high - low <= 64.0)
        for (double v = low - 1.0; v <= high + 1.0; v += 1.0) values.push_back(v);
    for (const std::int64_t step : row.steps)
        for (const std::int64_t near : {step - 1, step, step + 1}) values.push_back(static_cast<double>(near));
    return values;
}

TEST(SharedFields, TheAPIAndStoredFilesTakeTheSameValues) {
    const auto number = testing::fieldAlone;
    const auto crossover = testing::fieldInCrossover;
    const auto band = testing::fieldInBand;
    const std::string bus = "/bus/" + kSharedBusId;
    const std::vector<SharedField> shared = {
        {"bus", "volumeDb", bus + "/volume", number("volumeDb"), "volumeDb"},
        {"bus", "outputCapDb", bus + "/output-cap", number("capDb"), "capDb"},
        {"bus", "delayMs", bus + "/delay", number("ms"), "ms"},
        {"bus", "deviceChannelOffset", bus + "/device-channel-offset", number("deviceChannelOffset"), "deviceChannelOffset"},
        {"crossover", "frequency", bus + "/crossover", crossover("freq"), "freq"},
        {"crossover", "order", bus + "/crossover", crossover("order"), "order"},
        {"band", "freq", bus + "/eq", band("freq"), ""},
        {"band", "q", bus + "/eq", band("q"), ""},
        {"band", "gain", bus + "/eq", band("gain"), ""},
        {"profile", "masterVolumeDb", "/master-volume", number("volumeDb"), "masterVolumeDb"},
    };

    ControlAPIHarness h;
    for (const SharedField& s : shared) {
        const storedfields::Field* row = storedfields::find(s.object, s.key);
        ASSERT_NE(row, nullptr) << s.object << "." << s.key;
        for (const double value : probeValues(*row)) {
            SCOPED_TRACE(std::string(s.object) + "." + std::string(s.key) + " = " + json(value).dump());
            OutputBusConfig target("Main", "usb:1");
            target.id = *Uuid::parse(kSharedBusId);
            h.controller.buses = {target};
            // The controller takes bands inside the stored limits only (a Q below the engine's floor
            // passes the EQ route and is refused there); the fake does as it does.
            h.controller.result = true;
            if (s.object == "band") {
                json b = s.body(value)["bands"][0];
                const EQBand asked = makeEQBand(EQBandType::Peaking, b["freq"].get<float>(), b["q"].get<float>(), b["gain"].get<float>());
                h.controller.result = checkEQBand(asked, eqlimits::kStored) == EQBandFault::none;
            }
            h.controller.processing = false;
            const auto r = h.request(requestText(h.host(), "POST", s.path, s.body(value).dump()));
            const bool apiTook = r.status == 200;
            const std::optional<double> kept = storedValue(*row, value);
            if (row->outside == storedfields::Outside::refuse) {
                EXPECT_EQ(apiTook, kept.has_value()) << r.body;
            } else {
                EXPECT_TRUE(kept.has_value()) << "a bounded row keeps the file readable";
            }
            if (apiTook && kept && !s.replyKey.empty()) {
                EXPECT_FLOAT_EQ(static_cast<float>(r.json()[s.replyKey].get<double>()), static_cast<float>(*kept)) << r.body;
            }
        }
        // true and false are no numbers to either.
        for (const bool flag : {true, false}) {
            SCOPED_TRACE(std::string(s.object) + "." + std::string(s.key) + " = " + json(flag).dump());
            h.controller.calls.clear();
            EXPECT_EQ(h.request(requestText(h.host(), "POST", s.path, s.body(flag).dump())).status, 400);
            EXPECT_TRUE(h.controller.calls.empty());
            EXPECT_EQ(storedValue(*row, flag), std::nullopt);
        }
    }
}

// The crossover orders: the API's refusal and a stored file's reason both list the one set.
TEST(SharedFields, CrossoverOrdersComeFromOneList) {
    const storedfields::Field& row = *storedfields::find("crossover", "order");
    EXPECT_EQ(std::vector<std::int64_t>(row.steps.begin(), row.steps.end()),
              std::vector<std::int64_t>(CrossoverConfig::kOrders.begin(), CrossoverConfig::kOrders.end()));
    ControlAPIHarness h;
    OutputBusConfig target("Main", "usb:1");
    target.id = *Uuid::parse(kSharedBusId);
    h.controller.buses = {target};
    const auto r = h.request(requestText(h.host(), "POST", "/bus/" + kSharedBusId + "/crossover", R"({"order": 3})"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(), json::parse(R"({"error":"'order' must be 2, 4, or 8"})"));

    OutputBusConfig bus("Main", "dev-1");
    bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    json profile = toJson(Profile(Uuid::random(), "Desk", "studio", 0.0, 0.0f, {bus}));
    profile["outputBuses"][0]["crossover"]["order"] = 3;
    const auto decoded = decodeProfileText(profile.dump());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "outputBuses[0] (bus 'Main').crossover.order: must be 2, 4, or 8, not 3");
}

// The editors, the API and the stored files offer the orders of one list: no file spells a list
// of its own, as numbers or as slopes.
TEST(SharedFieldsSource, CrossoverOrdersComeFromOneList) {
    const std::regex ownList(R"(\{\s*2\s*,\s*4\s*,\s*8\s*\}|"[^"\n]*\b(12|24|48) dB(/oct)?")");
    std::vector<std::string> spelled;
    test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (std::regex_search(text, ownList)) spelled.push_back(path);
    });
    EXPECT_EQ(spelled, std::vector<std::string>{"src/Models/LevelRange.hpp"});
}

}  // namespace
}  // namespace veltro
