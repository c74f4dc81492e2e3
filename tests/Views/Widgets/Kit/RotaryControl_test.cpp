/*
 * Tests a rotary knob with a title and a typed readout, turned by drags, keys, accessible actions
 * and text entry. The fixture keeps the model as a plain float behind a binding that counts its
 * writes. A drag holds a pending value that the knob and readout show, and the binding receives it
 * at the release; keys, accessible steps and typed entries write at once. Tests therefore compare
 * what is shown with what is written, and call make before any helper and setValue before counting
 * writes. The last tests compare the knob's pixels with its drawing painted directly.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/RotaryLaw.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

// One knob low in a tall window, so that long drags stay inside the window.
class RotaryControlTest : public ViewTest {
protected:
    // May be called again within a test: replacing the window deletes the old one together with
    // its control, and control is then set to the new one. The bound value and the write count
    // carry over, so setValue should follow.
    void make(FloatRange range, RotaryControl::Options options = {}) {
        window = std::make_unique<QWidget>();
        window->resize(240, 1400);
        control = new RotaryControl(QStringLiteral("Delay"),
                                    {[this]() { return value; },
                                     [this](float v) {
                                         value = v;
                                         ++writes;
                                     }},
                                    range, std::move(options), window.get());
        control->move(60, 1100);
        control->adjustSize();
        window->show();
        activate(window.get());
    }
    // Changes the model past the binding, so the change is not counted, and then tells the control
    // to read it. Writes start again from zero, which lets a loop check the count of each case by
    // itself.
    void setValue(float v) {
        value = v;
        writes = 0;
        control->valueMayHaveChanged();
    }
    QWidget* knob() const { return byName(control, QStringLiteral("rotaryKnob")); }
    NumericField* field() const { return byName<NumericField>(control, QStringLiteral("readout")); }
    QLabel* fieldDisplay() const { return byName<QLabel>(field(), QStringLiteral("numericDisplay")); }
    QLineEdit* fieldEditor() const { return byName<QLineEdit>(field(), QStringLiteral("numericEditor")); }
    QLabel* titleLabel() const { return byName<QLabel>(control, QStringLiteral("titleLabel")); }
    QPoint centre() const { return knob()->rect().center(); }
    // Widget y grows downwards, so a positive number of points moves up, which raises the value,
    // and a negative one moves down.
    QPoint up(int points) const { return centre() - QPoint(0, points); }
    // Leaves the button down: a test goes on with moveTo and ends the drag with releaseAt, or cuts
    // it short on purpose.
    void press() { QTest::mousePress(knob(), Qt::LeftButton, {}, centre()); }
    void moveTo(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        // QTest::mouseMove has no parameter for modifiers, which the fine drags need, so the move
        // is sent through mouseEvent.
        QTest::mouseEvent(QTest::MouseMove, knob(), Qt::LeftButton, modifiers, at);
        pump();
    }
    void releaseAt(QPoint at) {
        QTest::mouseRelease(knob(), Qt::LeftButton, {}, at);
        pump();
    }
    QString readout() const { return fieldDisplay()->text(); }
    // The interface belongs to Qt's accessibility cache; callers do not delete it.
    QAccessibleInterface* accessible() const { return QAccessible::queryAccessibleInterface(knob()); }

    std::unique_ptr<QWidget> window;
    RotaryControl* control = nullptr;
    float value = 0.0f;
    int writes = 0;
};

TEST_F(RotaryControlTest, ADragShowsItsValueAndWritesItOnceOnRelease) {
    make({0.0f, 100.0f});
    setValue(25.0f);
    // The pointer sweeps 270 degrees from -135, so a quarter of the travel is -135 + 67.5 = -67.5.
    // The arc measures against the full circle: 0.25 of 270/360 is 0.1875.
    EXPECT_DOUBLE_EQ(RotaryKnob::pointerAngle(control->fraction()), -67.5);
    EXPECT_DOUBLE_EQ(RotaryKnob::arcFraction(control->fraction()), 0.1875);
    EXPECT_EQ(readout(), QStringLiteral("25.00"));

    press();
    // 160 points make the whole travel, so 80 points add half of the range: 25 + 50 = 75.
    for (int dy : {20, 40, 60, 80}) moveTo(up(dy));
    EXPECT_TRUE(control->isDragging());
    EXPECT_FLOAT_EQ(control->shownValue(), 75.0f);
    EXPECT_EQ(readout(), QStringLiteral("75.00"));
    EXPECT_EQ(accessible()->text(QAccessible::Value), QStringLiteral("75.00"));
    EXPECT_EQ(writes, 0) << "nothing is written during the drag";
    releaseAt(up(80));
    EXPECT_EQ(writes, 1);
    EXPECT_FLOAT_EQ(value, 75.0f);
    EXPECT_FALSE(control->isDragging());
}

// The fine scale is a tenth of the normal one and applies to the distance from the press, not just
// to the part moved with the modifier held. At 60 points that gives 25 + 3.75 = 28.75 even when
// Alt comes after 40, and 25 + 37.5 = 62.5 once Alt is let go.
TEST_F(RotaryControlTest, AltOrShiftMakeTheWholeTravelFine) {
    make({0.0f, 100.0f});
    const struct {
        const char* name;
        Qt::KeyboardModifiers first, second;
        float shownAt60;
    } cases[] = {
        {"Alt", Qt::AltModifier, Qt::AltModifier, 28.75f},
        {"Shift", Qt::ShiftModifier, Qt::ShiftModifier, 28.75f},
        {"Alt after 40", {}, Qt::AltModifier, 28.75f},
        {"Alt let go after 40", Qt::AltModifier, {}, 62.5f},
    };
    for (const auto& c : cases) {
        setValue(25.0f);
        press();
        moveTo(up(20), c.first);
        moveTo(up(40), c.first);
        moveTo(up(60), c.second);
        EXPECT_FLOAT_EQ(control->shownValue(), c.shownAt60) << c.name;
        moveTo(up(80), c.second);
        // The release carries no modifier, yet the fine cases still expect 30 and not 75: the
        // release writes the value last shown and does not work it out again at the normal scale.
        releaseAt(up(80));
        EXPECT_EQ(writes, 1) << c.name;
        EXPECT_FLOAT_EQ(value, c.second == Qt::KeyboardModifiers() ? 75.0f : 30.0f) << c.name;
    }
}

TEST_F(RotaryControlTest, LongDragsStopAtTheBounds) {
    make({0.0f, 100.0f});
    const struct {
        float start;
        int dy;
        float end;
    } cases[] = {{60.0f, 500, 100.0f}, {3.0f, 500, 100.0f}, {60.0f, -1000, 0.0f}};
    // 500 points are worth 312.5 here and 1000 points 625, so each drag runs well past its bound.
    // The comparison is exact because the bound itself has to be written.
    for (const auto& c : cases) {
        setValue(c.start);
        drag(knob(), centre(), up(c.dy), {}, 10);
        EXPECT_EQ(value, c.end) << c.dy;
        EXPECT_EQ(writes, 1) << c.dy;
    }
}

TEST_F(RotaryControlTest, LogarithmicKnobCentresTheGeometricMean) {
    make({20.0f, 20000.0f}, {"%.0f Hz", true, ColorRole::Orange});
    // The square root of 20 * 20000 is about 632.46, which is half the travel on the logarithmic
    // scale and so points straight up.
    setValue(632.46f);
    EXPECT_NEAR(RotaryKnob::pointerAngle(control->fraction()), 0.0, 1e-3);
    EXPECT_EQ(readout(), QStringLiteral("632 Hz"));
    // 10 lies below the range and counts as fraction 0. Half the travel from there ends at 632.46;
    // a start from the unbounded position of 10 would have ended near 316.
    setValue(10.0f);
    EXPECT_EQ(control->fraction(), 0.0);
    EXPECT_DOUBLE_EQ(RotaryKnob::pointerAngle(control->fraction()), -135.0);
    drag(knob(), centre(), up(80));
    EXPECT_NEAR(value, 632.46f, 0.01f) << "the drag starts from the fraction of the bound value";
}

TEST_F(RotaryControlTest, AccessibleStepsAreTheKeysStepsAndWriteAtOnce) {
    make({0.0f, 100.0f}, {"%.2f", false, ColorRole::Cyan, KeySteps::linear(1.0, 0.1)});
    QAccessibleInterface* knobElement = accessible();
    ASSERT_NE(knobElement, nullptr);
    EXPECT_EQ(knobElement->text(QAccessible::Name), QStringLiteral("Delay"));
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Delay, type value"));
    QAccessibleActionInterface* actions = knobElement->actionInterface();
    ASSERT_NE(actions, nullptr);

    const struct {
        float start;
        QString action;
        float written;
    } cases[] = {
        {99.5f, QAccessibleActionInterface::increaseAction(), 100.0f},
        {50.0f, QAccessibleActionInterface::increaseAction(), 51.0f},
        {50.0f, QAccessibleActionInterface::decreaseAction(), 49.0f},
        {0.5f, QAccessibleActionInterface::decreaseAction(), 0.0f},
        {49.4f, QAccessibleActionInterface::increaseAction(), 50.0f},
        {100.0f, QAccessibleActionInterface::increaseAction(), 100.0f},
    };
    for (const auto& c : cases) {
        setValue(c.start);
        actions->doAction(c.action);
        EXPECT_FLOAT_EQ(value, c.written) << c.start;
        EXPECT_EQ(writes, c.written != c.start ? 1 : 0) << "a step at the range's end writes nothing";
        EXPECT_EQ(knobElement->text(QAccessible::Value), QString::fromStdString(control->valueText()));
    }

    setValue(50.0f);
    // Assistive tools are told the normal step of 1.0, not the fine one of 0.1.
    EXPECT_DOUBLE_EQ(knobElement->valueInterface()->minimumStepSize().toDouble(), 1.0);

    // A new title reaches three places: the knob's accessible name, the readout's accessible name
    // and the label, which shows it in capitals. An accessible title set afterwards replaces the
    // two spoken names and leaves the label alone.
    control->setTitle(QStringLiteral("Offset"));
    EXPECT_EQ(knobElement->text(QAccessible::Name), QStringLiteral("Offset"));
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Offset, type value"));
    EXPECT_EQ(titleLabel()->text(), QStringLiteral("OFFSET"));
    control->setAccessibleTitle(QStringLiteral("Band 2 Offset"));
    EXPECT_EQ(knobElement->text(QAccessible::Name), QStringLiteral("Band 2 Offset"));
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Band 2 Offset, type value"));
    EXPECT_EQ(titleLabel()->text(), QStringLiteral("OFFSET")) << "the shown title stays";
}

TEST_F(RotaryControlTest, TheReadoutFollowsTheDragAndWritesTypedValues) {
    make({0.0f, 100.0f});
    setValue(25.1f);
    press();
    // 20 points are an eighth of the travel, or 12.5, so 25.1 becomes 37.6.
    moveTo(up(20));
    EXPECT_EQ(readout(), QStringLiteral("37.60")) << "the drag value, before the binding changes";
    EXPECT_FLOAT_EQ(value, 25.1f);
    releaseAt(up(20));

    const struct {
        QString typed;
        float value;
        int writes;
    } cases[] = {
        {QStringLiteral("42"), 42.0f, 1},
        {QStringLiteral("250"), 100.0f, 1},
        {QStringLiteral("20"), 20.0f, 0},  // unchanged
        {QStringLiteral("abc"), 20.0f, 0},
    };
    for (const auto& c : cases) {
        // Starting each case from 20 makes the typed 20 an unchanged entry. 250 is held to the
        // upper bound and written as 100.
        setValue(20.0f);
        click(field());
        pump();
        ASSERT_TRUE(field()->isEditing()) << c.typed.toStdString();
        fieldEditor()->setText(c.typed);
        key(fieldEditor(), Qt::Key_Return);
        EXPECT_FLOAT_EQ(value, c.value) << c.typed.toStdString();
        EXPECT_EQ(writes, c.writes) << c.typed.toStdString();
    }
}

TEST_F(RotaryControlTest, DragsThatNeverStartOrAreCutShortWriteNothing) {
    make({0.0f, 100.0f});
    setValue(40.0f);
    // One point each way is a distance of about 1.4, short of the 2 points that start a drag.
    drag(knob(), centre(), centre() + QPoint(1, 1), {}, 2);
    EXPECT_EQ(writes, 0) << "less than 2 points";
    // The knob widget is a square, so its corner lies outside the round knob, and the long move
    // from there must not turn it.
    drag(knob(), QPoint(1, 1), QPoint(1, -80));
    EXPECT_EQ(writes, 0) << "a press outside the circle";

    press();
    moveTo(up(40));
    // Hiding ends the drag at once, so the release that still arrives finds nothing to write.
    control->hide();
    pump();
    EXPECT_FALSE(control->isDragging());
    releaseAt(up(40));
    EXPECT_EQ(writes, 0) << "hidden mid-drag";
    control->show();
    pump();

    press();
    moveTo(up(40));
    // The tracked pointer shows that the knob goes with its control. Deleting the control also
    // takes it off its parent, so the window will not delete it again.
    QPointer<QWidget> knobWidget = knob();
    delete control;
    control = nullptr;
    pump();
    EXPECT_TRUE(knobWidget.isNull());
    // Sent to the window, since the widget that took the press is gone.
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(100, 1000));
    pump();
    EXPECT_EQ(writes, 0) << "destroyed mid-drag";
    EXPECT_EQ(value, 40.0f);
}

TEST_F(RotaryControlTest, ModelChangesDuringADragAreOverwrittenOnRelease) {
    make({0.0f, 100.0f});
    setValue(25.0f);
    press();
    moveTo(up(80));
    // The drag keeps the start it had at the press: 25 + 50 stays 75. Starting over from the
    // changed model would have shown 60, and the release replaces the 10.
    value = 10.0f;
    control->valueMayHaveChanged();
    EXPECT_EQ(readout(), QStringLiteral("75.00"));
    EXPECT_FLOAT_EQ(control->shownValue(), 75.0f);
    releaseAt(up(80));
    EXPECT_FLOAT_EQ(value, 75.0f);
    EXPECT_EQ(writes, 1);
}

// Page Up and Down are the drag of a tenth of the travel, Shift the fine drag: the keys write what
// those drags write, on either law.
TEST_F(RotaryControlTest, KeysLandOnRoundValuesOfTheKnobsUnit) {
    // Keys go to the next grid point in their direction. With a step of 0.5, -1.56 goes down to
    // -2.0; with the fine 0.1 it goes up to -1.5. A tenth of the 48 dB travel is 4.8, and the page
    // key lands on 5.0. A twelfth of an octave above 250 is about 264.87, written as 265, and
    // 267.9 goes down to that same point instead of a full step to about 253.
    const struct {
        const char* name;
        FloatRange range;
        RotaryControl::Options options;
        float start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float written;
        const char* shown;
    } cases[] = {
        {"gain", {-24.0f, 24.0f}, {"%+.1f dB", false, ColorRole::Purple, KeySteps::linear(0.5, 0.1)}, -1.56f, Qt::Key_Down, {}, -2.0f, "-2.0 dB"},
        {"gain fine", {-24.0f, 24.0f}, {"%+.1f dB", false, ColorRole::Purple, KeySteps::linear(0.5, 0.1)}, -1.56f, Qt::Key_Up, Qt::ShiftModifier, -1.5f, "-1.5 dB"},
        {"gain page", {-24.0f, 24.0f}, {"%+.1f dB", false, ColorRole::Purple, KeySteps::linear(0.5, 0.1)}, 0.0f, Qt::Key_PageUp, {}, 5.0f, "+5.0 dB"},
        {"frequency", {20.0f, 20000.0f}, {"%.0f Hz", true, ColorRole::Cyan, KeySteps::octaves(12, 48)}, 250.0f, Qt::Key_Right, {}, 265.0f, "265 Hz"},
        {"frequency off the grid", {20.0f, 20000.0f}, {"%.0f Hz", true, ColorRole::Cyan, KeySteps::octaves(12, 48)}, 267.9f, Qt::Key_Left, {}, 265.0f, "265 Hz"},
    };
    for (const auto& c : cases) {
        // Builds a new control, because the range and the options are handed over at construction.
        make(c.range, c.options);
        setValue(c.start);
        key(knob(), c.key, c.modifiers);
        EXPECT_FLOAT_EQ(value, c.written) << c.name;
        EXPECT_EQ(readout(), QString::fromLatin1(c.shown)) << c.name;
        EXPECT_EQ(writes, 1) << c.name;
    }
}

TEST_F(RotaryControlTest, ReturnOrF2OnTheKnobOpensTheTypedEntryAndEscapeLeavesIt) {
    make({0.0f, 100.0f}, {"%.2f ms", false, ColorRole::Cyan, KeySteps::linear(1.0, 0.1)});
    setValue(25.0f);
    // Each round ends with the focus back on the knob and no entry open, so the next key starts
    // from the same state; the F2 after the loop relies on this too.
    for (const Qt::Key opener : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
        knob()->setFocus(Qt::TabFocusReason);
        key(knob(), opener);
        pump();
        ASSERT_TRUE(field()->isEditing()) << opener;
        EXPECT_TRUE(fieldEditor()->hasFocus()) << opener;
        QTest::keyClicks(fieldEditor(), QStringLiteral("7"));
        key(fieldEditor(), Qt::Key_Escape);
        EXPECT_FALSE(field()->isEditing()) << opener;
        EXPECT_TRUE(knob()->hasFocus()) << "Escape gives the focus back to the knob";
        EXPECT_EQ(writes, 0) << opener;
    }
    key(knob(), Qt::Key_F2);
    pump();
    // The typed text may carry the unit of the format.
    fieldEditor()->setText(QStringLiteral("42.5 ms"));
    key(fieldEditor(), Qt::Key_Return);
    pump();
    // The focus returns to the knob, which itself opens the entry on Return, so the Return that
    // commits must not act a second time there.
    EXPECT_FALSE(field()->isEditing()) << "Return commits, and does not open the entry again";
    EXPECT_FLOAT_EQ(value, 42.5f);
    EXPECT_TRUE(knob()->hasFocus());
    // Tab goes on from the knob to its readout, which takes Return as well.
    knob()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    pump();
    EXPECT_TRUE(field()->hasFocus()) << "Tab reaches the readout";
    key(field(), Qt::Key_Return);
    pump();
    EXPECT_TRUE(field()->isEditing());
    // Escape returns the focus to where the entry was opened from: here the readout, in the loop
    // above the knob.
    key(fieldEditor(), Qt::Key_Escape);
    EXPECT_TRUE(field()->hasFocus()) << "the readout's own entry gives the focus back to it";
}

TEST_F(RotaryControlTest, TheKnobTakesTheFocusAndTurnsByTheKeys) {
    make({0.0f, 100.0f}, {"%.2f", false, ColorRole::Cyan, KeySteps::linear(1.0, 0.1)});
    EXPECT_EQ(knob()->focusPolicy(), Qt::StrongFocus);
    click(knob());
    EXPECT_TRUE(knob()->hasFocus()) << "a click focuses the knob";
    // Page keys move a tenth of the travel, 25 to 35, and with Shift a hundredth, 25 to 24. The
    // arrows move by 1, or by 0.1 with Shift.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float written;
    } cases[] = {
        {Qt::Key_Up, {}, 26.0f},          {Qt::Key_Right, {}, 26.0f},          {Qt::Key_Down, {}, 24.0f},
        {Qt::Key_Left, {}, 24.0f},        {Qt::Key_Up, Qt::ShiftModifier, 25.1f}, {Qt::Key_Down, Qt::ShiftModifier, 24.9f},
        {Qt::Key_PageUp, {}, 35.0f},      {Qt::Key_Home, {}, 0.0f},            {Qt::Key_End, {}, 100.0f},
        {Qt::Key_PageDown, Qt::ShiftModifier, 24.0f},
    };
    for (const auto& c : cases) {
        setValue(25.0f);
        key(knob(), c.key, c.modifiers);
        EXPECT_FLOAT_EQ(value, c.written) << c.key;
        EXPECT_EQ(writes, 1) << c.key;
        EXPECT_EQ(readout(), QString::number(static_cast<double>(c.written), 'f', 2)) << c.key;
    }
    // At an end a further step writes nothing; keys wait while a drag is under way.
    setValue(100.0f);
    key(knob(), Qt::Key_Up);
    EXPECT_EQ(writes, 0);
    setValue(25.0f);
    press();
    moveTo(up(40));
    // End would write 100 at once. It is ignored during the drag, and the release writes 25 + 25 =
    // 50.
    key(knob(), Qt::Key_End);
    EXPECT_EQ(writes, 0);
    releaseAt(up(40));
    EXPECT_FLOAT_EQ(value, 50.0f);
    // A key the knob does not use goes on to its parent.
    setValue(25.0f);
    key(knob(), Qt::Key_A);
    EXPECT_EQ(writes, 0);
}

// Disabling the control has to stop each way in: the drag, the typed entry and the accessible
// action, which also drops out of the list of action names.
TEST_F(RotaryControlTest, ADisabledKnobTakesNoDragTypingOrAccessibleStep) {
    make({0.0f, 100.0f});
    setValue(50.0f);
    control->setEnabled(false);
    drag(knob(), centre(), up(80));
    click(field());
    pump();
    EXPECT_FALSE(field()->isEditing());
    accessible()->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_FALSE(accessible()->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(value, 50.0f);

    // Disabled mid-drag: the drag ends unwritten.
    control->setEnabled(true);
    press();
    moveTo(up(40));
    // The drag was showing 75 by now. Disabling drops it, the later release writes nothing, and
    // the readout goes back to the bound 50.
    control->setEnabled(false);
    releaseAt(up(40));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(readout(), QStringLiteral("50.00"));
}

// The largest channel difference between the knob as it paints itself and its drawing painted
// directly, both over the same opaque colour at `scale` device pixels per pixel.
int knobError(QWidget* knob, float fraction, ColorRole tint, qreal scale) {
    const auto frame = [&] {
        // The image is sized in device pixels and its ratio set to match, so both paintings can
        // use the widget's own coordinates at either scale.
        QImage image(knob->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(40, 44, 52));
        return image;
    };
    QImage painted = frame();
    // With DrawChildren alone the widget's window background is left out, so the fill of the image
    // stays beneath the knob as it does in the direct drawing.
    knob->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage direct = frame();
    {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget is larger than the drawing by an equal margin on each side, and the direct
        // drawing has to be shifted by that margin to line up.
        const double bleed = (knob->width() - RotaryKnob::kSize) / 2.0;
        painter.translate(bleed, bleed);
        const Appearance appearance = ViewTheme::appearanceOf(knob);
        PlanPainter::paint(painter, RotaryKnob::plan(fraction, tint, ConsoleStyle::panel(appearance).toRgba()), appearance);
    }
    int worst = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            // These are device pixels, four to each widget pixel at 2x. Alpha is not compared, as
            // both images start from an opaque fill.
            const QRgb a = painted.pixel(x, y), b = direct.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    return worst;
}

// Repainting a knob copies its kept drawing: at 1x and 2x it is the drawing of its value, also
// after the value, the tint or the scale changed since the last paint.
TEST_F(RotaryControlTest, AKeptKnobIsTheDrawingOfItsValueAndTint) {
    make({0.0f, 100.0f});
    // Going back to 1x after 2x shows that a drawing kept for the other scale is not reused, and
    // the repeated 25 covers a value that did not change. One level of difference per channel is
    // allowed.
    for (const qreal scale : {1.0, 2.0, 1.0}) {
        for (const float v : {25.0f, 25.0f, 80.0f}) {
            setValue(v);
            for (const ColorRole tint : {ColorRole::Cyan, ColorRole::Orange}) {
                control->setTint(tint);
                EXPECT_LE(knobError(knob(), v / 100.0f, tint, scale), 1) << v << " at " << scale << "x";
            }
        }
    }
}

TEST_F(RotaryControlTest, LayoutAndCapture) {
    make({0.0f, 100.0f});
    EXPECT_GE(control->width(), RotaryControl::kMinimumWidth);
    EXPECT_EQ(titleLabel()->text(), QStringLiteral("DELAY"));
    EXPECT_EQ(fieldDisplay()->width(), 84);

    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setSpacing(20);
    float delay = 12.5f, frequency = 80.0f, gain = -3.0f;
    // The binding refers to the caller's variable, which has to live as long as the control does.
    const auto bind = [](float& v) { return FloatBinding{[&v]() { return v; }, [&v](float x) { v = x; }}; };
    layout->addWidget(new RotaryControl(QStringLiteral("Delay"), bind(delay), {0.0f, 100.0f}, {"%.2f ms", false, ColorRole::Cyan}));
    layout->addWidget(new RotaryControl(QStringLiteral("Frequency"), bind(frequency), {20.0f, 20000.0f},
                                        {"%.0f Hz", true, ColorRole::Orange}));
    auto* disabled = new RotaryControl(QStringLiteral("Gain"), bind(gain), {-24.0f, 24.0f}, {"%+.1f dB", false, ColorRole::Purple});
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    // The test does not show or resize the row itself, so the capture stays ahead of the checks
    // that read its layout.
    capture(&row, QStringLiteral("RotaryControl-linear-log-disabled"));

    // Left to right without overlap, each with its title and value; the knobs of the two enabled ones
    // stand where their values put them on a linear and a logarithmic scale.
    const QList<RotaryControl*> controls = row.findChildren<RotaryControl*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), 3);
    const struct {
        const char* title;
        const char* value;
        float fraction;  // of the knob's travel; below 0: not checked
        ColorRole tint;
    } shown[] = {
        {"DELAY", "12.50 ms", 0.125f, ColorRole::Cyan},
        {"FREQUENCY", "80 Hz", static_cast<float>(std::log10(80.0 / 20.0) / 3.0), ColorRole::Orange},
        {"GAIN", "-3.0 dB", -1.0f, ColorRole::Purple},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(shown[i].title);
        RotaryControl* c = controls[i];
        if (i > 0) {
            // QRect::right is the last column inside the rectangle, so a spacing of 20 puts the
            // next control at right + 21, which passes.
            EXPECT_GE(c->geometry().left(), controls[i - 1]->geometry().right() + 20);
        }
        EXPECT_TRUE(QRect(QPoint(0, 0), row.size()).contains(c->geometry()));
        EXPECT_EQ(byName<QLabel>(c, QStringLiteral("titleLabel"))->text(), QString::fromLatin1(shown[i].title));
        EXPECT_EQ(byName<QLabel>(byName<NumericField>(c, QStringLiteral("readout")), QStringLiteral("numericDisplay"))->text(),
                  QString::fromLatin1(shown[i].value));
        EXPECT_EQ(c->isEnabled(), i < 2);
        // The disabled control has a negative fraction, so its pixels are not compared; its place,
        // title, value and state still are.
        if (shown[i].fraction >= 0.0f) {
            EXPECT_LE(knobError(byName(c, QStringLiteral("rotaryKnob")), shown[i].fraction, shown[i].tint, 1.0), 1);
        }
    }
}

}  // namespace
}  // namespace veltro::testing
