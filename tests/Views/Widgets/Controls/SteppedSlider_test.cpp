/*
 * Checks a slider whose whole-number positions stand for decimal steps. Values set through
 * setModelValue move it without a valueChosen signal, user input emits the decimal of the step
 * reached, and a model value that comes while the handle is held is applied at release.
 */
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Views/Widgets/Controls/SteppedSlider.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

class SteppedSliderTest : public ViewTest {
protected:
    SteppedSliderTest() {
        slider.resize(220, 30);
        slider.show();
        activate(&slider);
    }
    // initFrom fills only the general widget fields, so the range and position are copied by hand;
    // the style needs them to place the handle.
    QPoint handleCentre() {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
    }

    SteppedSlider slider{SteppedScale(0.0, 20.0, 0.05)};
    // Declared after the slider it watches, so it is built later and destroyed first.
    QSignalSpy chosen{&slider, &SteppedSlider::valueChosen};
};

TEST_F(SteppedSliderTest, AModelValueOutsideTheRangeGoesToTheNearerEndAndIsNotReported) {
    slider.setModelValue(45.0);
    EXPECT_EQ(slider.value(), slider.maximum());
    EXPECT_EQ(slider.steppedValue(), 20.0);
    slider.setModelValue(-1.0);
    EXPECT_EQ(slider.value(), 0);
    slider.setModelValue(0.15);
    // 0.15 / 0.05 gives step 3.
    EXPECT_EQ(slider.value(), 3);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(SteppedSliderTest, UserStepsReportTheDecimalOfTheStep) {
    slider.setModelValue(0.1);
    slider.setFocus();
    key(&slider, Qt::Key_Right);
    ASSERT_EQ(chosen.count(), 1);
    // Compared exactly: 3 * 0.05 in doubles comes out slightly above 0.15, so reporting the bare
    // product would fail here.
    EXPECT_EQ(chosen.at(0).at(0).toDouble(), 0.15);
    key(&slider, Qt::Key_End);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toDouble(), 20.0);
    // The slider stands at its maximum after End, so the wheel turns downward to leave a step to
    // report.
    wheel(&slider, QPoint(100, 15), QPoint(), QPoint(0, -120));
    EXPECT_EQ(chosen.count(), 3);
}

TEST_F(SteppedSliderTest, AModelChangeWaitsWhileTheHandleIsHeld) {
    slider.setModelValue(1.0);
    const QPoint handle = handleCentre();
    press(&slider, handle);
    ASSERT_TRUE(slider.isSliderDown());
    slider.setModelValue(5.0);
    EXPECT_EQ(slider.steppedValue(), 1.0);
    release(&slider, handle);
    EXPECT_EQ(slider.steppedValue(), 5.0);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(SteppedSliderTest, Picture) {
    slider.setModelValue(7.5);
    capture(&slider, QStringLiteral("SteppedSlider"));
}

}  // namespace
}  // namespace veltro::testing
