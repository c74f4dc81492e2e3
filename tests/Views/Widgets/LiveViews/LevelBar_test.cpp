/*
 * Drives the single-channel level bar through setLevel() under a virtual clock, then checks its
 * ballistics and painted pixels. A changed level runs one step over the time since the last one;
 * an unchanged level runs none, and its time counts towards the next change. A rise shows at once,
 * while a fall runs at 0.6 a second and stops at the new level. The peak stays for its hold time
 * and begins to fall in the step after the one that ends the hold.
 */
#include <QHBoxLayout>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>

#include <chrono>

#include "Models/UserPreferences.hpp"
#include "Views/Widgets/LiveViews/LevelBar.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

class LevelBarTest : public ViewTest {};

TEST_F(LevelBarTest, NewLevelsInVirtualTimeFallHoldAndLatch) {
    LevelBar bar(0.4f, 100);
    bar.show();
    EXPECT_FLOAT_EQ(bar.ballistics().displayed(), 0.4f) << "appearing shows the level without a rise";
    EXPECT_FLOAT_EQ(bar.ballistics().peakLevel(), 0.0f) << "the first level runs no step";

    advance(100ms);
    bar.setLevel(1.0f);
    EXPECT_TRUE(bar.ballistics().clipLatched());
    advance(500ms);
    // Half a second takes 0.6 × 0.5 = 0.3 off the shown 1.0, giving 0.7, and leaves 1.0 s of the
    // default hold of 1.5 s.
    bar.setLevel(0.3f);
    EXPECT_FLOAT_EQ(bar.ballistics().displayed(), 0.7f);
    EXPECT_FLOAT_EQ(bar.ballistics().peakLevel(), 1.0f);

    advance(5s);
    bar.setLevel(0.3f);  // unchanged: everything stands still
    EXPECT_FLOAT_EQ(bar.ballistics().displayed(), 0.7f);
    EXPECT_TRUE(bar.ballistics().clipLatched());

    bar.setLevel(0.2f);  // the whole pause in one step
    // The step covers the full 5 s: the fall of 3.0 is cut off at the new level 0.2, and the hold
    // and the latch both run out.
    EXPECT_FLOAT_EQ(bar.ballistics().displayed(), 0.2f);
    EXPECT_FLOAT_EQ(bar.ballistics().peakLevel(), 1.0f);
    EXPECT_FALSE(bar.ballistics().clipLatched());
    advance(500ms);
    bar.setLevel(0.1f);
    // The hold ended in the step before, so the peak now falls 0.6 × 0.5 = 0.3.
    EXPECT_FLOAT_EQ(bar.ballistics().peakLevel(), 0.7f);
}

TEST_F(LevelBarTest, HoldAndLatchTimesComeFromTheSettingsOfTheViewServices) {
    // The shortest times offered, far from the defaults.
    settings.setDouble(UserPreferences::Key::peakHoldSeconds, 0.5);
    settings.setDouble(UserPreferences::Key::clipLatchSeconds, 1.0);
    // The bar is built after both settings are written, so they are in place before its first
    // step.
    LevelBar bar(0.0f, 60);
    bar.show();
    bar.setLevel(1.0f);
    advance(600ms);
    bar.setLevel(0.5f);  // the hold ends in this step; the peak falls from the next
    EXPECT_FLOAT_EQ(bar.ballistics().peakLevel(), 1.0f);
    advance(100ms);
    bar.setLevel(0.4f);
    // The fall covers just this step of 100 ms: 1.0 - 0.6 × 0.1 = 0.94. The latch has run for 0.7
    // s of its 1.0 s and ends in the next step, at 1.1 s.
    EXPECT_NEAR(bar.ballistics().peakLevel(), 0.94f, 1e-6);
    EXPECT_TRUE(bar.ballistics().clipLatched());
    advance(400ms);
    bar.setLevel(0.3f);
    EXPECT_FALSE(bar.ballistics().clipLatched());
}

