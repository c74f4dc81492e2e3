/*
 * Drives an equaliser band row through its child controls, as a user would, and checks what it
 * shows and what it hands back. The fixture builds a row whose two callbacks write into shared
 * state: changed bands are appended to a list and removal requests are counted. A test finds a
 * control by its object name, acts on it, then compares that state and the visible texts. The last
 * two tests look at geometry and at rendered pixels instead.
 */
#include "Views/EQEditor/TestBands.hpp"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/EQEditor/EQBandRow.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

class EQBandRowTest : public ViewTest {
protected:
    // The row has no parent, so the returned pointer owns it. Its callbacks capture the fixture,
    // which outlives a row held in a test body.
    std::unique_ptr<EQBandRow> row(EditableBand band, int number = 1) {
        auto made = std::make_unique<EQBandRow>(std::move(band), number, [this] { ++deletes; },
                                                [this](const EditableBand& b) { reported.push_back(b); });
        made->resize(760, 110);
        made->show();
        pump();
        return made;
    }
    // These lookups depend on the object names the row gives its children; renaming one there
    // breaks the tests here.
    static QLabel* number(QWidget* row) { return byName<QLabel>(row, QStringLiteral("numberLabel")); }
    static QComboBox* type(QWidget* row) { return byName<QComboBox>(row, QStringLiteral("typePicker")); }
    static RotaryControl* control(QWidget* row, const char* name) { return byName<RotaryControl>(row, QString::fromLatin1(name)); }
    static QPushButton* remove(QWidget* row) { return byName<QPushButton>(row, QStringLiteral("removeButton")); }

    // Copies in the order they were reported. GoogleTest makes a new fixture for each test, so the
    // list and the counter start empty, but rows built in one test share them.
    std::vector<EditableBand> reported;
    int deletes = 0;
};

TEST_F(EQBandRowTest, ShowsNumberTypeAndKnobTexts) {
    auto shown = row(editableBand("low_shelf", 1000, 0.707f, 0), 9);
    // A single digit is padded to two places; a later test shows that 100 keeps all three.
    EXPECT_EQ(number(shown.get())->text(), QStringLiteral("09"));
    EXPECT_EQ(number(shown.get())->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(shown.get())));
    EXPECT_EQ(type(shown.get())->currentText(), QStringLiteral("Low Shelf"));
    EXPECT_EQ(type(shown.get())->count(), 8);
    EXPECT_EQ(control(shown.get(), "frequencyKnob")->valueText(), "1000 Hz");
    EXPECT_EQ(control(shown.get(), "gainKnob")->valueText(), "+0.0 dB");
    EXPECT_EQ(control(shown.get(), "qKnob")->valueText(), "0.71");
    EXPECT_EQ(remove(shown.get())->accessibleName(), QStringLiteral("Remove band 9"));
    // Building and showing a row must not count as an edit.
    EXPECT_TRUE(reported.empty());
}

// A band's values read as everywhere else on the knobs and in their typed fields: a Q the bands
// take never reads as 0, a gain rounds its halves away from zero.
TEST_F(EQBandRowTest, KnobsAndTheirFieldsReadTheValueAsItIsShownEverywhere) {
    // The gains are picked for their rounding. As a float, 2.35 is stored slightly below the half,
    // so plain one-decimal formatting would give 2.3; -20.25 is stored exactly, and rounding half
    // to even would give -20.2. A small Q gets extra decimals, 0.0012, where 0.707 is cut to 0.71.
    const struct {
        float q, gain;
        const char* qText;
        const char* gainText;
    } rows[] = {
        {0.001f, 2.35f, "0.001", "+2.4 dB"},
        {0.0012f, -20.25f, "0.0012", "-20.3 dB"},
        {0.707f, 0.0f, "0.71", "+0.0 dB"},
    };
    for (const auto& r : rows) {
        auto shown = row(editableBand("peaking", 1000, r.q, r.gain));
        EXPECT_EQ(control(shown.get(), "qKnob")->valueText(), r.qText);
        // The typed field inside the knob has its own text, so it is compared separately from the
        // control's.
        EXPECT_EQ(byName<NumericField>(control(shown.get(), "qKnob"), QStringLiteral("readout"))->valueText(), r.qText);
        EXPECT_EQ(control(shown.get(), "gainKnob")->valueText(), r.gainText);
        EXPECT_TRUE(reported.empty());
    }
}

TEST_F(EQBandRowTest, ChoosingATypeStoresItsNameAndReportsOnce) {
    auto shown = row(editableBand("low_shelf"));
    // With the selection cleared first, the row has to take the type from the index the signal
    // carries, not from the picker's current index. A selection set by code must not report
    // either, or the count below would be 2.
    type(shown.get())->setCurrentIndex(-1);
    Q_EMIT type(shown.get())->activated(5);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(typeText(reported[0]), "notch");
    EXPECT_EQ(typeText(shown->band()), "notch");
}

