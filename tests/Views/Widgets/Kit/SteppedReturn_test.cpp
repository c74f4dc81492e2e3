// Steps one way and as many back from a value off the steps' grid (a stored value the control did
// not set, as a measurement leaves it): every stepped control writes that value back exactly, so
// what is stored, and the profile holding it, is as it was.
#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"

namespace veltro::testing {
namespace {

TEST(StepReturn, AStepBackToWhereTheGivenValueShowsWritesItAndTheFirstStepAwayMoves) {
    StepReturn q(0.01);
    double value = 2.8095512;
    const double given = value;
    for (const double grid : {2.81, 2.82, 2.83}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_DOUBLE_EQ(value, 2.83);
    for (const double grid : {2.82, 2.81}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_EQ(value, given) << "back where it shows: the value itself";
    EXPECT_DOUBLE_EQ(q.land(value, [](double v) { return v + 0.1; }), 2.9095512) << "the first step from it moves";
    // Steps on a coarser grid pass it on the way back: they stop on it once.
    value = given;
    for (const double grid : {2.9, 3.0, 3.1, 3.0, 2.9}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_EQ(q.land(value, [](double) { return 2.8; }), given);
    EXPECT_DOUBLE_EQ(q.land(given, [](double) { return 2.8; }), 2.8);
    // A first step that would show no change goes a step further.
    value = q.land(2.0, [](double) { return 2.5; });
    EXPECT_DOUBLE_EQ(q.land(2.503, [](double v) { return v < 2.505 ? 2.505 : 2.6; }), 2.6);
    // A value set from elsewhere (a drag, the API) is the given value from then on.
    value = q.land(3.0, [](double) { return 3.02; });
    EXPECT_DOUBLE_EQ(q.land(value, [](double) { return 3.0; }), 3.0);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%.2f"), 0.01);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%+.1f dB"), 0.1);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%.0f Hz"), 1.0);
}

class SteppedReturnTest : public ViewTest {
public:
    // A window holding `control`, shown and active, with the focus on `focus`.
    void hold(QWidget* control, QWidget* focus) {
        window = std::make_unique<QWidget>();
        control->setParent(window.get());
        control->adjustSize();
        window->resize(400, 400);
        window->show();
        activate(window.get());
        focus->setFocus(Qt::TabFocusReason);
        pump();
    }
    std::unique_ptr<QWidget> window;
    float value = 0.0f;
};

// Each stepped control, made on `value`, and its way one step forth and one back.
struct SteppedControl {
    const char* name;
    float given;
    std::function<void(SteppedReturnTest&)> make;
    std::function<void(SteppedReturnTest&, bool forth)> step;
};

TEST_F(SteppedReturnTest, EveryStepGoesBackToTheGivenValueExactly) {
    RotaryControl* knob = nullptr;
    VerticalFader* fader = nullptr;
    const auto makeKnob = [&](RotaryControl::Options options, FloatRange range) {
        return [&knob, options, range](SteppedReturnTest& t) {
            knob = new RotaryControl(QStringLiteral("Q"), {[&t] { return t.value; }, [&t](float v) { t.value = v; }}, range, options);
            t.hold(knob, ViewHarness::byName(knob, QStringLiteral("rotaryKnob")));
        };
    };
    const auto knobKey = [&](Qt::Key forth, Qt::Key back) {
        return [&knob, forth, back](SteppedReturnTest& t, bool isForth) {
            t.key(ViewHarness::byName(knob, QStringLiteral("rotaryKnob")), isForth ? forth : back);
            knob->valueMayHaveChanged();
        };
    };
    const std::vector<SteppedControl> table{
        {"Q knob, arrows", 2.8095512f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         knobKey(Qt::Key_Up, Qt::Key_Down)},
        {"Q knob, Shift+arrows", 2.8095512f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         [&knob](SteppedReturnTest& t, bool forth) {
             t.key(ViewHarness::byName(knob, QStringLiteral("rotaryKnob")), forth ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
         }},
        {"gain knob, pages", -3.0312f, makeKnob({"%+.1f dB", false, ColorRole::Purple, keysteps::kGainDb}, {-24.0f, 24.0f}),
         knobKey(Qt::Key_PageUp, Qt::Key_PageDown)},
        {"frequency knob, arrows", 101.7f, makeKnob({"%.0f Hz", true, ColorRole::Cyan, keysteps::kFrequency}, {20.0f, 20000.0f}),
         knobKey(Qt::Key_Right, Qt::Key_Left)},
        {"delay knob, arrows", 12.345f, makeKnob({"%.2f ms", false, ColorRole::Cyan, keysteps::kDelayMs}, {0.0f, 500.0f}),
         knobKey(Qt::Key_Up, Qt::Key_Down)},
        {"fader, arrows", -7.26f,
         [&fader](SteppedReturnTest& t) {
             fader = new VerticalFader({[&t] { return t.value; }, [&t](float v) { t.value = v; }}, {-60.0f, 12.0f}, [] {});
             t.hold(fader, fader);
         },
         [&fader](SteppedReturnTest& t, bool forth) {
             t.key(fader, forth ? Qt::Key_Up : Qt::Key_Down);
             fader->valueMayHaveChanged();
         }},
    };
    for (const SteppedControl& row : table) {
        SCOPED_TRACE(row.name);
        value = row.given;
        row.make(*this);
        for (int i = 0; i < 3; ++i) row.step(*this, true);
        EXPECT_NE(value, row.given) << "the steps moved it";
        for (int i = 0; i < 3; ++i) row.step(*this, false);
        EXPECT_EQ(value, row.given) << "three steps back";
        window.reset();
    }
}

}  // namespace
}  // namespace veltro::testing