TEST_F(LevelBarTest, AStepOfTheWallClockAloneChangesNothing) {
    LevelBar bar(0.0f, 60);
    bar.show();
    bar.setLevel(0.9f);
    clock.stepWall(-3600.0);
    // No virtual time has passed, so the step is zero: nothing falls and the hold keeps its full
    // 1.5 s.
    bar.setLevel(0.8f);
    EXPECT_FLOAT_EQ(bar.ballistics().displayed(), 0.9f);
    EXPECT_FLOAT_EQ(bar.ballistics().peakHoldRemaining(), 1.5f);
    clock.stepWall(7200.0);
    advance(100ms);
    bar.setLevel(0.7f);
    // Just the 100 ms count, not the 7200 s of the wall clock: 0.9 - 0.06 = 0.84, and 1.5 - 0.1 =
    // 1.4 of the hold.
    EXPECT_NEAR(bar.ballistics().displayed(), 0.84f, 1e-6);
    EXPECT_NEAR(bar.ballistics().peakHoldRemaining(), 1.4f, 1e-6);
}

TEST_F(LevelBarTest, PaintsTheFillPeakLineAndClipMark) {
    LevelBar bar(0.0f, 100);
    bar.show();
    bar.setLevel(1.0f);
    advance(1s);
    bar.setLevel(0.5f);  // fill at 0.9 after the fall, peak line on top, clip lit
    advance(500ms);
    bar.setLevel(0.55f);  // fill 0.6, peak held at the top
    const QImage image = bar.grab().toImage();
    const Appearance appearance = ViewTheme::appearanceOf(&bar);
    // On a bar 100 high a row stands for 0.01 of level. Row 1 lies within the clip mark, row 90 is
    // lit by a fill above about 0.1, and row 20 stays clear of a fill below about 0.79.
    EXPECT_EQ(QColor(image.pixel(2, 1)), ViewTheme::color(ColorRole::Red, appearance)) << "clip mark";
    EXPECT_EQ(QColor(image.pixel(2, 90)), ViewTheme::color(ColorRole::Green, appearance)) << "fill";
    EXPECT_NE(QColor(image.pixel(2, 20)), ViewTheme::color(ColorRole::Green, appearance)) << "above the fill";
}

// The bar inside a small host that shows the window background; the picture shows the bar inside the
// host's margins, lit from the bottom (green, red at full scale), with the clip mark red on top only when
// `clipped`.
void captureBar(ViewHarness& harness, float first, float second, bool clipped, const QString& name) {
    QWidget host;
    host.setAutoFillBackground(true);
    // The host owns the layout and, once the bar is added, the bar too, so both go when the host
    // leaves scope.
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* bar = new LevelBar(0.0f, 80);
    layout->addWidget(bar);
    host.show();
    bar->setLevel(first);
    harness.advance(std::chrono::seconds(1));
    bar->setLevel(second);
    harness.capture(&host, name);

    EXPECT_EQ(bar->geometry().topLeft(), QPoint(8, 8)) << name.toStdString();
    // QRect::bottom() is the last row inside the rectangle, so a margin of 8 puts it at height - 9
    // and not height - 8.
    EXPECT_EQ(bar->geometry().bottom(), host.height() - 9) << name.toStdString();
    const QImage image = host.grab().toImage();
    const Appearance appearance = ViewTheme::appearanceOf(&host);
    const QPoint top = bar->geometry().topLeft() + QPoint(2, 1);
    const QPoint low = bar->geometry().bottomLeft() + QPoint(2, -2);
    EXPECT_EQ(QColor(image.pixel(top)) == ViewTheme::color(ColorRole::Red, appearance), clipped) << name.toStdString();
    // `clipped` also picks the fill colour here, so a clipping call needs a second level above
    // 0.95, and any other call one of at most 0.8.
    EXPECT_EQ(QColor(image.pixel(low)), ViewTheme::color(clipped ? ColorRole::Red : ColorRole::Green, appearance))
        << name.toStdString();
    EXPECT_EQ(QColor(image.pixel(2, 2)), host.palette().color(QPalette::Window)) << name.toStdString() << ": the margin";
}

TEST_F(LevelBarTest, Captures) {
    // The fall from 0.8 stops at 0.5 within the second while the peak is still held at 0.8, so the
    // picture shows fill and peak line apart.
    captureBar(*this, 0.8f, 0.5f, false, QStringLiteral("LevelBar-peak"));
    captureBar(*this, 0.5f, 1.0f, true, QStringLiteral("LevelBar-clip"));
}

}  // namespace
}  // namespace veltro::testing