TEST_F(EQBandRowTest, AKnobDragReportsOnceAtItsEndAndSetBandReportsNothing) {
    auto shown = row(editableBand("peaking", 1000, 1, 0));
    QWidget* knob = byName(control(shown.get(), "gainKnob"), QStringLiteral("rotaryKnob"));
    // Screen y grows downwards, so subtracting 40 drags up, which raises the gain. The values
    // passed on the way must not be reported.
    drag(knob, knob->rect().center(), knob->rect().center() - QPoint(0, 40), {}, 8);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_GT(reported[0].band.gain, 0.0f);
    EXPECT_EQ(reported[0].band.frequency, 1000.0f);

    // Type, frequency, Q and gain all differ from the shown band, so a control that was not
    // refreshed would show. The count stays at 1 because a band set from outside must not come
    // back through the change callback.
    EditableBand other = editableBand("high_pass", 250, 2, -3);
    shown->setBand(other, 12);
    pump();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(number(shown.get())->text(), QStringLiteral("12"));
    EXPECT_EQ(type(shown.get())->currentText(), QStringLiteral("High Pass"));
    EXPECT_EQ(control(shown.get(), "frequencyKnob")->valueText(), "250 Hz");
    EXPECT_EQ(control(shown.get(), "gainKnob")->valueText(), "-3.0 dB");
    EXPECT_EQ(remove(shown.get())->accessibleName(), QStringLiteral("Remove band 12"));
}

// Home and End on the gain knob return the band to 0 dB: no key jumps a running bus to +24 dB. The
// frequency knob keeps its range's ends.
TEST_F(EQBandRowTest, HomeAndEndOnTheGainKnobGoToZeroDecibels) {
    const struct {
        const char* knob;
        Qt::Key key;
        float gain;
        float frequency;
    } cases[] = {
        {"gainKnob", Qt::Key_End, 0.0f, 1000.0f},
        {"gainKnob", Qt::Key_Home, 0.0f, 1000.0f},
        {"frequencyKnob", Qt::Key_End, -6.0f, 20000.0f},
        {"frequencyKnob", Qt::Key_Home, -6.0f, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // Neither -6 dB nor 1000 Hz is a target of its own knob's keys, so each key press makes a
        // real change, and the other value shows that it was left alone.
        auto shown = row(editableBand("peaking", 1000, 1, -6));
        QWidget* knob = byName(control(shown.get(), c.knob), QStringLiteral("rotaryKnob"));
        knob->setFocus(Qt::TabFocusReason);
        // The list is shared by the four cases; clearing it after the focus change leaves only
        // what the key reports.
        reported.clear();
        key(knob, c.key);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].band.gain, c.gain);
        EXPECT_EQ(reported[0].band.frequency, c.frequency);
    }
}

TEST_F(EQBandRowTest, RemoveAsksOnceAndReportsNoChange) {
    auto shown = row(editableBand());
    // The row only asks for its removal; it stays alive here until its owner lets go of it.
    click(remove(shown.get()));
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(EQBandRowTest, AnUnknownTypeSelectsNothingAndTheRowStillWorks) {
    // No entry of the picker matches this type. Index -1 keeps the row from passing the band off
    // as another type, and choosing an entry afterwards replaces the unknown name.
    auto shown = row(editableBand("tilt", 500, 1, 2), 100);
    EXPECT_EQ(type(shown.get())->currentIndex(), -1);
    EXPECT_EQ(number(shown.get())->text(), QStringLiteral("100"));
    EXPECT_TRUE(remove(shown.get())->isVisible());
    Q_EMIT type(shown.get())->activated(0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(typeText(reported[0]), "peaking");
}

// A new width moves the Remove button along the right end and nothing else: the controls keep their
// place and size, and none of them is laid out again. At its preferred width the button follows
// the controls 22 points on; everything is centred vertically.
TEST_F(EQBandRowTest, ANewWidthMovesOnlyTheRemoveButton) {
    auto r = row(editableBand("peaking", 1000, 1, 0));
    const std::vector<QWidget*> controls{number(r.get()), type(r.get()), control(r.get(), "frequencyKnob"),
                                         control(r.get(), "gainKnob"), control(r.get(), "qKnob")};
    // Positions are mapped into the row's coordinates, so controls compare alike however deeply
    // they are nested.
    const auto placeOf = [&](QWidget* w) { return QRect(w->mapTo(r.get(), QPoint(0, 0)), w->size()); };
    std::vector<QRect> before;
    for (QWidget* w : controls) before.push_back(placeOf(w));
    // Counts moves and resizes, which also catches a control that was shifted and put back,
    // something the rectangles alone would miss. Returning false lets each event reach its
    // control.
    struct Resizes final : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move) ++count;
            return false;
        }
    } resizes;
    for (QWidget* w : controls) w->installEventFilter(&resizes);
    // The preferred width has to come last, because the spacing check after the loop measures the
    // row at that width.
    for (const int width : {1100, 900, r->sizeHint().width()}) {
        r->resize(width, r->height());
        pump();
        for (std::size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(placeOf(controls[i]), before[i]) << i << " at " << width;
        const QRect button = placeOf(remove(r.get()));
        // QRect::right() is the last pixel inside, so a button flush with a row 1100 wide ends at
        // 1099. Likewise a row 110 high has its centre at (110 - 1) / 2 = 54.
        EXPECT_EQ(button.right(), width - 1);
        EXPECT_EQ(button.center().y(), (r->height() - 1) / 2);
    }
    EXPECT_EQ(resizes.count, 0);
    // Adding 1 gives the first pixel past the Q knob, which must stay last in the list of controls
    // for this to measure the right gap.
    EXPECT_EQ(placeOf(remove(r.get())).left(), placeOf(controls.back()).right() + 1 + EQBandRow::kSpacing);
    for (QWidget* w : controls) w->removeEventFilter(&resizes);
}

