/*
 * Drives an OutputCapControl with clicks, drags and keys, and checks both what it shows and what
 * it stores for one bus. Input goes through the control into the bus list, where stored() reads it
 * back at once; the tests call pump() before they look at how the control shows the new copy. The
 * fixture appends its bus to a history whenever the list reports a change, so a test can count
 * writes as well as read the last one. Tests that start from other values go through store(),
 * which leaves that history empty.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Routing/OutputCapControl.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Routing/Core/OutputCapTexts.hpp"

namespace veltro::testing {
namespace {

bool onGrid(float value, double step) {
    const double steps = std::round(static_cast<double>(value) / step);
    return value == static_cast<float>(steps * step);
}

class OutputCapControlTest : public BusControlTest {
protected:
    // The members, the control included, are already built when this body runs. The recorder is
    // connected last, so it does not record the changes that the setup above it makes.
    OutputCapControlTest() {
        presetBuses({bus});
        control.resize(420, control.sizeHint().height());
        followBusList(control);
        control.show();
        activate(&control);
        recorder = state().buses().outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>& buses) {
            for (const auto& b : buses)
                if (b.id == bus.id) history.push_back(b);
        });
    }

    // A click on the switch's box, as the user flips it.
    void flip(QCheckBox* box) { click(box, QPoint(8, box->height() / 2)); }

    // Shows a stored bus as the embedder would, without counting it as a change.
    void store(const OutputBusConfig& changed) {
        // The clear has to come after the pump, or changes reported by the preset would still
        // count. A later check for an empty history therefore covers only what happens after this
        // call.
        presetBuses({changed});
        pump();
        history.clear();
    }

    // Members are initialised in this order: the control needs the bus, and the pointers below are
    // looked up inside the control. The recorder comes last and so is destroyed first, before the
    // history its callback appends to.
    OutputBusConfig bus = ControllerFixture::bus("Living", "sim:system-output");
    OutputCapControl control{state().buses(), bus};
    QCheckBox* limiterSwitch = byName<QCheckBox>(&control, QStringLiteral("limiterSwitch"));
    SteppedSlider* thresholdSlider = byName<SteppedSlider>(&control, QStringLiteral("thresholdSlider"));
    QLabel* thresholdText = byName<QLabel>(&control, QStringLiteral("thresholdText"));
    QCheckBox* clipSwitch = byName<QCheckBox>(&control, QStringLiteral("clipSwitch"));
    SteppedSlider* ceilingSlider = byName<SteppedSlider>(&control, QStringLiteral("ceilingSlider"));
    QLabel* ceilingText = byName<QLabel>(&control, QStringLiteral("ceilingText"));
    std::vector<OutputBusConfig> history;
    Connection recorder;
};

TEST_F(OutputCapControlTest, ShowsTheCopyWithBothCaptionsInEveryState) {
    // Defaults: the limiter on at −0.1 dBFS, no ceiling.
    EXPECT_TRUE(limiterSwitch->isChecked());
    EXPECT_TRUE(thresholdSlider->isVisible());
    EXPECT_EQ(thresholdText->text(), QStringLiteral("-0.1 dBFS"));
    // One step below the top: with steps of 0.1, -0.1 at maximum - 1 puts the top of the slider at
    // 0.0 dBFS.
    EXPECT_EQ(thresholdSlider->value(), thresholdSlider->maximum() - 1);
    EXPECT_FALSE(clipSwitch->isChecked());
    EXPECT_FALSE(ceilingSlider->isVisible());
    EXPECT_EQ(byName<QGroupBox>(&control, QStringLiteral("limiterSection"))->title(), QStringLiteral("Peak limiter"));
    EXPECT_EQ(byName<QGroupBox>(&control, QStringLiteral("clipSection"))->title(), QStringLiteral("Hard clip ceiling"));
    EXPECT_EQ(thresholdText->width(), 90);
    EXPECT_TRUE(thresholdText->alignment().testFlag(Qt::AlignHCenter));

    const QString limiterCaption = QString::fromUtf8(routing::kOutputCapTexts.limiterCaption);
    const QString clipCaption = QString::fromUtf8(routing::kOutputCapTexts.clipCaption);
    // Runs through all four on/off pairs. Both captions must be found in each, while each slider
    // is visible only when its own part is on.
    for (bool limiter : {false, true}) {
        for (bool clip : {false, true}) {
            auto changed = bus;
            changed.limiterEnabled = limiter;
            changed.outputCapDb = clip ? std::optional<float>(-12.5f) : std::nullopt;
            store(changed);
            EXPECT_NE(byText(&control, limiterCaption), nullptr) << limiter << clip;
            EXPECT_NE(byText(&control, clipCaption), nullptr) << limiter << clip;
            EXPECT_EQ(thresholdSlider->isVisible(), limiter);
            EXPECT_EQ(ceilingSlider->isVisible(), clip);
            if (clip) {
                EXPECT_EQ(ceilingText->text(), QStringLiteral("-12.5 dBFS"));
                EXPECT_EQ(ceilingSlider->steppedValue(), -12.5);
            }
            // Showing or hiding a slider can change the height the control needs, so it is fitted
            // again before a picture is taken.
            control.resize(420, control.hasHeightForWidth() ? control.heightForWidth(420) : control.sizeHint().height());
            if (limiter && clip) capture(&control, QStringLiteral("OutputCapControl-limiter-on-clip-on"));
            if (!limiter && !clip) capture(&control, QStringLiteral("OutputCapControl-both-off"));
        }
    }
    EXPECT_TRUE(history.empty()) << "showing a copy stores nothing";
}

// The stored bus is checked right after each click, the widgets only after a pump. Switching off
// must leave -4.5 in the bus, because switching on again shows the number from there.
TEST_F(OutputCapControlTest, TheLimiterSwitchKeepsTheStoredThreshold) {
    auto changed = bus;
    changed.limiterThresholdDb = -4.5f;
    store(changed);

    flip(limiterSwitch);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(stored(bus.id).limiterEnabled);
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -4.5f);
    pump();
    EXPECT_FALSE(limiterSwitch->isChecked());
    EXPECT_FALSE(thresholdSlider->isVisible());

    flip(limiterSwitch);
    EXPECT_TRUE(stored(bus.id).limiterEnabled);
    pump();
    EXPECT_TRUE(thresholdSlider->isVisible());
    EXPECT_EQ(thresholdText->text(), QStringLiteral("-4.5 dBFS"));
}

TEST_F(OutputCapControlTest, DraggingTheThresholdStoresEveryStepOnTheGrid) {
    SteppedSlider* slider = thresholdSlider;
    // Positions come from the scale's index for a value, not from pixels, so the drag starts on
    // the handle at the default -0.1 and ends at -3.0 whatever the slider's width.
    const QPoint from = handleCentre(slider, slider->scale().indexOf(-0.1));
    const QPoint to = handleCentre(slider, slider->scale().indexOf(-3.0));
    press(slider, from);
    ASSERT_TRUE(slider->isSliderDown());
    // The 29 steps from -0.1 to -3.0 are covered in six moves of nearly five steps each; the last,
    // 6/6, lands exactly on the target.
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseEvent(QTest::MouseMove, slider, Qt::LeftButton, {}, from + (to - from) * i / 6);
        pump();  // the embedder hands over each new copy while the handle is held
    }
    release(slider, to);
    pump();

    // At least two entries show that values are stored during the drag and not just once on
    // release.
    ASSERT_GE(history.size(), 2u);
    for (const auto& step : history) {
        EXPECT_TRUE(step.limiterEnabled);
        EXPECT_TRUE(onGrid(step.limiterThresholdDb, 0.1)) << step.limiterThresholdDb;
    }
    EXPECT_EQ(history.back().limiterThresholdDb, -3.0f);
    EXPECT_EQ(slider->steppedValue(), -3.0);
    EXPECT_EQ(thresholdText->text(), QStringLiteral("-3.0 dBFS"));
}

TEST_F(OutputCapControlTest, AThresholdBelowTheSliderShowsItsTextAndIsNotWrittenBack) {
    auto changed = bus;
    changed.limiterThresholdDb = -20.0f;
    store(changed);
    // The slider ends at -12.0, so its handle rests at index 0 while the text still gives the
    // stored -20.0. Moving the handle there must not count as a user's change, or merely showing
    // the bus would overwrite its threshold.
    EXPECT_EQ(thresholdSlider->value(), 0);
    EXPECT_EQ(thresholdSlider->steppedValue(), -12.0);
    EXPECT_EQ(thresholdText->text(), QStringLiteral("-20.0 dBFS"));
    pump();
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -20.0f);
}

TEST_F(OutputCapControlTest, HardClippingStartsAtMinusSixStepsByHalfDecibelsAndSwitchesOffToNoCap) {
    flip(clipSwitch);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(-6.0f));
    pump();
    ASSERT_TRUE(ceilingSlider->isVisible());
    EXPECT_EQ(ceilingText->text(), QStringLiteral("-6.0 dBFS"));

    SteppedSlider* slider = ceilingSlider;
    slider->setFocus();
    struct Step {
        Qt::Key key;
        float stored;
    };
    // Each key starts from the value the previous one left: -6.0 goes up to -5.5, down to -6.0 and
    // -6.5, then to the two ends, -60.0 and 0.0.
    for (const Step& step : {Step{Qt::Key_Right, -5.5f}, Step{Qt::Key_Left, -6.0f}, Step{Qt::Key_Left, -6.5f},
                             Step{Qt::Key_Home, -60.0f}, Step{Qt::Key_End, 0.0f}}) {
        key(slider, step.key);
        EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(step.stored));
        EXPECT_EQ(slider->steppedValue(), static_cast<double>(step.stored));
    }
    EXPECT_EQ(ceilingText->text(), QStringLiteral("0.0 dBFS"));

    history.clear();
    flip(clipSwitch);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(stored(bus.id).outputCapDb.has_value());
    pump();
    EXPECT_FALSE(ceilingSlider->isVisible());

    // A ceiling chosen earlier is not remembered.
    flip(clipSwitch);
    // The last ceiling was 0.0, but switching off stored no value at all, so switching on has only
    // the starting value of -6.0 to use.
    EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(-6.0f));
}

// With the bus gone from the list there is nothing to store into. Both switches are clicked, yet
// after the pump they must again show the copy the control holds: clipping off, limiter on.
TEST_F(OutputCapControlTest, ACallForABusNoLongerConfiguredLeavesTheCopyShown) {
    presetBuses({});
    pump();
    flip(clipSwitch);
    flip(limiterSwitch);
    pump();
    EXPECT_FALSE(clipSwitch->isChecked());
    EXPECT_TRUE(limiterSwitch->isChecked());
    EXPECT_TRUE(thresholdSlider->isVisible());
}

}  // namespace
}  // namespace veltro::testing
