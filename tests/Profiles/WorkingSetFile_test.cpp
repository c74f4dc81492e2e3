#include "Profiles/WorkingSetFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Files/Paths.hpp"
#include "Profiles/Profile.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

std::vector<OutputBusConfig> twoBuses() {
    OutputBusConfig left("Left", "sim:left-speaker");
    left.volumeDb = -3.5f;
    left.delayMs = 2.25;
    left.peqJSON = PEQText(R"([{"type":"peaking","freq":250,"q":1,"gain":-3}])");
    left.deviceID = 42;  // run time only
    OutputBusConfig sub("Sub", "sim:subwoofer");
    sub.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 4};
    sub.isMuted = true;
    return {left, sub};
}

TEST(WorkingSetFile, KeepsTheBusesAsProfilesEncodeThem) {
    TemporaryDirectory tmp;
    // The folder is made on the first write.
    const WorkingSetFile file(tmp.path() / "config" / WorkingSetFile::kFileName);
    auto absent = file.read();
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    const auto buses = twoBuses();
    const auto text = WorkingSetFile::encode(buses);
    ASSERT_TRUE(text);
    std::string error;
    ASSERT_TRUE(file.write(*text, &error)) << error;
    auto back = file.read();
    ASSERT_TRUE(back) << back.error();
    ASSERT_TRUE(back->has_value());
    auto expected = buses;
    expected[0].deviceID = 0;
    EXPECT_EQ(**back, expected);

    // Each bus is what a profile holds for it.
    Profile profile("P");
    profile.outputBuses = buses;
    const auto document = nlohmann::json::parse(*text);
    EXPECT_EQ(document.size(), 1u);
    EXPECT_EQ(document["outputBuses"], toJson(profile)["outputBuses"]);

    std::ofstream(file.path()) << "[]";
    EXPECT_FALSE(file.read());
}

TEST(WorkingSetFile, AnUnusableFileIsRefusedAndMovedAside) {
    TemporaryDirectory tmp;
    const WorkingSetFile file(tmp.path() / WorkingSetFile::kFileName);
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "{"},
        {"no list", R"({"outputBuses":{}})"},
        {"a bus without its id", R"({"outputBuses":[{"name":"L","deviceUID":"a"}]})"},
        {"EQ no engine takes", R"({"outputBuses":[{"id":"5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C","name":"L",)"
                               R"("deviceUID":"a","peqJSON":"[{\"type\":\"peaking\",\"freq\":-5,\"q\":1,\"gain\":0}]"}]})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::ofstream(file.path()) << text;
        EXPECT_FALSE(file.read());
        ASSERT_TRUE(file.moveAside());
        EXPECT_FALSE(fs::exists(file.path()));
        std::ifstream aside(file.path().string() + WorkingSetFile::kUnreadableSuffix);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
    }
    // A bus with a number JSON cannot hold is not written at all.
    auto buses = twoBuses();
    buses[0].volumeDb = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(WorkingSetFile::encode(buses));
}

}  // namespace
}  // namespace veltro
