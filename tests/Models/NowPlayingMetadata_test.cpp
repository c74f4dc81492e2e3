/*
 * Tests now-playing metadata: the EQ text suggested for a genre, and the conversion to and from
 * JSON. Fields are optional throughout, and absent ones are left out of the JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Models/NowPlayingMetadata.hpp"

using namespace veltro;

namespace {
// Suggestions are compared character for character, so spacing and number spelling in these texts
// matter.
const char* kElectronic =
    R"([{"type":"low_shelf","freq":60,"q":0.7,"gain":2.0},{"type":"high_shelf","freq":10000,"q":0.7,"gain":1.5}])";
const char* kHipHop =
    R"([{"type":"low_shelf","freq":80,"q":0.7,"gain":3.0},{"type":"peaking","freq":3000,"q":1.0,"gain":1.0}])";
const char* kAcoustic =
    R"([{"type":"peaking","freq":2000,"q":0.8,"gain":-1.0},{"type":"high_shelf","freq":12000,"q":0.7,"gain":1.0}])";
const char* kRock =
    R"([{"type":"peaking","freq":250,"q":1.0,"gain":1.5},{"type":"peaking","freq":4000,"q":1.0,"gain":1.5}])";

NowPlayingMetadata withGenre(std::optional<std::string> genre) {
    NowPlayingMetadata m;
    m.genre = std::move(genre);
    return m;
}
}  // namespace

TEST(NowPlayingMetadata, SuggestedPresetFollowsFamilyOrder) {
    // Families are tried in a fixed order and match on a substring, ignoring case. "Trap Metal"
    // stops at the hip-hop family and "Jazz Rock" at the acoustic one, before rock is tried.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"Techno", kElectronic},
        {"TECHNO", kElectronic},
        {"Deep House", kElectronic},
        {"Lighthouse Folk", kElectronic},  // substring match
        {"EDM", kElectronic},
        {"Hip-Hop", kHipHop},
        {"Trap Metal", kHipHop},  // the hip family is tested first
        {"Jazz Rock", kAcoustic},
        {"Classical", kAcoustic},
        {"Punk", kRock},
        {"ROC\u212A", kRock},  // KELVIN SIGN lower-cases to 'k'
        {"Pop", nullptr},
        {"", nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [genre, expected] : cases) {
        const auto text = withGenre(genre).suggestedEQPreset();
        if (expected)
            EXPECT_EQ(text, std::optional<std::string>(expected)) << genre.value_or("<absent>");
        else
            EXPECT_FALSE(text) << genre.value_or("<absent>");
    }
}

TEST(NowPlayingMetadata, EmptinessAndJson) {
    EXPECT_TRUE(NowPlayingMetadata().isEmpty());
    NowPlayingMetadata titled;
    // An empty title still counts as present.
    titled.title = "";
    EXPECT_FALSE(titled.isEmpty());

    NowPlayingMetadata m;
    m.genre = "Jazz";
    m.bpm = 120.0;
    // Genre comes before bpm, so the keys keep field order; sorted keys would put bpm first.
    EXPECT_EQ(m.toJSON().dump(), R"({"genre":"Jazz","bpm":120.0})");

    NowPlayingMetadata full{"T", "A", "B", "G", 98.5, "M", "USRC17607839"};
    EXPECT_EQ(full.toJSON().dump(),
              R"({"title":"T","artist":"A","album":"B","genre":"G","bpm":98.5,"mood":"M","isrc":"USRC17607839"})");
    auto back = NowPlayingMetadata::fromJSON(nlohmann::json(full.toJSON()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, full);

    // A null member reads as absent and an unknown key is ignored, but a value of the wrong type
    // refuses the whole object.
    auto nulls = NowPlayingMetadata::fromJSON(nlohmann::json::parse(R"({"title":null,"genre":"Rock","extra":1})"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->title);
    EXPECT_EQ(nulls->genre, "Rock");

    for (const char* bad : {R"({"bpm":"120"})", R"({"title":5})", R"({"genre":["Rock"]})", "[]"})
        EXPECT_FALSE(NowPlayingMetadata::fromJSON(nlohmann::json::parse(bad))) << bad;
}
