/*
 * Tests the widget that shows the five loudness figures: its layout, its colours and the moments
 * at which it picks up new readings. The readout subscribes to a shared schedule while it is shown
 * and leaves it when hidden. The fixture's advance drives the time, so a test can stop one
 * millisecond short of a refresh and then step onto it. Widgets are found by object name and then
 * addressed by index in the order M, S, I, LRA, Pk, which is also the order of the preset
 * readings.
 */
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <chrono>
#include <memory>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/LiveViewTest.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

using LoudnessReadoutTest = LiveViewTest;

TEST_F(LoudnessReadoutTest, LoudnessReadoutRefreshesOnTheTenthSecondGridWhileStopped) {
    // Holding the pointer keeps the schedule alive after the readout has left it, so its
    // subscribers can still be counted at the end.
    const std::shared_ptr<ConsoleSchedule> schedule = ConsoleClock::schedule(ConsoleClock::loudness);
    // The schedule is shared, so the test compares with this count instead of expecting exactly
    // one subscriber.
    const std::size_t before = schedule->subscriberCount();
    LoudnessReadout readout(state().status(), state().meters());
    readout.show();
    pump();
    const QList<QWidget*> figures = allByName(&readout, QStringLiteral("figure"));
    const QList<QLabel*> values = allByName<QLabel>(&readout, QStringLiteral("loudnessValue"));
    // The loops and indexes below go up to 4, so a missing figure must end the test here.
    ASSERT_EQ(figures.size(), 5);
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(schedule->subscriberCount(), before + 1);

    const Appearance appearance = ViewTheme::appearanceOf(&readout);
    const char* tooltips[] = {"M: -∞ LUFS", "S: -∞ LUFS", "I: -∞ LUFS", "LRA: 0.0 LU", "Pk: -∞ dBFS"};
    const char* labels[] = {"M", "S", "I", "LRA", "Pk"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(figures[i]->toolTip(), plainToolTip(QString::fromUtf8(tooltips[i])));
        // Index 3 is LRA, whose empty reading is 0.0 and not minus infinity.
        EXPECT_EQ(values[i]->text(), QString::fromUtf8(i == 3 ? "0.0" : "-∞"));
        EXPECT_EQ(values[i]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Secondary, appearance));
        EXPECT_NE(byText(figures[i], QString::fromLatin1(labels[i])), nullptr);
    }

    // Figures 12 apart, in table order; label over value 1 apart, leading; their fonts.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(figures[i]->x() - figures[i - 1]->geometry().right() - 1, 12);
    QLabel* label = qobject_cast<QLabel*>(byText(figures[2], QStringLiteral("I")));
    ASSERT_NE(label, nullptr);
    // QRect::bottom is the last row inside the rectangle, hence the extra 1: a label at y 0 with
    // height 11 has bottom 10, and a value at y 12 gives 12 - 10 - 1 = 1. The horizontal gap
    // between figures is worked out the same way with right.
    EXPECT_EQ(values[2]->y() - label->geometry().bottom() - 1, 1);
    EXPECT_EQ(values[2]->x(), label->x());
    EXPECT_EQ(label->font().pixelSize(), 9);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(values[2]->font().pixelSize(), 13);
    EXPECT_EQ(values[2]->font().family(), QString::fromLatin1(kMonospacedFamily));

    // The refresh below has to come from the schedule alone, so processing must be off for it to
    // prove anything.
    ASSERT_FALSE(state().status().isProcessing.get());
    // Moves off the grid first, so that the new readings arrive between two instants. On a tenth
    // of a second grid, starting from an instant, 70 ms are then left, taken as 69 and 1.
    advance(30ms);
    presetLoudness({-18.0f, -16.0f, -23.0f, 5.5f, -0.5f});
    advance(untilNextInstant(ConsoleClock::loudness) - 1ms);
    EXPECT_EQ(values[2]->text(), QString::fromUtf8("-∞")) << "not one millisecond before the instant";
    advance(1ms);
    EXPECT_EQ(values[2]->text(), QStringLiteral("-23.0"));
    EXPECT_EQ(figures[2]->toolTip(), plainToolTip(QStringLiteral("I: -23.0 LUFS")));
    // -23.0 lies on an edge and belongs to the lower band, so it is Blue; the peak of -0.5 is
    // above -1.0 and therefore Red.
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, appearance));
    EXPECT_EQ(values[4]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Red, appearance));
    EXPECT_EQ(values[3]->text(), QStringLiteral("5.5"));

    // Colours follow the appearance.
    ViewTheme::applyAppearance(&readout, Appearance::Dark);
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, Appearance::Dark));
    // Goes back after Dark, so at least one of the two steps is a real change whichever appearance
    // the widget started with.
    ViewTheme::applyAppearance(&readout, Appearance::Light);
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, Appearance::Light));

    readout.hide();
    // Hiding is enough to leave the schedule; the readout itself still exists at this point.
    EXPECT_EQ(schedule->subscriberCount(), before);
}

TEST_F(LoudnessReadoutTest, Captures) {
    // Red, green, blue, grey and orange.
    presetLoudness({-8.2f, -16.0f, -24.0f, 6.5f, -2.1f});
    // Built after the readings are preset, so its first display already has them and no time needs
    // to be advanced.
    LoudnessReadout readout(state().status(), state().meters());
    readout.show();
    pump();
    // The picture shows each value in its colour, in both appearances.
    const ColorRole roles[] = {ColorRole::Red, ColorRole::Green, ColorRole::Blue, ColorRole::Secondary, ColorRole::Orange};
    const QList<QLabel*> values = allByName<QLabel>(&readout, QStringLiteral("loudnessValue"));
    ASSERT_EQ(values.size(), 5);
    // The callback is told which appearance the picture was taken in, so palette and picture are
    // judged against the same one.
    capture(&readout, QStringLiteral("LoudnessReadout-coloured"), [&](const QImage& picture, Appearance appearance) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(values[i]->palette().color(QPalette::WindowText), ViewTheme::color(roles[i], appearance)) << "value " << i;
        // Counts the texts that were examined. Without the lower bound of 5, the empty list of
        // missing texts would also pass if nothing had been looked at.
        int looked = 0;
        EXPECT_EQ(textsNotShown(picture, &readout, &looked), QStringList());
        EXPECT_GE(looked, 5);
    });
}

}  // namespace
}  // namespace veltro::testing
