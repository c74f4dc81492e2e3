// Applying a computed correction to the selected bus through the session's delegate: which of the
// three ways is taken, and what each refusal reports.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/MeasurementSessionRig.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/CorrectionApplication.hpp"

namespace veltro {
namespace {

using testing::MeasurementSessionRig;
using Kind = CorrectionApplication::Outcome::Kind;

// Kept apart from the 44100 Hz the tests give a running bus, so the rate that arrives with a
// filter tells where it came from.
constexpr double kDesignRate = 48000.0;

// Builds a position with a flat 0 dB response at three frequencies and a one-sample impulse
// response, tied to `bus`, or to no bus for `nullopt`. Its responses carry `kDesignRate`, which
// the rate test relies on when it uses one as the session's average.
MeasurementPosition position(std::optional<Uuid> bus) {
    const FrequencyResponse smoothed({100.0f, 1000.0f, 10000.0f}, {0.0f, 0.0f, 0.0f}, kDesignRate);
    ImpulseResponse ir(Uuid::random(), "P", kDesignRate, {1.0f}, {});
    return MeasurementPosition(Uuid::random(), "P", std::move(ir), smoothed, smoothed, {}, std::nullopt, bus);
}

TEST(CorrectionApplication, TakesOneOfThreeWaysAndReportsWhyNothingWasApplied) {
    struct Case {
        const char* name;
        std::function<void(MeasurementSessionRig&)> setUp;
        std::optional<Kind> kind;  // none: nothing was tried
        // Bands or filter taps applied; stays 0 in the rows where nothing is applied, and the loop
        // checks that too.
        std::size_t count = 0;
    };
    const std::vector<CorrectionBand> bands{{60.0f, 4.0f, -7.0f}, {180.0f, 3.0f, -2.0f}};
    // Sets the type and two bands but leaves the controller's `acceptPEQ` alone, so this step on
    // its own is the row the controller refuses. Rows that want the bands accepted set the flag as
    // well.
    const auto peq = [&](MeasurementSessionRig& rig) {
        MeasurementSessionTestAccess::set(rig.session->correctionType(), CorrectionType::peq);
        MeasurementSessionTestAccess::set(rig.session->correctionPEQBands(), bands);
    };
    // The taps are all zero because the controller only records them here; their number, 512, is
    // what the outcome has to report.
    const auto fir = [](MeasurementSessionRig& rig) {
        MeasurementSessionTestAccess::set(rig.session->correctionType(), CorrectionType::fir);
        MeasurementSessionTestAccess::set(rig.session->correctionFIR(), std::vector<float>(512, 0.0f));
    };
    const Case cases[] = {
        {"no bus chosen", [](MeasurementSessionRig& rig) { MeasurementSessionTestAccess::set(rig.session->selectedBusID(), std::nullopt); }, std::nullopt},
        {"the chosen bus is gone", [](MeasurementSessionRig& rig) { MeasurementSessionTestAccess::set(rig.session->selectedBusID(), Uuid::random()); },
         Kind::targetGone},
        {"a position's bus is gone",
         [&](MeasurementSessionRig& rig) {
             // The bands are in place so that the missing bus is what decides the outcome, not a
             // lack of anything to apply.
             peq(rig);
             MeasurementSessionTestAccess::setAlways(rig.session->positions(), {position(Uuid::random())});
         },
         Kind::targetGone},
        {"bands as the bus's EQ",
         [&](MeasurementSessionRig& rig) {
             peq(rig);
             rig.controller->acceptPEQ = true;
         },
         Kind::appliedBands, 2},
        {"bands the controller refuses", peq, Kind::refused},
        {"no bands computed",
         [](MeasurementSessionRig& rig) { MeasurementSessionTestAccess::set(rig.session->correctionType(), CorrectionType::peq); }, Kind::refused},
        {"a live position goes through the design, which refuses a run it did not see",
         [&](MeasurementSessionRig& rig) {
             peq(rig);
             // The position names the rig's own left bus, so the target exists, and `acceptPEQ` is
             // set below, so the controller is not what refuses. That leaves the design as the
             // source of the refusal.
             MeasurementSessionTestAccess::setAlways(rig.session->positions(), {position(rig.left().id)});
             rig.controller->acceptPEQ = true;
         },
         Kind::refused},
        {"a filter for a bus that is not running", fir, Kind::notRunning},
        {"a filter for a running bus",
         [&](MeasurementSessionRig& rig) {
             fir(rig);
             // Giving the controller a rate is what makes the bus count as running: the row above
             // uses the same filter without it and expects `notRunning`.
             rig.controller->runningRate = 44100.0;
         },
         Kind::appliedFilter, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementSessionRig rig;
        c.setUp(rig);
        // A copy, so it still holds the earlier bands for the comparison after `apply` has changed
        // the bus.
        const auto eqBefore = rig.left().userBands;
        CorrectionApplication& application = rig.session->correctionApplication();
        const auto outcome = application.apply("Room correction");
        // An assertion rather than an expectation, because the lines below dereference both
        // optionals.
        ASSERT_EQ(outcome.has_value(), c.kind.has_value());
        if (!outcome) continue;
        EXPECT_EQ(outcome->kind, *c.kind);
        EXPECT_EQ(application.targetExists(), *c.kind != Kind::targetGone);
        // Bus name, count and the controller's state all follow from this: a refusal leaves the
        // name empty, and each of the two ways of applying may touch only its own side, the filter
        // or the EQ bands.
        const bool applied = *c.kind == Kind::appliedBands || *c.kind == Kind::appliedFilter;
        EXPECT_EQ(outcome->count, c.count);
        EXPECT_EQ(outcome->busName, applied ? "Left" : "");
        EXPECT_EQ(rig.controller->appliedFIR.has_value(), *c.kind == Kind::appliedFilter);
        EXPECT_EQ(rig.left().userBands != eqBefore, *c.kind == Kind::appliedBands);
        // Three rows end as refused, and only the live-position one sets any positions, so a
        // non-empty list picks out the refusal that came from the design.
        if (*c.kind == Kind::refused) {
            // The design says why in the phase; the controller's refusals leave it alone.
            const bool designRefused = !rig.session->positions().get().empty();
            EXPECT_EQ(rig.session->phase().get().phaseCase() == MeasurementPhase::Case::error, designRefused)
                << rig.session->phase().get().displayName();
        }
    }
}

// The filter is designed at the average's rate; without an average, at the bus's own.
TEST(CorrectionApplication, AFilterGoesWithTheRateItWasDesignedAt) {
    // Both passes run the bus at 44100 Hz and differ only in whether an average with a rate of
    // 48000 Hz is set.
    for (const bool averaged : {true, false}) {
        SCOPED_TRACE(averaged ? "averaged" : "no average");
        MeasurementSessionRig rig;
        rig.controller->runningRate = 44100.0;
        MeasurementSessionTestAccess::set(rig.session->correctionType(), CorrectionType::fir);
        MeasurementSessionTestAccess::set(rig.session->correctionFIR(), std::vector<float>{1.0f, 0.5f});
        if (averaged) MeasurementSessionTestAccess::set(rig.session->averagedSmoothedResponse(), position(std::nullopt).smoothedFrequencyResponse());
        ASSERT_TRUE(rig.session->correctionApplication().apply("Room correction"));
        ASSERT_TRUE(rig.controller->appliedFIR);
        EXPECT_EQ(rig.controller->appliedFIR->source, "Room correction");
        EXPECT_EQ(rig.controller->appliedFIR->taps, (std::vector<float>{1.0f, 0.5f}));
        // With the average the filter arrives marked 48000 Hz although the bus runs at 44100 Hz;
        // without it the bus's 44100 Hz is passed on.
        EXPECT_EQ(rig.controller->appliedFIR->designRate, averaged ? kDesignRate : 44100.0);
    }
}

}  // namespace
}  // namespace veltro
