/*
 * Checks a slider whose whole-number positions stand for steps of 0.05 between 0 and 20. Values
 * from the model enter through setModelValue() and are not reported, while keys, the wheel and
 * typed text move the slider and are reported through valueChosen. The fixture shows and activates
 * the slider before each test, since key input and focus depend on it.
 */
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QStyle>
#include <QStyleOptionSlider>

#include "Views/Widgets/Kit/SteppedSlider.hpp"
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
    // Asks the style where it draws the handle, using an option filled from the slider's current
    // state. The answer moves with the value, so call this after setting it.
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
    // Declared after the slider because its initialiser connects to it.
    QSignalSpy chosen{&slider, &SteppedSlider::valueChosen};
};

TEST_F(SteppedSliderTest, AModelValueOutsideTheRangeGoesToTheNearerEndAndIsNotReported) {
    slider.setModelValue(45.0);
    EXPECT_EQ(slider.value(), slider.maximum());
    EXPECT_EQ(slider.steppedValue(), 20.0);
    slider.setModelValue(-1.0);
    EXPECT_EQ(slider.value(), 0);
    // In doubles 0.15 / 0.05 comes out just under 3, so cutting off the fraction would give
    // position 2; the value must be rounded.
    slider.setModelValue(0.15);
    EXPECT_EQ(slider.value(), 3);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(SteppedSliderTest, UserStepsReportTheDecimalOfTheStep) {
    slider.setModelValue(0.1);
    slider.setFocus();
    key(&slider, Qt::Key_Right);
    ASSERT_EQ(chosen.count(), 1);
    // The comparison is exact on purpose: 3 * 0.05 in doubles is slightly more than 0.15, and the
    // slider must report the plain decimal.
    EXPECT_EQ(chosen.at(0).at(0).toDouble(), 0.15);
    key(&slider, Qt::Key_End);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(1).at(0).toDouble(), 20.0);
    // The slider stands at its maximum after End, so only a downward turn can move it and cause a
    // third report.
    wheel(&slider, QPoint(100, 15), QPoint(), QPoint(0, -120));
    EXPECT_EQ(chosen.count(), 3);
}

TEST_F(SteppedSliderTest, AModelChangeWaitsWhileTheHandleIsHeld) {
    slider.setModelValue(1.0);
    const QPoint handle = handleCentre();
    press(&slider, handle);
    ASSERT_TRUE(slider.isSliderDown());
    // While the handle is down the slider stays at 1.0 and keeps the 5.0 for later. Release
    // applies it, still without a report, as it came from the model.
    slider.setModelValue(5.0);
    EXPECT_EQ(slider.steppedValue(), 1.0);
    release(&slider, handle);
    EXPECT_EQ(slider.steppedValue(), 5.0);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(SteppedSliderTest, ReturnOrF2OpensATypedEntryThatEscapeLeaves) {
    slider.setModelValue(2.5);
    for (const Qt::Key opener : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
        slider.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&slider, opener);
        auto* entry = slider.findChild<QLineEdit*>(QStringLiteral("typedEntry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(slider.isTyping()) << opener;
        EXPECT_TRUE(entry->hasFocus());
        EXPECT_EQ(entry->text(), QStringLiteral("2.50"));
        QTest::keyClicks(entry, QStringLiteral("9"));
        QTest::keyClick(entry, Qt::Key_Escape);
        EXPECT_FALSE(slider.isTyping());
        EXPECT_FALSE(entry->isVisible());
        EXPECT_TRUE(slider.hasFocus()) << "Escape gives the focus back to the slider";
        EXPECT_EQ(chosen.count(), 0);
    }
    // A typed value goes on the nearest step and is reported as the user's; Return does not reopen.
    QTest::keyClick(&slider, Qt::Key_F2);
    auto* entry = slider.findChild<QLineEdit*>(QStringLiteral("typedEntry"));
    // A decimal comma and a trailing unit are accepted. 7.52 lies 150.4 steps up, which rounds to
    // 150 and gives 7.5.
    entry->setText(QStringLiteral("7,52 dB"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_FALSE(slider.isTyping());
    EXPECT_TRUE(slider.hasFocus());
    EXPECT_DOUBLE_EQ(slider.steppedValue(), 7.5);
    ASSERT_EQ(chosen.count(), 1);
    // takeFirst() also empties the spy, so the final count of 0 speaks for the unreadable text
    // alone.
    EXPECT_DOUBLE_EQ(chosen.takeFirst().at(0).toDouble(), 7.5);
    // Unreadable text changes nothing.
    QTest::keyClick(&slider, Qt::Key_Return);
    entry->setText(QStringLiteral("1.2.3"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(slider.steppedValue(), 7.5);
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(SteppedSliderTest, Picture) {
    slider.setModelValue(7.5);
    // The picture fills the groove up to the handle, at 7.5 of 20, and not beyond, in both appearances.
    const QPoint handle = handleCentre();
    // 220 * 7.5 / 20 is 82.5. The tolerance of 12 allows for the handle's centre not travelling
    // the full width.
    EXPECT_NEAR(handle.x(), slider.width() * 7.5 / 20.0, 12.0);
    capture(&slider, QStringLiteral("SteppedSlider"), [&](const QImage& picture, Appearance) {
        const QColor fill = slider.palette().color(QPalette::Highlight);
        // Samples one column halfway to the handle, which must show the highlight colour, and one
        // halfway from the handle to the right edge, which must not.
        EXPECT_TRUE(columnShows(picture, &slider, &slider, handle.x() / 2, fill));
        EXPECT_FALSE(columnShows(picture, &slider, &slider, (handle.x() + slider.width()) / 2, fill));
    });
}

}  // namespace
}  // namespace veltro::testing
