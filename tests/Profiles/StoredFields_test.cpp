// The table of stored fields against every reader of a stored bus: the profile's decoder, the working
// set's file, and the store's load and import, which name the file (the preset catalogue's bands
// have their own test, the settings theirs).
#include <cmath>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Models/StoredFields.hpp"
#include "ProfileTestSupport.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Profiles/WorkingSetFile.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A profile whose bus holds every field a bus can store, each inside its range.
Profile fullProfile() {
    OutputBusConfig bus("Main", "dev-1");
    bus.deviceChannelOffset = 2;
    bus.volumeDb = -3.0f;
    bus.outputCapDb = -1.0f;
    bus.limiterThresholdDb = -0.5f;
    bus.delayMs = 2.5;
    bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    bus.userBands = PEQBandText(R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":-3.0}])");
    bus.correctionFIR = BusCorrectionFIR{"room", 4096, 48000.0, "main.fir", 2, 100, "room.wav"};
    bus.removedCorrectionFIR = bus.correctionFIR;
    OutputBusConfig other("Other", "dev-2");
    return Profile(Uuid::random(), "Desk", "studio", 12.25, -6.0f, {bus, other});
}

// Where a row's value sits in the profile's JSON object.
json* location(json& profile, std::string_view object) {
    json& bus = profile["outputBuses"][0];
    if (object == "profile") return &profile;
    if (object == "bus") return &bus;
    if (object == "crossover") return &bus["crossover"];
    if (object == "correctionFIR") return &bus["correctionFIR"];
    return nullptr;
}

// Every number of `value` under the object names the table knows them by.
void collectNumbers(const json& value, std::string_view object, std::set<std::pair<std::string, std::string>>& out) {
    for (const auto& [key, member] : value.items()) {
        if (member.is_number()) out.emplace(object, key);
        if (key == "outputBuses")
            for (const json& bus : member) collectNumbers(bus, "bus", out);
        if (key == "crossover") collectNumbers(member, "crossover", out);
        if (key == "correctionFIR" || key == "removedCorrectionFIR") collectNumbers(member, "correctionFIR", out);
        if (key == "peqJSON")
            for (const json& band : json::parse(member.get<std::string>())) collectNumbers(band, "band", out);
    }
}

TEST(StoredFields, EveryNumberAStoredBusOrProfileHoldsHasARow) {
    std::set<std::pair<std::string, std::string>> numbers;
    collectNumbers(toJson(fullProfile()), "profile", numbers);
    EXPECT_GE(numbers.size(), 16u) << "the walk found the fields";
    for (const auto& [object, key] : numbers)
        EXPECT_NE(storedfields::find(object, key), nullptr) << object << "." << key << " has no row";
    // A reader asking for a number the table does not know fails instead of taking it.
    const json object = {{"extra", 1.0}};
    JsonObjectReader reader(object, "bus");
    double value = 1.0;
    storedfields::check(reader, "bus", "extra", value);
    EXPECT_EQ(reader.error(), "bus.extra: no stored field of that name has limits");
}

struct Outcome {
    bool refused;
    std::string error;
    std::optional<double> value;  // what the reader kept
};

// The value a reader kept for the row, read back from what it decoded.
std::optional<double> keptValue(const Profile& profile, const storedfields::Field& row) {
    const json written = toJson(profile);
    if (row.object == "band") {
        const json bands = json::parse(written["outputBuses"][0]["peqJSON"].get<std::string>());
        return bands[0][std::string(row.key)].get<double>();
    }
    json copy = written;
    const json* at = location(copy, row.object);
    return at && at->contains(row.key) ? std::optional((*at)[std::string(row.key)].get<double>()) : std::nullopt;
}

class StoredFieldReaders : public testing::ProfileStoreTest {
protected:
    // The profile's text with the row's field set to `value`.
    static std::string withValue(const storedfields::Field& row, const json& value) {
        json profile = toJson(fullProfile());
        if (row.object == "band") {
            json band = {{"type", "peaking"}, {"freq", 1000.0}, {"q", 1.0}, {"gain", 0.0}};
            band[std::string(row.key)] = value;
            profile["outputBuses"][0]["peqJSON"] = json::array({band}).dump();
        } else {
            (*location(profile, row.object))[std::string(row.key)] = value;
        }
        return profile.dump();
    }

