/*
 * Exercises the fader widget through simulated mouse, keyboard and accessibility input. The widget
 * reads its level through a getter, writes it through a setter and reports a finished change
 * through a commit callback, all bound here to the fixture's value and counters. Presses and drags
 * go to a track child; a double click, Return, Enter or F2 opens a text field for typing a level.
 * The tests set a level, act, and then compare value, writes and commits, since a drag writes many
 * times but commits once.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <memory>
#include <vector>

#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/MixerPages/Common/Core/VerticalFaderGeometry.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro::testing {
namespace {

// A 200-pt fader in a taller window, so that a drag past its ends stays inside the window.
class VerticalFaderTest : public ViewTest {
protected:
    // The callbacks capture the fixture, and the window owns the fader and the line edit. The
    // fader spans 60 to 260 in the 320 pt window, so drags to -40 and 250 end at 20 and 310.
    VerticalFaderTest() {
        window.resize(160, 320);
        fader = new VerticalFader({[this]() { return value; },
                                   [this](float db) {
                                       value = db;
                                       ++writes;
                                   }},
                                  {-60.0f, 12.0f}, [this]() { ++commits; }, &window);
        fader->setGeometry(20, 60, 56, 200);
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        elsewhere->setGeometry(90, 10, 60, 24);
        window.show();
        activate(&window);
    }

    QWidget* track() const { return byName(fader, QStringLiteral("faderTrack")); }
    QLineEdit* valueField() const { return byName<QLineEdit>(fader, QStringLiteral("faderField")); }
    // A point of the track column at `y` below the fader's top.
    static QPoint at(int y) { return {14, y}; }
    // The value changes behind the fader's back, so the fader has to be told. The counters are
    // cleared last, so a test counts what happens after this call.
    void setValue(float db) {
        value = db;
        fader->valueMayHaveChanged();
        writes = 0;
        commits = 0;
    }

    QWidget window;
    VerticalFader* fader = nullptr;
    QLineEdit* elsewhere = nullptr;
    float value = 0.0f;
    int writes = 0;
    int commits = 0;
};

TEST_F(VerticalFaderTest, PressesAndDragsSetTheLevelAtThePointerAndCommitOncePerDrag) {
    struct Row {
        QPoint from, to;
        float value;
    };
    const Row rows[] = {
        {at(50), at(50), -6.0f},     // a click 50 pt below the top: 72 × 0.75 − 60
        {at(0), at(0), 12.0f},       // the top edge
        {at(100), at(-40), 12.0f},   // dragged above the top
        {at(100), at(250), -60.0f},  // dragged below the bottom
    };
    for (const auto& row : rows) {
        // Differs from the four expected levels, so a press that did nothing would fail.
        setValue(-30.0f);
        if (row.from == row.to) {
            click(track(), row.from);
        } else {
            drag(track(), row.from, row.to);
            EXPECT_GT(writes, 1);  // every step of the drag is written
        }
        EXPECT_EQ(value, row.value) << row.to.y();
        EXPECT_EQ(commits, 1) << row.to.y();
    }
}

TEST_F(VerticalFaderTest, OnlyTheTrackColumnTakesPresses) {
    setValue(-30.0f);
    // x = 4 lies left of the track, which covers 14 to 41.
    click(fader, QPoint(4, 50));  // over the thumb's overhang, outside the track
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(track()->geometry(), QRect(14, 0, 28, 200));
    EXPECT_EQ(track()->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(VerticalFaderTest, KeysStepAndAlwaysCommit) {
    struct Row {
        float start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float value;
    };
    // Up and Down step by 0.5 dB and the page keys by 5 dB; Shift makes these 0.1 and 1 dB. Home
    // goes to the bottom of the range and End to the top. Left and Right leave the level alone,
    // yet they too commit once.
    const Row rows[] = {
        {11.95f, Qt::Key_Up, Qt::ShiftModifier, 12.0f},
        {-59.8f, Qt::Key_Down, {}, -60.0f},
        {-6.0f, Qt::Key_Up, {}, -5.5f},
        {-6.0f, Qt::Key_Down, Qt::ShiftModifier, -6.1f},
        {-6.0f, Qt::Key_Left, {}, -6.0f},
        {-6.0f, Qt::Key_Right, {}, -6.0f},
        {-6.0f, Qt::Key_PageUp, {}, -1.0f},
        {-6.0f, Qt::Key_PageDown, {}, -11.0f},
        {-6.0f, Qt::Key_PageUp, Qt::ShiftModifier, -5.0f},
        {10.0f, Qt::Key_PageUp, {}, 12.0f},
        {-6.0f, Qt::Key_Home, {}, -60.0f},
        {-6.0f, Qt::Key_End, {}, 12.0f},
        // Off the grid, a step lands on the next round level, and one that would show the same
        // level (-1.56 reads -1.6) on the one after it.
        {-1.56f, Qt::Key_Up, {}, -1.5f},
        {-1.56f, Qt::Key_Down, {}, -2.0f},
        {-1.56f, Qt::Key_Down, Qt::ShiftModifier, -1.7f},
    };
    fader->setFocus();
    for (const auto& row : rows) {
        setValue(row.start);
        key(fader, row.key, row.modifiers);
        EXPECT_FLOAT_EQ(value, row.value) << row.start << " key " << row.key;
        EXPECT_EQ(commits, 1) << row.start << " key " << row.key;
    }
}

// The fader's value and its typed field read a level as every level is shown, halves away from zero.
TEST_F(VerticalFaderTest, TheValueAndTheFieldReadALevelAsItIsShownEverywhere) {
    // -20.25 is an exact half and goes to -20.3. The float nearest 2.35 lies just below its half
    // and still has to read 2.4, so plain one-decimal formatting would fail here.
    const struct {
        float db;
        const char* value;
        const char* field;
    } rows[] = {{2.35f, "2.4 dB", "2.4"}, {-20.25f, "-20.3 dB", "-20.3"}, {-6.0f, "-6.0 dB", "-6.0"}};
    fader->setFocus();
    for (const auto& row : rows) {
        setValue(row.db);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(fader)->text(QAccessible::Value), QString::fromUtf8(row.value));
        key(fader, Qt::Key_Return);
        ASSERT_TRUE(fader->isFieldOpen());
        EXPECT_EQ(valueField()->text(), QString::fromUtf8(row.field));
        key(valueField(), Qt::Key_Escape);
        // Opening and leaving the field must not round the stored level to the text shown.
        EXPECT_EQ(value, row.db);
        pump();
    }
}

TEST_F(VerticalFaderTest, DoubleClickOpensTheFieldAndEveryWayOfLeavingItCommitsOnce) {
    setValue(-6.0f);
    // A double click starts with an ordinary click, which sets and commits the level at the
    // pointer. 50 pt down is -6, the level already there, so the value does not move.
    doubleClick(track(), at(50));
    EXPECT_EQ(value, -6.0f);
    EXPECT_EQ(commits, 1);  // the first click of the pair
    ASSERT_TRUE(fader->isFieldOpen());
    EXPECT_TRUE(valueField()->isVisible());
    EXPECT_EQ(valueField()->text(), QStringLiteral("-6.0"));
    pump();
    EXPECT_TRUE(valueField()->hasFocus());
    EXPECT_EQ(valueField()->width(), 56);

    valueField()->selectAll();
    keys(valueField(), QStringLiteral(" 4 "));
    key(valueField(), Qt::Key_Return);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(commits, 2);
    EXPECT_FALSE(valueField()->isVisible());
    pump();
    EXPECT_EQ(commits, 2);  // closing after Return commits nothing more

    doubleClick(track(), at(50));
    pump();
    valueField()->selectAll();
    keys(valueField(), QStringLiteral("-3.5 dB"));
    // Moving the focus away commits the text just as Return does.
    click(elsewhere);
    EXPECT_EQ(value, -3.5f);
    EXPECT_EQ(commits, 4);  // the double click's first click, then the field
    EXPECT_FALSE(fader->isFieldOpen());

    setValue(-6.0f);
    doubleClick(track(), at(50));
    pump();
    const int before = commits;
    const int writesBefore = writes;
    valueField()->selectAll();
    keys(valueField(), QStringLiteral("abc"));
    // Text that is no number closes the field without a write or a commit, so the earlier level
    // stands.
    key(valueField(), Qt::Key_Return);
    EXPECT_EQ(commits, before);
    EXPECT_EQ(writes, writesBefore);
    EXPECT_FALSE(fader->isFieldOpen());

    doubleClick(track(), at(0));  // sets +12 first
    EXPECT_EQ(valueField()->text(), QStringLiteral("12.0"));
    const int unchanged = commits;
    key(valueField(), Qt::Key_Return);
    EXPECT_EQ(value, 12.0f);
    EXPECT_EQ(commits, unchanged + 1);  // an unchanged typed value is committed again
}

// The three opener keys behave alike. Escape drops the typed 3, hands the focus back to the fader
// and commits nothing, so the counter stays at 0 through the whole loop.
TEST_F(VerticalFaderTest, ReturnOrF2OpenTheFieldAndEscapeLeavesItUnwritten) {
    setValue(-6.0f);
    for (const Qt::Key opener : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
        fader->setFocus(Qt::TabFocusReason);
        key(fader, opener);
        pump();
        ASSERT_TRUE(fader->isFieldOpen()) << opener;
        EXPECT_TRUE(valueField()->hasFocus()) << opener;
        valueField()->selectAll();
        keys(valueField(), QStringLiteral("3"));
        key(valueField(), Qt::Key_Escape);
        EXPECT_FALSE(fader->isFieldOpen()) << opener;
        EXPECT_TRUE(fader->hasFocus()) << opener;
        EXPECT_EQ(value, -6.0f) << opener;
        EXPECT_EQ(commits, 0) << opener;
    }
    key(fader, Qt::Key_F2);
    pump();
    valueField()->selectAll();
    keys(valueField(), QStringLiteral("-2.5"));
    // This Return commits and closes. Were it passed on to the fader, which opens on Return, the
    // field would come back.
    key(valueField(), Qt::Key_Return);
    pump();
    EXPECT_EQ(value, -2.5f);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(fader->isFieldOpen()) << "Return does not open the field again";
    EXPECT_TRUE(fader->hasFocus());
}

TEST_F(VerticalFaderTest, TypedTextIsReadLikeEveryTypedNumber) {
    struct Row {
        QString typed;
        float value;
    };
    const Row rows[] = {
        {QStringLiteral("+6"), 6.0f},
        {QStringLiteral("\u22126"), -6.0f},  // the Unicode minus keeps its sign
        {QStringLiteral("3,5"), 3.5f},       // a comma that cannot group is a decimal comma
        {QStringLiteral("3,5,5"), -20.0f},
        {QStringLiteral("-"), -20.0f},
        {QStringLiteral("1.2.3"), -20.0f},
        {QStringLiteral("40"), 12.0f},
        {QStringLiteral("-100"), -60.0f},
    };
    for (const auto& row : rows) {
        setValue(-20.0f);
        doubleClick(track(), at(100));  // the first click sets −24
        // Puts -20 back while the field is open, so unreadable text can be told from text that was
        // taken: 3,5,5 must leave -20.
        setValue(-20.0f);
        valueField()->setText(row.typed);
        // Commits without a key or a change of focus, so the loop tests the reading of the text
        // alone. 40 and -100 are held to the ends of the range.
        fader->commitEdit();
        EXPECT_EQ(value, row.value) << row.typed.toStdString();
        EXPECT_FALSE(fader->isFieldOpen());
    }
}

TEST_F(VerticalFaderTest, AccessibilityValueAndAdjustActions) {
    setValue(-6.0f);
    // Goes through Qt's accessibility interfaces, as a screen reader would: the value as text, the
    // upper limit, and the increase and decrease actions, which commit once apiece.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(fader);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("-6.0 dB"));
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
    ASSERT_NE(accessible->valueInterface(), nullptr);
    EXPECT_EQ(accessible->valueInterface()->maximumValue().toDouble(), 12.0);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(value, -5.5f);
    EXPECT_EQ(commits, 1);
    setValue(11.8f);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // The next 0.5 dB level above 11.8 is 12.0, so this step is 0.2 dB and ends at the top of the
    // range.
    EXPECT_EQ(value, 12.0f);
    // The step back stops on the level it was given, off the 0.5 dB grid as it is.
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value, 11.8f);
    EXPECT_EQ(commits, 2);
}

TEST_F(VerticalFaderTest, ALevelBelowTheRangeDrawsTheThumbAtTheBottomAndIsNotWrittenBack) {
    setValue(-80.0f);
    pump();
    const QImage image = fader->grab().toImage();
    // Grabbed images are in device pixels, so points are scaled before a pixel is read.
    const double scale = image.devicePixelRatio();
    const auto lightness = [&](int y) {
        return image.pixelColor(static_cast<int>(28 * scale), static_cast<int>(y * scale)).lightness();
    };
    EXPECT_GT(lightness(187), 140);  // the thumb, 8.5 pt above the bottom
    EXPECT_LT(lightness(100), 80);   // the bare track
    EXPECT_EQ(value, -80.0f);
    // Drawing holds the level to the range, but the stored -80 must not turn into -60 just by
    // being shown.
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(commits, 0);
}

TEST_F(VerticalFaderTest, NoTextFollowsADecimalCommaLocale) {
    // The C library's locale and Qt's default are separate, so both are switched to a decimal
    // comma. A number formatted or read through either one would then go wrong in the checks
    // below.
    veltro::test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setValue(-6.5f);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fader)->text(QAccessible::Value), QStringLiteral("-6.5 dB"));
    // The first click sets 12 - 72 × 55 / 200 = -7.8, a level with a fraction, so a decimal comma
    // would show in the field.
    doubleClick(track(), at(55));
    const QString faderField = valueField()->text();
    valueField()->setText(QStringLiteral("-2.5"));
    key(valueField(), Qt::Key_Return);
    EXPECT_EQ(value, -2.5f);

    float level = 2.5f;
    // Lives on the stack with the window as its parent: it is destroyed first and so leaves the
    // window before the window deletes its children. level is declared earlier because the
    // callbacks refer to it.
    NumericField field({[&]() { return level; }, [&](float v) { level = v; }}, {-20.0f, 20.0f}, "%+.2f dB", {}, 70.0,
                       &window);
    field.move(90, 60);
    field.show();
    QLabel* fieldDisplay = byName<QLabel>(&field, QStringLiteral("numericDisplay"));
    QLineEdit* fieldEditor = byName<QLineEdit>(&field, QStringLiteral("numericEditor"));
    const QString display = fieldDisplay->text();
    click(&field);
    const QString editor = fieldEditor->text();
    fieldEditor->setText(QStringLiteral("4.25"));
    key(fieldEditor, Qt::Key_Return);
    EXPECT_EQ(level, 4.25f);
    const std::string formatted = NumberFormat("%.3f")(1234.5);
    // The default locale is shared by the whole process, so it is put back before the collected
    // texts are compared.
    QLocale::setDefault(before);

    EXPECT_EQ(faderField, QStringLiteral("-7.8"));  // the first click of the pair set it
    EXPECT_EQ(display, QStringLiteral("+2.50 dB"));
    EXPECT_EQ(editor, QStringLiteral("+2.50"));
    EXPECT_EQ(fieldDisplay->text(), QStringLiteral("+4.25 dB"));
    EXPECT_EQ(formatted, "1234.500");
}

TEST_F(VerticalFaderTest, Pictures) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // Each level has its own heap cell, because the callbacks keep raw pointers that must survive
    // the vector growing.
    std::vector<std::unique_ptr<float>> values;
    std::vector<VerticalFader*> faders;
    VerticalFader* last = nullptr;
    for (float db : {-60.0f, -24.0f, 0.0f, 12.0f, -6.0f}) {
        values.push_back(std::make_unique<float>(db));
        float* held = values.back().get();
        last = new VerticalFader({[held]() { return *held; }, [held](float v) { *held = v; }}, {-60.0f, 12.0f}, {});
        last->setFixedHeight(200);
        layout->addWidget(last);
        faders.push_back(last);
    }
    row.show();
    activate(&row);
    // Each thumb is drawn at its level's place: the bottom fader's and the top fader's thumbs look
    // alike, and the bottom fader shows no thumb where the top one has it.
    const auto thumbPoint = [](VerticalFader* fader) {
        const RectF thumb = VerticalFaderGeometry(fader->value(), fader->range(), fader->height()).thumbRect();
        // The layout may make a fader wider than its 56 pt column, so the column's left edge is
        // worked out first. The point then lies 3 pt inside the thumb, at half its height.
        const double left = (fader->width() - VerticalFaderGeometry::kWidth) / 2.0;
        return QPoint(static_cast<int>(left + thumb.x + 3.0), static_cast<int>(thumb.y + thumb.height / 2.0));
    };
    const auto pixel = [](VerticalFader* fader, QPoint at) { return fader->grab().toImage().pixelColor(at); };
    VerticalFader* const bottom = faders[0];
    VerticalFader* const top = faders[3];
    // The two thumbs must be at different heights, or the pixel comparisons below would look at
    // one and the same place.
    EXPECT_LT(thumbPoint(top).y(), thumbPoint(bottom).y());
    EXPECT_EQ(pixel(bottom, thumbPoint(bottom)), pixel(top, thumbPoint(top)));
    EXPECT_NE(pixel(bottom, thumbPoint(top)), pixel(top, thumbPoint(top)));
    // Pressing 50 pt down a 200 pt fader sets -6 again, so the captured picture keeps the last
    // fader's level while its field is open.
    doubleClick(ViewHarness::byName(last, QStringLiteral("faderTrack")), at(50));
    ASSERT_TRUE(last->isFieldOpen());
    EXPECT_TRUE(ViewHarness::byName(last, QStringLiteral("faderField"))->isVisible());
    capture(&row, QStringLiteral("VerticalFader"));
}

}  // namespace
}  // namespace veltro::testing
