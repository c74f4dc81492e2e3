#include "Profiles/WorkingSetFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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
    left.userBands = PEQBandText(R"([{"type":"peaking","freq":250,"q":1,"gain":-3}])");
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

// The active profile's name goes in the same write as the buses; a file without it (written by
// an earlier version) says nothing of it, and a name of another kind makes the file unusable.
TEST(WorkingSetFile, KeepsTheActiveProfileBesideTheBuses) {
    TemporaryDirectory tmp;
    const WorkingSetFile file(tmp.path() / WorkingSetFile::kFileName);
    const auto buses = twoBuses();
    auto expected = buses;
    expected[0].deviceID = 0;
    const std::pair<std::optional<std::string>, const char*> names[] = {{"Night", R"("Night")"}, {std::nullopt, "null"}};
    for (const auto& [name, member] : names) {
        SCOPED_TRACE(member);
        const auto text = WorkingSetFile::encode(buses, name);
        ASSERT_TRUE(text);
        EXPECT_EQ(nlohmann::json::parse(*text)[WorkingSetFile::kActiveProfileKey], nlohmann::json::parse(member));
        ASSERT_TRUE(file.write(*text, nullptr));
        const auto record = file.readRecord();
        ASSERT_TRUE(record && record->has_value()) << record.error();
        EXPECT_EQ((*record)->activeProfile, std::make_optional(name));
        EXPECT_EQ((*record)->buses, expected);
        // The buses alone read as before.
        EXPECT_EQ(**file.read(), expected);
    }
    ASSERT_TRUE(file.write(*WorkingSetFile::encode(buses), nullptr));
    EXPECT_FALSE(file.readRecord().value()->activeProfile.has_value());
    for (const char* other : {"5", "[]", "{}", "true"}) {
        std::ofstream(file.path()) << R"({"activeProfile": )" << other << R"(, "outputBuses": []})";
        EXPECT_FALSE(file.readRecord()) << other;
        EXPECT_FALSE(file.read()) << other;
    }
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
    // An earlier run's copy without a number is left as it is.
    const fs::path earlier(file.path().string() + WorkingSetFile::kUnreadableSuffix);
    std::ofstream(earlier) << "earlier";
    int number = 0;
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::ofstream(file.path()) << text;
        EXPECT_FALSE(file.read());
        const auto copy = file.moveAside();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(*copy, fs::path(file.path().string() + WorkingSetFile::kUnreadableSuffix + "-" + std::to_string(++number)));
        EXPECT_FALSE(fs::exists(file.path()));
        std::ifstream aside(*copy);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
    }
    std::ifstream kept(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
    // A bus with a number JSON cannot hold is not written at all.
    auto buses = twoBuses();
    buses[0].volumeDb = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(WorkingSetFile::encode(buses));
}

// Each copy goes under a number above every kept one; only the newest few stay, and a file that
// happens to hold the next name is never replaced.
TEST(WorkingSetFile, UnreadableCopiesAreNumberedAndOnlyTheNewestFewKept) {
    TemporaryDirectory tmp;
    const WorkingSetFile file(tmp.path() / WorkingSetFile::kFileName);
    const auto copyName = [&](int n) {
        return fs::path(file.path().string() + WorkingSetFile::kUnreadableSuffix + "-" + std::to_string(n));
    };
    std::ofstream(copyName(7)) << "seventh";
    std::ofstream(file.path().string() + WorkingSetFile::kUnreadableSuffix + "-x") << "not a copy";
    for (int i = 0; i < WorkingSetFile::kKeptUnreadableCopies + 2; ++i) {
        std::ofstream(file.path()) << "broken " << i;
        ASSERT_EQ(file.moveAside(), std::optional<fs::path>(copyName(8 + i)));
    }
    std::vector<fs::path> expected;
    for (int n = 8 + 2; n < 8 + WorkingSetFile::kKeptUnreadableCopies + 2; ++n) expected.push_back(copyName(n));
    EXPECT_EQ(file.unreadableCopies(), expected);
    EXPECT_TRUE(fs::exists(file.path().string() + WorkingSetFile::kUnreadableSuffix + "-x"));
    std::ifstream newest(expected.back());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(newest), {}), "broken 6");

    std::string why;
    EXPECT_FALSE(file.moveAside(&why));  // nothing there to keep
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(file.unreadableCopies(), expected);
}

}  // namespace
}  // namespace veltro
