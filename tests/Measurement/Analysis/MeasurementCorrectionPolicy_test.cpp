#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Models/MeasurementFailure.hpp"
#include "support/MeasurementFailureText.hpp"

using namespace veltro;

namespace {

using Policy = MeasurementCorrectionPolicy;

const Uuid kTarget = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid kOther = *Uuid::parse("11111111-2222-3333-4444-555555555556");

}  // namespace

TEST(MeasurementCorrectionPolicy, ValidateChecksInOrder) {
    const std::string snapshot("bus\0config\xff", 11);
    std::string oneByteOff = snapshot;
    oneByteOff[10] = '\xfe';
    const std::string measureAgain(Policy::kMeasureAgain);
    const struct {
        std::vector<std::optional<Uuid>> measured;
        std::optional<std::string> expected;
        std::string current;
        bool alreadyApplied;
        std::string failure;
    } cases[] = {
        {{}, snapshot, snapshot, true, std::string(Policy::kAlreadyApplied)},
        {{kOther}, std::nullopt, "", true, std::string(Policy::kAlreadyApplied)},
        {{}, snapshot, snapshot, false, measureAgain},
        {{kTarget, std::nullopt}, snapshot, snapshot, false, measureAgain},
        {{std::nullopt}, snapshot, snapshot, false, measureAgain},
        {{kTarget, kOther}, snapshot, snapshot, false, measureAgain},
        {{kTarget}, std::nullopt, snapshot, false, measureAgain},
        {{kTarget}, snapshot, oneByteOff, false, measureAgain},
        {{kTarget}, snapshot, snapshot.substr(0, 10), false, measureAgain},
        {{kTarget, kTarget}, snapshot, snapshot, false, ""},
        {{kTarget}, std::string(), "", false, ""},
        {{kTarget}, std::string(100000, 'x'), std::string(100000, 'x'), false, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(test::failureText([&] { Policy::validate(c.measured, kTarget, c.expected, c.current, c.alreadyApplied); }),
                  c.failure)
            << "case " << i;
    }
}

TEST(MeasurementCorrectionPolicy, AppendCutsMergesSortedAndCompact) {
    const struct {
        std::optional<std::string> base;
        std::string correction;
        std::string merged;
    } cases[] = {
        {std::nullopt, "[]", "[]"},
        {R"([{"type":"peaking","freq":1000,"q":1,"gain":2}])",
         R"([{"type":"peaking","freq":63.0,"q":4.0,"gain":-6.5}])",
         R"([{"freq":1000,"gain":2,"q":1,"type":"peaking"},{"freq":63,"gain":-6.5,"q":4,"type":"peaking"}])"},
        // Gain 0 passes; unknown keys survive; the base is not checked.
        {R"([{"gain":12.5,"x":[1.0,{"y":null}]}])", R"([ {"gain":0, "label":"r\u00e9sum\u00e9"} ])",
         R"([{"gain":12.5,"x":[1,{"y":null}]},{"gain":0,"label":"résumé"}])"},
        {"[]", R"([{"gain":-0.1},{"gain":-1e-7,"freq":20000.5}])", R"([{"gain":-0.1},{"freq":20000.5,"gain":-1e-07}])"},
        {std::nullopt, R"([{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3}])",
         R"([{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3},{"gain":-3}])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Policy::appendCuts(c.base, c.correction), c.merged) << c.correction;
    }
}

TEST(MeasurementCorrectionPolicy, AppendCutsRefusesWhatIsNotCutOnlyPEQ) {
    const std::string invalid(Policy::kInvalidCorrection);
    const struct {
        std::optional<std::string> base;
        std::string correction;
    } cases[] = {
        {std::nullopt, R"([{"gain":0.1}])"},
        {std::nullopt, R"([{"gain":"-3"}])"},
        {std::nullopt, R"([{"gain":false}])"},
        {std::nullopt, R"([{"gain":null}])"},
        {std::nullopt, R"([{"freq":100}])"},
        {std::nullopt, R"([{"gain":-1},{"gain":1}])"},
        {std::nullopt, R"([{"gain":-1},5])"},
        {std::nullopt, R"({"gain":-1})"},
        {std::nullopt, "-1"},
        {R"({"type":"peaking","gain":-1})", "[]"},
        {"[[]]", "[]"},
        {"\"text\"", "[]"},
        {std::string("[{\"name\":\"\xff\"}]"), "[]"},
        {"not json", "[{\"gain\":\"\xc3\"}]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::failureText([&] { Policy::appendCuts(c.base, c.correction); }), invalid)
            << c.base.value_or("(none)") << " + " << c.correction;
    }
}

TEST(MeasurementCorrectionPolicy, UnreadableJSONFailsWithTheReadersError) {
    for (const auto& [base, correction] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::string(), "[]"}, {std::string("not json"), "[]"}, {std::nullopt, "[{\"gain\":-1}"},
             {std::nullopt, ""}, {std::string("[]"), "[{\"gain\":-1,}]"}}) {
        EXPECT_THROW(Policy::appendCuts(base, correction), nlohmann::json::parse_error) << correction;
    }
}
