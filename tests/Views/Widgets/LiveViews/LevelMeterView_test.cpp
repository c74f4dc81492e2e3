/*
 * Drives the two-channel meter widget through setLevels() under a virtual clock and checks its
 * ballistics and painted pixels. setLevels() runs one update for each channel whose level changed,
 * and the second of two updates in one call finds no time left to count. Since both channels draw
 * on one hold, a step with both below their peaks costs it twice the time. The clip latch is
 * shared as well, so either channel lights the mark on both columns.
 */
#include <QHBoxLayout>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>

#include <chrono>

#include "Views/Widgets/LiveViews/LevelMeterView.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

class LevelMeterViewTest : public ViewTest {};

TEST_F(LevelMeterViewTest, UpdatesOncePerChangedLevelInVirtualTime) {
    LevelMeterView meter(0.5f, 0.5f, 60);
    meter.show();
    EXPECT_FLOAT_EQ(meter.ballistics().peakLeft(), 0.0f) << "the first levels run no update";
    meter.setLevels(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakLeft(), 0.0f) << "unchanged levels run no update";

    meter.setLevels(0.8f, 0.6f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakLeft(), 0.8f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakRight(), 0.6f);

    advance(250ms);
    meter.setLevels(0.1f, 0.1f);  // two updates, the second with no time: the hold loses 2 × 0.25
    // In the first update both channels take 0.25 off the hold, 1.5 - 0.5 = 1.0; the second has a
    // step of zero and takes nothing.
    EXPECT_FLOAT_EQ(meter.ballistics().holdTimer(), 1.0f);
    advance(250ms);
    meter.setLevels(0.2f, 0.1f);  // only the left changed: one update
    EXPECT_FLOAT_EQ(meter.ballistics().holdTimer(), 0.5f);
    advance(500ms);
    meter.setLevels(0.1f, 0.2f);  // the hold runs out: both fall 0.5 × 0.5
    // The left alone uses up the remaining 0.5 of the hold, so both peaks fall in this step: 0.8 -
    // 0.25 = 0.55 and 0.6 - 0.25 = 0.35.
    EXPECT_FLOAT_EQ(meter.ballistics().peakLeft(), 0.55f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakRight(), 0.35f);

    advance(3s);
    // A step of 3 s allows a fall of 1.5, more than either peak has left, so both stop at zero.
    meter.setLevels(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakLeft(), 0.0f);
    EXPECT_FLOAT_EQ(meter.ballistics().peakRight(), 0.0f);
}

TEST_F(LevelMeterViewTest, AStepOfTheWallClockAloneChangesNothing) {
    // The meter is never shown here: its ballistics run from setLevels() alone.
    LevelMeterView meter(0.0f, 0.0f, 60);
    meter.setLevels(0.7f, 0.7f);
    clock.stepWall(-86400.0);
    meter.setLevels(0.6f, 0.6f);
    EXPECT_FLOAT_EQ(meter.ballistics().holdTimer(), 1.5f);
    advance(100ms);
    // The right keeps its level, so just one update runs, yet that update still counts both
    // channels against the hold.
    meter.setLevels(0.5f, 0.6f);
    EXPECT_NEAR(meter.ballistics().holdTimer(), 1.3f, 1e-6);  // both below: 2 × 0.1
}

TEST_F(LevelMeterViewTest, PaintsTwoMetersSharingTheClipMark) {
    LevelMeterView meter(0.0f, 0.0f, 100);
    meter.show();
    meter.setLevels(0.3f, 0.99f);
    // Dropping the right to 0.5 takes its fill away from the top rows, so red in row 1 can come
    // from the latched mark alone. It also brings the fill back to green for the check in row 90.
    meter.setLevels(0.3f, 0.5f);
    EXPECT_EQ(meter.size(), QSize(21, 100));
    const QImage image = meter.grab().toImage();
    const Appearance appearance = ViewTheme::appearanceOf(&meter);
    const QColor red = ViewTheme::color(ColorRole::Red, appearance);
    const QColor green = ViewTheme::color(ColorRole::Green, appearance);
    EXPECT_EQ(QColor(image.pixel(5, 1)), red);
    EXPECT_EQ(QColor(image.pixel(16, 1)), red);
    EXPECT_EQ(QColor(image.pixel(5, 90)), green);
    EXPECT_EQ(QColor(image.pixel(16, 90)), green);
    // A left level of 0.3 on a height of 100 fills the rows from 70 down, so row 50 is clear of
    // it.
    EXPECT_NE(QColor(image.pixel(5, 50)), green) << "above the left fill";
}

// The meter inside a small host; the picture shows both columns inside the host's margins, lit green
// from the bottom, with the shared clip mark red on top of both only when `clipped`.
void captureMeter(ViewHarness& harness, float left, float right, bool clipped, const QString& name) {
    QWidget host;
    host.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* meter = new LevelMeterView(0.0f, 0.0f, 80);
    layout->addWidget(meter);
    host.show();
    meter->setLevels(left, right);
    harness.advance(std::chrono::milliseconds(200));
    // Both levels drop after 200 ms, well inside the hold, so the peaks stay up while the fills
    // sink: 0.9 and 0.7 become 0.54 and 0.35. The factors also keep the fills at 0.8 or less,
    // which the check for green below needs.
    meter->setLevels(left * 0.6f, right * 0.5f);
    harness.capture(&host, name);

    EXPECT_EQ(meter->geometry().topLeft(), QPoint(8, 8)) << name.toStdString();
    EXPECT_EQ(meter->size(), QSize(21, 80)) << name.toStdString();
    const QImage image = host.grab().toImage();
    const Appearance appearance = ViewTheme::appearanceOf(&host);
    // One x position inside each of the two columns, counted from the meter's left edge.
    for (const int column : {5, 16}) {
        const QPoint at = meter->geometry().topLeft() + QPoint(column, 0);
        EXPECT_EQ(QColor(image.pixel(at + QPoint(0, 1))) == ViewTheme::color(ColorRole::Red, appearance), clipped)
            << name.toStdString() << ", column " << column;
        EXPECT_EQ(QColor(image.pixel(at + QPoint(0, 76))), ViewTheme::color(ColorRole::Green, appearance))
            << name.toStdString() << ", column " << column;
    }
    EXPECT_EQ(QColor(image.pixel(2, 2)), host.palette().color(QPalette::Window)) << name.toStdString() << ": the margin";
}

TEST_F(LevelMeterViewTest, Captures) {
    captureMeter(*this, 0.9f, 0.7f, false, QStringLiteral("LevelMeterView-peak"));
    // Just the left reaches the clip threshold of 0.99, yet the mark is expected on both columns.
    captureMeter(*this, 0.99f, 0.85f, true, QStringLiteral("LevelMeterView-clip"));
}

}  // namespace
}  // namespace veltro::testing