    // Every reader's outcome for the text; each must agree with the first.
    std::vector<std::pair<std::string, Outcome>> read(const std::string& text) {
        std::vector<std::pair<std::string, Outcome>> outcomes;
        const auto outcome = [](const Decoded<Profile>& decoded, const storedfields::Field* row) {
            Outcome o{!decoded, decoded ? std::string() : decoded.error(), std::nullopt};
            if (decoded && row) o.value = keptValue(*decoded, *row);
            return o;
        };
        outcomes.emplace_back("profile", outcome(decodeProfileText(text), row_));

        const json buses = {{"outputBuses", json::parse(text)["outputBuses"]}};
        testing::writeText(tmp.path() / WorkingSetFile::kFileName, buses.dump());
        const auto list = WorkingSetFile(tmp.path() / WorkingSetFile::kFileName).read();
        const Decoded<Profile> asProfile = list ? Decoded<Profile>(Profile(Uuid::random(), "w", "m", 0.0, 0.0f, **list))
                                                : Decoded<Profile>::failure(list.error());
        if (!row_ || row_->object != "profile") outcomes.emplace_back("working set", outcome(asProfile, row_));

        put("Stored", text);
        std::string why;
        const auto loaded = store->load("Stored", &why);
        outcomes.emplace_back("load", Outcome{!loaded, why, loaded && row_ ? keptValue(*loaded, *row_) : std::nullopt});

        testing::writeText(tmp.path() / "import.json", text);
        why.clear();
        const auto imported = store->importProfile(tmp.path() / "import.json", &why);
        outcomes.emplace_back("import", Outcome{!imported, why, std::nullopt});
        if (imported) store->deleteProfile(*imported);
        return outcomes;
    }

    const storedfields::Field* row_ = nullptr;
};

// One row per field, four cases each: too low, too high, a text in place of the number ("NaN", as a
// hand-edited file may hold it) and a value of the wrong type. Every reader refuses the same ones,
// naming the bus and the field (the store's readers the file too), or keeps the nearer end.
TEST_F(StoredFieldReaders, EveryRowIsRefusedOrBoundedByEveryReader) {
    ASSERT_TRUE(decodeProfileText(toJson(fullProfile()).dump())) << "the full profile reads";
    std::size_t rowsTried = 0;
    for (const storedfields::Field& row : storedfields::all()) {
        if (row.object == "settings") continue;  // the settings' own test
        row_ = &row;
        ++rowsTried;
        const double span = row.range.high - row.range.low;
        double low = row.range.low - std::max(1.0, span / 2);
        double high = row.range.high + std::max(1.0, span / 2);
        if (row.integer) low = std::floor(low), high = std::ceil(high);
        struct Case {
            const char* what;
            json value;
            std::optional<double> bounded;  // where a bound row keeps it
        };
        const Case cases[] = {
            {"too low", low, row.range.low},
            {"too high", high, row.range.high},
            {"text", "NaN", std::nullopt},
            {"wrong type", true, std::nullopt},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(row.object) + "." + std::string(row.key) + " " + c.what);
            const bool refused = !c.bounded || row.outside == storedfields::Outside::refuse;
            for (const auto& [reader, outcome] : read(withValue(row, c.value))) {
                SCOPED_TRACE(reader);
                ASSERT_EQ(outcome.refused, refused) << outcome.error;
                if (refused) {
                    const std::string field = row.object == "band" ? "peqJSON" : std::string(row.key);
                    EXPECT_NE(outcome.error.find(field), std::string::npos) << outcome.error;
                    if (row.object != "profile") {
                        EXPECT_NE(outcome.error.find("(bus 'Main')"), std::string::npos) << outcome.error;
                    }
                    if (reader != "profile") {
                        const char* file = reader == "load" ? "Stored.json" : reader == "import" ? "import.json" : "working-set.json";
                        EXPECT_NE(outcome.error.find(file), std::string::npos) << outcome.error;
                    }
                } else if (reader != "import") {
                    EXPECT_EQ(outcome.value, c.bounded) << outcome.error;
                }
            }
        }
    }
    EXPECT_GE(rowsTried, 16u);
}

// The issue's own values, with the reasons a user reads.
TEST(StoredFields, ReasonsNameTheBusAndTheField) {
    const auto reason = [](const std::function<void(json&)>& edit) {
        json profile = toJson(fullProfile());
        edit(profile["outputBuses"][0]);
        const auto decoded = decodeProfileText(profile.dump());
        return decoded ? std::string("taken") : decoded.error();
    };
    EXPECT_EQ(reason([](json& bus) { bus["peqJSON"] = R"([{"type":"peaking","freq":1000,"q":1,"gain":60}])"; }),
              "outputBuses[0] (bus 'Main').peqJSON: band 0 'gain' must be -30 to 30 dB, not 60");
    EXPECT_EQ(reason([](json& bus) { bus["crossover"]["frequency"] = 1e9; }),
              "outputBuses[0] (bus 'Main').crossover.frequency: must be 20 to 500 Hz, not 1000000000");
    EXPECT_EQ(reason([](json& bus) { bus["crossover"]["frequency"] = -100; }),
              "outputBuses[0] (bus 'Main').crossover.frequency: must be 20 to 500 Hz, not -100");
    for (const int offset : {-2, 63, 1000000})
        EXPECT_NE(reason([&](json& bus) { bus["deviceChannelOffset"] = offset; }).find("deviceChannelOffset: must be 0 to 62"),
                  std::string::npos);
    EXPECT_EQ(reason([](json& bus) { bus["deviceChannelOffset"] = 3; }), "taken") << "fits some device; the start checks it";
    EXPECT_EQ(reason([](json& bus) { bus["peqJSON"] = R"([{"type":"band_pass","freq":1000,"q":1,"gain":0}])"; }), "taken")
        << "the editors offer band_pass";
}

}  // namespace
}  // namespace veltro
