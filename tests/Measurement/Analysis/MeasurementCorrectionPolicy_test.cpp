/*
 * Exercises the correction policy's two operations: a precondition check before a correction is
 * applied, and the merge of measured cuts onto an existing band text. Failures are compared as
 * text through test::failureText, so one table can hold passing and failing rows. The merge has
 * three distinct outcomes, each with its own test: a merged text, a failure carrying
 * kInvalidCorrection, and an empty optional.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Models/MeasurementFailure.hpp"
#include "support/MeasurementFailureText.hpp"

using namespace veltro;

namespace {

using Policy = MeasurementCorrectionPolicy;

const Uuid kTarget = *Uuid::parse("11111111-2222-3333-4444-555555555555");
// Differs from kTarget in the last digit only, so a comparison of part of the id would take the
// two for equal.
const Uuid kOther = *Uuid::parse("11111111-2222-3333-4444-555555555556");

}  // namespace

// The first two rows also break later checks (nothing measured, wrong target, no snapshot) yet
// expect kAlreadyApplied, which proves that this check comes first.
TEST(MeasurementCorrectionPolicy, ValidateChecksInOrder) {
    // The explicit length of 11 keeps the bytes after the embedded null; without it the string
    // would end at "bus".
    const std::string snapshot("bus\0config\xff", 11);
    std::string oneByteOff = snapshot;
    // Index 10 is the last byte, beyond the null, so a comparison that stops at the null would
    // miss the change.
    oneByteOff[10] = '\xfe';
    const std::string measureAgain(Policy::kMeasureAgain);
    const struct {
        // At least one entry is needed and each must be present and equal to the target; repeats
        // of the target pass.
        std::vector<std::optional<Uuid>> measured;
        // No snapshot is not the same as an empty one: nullopt fails, while an empty string
        // matches an empty current state.
        std::optional<std::string> expected;
        std::string current;
        bool alreadyApplied;
        // Empty means that validate must raise no failure.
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

TEST(MeasurementCorrectionPolicy, AppendCutsWritesTheBaseAndTheCutsWithSortedKeys) {
    const auto cut = [](float frequency, float q, float gain) { return CorrectionBand(frequency, q, gain); };
    const struct {
        std::optional<PEQBandText> base;
        std::vector<CorrectionBand> cuts;
        // Base bands come first, then the cuts in their given order, unsorted and with duplicates
        // kept. Numbers take their short float form: 0.7f is written as 0.7, not as the widened
        // 0.699999988.
        std::string merged;
    } cases[] = {
        {std::nullopt, {}, "[]"},
        {PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":2}])"), {cut(63.0f, 4.0f, -6.5f)},
         R"([{"freq":1000,"gain":2,"q":1,"type":"peaking"},{"freq":63,"gain":-6.5,"q":4,"type":"peaking"}])"},
        // Gain 0 passes; the base is not checked for cuts; absent keys of the base are written.
        {PEQBandText(R"([{"freq":1000.5,"gain":12.5,"type":"low_shelf"}])"), {cut(200.0f, 0.7f, 0.0f)},
         R"([{"freq":1000.5,"gain":12.5,"q":1,"type":"low_shelf"},{"freq":200,"gain":0,"q":0.7,"type":"peaking"}])"},
        {PEQBandText("[]"), {cut(20000.5f, 2.0f, -0.1f), cut(30.0f, 0.5f, -1e-7f)},
         R"([{"freq":20000.5,"gain":-0.1,"q":2,"type":"peaking"},{"freq":30,"gain":-1e-07,"q":0.5,"type":"peaking"}])"},
        {std::nullopt, std::vector<CorrectionBand>(3, cut(100.0f, 1.0f, -3.0f)),
         R"([{"freq":100,"gain":-3,"q":1,"type":"peaking"},{"freq":100,"gain":-3,"q":1,"type":"peaking"},)"
         R"({"freq":100,"gain":-3,"q":1,"type":"peaking"}])"},
    };
    for (const auto& c : cases) {
        const auto merged = Policy::appendCuts(c.base, c.cuts);
        ASSERT_TRUE(merged.has_value()) << c.merged;
        EXPECT_EQ(merged->text(), c.merged);
        // The value's bands are what its text reads as.
        ASSERT_TRUE(merged->bands().has_value());
        EXPECT_EQ(merged->bands()->size(), PEQBandText(c.merged).bands()->size());
        // Checks the table rather than the merge: each expected literal must come back unchanged
        // from sortedKeys.
        EXPECT_EQ(PEQBandText(c.merged).text(), PEQBandText::sortedKeys(*PEQBandText(c.merged).bands()).text()) << c.merged;
    }
}

TEST(MeasurementCorrectionPolicy, AppendCutsRefusesWhatIsNotCutOnlyPEQ) {
    const std::string invalid(Policy::kInvalidCorrection);
    // Every ordered comparison with NaN is false, so a plain "gain > 0" test would let this gain
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::optional<PEQBandText> base;
        // One bad cut refuses the whole list, even after a good one. The rows without cuts show
        // that the base must be readable even when nothing is added to it.
        std::vector<CorrectionBand> cuts;
    } cases[] = {
        {std::nullopt, {CorrectionBand(100.0f, 1.0f, 0.1f)}},
        {std::nullopt, {CorrectionBand(100.0f, 1.0f, nan)}},
        {std::nullopt, {CorrectionBand(100.0f, 1.0f, -1.0f), CorrectionBand(100.0f, 1.0f, 1.0f)}},
        {std::nullopt, {CorrectionBand("no_such_type", 100.0f, 1.0f, 1.0f)}},
        {PEQBandText(R"({"type":"peaking","freq":100,"gain":-1})"), {}},
        {PEQBandText("[[]]"), {}},
        {PEQBandText("\"text\""), {}},
        {PEQBandText("not json"), {}},
        {PEQBandText(""), {}},
        {PEQBandText(R"([{"type":"peaking","freq":100,"gain":-1},])"), {CorrectionBand(100.0f, 1.0f, -1.0f)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::failureText([&] { (void)Policy::appendCuts(c.base, c.cuts); }), invalid)
            << (c.base ? c.base->text() : std::string("(none)"));
    }
}

// With a negative gain, an unknown type yields an empty optional instead of a failure, and the
// valid first cut is not applied alone. In the refusal table above, an unknown type with gain 1
// fails instead.
TEST(MeasurementCorrectionPolicy, ACutOfNoBandTypeGivesNothingToApply) {
    const std::vector<CorrectionBand> cuts = {CorrectionBand(100.0f, 1.0f, -1.0f),
                                              CorrectionBand("shelf", 200.0f, 1.0f, -2.0f)};
    EXPECT_FALSE(Policy::appendCuts(PEQBandText("[]"), cuts).has_value());
    EXPECT_FALSE(Policy::appendCuts(std::nullopt, cuts).has_value());
}