// The picture of two rows shows each number in its band's colour, each knob's arc in its tint (the
// gain's past the top at +4 dB, short of it at -5 dB), every text and the red Remove.
TEST_F(EQBandRowTest, CapturesTwoRows) {
    QWidget list;
    auto* column = new QVBoxLayout(&list);
    auto* first = new EQBandRow(editableBand("low_shelf", 80, 0.71f, 4), 1, [] {}, [](const EditableBand&) {});
    auto* second = new EQBandRow(editableBand("peaking", 1000, 1.4f, -5), 2, [] {}, [](const EditableBand&) {});
    // The layout makes the row a child of the list, which then deletes it; hence the plain
    // pointers.
    column->addWidget(first);
    column->addWidget(second);
    list.resize(820, 250);
    list.show();
    pump();
    // Palette indexes start at 0 while row numbers start at 1, so band 1 takes colour 0.
    const struct {
        EQBandRow* row;
        ColorRole number;
        bool gainPastTop;
    } rows[] = {{first, colorForBand(0), true}, {second, colorForBand(1), false}};
    const std::pair<const char*, ColorRole> knobs[] = {
        {"frequencyKnob", ColorRole::Cyan}, {"gainKnob", ColorRole::Purple}, {"qKnob", ColorRole::Orange}};
    capture(&list, QStringLiteral("EQBandRow"), [&](const QImage& picture, Appearance appearance) {
        // The count of texts looked at guards the check for missing ones, which would also pass if
        // no text had been found at all.
        int looked = 0;
        EXPECT_EQ(textsNotShown(picture, &list, &looked), QStringList());
        EXPECT_GE(looked, 16) << "the numbers, titles and readouts of both rows";
        for (const auto& r : rows) {
            const int at = number(r.row)->text().toInt();
            EXPECT_GT(pixelsNear(picture, areaOf(picture, &list, number(r.row)), ViewTheme::color(r.number, appearance), 24), 5)
                << "number " << at;
            EXPECT_GT(pixelsNear(picture, areaOf(picture, &list, remove(r.row)), ViewTheme::color(ColorRole::Red, appearance), 24), 5)
                << "Remove of " << at;
            for (const auto& [name, tint] : knobs) {
                QWidget* knob = byName(control(r.row, name), QStringLiteral("rotaryKnob"));
                EXPECT_GT(pixelsNear(picture, areaOf(picture, &list, knob), ViewTheme::color(tint, appearance), 24), 20)
                    << name << " of " << at;
            }
            QWidget* gain = byName(control(r.row, "gainKnob"), QStringLiteral("rotaryKnob"));
            // The upper right quarter of the knob, starting 2 pixels past the middle so that an
            // arc ending near the top does not spill in. For a knob 60 wide it spans x 32 to 59.
            const QRect rightOfTop(gain->width() / 2 + 2, 0, gain->width() / 2 - 2, gain->height() / 2);
            // Compares two truth values, so the test fails both when the +4 dB arc stops short of
            // the top and when the -5 dB arc passes it.
            EXPECT_EQ(pixelsNear(picture, areaOf(picture, &list, gain, rightOfTop), ViewTheme::color(ColorRole::Purple, appearance), 24) > 0,
                      r.gainPastTop)
                << "gain arc of " << at;
        }
    });
}

}  // namespace
}  // namespace veltro::testing
