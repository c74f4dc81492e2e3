/*
 * Tests the configuration of an output bus: reading it from JSON, writing it back, and what is
 * derived from it, such as the combined EQ text and the effective mute. Most decoding tests start
 * from a minimal valid object, change one member and expect either success or an error that names
 * the member. Crossovers and correction filters get their own tables, since they are nested
 * objects with rules of their own. The channel routing texts and the Uuid type used for bus ids
 * are checked at the end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Models/JsonObjectReader.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"

using namespace veltro;
using nlohmann::json;

namespace {

// Holds just the six required keys; the table of decoding rules removes each in turn and expects a
// refusal. The lower-case id lets the defaults test see it converted to capitals.
const char* kMinimal = R"({"id":"3f2c1a5e-8b7d-4c2e-9a1b-0d4e5f6a7b8c","name":"Sub","deviceUID":"dev-1",
                           "isEnabled":true,"volumeDb":-6.5,"isMuted":false})";

// Parses afresh on each call, so a test may change its copy without touching the others.
json minimal() { return json::parse(kMinimal); }

// Keeps "no user text" apart from "empty user text": nullopt leaves userBands unset, while ""
// makes a PEQBandText without readable bands. hasPEQ answers differently for the two.
OutputBusConfig busWith(std::optional<CrossoverConfig> crossover, std::optional<std::string> peq) {
    OutputBusConfig c("Bus", "dev");
    c.crossover = crossover;
    c.userBands = peq ? std::optional<PEQBandText>(PEQBandText(*peq)) : std::nullopt;
    return c;
}

const CrossoverConfig kHP120{CrossoverConfig::FilterType::highPass, 120.0f, 2};
// An order 2 crossover renders as one stage, so this is all that kHP120 adds to a combined text.
const std::string kHP120Stage = R"({"type":"high_pass","freq":120.0,"q":0.707,"gain":0.0})";

}  // namespace

TEST(OutputBusConfig, MinimalObjectTakesDefaults) {
    auto decoded = OutputBusConfig::fromJSON(minimal());
    ASSERT_TRUE(decoded) << decoded.error();
    const OutputBusConfig& c = *decoded;
    EXPECT_EQ(c.id.text(), "3F2C1A5E-8B7D-4C2E-9A1B-0D4E5F6A7B8C");
    EXPECT_EQ(c.name, "Sub");
    EXPECT_EQ(c.deviceUID, "dev-1");
    EXPECT_EQ(c.volumeDb, -6.5f);
    EXPECT_EQ(c.deviceChannelOffset, 0);
    EXPECT_FALSE(c.isSoloed);
    EXPECT_TRUE(c.limiterEnabled);
    EXPECT_EQ(c.limiterThresholdDb, -0.1f);
    EXPECT_EQ(c.channelRouting, ChannelRouting::stereo);
    EXPECT_FALSE(c.polarityInverted);
    // Four optionals in one check: the expression is true as soon as one of them is set.
    EXPECT_FALSE(c.outputCapDb || c.delayMs || c.crossover || c.userBands);
    EXPECT_EQ(c.deviceID, 0u);
}

// Changes one key of the minimal object per row. Null is refused for a required key but accepted
// for an optional one, and numbers given as text are refused. An integer field takes 2.0 but not
// 2.5.
TEST(OutputBusConfig, DecodingRulesPerKey) {
    struct Case {
        const char* what;
        const char* key;
        json value;  // null json with `remove` = drop the key
        // A null value is itself a case to test, so removing the key needs a flag of its own.
        bool remove;
        bool accepted;
    };
    // Builds the peqJSON text with bands as short as the reader allows; q and gain are left to
    // their defaults.
    const auto bands = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += std::string(i ? "," : "") + R"({"type":"peaking","freq":100})";
        return text + "]";
    };
    const Case cases[] = {
        {"missing isMuted", "isMuted", nullptr, true, false},
        {"64 bands", "peqJSON", bands(64), false, true},
        {"65 bands, more than a bus takes", "peqJSON", bands(65), false, false},
        {"null isMuted", "isMuted", nullptr, false, false},
        {"missing id", "id", nullptr, true, false},
        {"missing name", "name", nullptr, true, false},
        {"missing deviceUID", "deviceUID", nullptr, true, false},
        {"missing isEnabled", "isEnabled", nullptr, true, false},
        {"missing volumeDb", "volumeDb", nullptr, true, false},
        {"null isSoloed", "isSoloed", nullptr, false, true},
        {"null optional cap", "outputCapDb", nullptr, false, true},
        {"null routing", "channelRouting", nullptr, false, true},
        {"lower-case uuid", "id", "3f2c1a5e-8b7d-4c2e-9a1b-0d4e5f6a7b8c", false, true},
        {"bad uuid", "id", "3f2c1a5e8b7d4c2e9a1b0d4e5f6a7b8c", false, false},
        {"uuid as number", "id", 12, false, false},
        {"capitalised routing", "channelRouting", "Stereo", false, false},
        {"unknown routing", "channelRouting", "surround", false, false},
        {"mono routing", "channelRouting", "mono_sum", false, true},
        {"volume as text", "volumeDb", "0", false, false},
        {"flag as number", "isEnabled", 1, false, false},
        {"offset 2.0", "deviceChannelOffset", 2.0, false, true},
        {"offset 2.5", "deviceChannelOffset", 2.5, false, false},
        {"offset as text", "deviceChannelOffset", "2", false, false},
        {"cap as text", "outputCapDb", "-1", false, false},
        {"volume out of float range", "volumeDb", 1e300, false, false},
        {"delay as number", "delayMs", 12.25, false, true},
        {"peq as array", "peqJSON", json::array(), false, false},
        {"crossover as text", "crossover", "low_pass", false, false},
        {"unknown key", "futureField", json::object(), false, true},
    };
    for (const auto& c : cases) {
        json j = minimal();
        if (c.remove)
            j.erase(c.key);
        else
            j[c.key] = c.value;
        auto decoded = OutputBusConfig::fromJSON(j);
        EXPECT_EQ(decoded.ok(), c.accepted) << c.what << ": " << decoded.error();
        if (!c.accepted) {
            // The message has to name the key, so that a refusal for some unrelated reason does
            // not pass as the expected one.
            EXPECT_NE(decoded.error().find(c.key), std::string::npos) << c.what << ": " << decoded.error();
        }
    }
    auto tooMany = minimal();
    tooMany["peqJSON"] = bands(65);
    EXPECT_EQ(OutputBusConfig::fromJSON(tooMany).error(), "peqJSON: Too many bands (at most 64)");
    // The count stops past the limit: what follows is never read.
    tooMany["peqJSON"] = bands(65).substr(0, bands(65).size() - 1) + ", {\"broken";
    // The closing bracket was cut off and a broken 66th element added. If the text were parsed
    // whole before counting, it would be no band list at all and would be kept like the texts
    // below; the same message as before shows that the count comes first.
    EXPECT_EQ(OutputBusConfig::fromJSON(tooMany).error(), "peqJSON: Too many bands (at most 64)");
    // A text that is no band list is kept as it came; using it is refused elsewhere.
    for (const char* text : {"", "{}", "[1,", "not json"}) {
        // Here peqJSON is still a string, which is all that decoding asks of a text without bands.
        // An array in its place was refused above.
        tooMany["peqJSON"] = text;
        const auto kept = OutputBusConfig::fromJSON(tooMany);
        ASSERT_TRUE(kept.ok()) << text;
        EXPECT_EQ(kept->userBands->text(), text);
    }
    auto offset = minimal();
    offset["deviceChannelOffset"] = 2.0;
    // The decoded field is an integer, so 2.0 has to arrive as exactly 2.
    EXPECT_EQ(OutputBusConfig::fromJSON(offset)->deviceChannelOffset, 2);
    EXPECT_FALSE(OutputBusConfig::fromJSON(json::array()).ok());
}

TEST(OutputBusConfig, CrossoverObjectRules) {
    struct Case {
        json crossover;
        bool accepted;
    };
    // A crossover needs type, frequency and order, and a null order counts as a fault. The type is
    // matched exactly and takes fewer names than an EQ band: band_pass is refused. Order 8.0
    // passes as a whole number, while 16 is refused although it is even.
    const Case cases[] = {
        {{{"type", "high_pass"}, {"frequency", 80}, {"order", 4}}, true},
        {{{"type", "low_pass"}, {"frequency", 499.5}, {"order", 8.0}}, true},
        // Outside what the editors and the API set (the table of stored fields).
        {{{"type", "low_pass"}, {"frequency", 2500.5}, {"order", 8.0}}, false},
        {{{"type", "low_pass"}, {"frequency", 80}, {"order", 16}}, false},
        {{{"type", "band_pass"}, {"frequency", 80}, {"order", 4}}, false},
        {{{"type", "High_Pass"}, {"frequency", 80}, {"order", 4}}, false},
        {{{"frequency", 80}, {"order", 4}}, false},
        {{{"type", "low_pass"}, {"order", 4}}, false},
        {{{"type", "low_pass"}, {"frequency", 80}}, false},
        {{{"type", "low_pass"}, {"frequency", 80}, {"order", nullptr}}, false},
        {{{"type", "low_pass"}, {"frequency", 80}, {"order", 4.5}}, false},
        {{{"type", "low_pass"}, {"frequency", "80"}, {"order", 4}}, false},
    };
    for (const auto& c : cases) {
        json j = minimal();
        j["crossover"] = c.crossover;
        auto decoded = OutputBusConfig::fromJSON(j);
        EXPECT_EQ(decoded.ok(), c.accepted) << c.crossover.dump() << ": " << decoded.error();
        if (!c.accepted) {
            // The trailing dot matters: the error must point at a member inside the crossover and
            // not just at the object.
            EXPECT_NE(decoded.error().find("crossover."), std::string::npos) << decoded.error();
        }
    }
}

TEST(OutputBusConfig, EncodingWritesOptionalKeysOnlyWhenPresent) {
    OutputBusConfig plain("Main", "uid");
    const json j = plain.toJSON();
    // Optional settings leave no key behind when unset. The deviceID key is checked with them, as
    // it is not part of the stored form.
    for (const char* key : {"outputCapDb", "delayMs", "crossover", "peqJSON", "correctionFIR", "deviceID"})
        EXPECT_FALSE(j.contains(key)) << key;
    for (const char* key : {"id", "name", "deviceUID", "deviceChannelOffset", "isEnabled", "volumeDb", "isMuted",
                            "isSoloed", "limiterEnabled", "limiterThresholdDb", "channelRouting", "polarityInverted"})
        EXPECT_TRUE(j.contains(key)) << key;
    // Widening the float -0.1f to a double and printing that would give -0.10000000149011612. The
    // writer has to produce the shortest decimal for the float.
    EXPECT_EQ(j["limiterThresholdDb"].dump(), "-0.1");
    EXPECT_EQ(j["id"], plain.id.text());
    EXPECT_EQ(j["channelRouting"], "stereo");
}

TEST(OutputBusConfig, RoundTripsThroughJsonAndRendersCrossover) {
    // The settings below mostly differ from their defaults, so a field that is not written or not
    // read shows up as a difference. A new stored field should be given a value here as well, or
    // its loss would go unnoticed.
    OutputBusConfig c("Left top", "usb-dac:1");
    c.deviceChannelOffset = 2;
    c.isEnabled = false;
    c.volumeDb = -3.7f;
    c.isMuted = true;
    c.isSoloed = true;
    c.outputCapDb = -1.3f;
    c.limiterEnabled = false;
    c.limiterThresholdDb = -0.3f;
    c.delayMs = 1.2345678901;
    c.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    c.userBands = PEQBandText(R"([{"type":"peaking","freq":1000.0,"q":1.0,"gain":-3.0}])");
    c.channelRouting = ChannelRouting::rightOnly;
    c.polarityInverted = true;
    // This filter sets the trailing optional members too; the removed one leaves them at their
    // defaults, so both forms make the round trip.
    c.correctionFIR = BusCorrectionFIR{"Impulse response room.wav", 4096, 44100.0, "4F1A.wav", 2, 120, "room.wav"};
    c.removedCorrectionFIR = BusCorrectionFIR{"Room correction", 2048, 48000.0, "5E2B.wav"};
    c.deviceID = 77;

    // Goes through text rather than handing the JSON value over, so number formatting is tested
    // too: -3.7f must return as the same float and 1.2345678901 as the same double.
    const std::string text = jsoncoding::dump(c.toJSON());
    auto parsed = jsoncoding::parse(text);
    ASSERT_TRUE(parsed);
    auto back = OutputBusConfig::fromJSON(*parsed);
    ASSERT_TRUE(back) << back.error();
    OutputBusConfig expected = c;
    // The device id 77 is not written, so the bus that is read back has 0 there.
    expected.deviceID = 0;
    EXPECT_EQ(*back, expected);

    // Order 4 gives 4 / 2 = 2 identical stages.
    EXPECT_EQ(back->crossover->toPEQJSON(),
              "[{\"type\":\"high_pass\",\"freq\":80.0,\"q\":0.707,\"gain\":0.0},"
              "{\"type\":\"high_pass\",\"freq\":80.0,\"q\":0.707,\"gain\":0.0}]");
}

TEST(OutputBusConfig, CorrectionFilterReferenceRules) {
    EXPECT_FALSE(OutputBusConfig::fromJSON(minimal())->correctionFIR) << "absent: no correction";
    const json valid = {{"source", "Room correction"}, {"taps", 4096}, {"sampleRate", 48000}, {"file", "a b.wav"}};
    struct Case {
        const char* what;
        json value;
        bool accepted;
    };
    // Returns a changed copy of the valid object, leaving the original for the next row. A
    // discarded value means "drop the key"; null could not serve as that mark, since it is a legal
    // JSON value that a row might want to set.
    const auto with = [&](const char* key, json value) {
        json j = valid;
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = std::move(value);
        return j;
    };
    const json drop = json(json::value_t::discarded);
    // The file must be a bare name: a folder part, "..", an absolute path, a control character or
    // an empty text is refused. Arrival is an index into the taps, so with 4096 taps 4095 is the
    // last one allowed and 4096 is one too many. Channels, arrival and importedFrom may be left
    // out, but are checked when present.
    const Case cases[] = {
        {"valid", valid, true},
        {"null member", nullptr, true},
        {"as text", "a.wav", false},
        {"no source", with("source", drop), false},
        {"no taps", with("taps", drop), false},
        {"no rate", with("sampleRate", drop), false},
        {"no file", with("file", drop), false},
        {"taps 0", with("taps", 0), false},
        {"taps 2.5", with("taps", 2.5), false},
        {"taps as text", with("taps", "4096"), false},
        {"rate 0", with("sampleRate", 0), false},
        {"negative rate", with("sampleRate", -48000), false},
        {"empty file", with("file", ""), false},
        {"file ..", with("file", ".."), false},
        {"file in a folder", with("file", "../x.wav"), false},
        {"absolute file", with("file", "/tmp/x.wav"), false},
        {"control character", with("file", "a\nb.wav"), false},
        {"two channels", with("channels", 2), true},
        {"three channels", with("channels", 3), false},
        {"channels as text", with("channels", "2"), false},
        {"arrival inside", with("arrival", 4095), true},
        {"arrival past the taps", with("arrival", 4096), false},
        {"negative arrival", with("arrival", -1), false},
        {"imported from a file", with("importedFrom", "room ir.wav"), true},
        {"imported from a number", with("importedFrom", 5), false},
    };
    for (const auto& c : cases) {
        json j = minimal();
        j["correctionFIR"] = c.value;
        auto decoded = OutputBusConfig::fromJSON(j);
        EXPECT_EQ(decoded.ok(), c.accepted) << c.what << ": " << decoded.error();
        if (!c.accepted) {
            // The error must name correctionFIR, as the minimal object around it is valid.
            EXPECT_NE(decoded.error().find("correctionFIR"), std::string::npos) << decoded.error();
        }
    }
    auto decoded = OutputBusConfig::fromJSON([&] {
        json j = minimal();
        j["correctionFIR"] = valid;
        return j;
    }());
    ASSERT_TRUE(decoded) << decoded.error();
    // The integer rate 48000 in the JSON compares equal to 48000.0 once decoded.
    EXPECT_EQ(decoded->correctionFIR, (BusCorrectionFIR{"Room correction", 4096, 48000.0, "a b.wav"}));
    // The equality also proves that members left at their defaults are not written, since valid
    // has none of the optional ones.
    EXPECT_EQ(decoded->toJSON()["correctionFIR"], valid) << "a filter of today is written as today";

    // A removed filter is only an offer: one that cannot be read leaves the bus readable without it.
    json j = minimal();
    // Zero taps under correctionFIR refused the whole bus above. Under this key the same fault
    // costs just the filter.
    j["removedCorrectionFIR"] = with("taps", 0);
    auto offerless = OutputBusConfig::fromJSON(j);
    ASSERT_TRUE(offerless) << offerless.error();
    EXPECT_FALSE(offerless->removedCorrectionFIR);
    j["removedCorrectionFIR"] = valid;
    EXPECT_EQ(OutputBusConfig::fromJSON(j)->removedCorrectionFIR, decoded->correctionFIR);
}

TEST(CrossoverConfig, StageCountFollowsOrder) {
    const std::string lp = R"({"type":"low_pass","freq":87.5,"q":0.707,"gain":0.0})";
    // A crossover built in code may hold any order; absurd ones render a bounded number of stages.
    const std::pair<std::int64_t, int> cases[] = {
        {std::numeric_limits<std::int64_t>::min(), 0}, {-2, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {8, 4},
        {128, 64}, {129, 64}, {130, 64}, {1'000'000'000'000, 64}, {std::numeric_limits<std::int64_t>::max(), 64}};
    for (const auto& [order, stages] : cases) {
        std::string expected = "[";
        for (int i = 0; i < stages; ++i) expected += (i ? "," : "") + lp;
        expected += "]";
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((CrossoverConfig{CrossoverConfig::FilterType::lowPass, 87.5f, order}.toPEQJSON()), expected)
            << order;
    }
    EXPECT_EQ((CrossoverConfig{CrossoverConfig::FilterType::highPass, 2500.0f, 2}.toPEQJSON()),
              R"([{"type":"high_pass","freq":2500.0,"q":0.707,"gain":0.0}])");

    // A stored bus object holds only the orders the editors and the API take.
    json j = minimal();
    j["peqJSON"] = "[]";
    // Order 3 renders one stage when built in code, yet a stored object with it is refused. The
    // limits on stored values belong to decoding, not to toPEQJSON.
    for (const std::int64_t order : {std::int64_t{1'000'000'000'000}, std::int64_t{3}, std::int64_t{0}}) {
        j["crossover"] = {{"type", "low_pass"}, {"frequency", 87.5}, {"order", order}};
        EXPECT_EQ(OutputBusConfig::fromJSON(j).error(), "crossover.order: must be 2, 4, or 8, not " + std::to_string(order));
    }
}

TEST(OutputBusConfig, CombinedPEQText) {
    const std::string user = R"({"type":"peaking","freq":1000.0,"q":1.0,"gain":-3.0})";
    const CrossoverConfig lp1{CrossoverConfig::FilterType::lowPass, 80.0f, 1};
    const CrossoverConfig lp4{CrossoverConfig::FilterType::lowPass, 80.0f, 4};
    const CrossoverConfig lp5{CrossoverConfig::FilterType::lowPass, 80.0f, 5};
    const CrossoverConfig lp8{CrossoverConfig::FilterType::lowPass, 80.0f, 8};
    const std::string lpStage = R"({"type":"low_pass","freq":80.0,"q":0.707,"gain":0.0})";
    // Order 4 gives two stages and order 8 gives four, so the longer texts are built from the
    // shorter.
    const std::string lp2Stages = lpStage + "," + lpStage;
    const std::string lp4Stages = lp2Stages + "," + lp2Stages;
    struct Case {
        const char* what;
        std::optional<CrossoverConfig> crossover;
        std::optional<std::string> peq;
        bool bypass;
        std::string expected;
    };
    // The rules in the rows: crossover stages come first, then the user's bands, rewritten in
    // canonical spelling. Bypass drops the user part and keeps the crossover. Blank user text adds
    // nothing, but other text without readable bands comes back trimmed and alone, without the
    // crossover. An order 1 crossover has no stage, so the user's bands stand by themselves.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, false, "[]"},
        {"blank user text", std::nullopt, "[  \n ]", false, "[]"},
        {"empty user text", kHP120, "", false, "[" + kHP120Stage + "]"},
        {"order 2 + user", kHP120, "[ " + user + "  ]", false, "[" + kHP120Stage + "," + user + "]"},
        {"order 2 bypassed", kHP120, "[ " + user + "  ]", true, "[" + kHP120Stage + "]"},
        {"order 1 + user", lp1, "[" + user + "]", false, "[" + user + "]"},
        {"order 4 alone", lp4, std::nullopt, false, "[" + lp2Stages + "]"},
        {"order 5 + user", lp5, "[" + user + "]", false, "[" + lp2Stages + "," + user + "]"},
        {"order 8 + user", lp8, "\n\t[" + user + "," + user + "]\r\n", false,
         "[" + lp4Stages + "," + user + "," + user + "]"},
        {"order 8 bypassed", lp8, "[" + user + "]", true, "[" + lp4Stages + "]"},
        {"written once from the bands", std::nullopt, "[ " + user + " ,\n " + user + " ]", false,
         "[" + user + "," + user + "]"},
        {"sorted keys written in band order", kHP120,
         R"([{"freq":1000.0,"gain":-3.0,"q":1.0,"type":"peaking"}])", false, "[" + kHP120Stage + "," + user + "]"},
        {"bracketed text without bands returned alone", kHP120, " [ not bands ] ", false, "[ not bands ]"},
        {"unbracketed returned alone", kHP120, "  " + user + " ", false, user},
        {"unbracketed ignored when bypassed", kHP120, user, true, "[" + kHP120Stage + "]"},
    };
    for (const auto& c : cases) EXPECT_EQ(busWith(c.crossover, c.peq).combinedPEQJSON(c.bypass), c.expected) << c.what;
}

TEST(OutputBusConfig, SoloMuteAndDerivedFlags) {
    std::vector<OutputBusConfig> buses = {busWith({}, {}), busWith({}, {}), busWith({}, {})};
    buses[0].isSoloed = true;
    buses[2].isSoloed = true;
    // Switching solo on is exclusive: the two buses soloed before lose it.
    OutputBusConfig::setSolo(buses, buses[1].id, true);
    EXPECT_FALSE(buses[0].isSoloed);
    EXPECT_TRUE(buses[1].isSoloed);
    EXPECT_FALSE(buses[2].isSoloed);

    buses[0].isSoloed = true;
    buses[2].isSoloed = true;
    // Switching solo off touches the named bus alone, so the third one stays soloed.
    OutputBusConfig::setSolo(buses, buses[0].id, false);
    EXPECT_FALSE(buses[0].isSoloed);
    EXPECT_TRUE(buses[2].isSoloed);

    const auto before = buses;
    // An unknown id must change nothing. Clearing the other buses before looking for the id would
    // fail here, because the third bus is still soloed.
    OutputBusConfig::setSolo(buses, Uuid::random(), true);
    EXPECT_EQ(buses, before);

    OutputBusConfig b = busWith({}, {});
    b.isSoloed = true;
    // With true as the argument, a bus that is not soloed counts as muted; with false, solo plays
    // no part. The bus's own mute applies without a solo, and a disabled bus stays muted even when
    // it is soloed.
    EXPECT_FALSE(b.isEffectivelyMuted(true));
    b.isSoloed = false;
    EXPECT_TRUE(b.isEffectivelyMuted(true));
    EXPECT_FALSE(b.isEffectivelyMuted(false));
    b.isMuted = true;
    EXPECT_TRUE(b.isEffectivelyMuted(false));
    b.isMuted = false;
    b.isEnabled = false;
    b.isSoloed = true;
    EXPECT_TRUE(b.isEffectivelyMuted(true));

    // Decided on the bands, not on how the text is spelt.
    const struct {
        // Unreadable text counts as an EQ although it yields no bands, and so does "". A readable
        // list without bands does not, however it is spaced.
        std::optional<std::string> text;
        bool hasPEQ;
    } peqCases[] = {
        {std::nullopt, false},
        {"[]", false},
        {" [ ] ", false},
        {"", true},  // unreadable text counts
        {"not bands", true},
        {R"([{"type":"peaking","freq":1000,"q":1,"gain":-3}])", true},
    };
    for (const auto& c : peqCases) EXPECT_EQ(busWith({}, c.text).hasPEQ(), c.hasPEQ) << c.text.value_or("none");
    // A delay that is set to 0.0 is present but has no effect, so hasDelay must look at the value
    // and not just at whether there is one.
    b.delayMs = 0.0;
    EXPECT_FALSE(b.hasDelay());
    b.delayMs = 0.5;
    EXPECT_TRUE(b.hasDelay());
}

TEST(ChannelRouting, TextsAndParsing) {
    // Rows stand in the order of kAllChannelRoutings, which the loop steps through alongside with
    // i. A new routing needs a row at the same position.
    const std::tuple<ChannelRouting, const char*, const char*> cases[] = {
        {ChannelRouting::stereo, "stereo", "Stereo (L\u2192L, R\u2192R)"},
        {ChannelRouting::monoSum, "mono_sum", "Mono Sum (L+R, -3 dB)"},
        {ChannelRouting::leftOnly, "left_only", "Left only"},
        {ChannelRouting::rightOnly, "right_only", "Right only"},
    };
    std::size_t i = 0;
    for (const auto& [routing, raw, display] : cases) {
        EXPECT_EQ(kAllChannelRoutings[i++], routing);
        EXPECT_EQ(rawValue(routing), raw);
        EXPECT_EQ(displayName(routing), display);
        EXPECT_EQ(channelRoutingFromRawValue(raw), routing);
    }
    // Raw texts are matched exactly: a capital letter or a missing underscore gives nothing, and
    // no default is put in its place.
    EXPECT_FALSE(channelRoutingFromRawValue("Mono_sum"));
    EXPECT_FALSE(channelRoutingFromRawValue(""));
    EXPECT_EQ(crossoverFilterTypeFromRawValue("high_pass"), CrossoverConfig::FilterType::highPass);
    EXPECT_FALSE(crossoverFilterTypeFromRawValue("highpass"));
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto a = Uuid::parse("abcdef01-2345-4678-9abc-def012345678");
    const auto b = Uuid::parse("ABCDEF01-2345-4678-9ABC-DEF012345678");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->text(), "ABCDEF01-2345-4678-9ABC-DEF012345678");
    // The bad texts are empty, one digit short, one digit long, with a plus where a hyphen
    // belongs, with the non-hex letter g, and with a brace as the first character.
    for (const char* bad : {"", "abcdef01-2345-4678-9abc-def01234567", "abcdef01-2345-4678-9abc-def0123456789",
                            "abcdef01+2345-4678-9abc-def012345678", "gbcdef01-2345-4678-9abc-def012345678",
                            "{bcdef01-2345-4678-9abc-def012345678}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    const Uuid r = Uuid::random();
    EXPECT_NE(r, Uuid::random());
    // After 8 digits, a hyphen, 4 digits and another hyphen, index 14 is the first digit of the
    // third group. It holds the UUID version, which is 4 for random ones.
    EXPECT_EQ(r.text()[14], '4');
    EXPECT_EQ(Uuid::parse(r.text()), r);
    // Uses the hash of Uuid, which has to agree with its equality for lookups to work.
    const std::unordered_set<Uuid> set{r};
    EXPECT_EQ(set.count(r), 1u);
}
