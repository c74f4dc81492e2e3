#include "Profiles/Profile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProfileTestSupport.hpp"

namespace veltro {
namespace {

using testing::kBusId;
using testing::profileText;

TEST(ProfileFile, WrittenTextHasSortedKeysAtEveryLevelAndUpperCaseId) {
    auto decoded = decodeProfileText(profileText("Desk", "5e2b9c1a-7d3f-4b8e-9a6c-1d2e3f4a5b6c"));
    ASSERT_TRUE(decoded) << decoded.error();
    const std::string text = encodeProfile(*decoded).value();

    // A plain parser that keeps the text's member order.
    const auto doc = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "id", "machine", "masterVolumeDb", "name", "outputBuses"}));
    EXPECT_EQ(doc["id"], "5E2B9C1A-7D3F-4B8E-9A6C-1D2E3F4A5B6C");
    EXPECT_EQ(doc["createdAt"], 12.25);
    EXPECT_EQ(doc["masterVolumeDb"], -6.0);

    ASSERT_EQ(doc["outputBuses"].size(), 1u);
    std::vector<std::string> busKeys;
    for (const auto& [key, value] : doc["outputBuses"][0].items()) busKeys.push_back(key);
    EXPECT_TRUE(std::is_sorted(busKeys.begin(), busKeys.end()));
    EXPECT_EQ(doc["outputBuses"][0]["id"], kBusId);
    // Pretty-printed: one member per line.
    EXPECT_NE(text.find("\n  \"createdAt\""), std::string::npos);
}

TEST(ProfileFile, DecodesAndReencodesLosslessly) {
    Profile p(Uuid::random(), "Nearfield", "studio", 123456789.123456, -0.1f);
    OutputBusConfig bus("Left", "dev-1");
    bus.delayMs = 1.5;
    p.outputBuses = {bus, OutputBusConfig("Right", "dev-2")};
    auto back = decodeProfileText(encodeProfile(p).value());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->id, p.id);
    EXPECT_EQ(back->name, p.name);
    EXPECT_EQ(back->machine, p.machine);
    EXPECT_EQ(back->createdAt, p.createdAt);  // fractions of a second kept exactly
    EXPECT_EQ(back->masterVolumeDb, -0.1f);
    EXPECT_EQ(back->outputBuses, p.outputBuses);
    // The float is written with its shortest text.
    EXPECT_NE(encodeProfile(p)->find("\"masterVolumeDb\": -0.1,"), std::string::npos);
}

TEST(ProfileFile, EveryMemberIsRequiredWithItsType) {
    const auto good = nlohmann::json::parse(profileText("Desk"));
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
    };
    const std::vector<Case> cases = {
        {"no id", [](auto& j) { j.erase("id"); }},
        {"no name", [](auto& j) { j.erase("name"); }},
        {"no machine", [](auto& j) { j.erase("machine"); }},
        {"no createdAt", [](auto& j) { j.erase("createdAt"); }},
        {"no masterVolumeDb", [](auto& j) { j.erase("masterVolumeDb"); }},
        {"no outputBuses", [](auto& j) { j.erase("outputBuses"); }},
        {"null name", [](auto& j) { j["name"] = nullptr; }},
        {"id not a UUID", [](auto& j) { j["id"] = "5E2B9C1A-7D3F-4B8E-9A6C"; }},
        {"id a number", [](auto& j) { j["id"] = 5; }},
        {"createdAt text", [](auto& j) { j["createdAt"] = "0"; }},
        {"masterVolumeDb boolean", [](auto& j) { j["masterVolumeDb"] = true; }},
        {"masterVolumeDb beyond float", [](auto& j) { j["masterVolumeDb"] = 1e300; }},
        {"outputBuses an object", [](auto& j) { j["outputBuses"] = nlohmann::json::object(); }},
        {"bus refused", [](auto& j) { j["outputBuses"][0].erase("deviceUID"); }},
        {"Name key in other case", [](auto& j) { j["Name"] = j["name"]; j.erase("name"); }},
    };
    for (const auto& c : cases) {
        auto j = good;
        c.change(j);
        EXPECT_FALSE(decodeProfileText(j.dump())) << c.what;
    }
    EXPECT_FALSE(decodeProfileText("[1,2]"));
    EXPECT_FALSE(decodeProfileText("{\"id\":"));

    // Unknown members are ignored; bus members with defaults may be left out;
    // createdAt may be an integer.
    auto j = good;
    j["notes"] = "kept nowhere";
    j["createdAt"] = 0;
    auto p = decodeProfileText(j.dump());
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->createdAt, 0.0);
    EXPECT_EQ(encodeProfile(*p)->find("notes"), std::string::npos);
}

TEST(ProfileFile, CreatedAtCountsFrom2001) {
    VirtualClock clock(0, 978307200.0 + 86400.25);  // 2001-01-02 00:00:00.25 UTC
    Clock::setShared(&clock);
    const Profile p("Desk");
    Clock::setShared(nullptr);
    EXPECT_EQ(p.createdAt, 86400.25);
}

TEST(ProfileFile, NameOnlyProfileHasFreshDefaults) {
    const Profile a("A");
    const Profile b("A");
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNil());
    EXPECT_EQ(a.machine, currentMachineName());
    EXPECT_FALSE(a.machine.empty());
    EXPECT_EQ(a.masterVolumeDb, 0.0f);
    EXPECT_TRUE(a.outputBuses.empty());
}

}  // namespace
}  // namespace veltro
