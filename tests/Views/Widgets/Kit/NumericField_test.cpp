/*
 * Tests a numeric field that shows a formatted value and turns into a line editor when clicked. A
 * test clicks the field, types into the editor found by its object name and leaves by Return,
 * Escape or Tab; a readable, changed entry goes through the binding into the bound float and is
 * reported to the commit callback. Writes and commits are counted beside the value, so a dropped
 * entry can be told from one that wrote the old number again. The window is shown and activated
 * before the click, because the focus checks need an active window.
 */
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QHBoxLayout>

#include <cmath>
#include <stdexcept>

#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

enum class Leave { Return, Escape, Tab };

// Members initialise in the order they are declared: value has to exist before field, whose
// binding reads it, and field before display and editor, which are looked up inside it. The
// callbacks capture this, so an instance must stay where it was built.
struct FieldWindow {
    QWidget window;
    float value;
    int writes = 0;
    int commits = 0;
    NumericField* field;
    QLineEdit* next = new QLineEdit(&window);
    QLabel* display = ViewHarness::byName<QLabel>(field, QStringLiteral("numericDisplay"));
    QLineEdit* editor = ViewHarness::byName<QLineEdit>(field, QStringLiteral("numericEditor"));

    FieldWindow(const char* format, float start, FloatRange range)
        : value(start),
          field(new NumericField({[this]() { return value; },
                                  [this](float v) {
                                      value = v;
                                      ++writes;
                                  }},
                                 range, format, [this]() { ++commits; }, NumericField::kDefaultWidth, &window)) {
        window.resize(220, 80);
        field->move(10, 10);
        next->setObjectName(QStringLiteral("next"));
        next->setGeometry(100, 10, 80, 24);
        // Gives Tab a known place to land, which the Tab row of TypedRows checks.
        QWidget::setTabOrder(editor, next);
    }
};

class NumericFieldTest : public ViewTest {
protected:
    // Key clicks carry ASCII only; other characters arrive as typed-in text does.
    void typeInto(QLineEdit* editor, const QString& text) {
        // One character at 0x80 or above sends the whole text through insert, as with the U+2212
        // and U+00BD rows. An empty text counts as ASCII and clicks no key.
        bool ascii = true;
        for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            keys(editor, text);
        } else {
            editor->insert(text);
        }
    }

    void open(FieldWindow& w) {
        w.window.show();
        activate(&w.window);
        click(w.field);
    }
};

TEST_F(NumericFieldTest, ShowsTheValueAndAClickOpensTheEditorWithTheFocus) {
    FieldWindow w("%.0f Hz", 120.0f, {20.0f, 500.0f});
    w.window.show();
    activate(&w.window);
    EXPECT_EQ(w.display->text(), QStringLiteral("120 Hz"));
    EXPECT_EQ(w.field->toolTip(), QStringLiteral("Click to edit"));
    EXPECT_EQ(w.display->width(), 70);
    click(w.field, QPoint(2, 2));  // anywhere in the frame
    ASSERT_TRUE(w.field->isEditing());
    // The editor opens with the bare number; the unit of the format stays out of it.
    EXPECT_EQ(w.editor->text(), QStringLiteral("120"));
    EXPECT_TRUE(w.editor->hasFocus());
    EXPECT_FALSE(w.display->isVisible());
}

// Each row gets a new window at 120 in the range 20 to 500, so the result tells the outcome: a
// number beyond a bound ends on that bound, while a refused, unchanged or abandoned entry leaves
// 120 with no commit.
TEST_F(NumericFieldTest, TypedRows) {
    struct Row {
        QString typed;
        Leave leave;
        float value;
        int commits;
    };
    // 1,000 reads as a thousand and stops at 500, while 100,00 cannot be a group of three and
    // reads as 100.00; 1,000,5 fits neither and is refused. 1e3 ends at 20 and not at 500, so it
    // is not taken as a thousand. The U+2212 row ends at 20 because its sign counts: a plain 40
    // would have stayed 40.
    const Row rows[] = {
        {QStringLiteral("250 Hz"), Leave::Return, 250.0f, 1},
        {QStringLiteral("1000"), Leave::Return, 500.0f, 1},
        {QStringLiteral("5"), Leave::Return, 20.0f, 1},
        {QStringLiteral("-40"), Leave::Return, 20.0f, 1},
        {QStringLiteral("250,5"), Leave::Return, 250.5f, 1},  // a comma that cannot group is a decimal comma
        {QStringLiteral("1,000"), Leave::Return, 500.0f, 1},
        {QStringLiteral("100,00"), Leave::Return, 100.0f, 1},
        {QStringLiteral("1,000,5"), Leave::Return, 120.0f, 0},
        {QStringLiteral("1e3"), Leave::Return, 20.0f, 1},
        {QStringLiteral("\u2212" "40"), Leave::Return, 20.0f, 1},
        {QStringLiteral("120"), Leave::Return, 120.0f, 0},
        {QStringLiteral("abc"), Leave::Return, 120.0f, 0},
        {QString(), Leave::Return, 120.0f, 0},
        {QStringLiteral("1.2.3"), Leave::Return, 120.0f, 0},
        {QStringLiteral("12-3"), Leave::Return, 120.0f, 0},
        {QStringLiteral("-"), Leave::Return, 120.0f, 0},
        {QStringLiteral("2\u00BD"), Leave::Return, 120.0f, 0},
        {QStringLiteral("300"), Leave::Escape, 120.0f, 0},
        {QStringLiteral("300"), Leave::Tab, 300.0f, 1},
    };
    for (const auto& row : rows) {
        FieldWindow w("%.0f Hz", 120.0f, {20.0f, 500.0f});
        open(w);
        ASSERT_TRUE(w.editor->hasFocus());
        // Emptying the editor first matters for the empty row, which types nothing and would
        // otherwise leave the opening 120 in place.
        w.editor->selectAll();
        key(w.editor, Qt::Key_Delete);
        typeInto(w.editor, row.typed);
        key(w.editor, row.leave == Leave::Return ? Qt::Key_Return
                               : row.leave == Leave::Escape ? Qt::Key_Escape
                                                            : Qt::Key_Tab);
        const auto label = row.typed.toStdString() + " leave " + std::to_string(static_cast<int>(row.leave));
        EXPECT_EQ(w.value, row.value) << label;
        EXPECT_EQ(w.commits, row.commits) << label;
        EXPECT_EQ(w.writes, row.commits) << label;
        EXPECT_FALSE(w.field->isEditing()) << label;
        EXPECT_TRUE(w.display->isVisible()) << label;
        // lround takes a half away from zero, so the row that ends at 250.5 expects 251 Hz here
        // while the bound value keeps its half.
        EXPECT_EQ(w.display->text(), QString::number(std::lround(row.value)) + QStringLiteral(" Hz"));
        if (row.leave == Leave::Tab) {
            EXPECT_TRUE(w.next->hasFocus());
        }
    }
}

TEST_F(NumericFieldTest, FormatsAndTheirEditors) {
    struct Row {
        const char* format;
        float value;
        QString display, editor, typed;
        float committed;
        int commits;
    };
    // In the last row the editor opens with its unit, and the empty typed text means Return is
    // pressed on that untouched text: the value stays 2.0 and nothing is committed.
    const Row rows[] = {
        {"%+.1f dB", 3.0f, QStringLiteral("+3.0 dB"), QStringLiteral("+3.0"), QStringLiteral("+4.5"), 4.5f, 1},
        {"%.1f kHz", 1.5f, QStringLiteral("1.5 kHz"), QStringLiteral("1.5"), QStringLiteral("2"), 2.0f, 1},
        {"%.1f s", 2.0f, QStringLiteral("2.0 s"), QStringLiteral("2.0 s"), QString(), 2.0f, 0},
    };
    for (const auto& row : rows) {
        FieldWindow w(row.format, row.value, {-20.0f, 20.0f});
        w.window.show();
        activate(&w.window);
        EXPECT_EQ(w.display->text(), row.display) << row.format;
        click(w.field);
        EXPECT_EQ(w.editor->text(), row.editor) << row.format;
        if (!row.typed.isEmpty()) {
            w.editor->selectAll();
            keys(w.editor, row.typed);
        }
        key(w.editor, Qt::Key_Return);
        EXPECT_EQ(w.value, row.committed) << row.format;
        EXPECT_EQ(w.commits, row.commits) << row.format;
    }
    // A format with two conversions is refused by the constructor. The extra parentheses keep the
    // commas between the braces from splitting the macro's arguments.
    EXPECT_THROW((NumericField({[]() { return 0.0f; }, [](float) {}}, {0.0f, 1.0f}, "%.1f %.1f", {})),
                 std::invalid_argument);
}

TEST_F(NumericFieldTest, OutsideChangesWhileEditingMoveOnlyTheDisplay) {
    FieldWindow w("%.0f Hz", 120.0f, {20.0f, 500.0f});
    open(w);
    // The 9 lands behind the opening 120, so the cursor starts at the end with nothing selected.
    keys(w.editor, QStringLiteral("9"));
    w.value = 200.0f;
    w.field->valueMayHaveChanged();
    EXPECT_EQ(w.editor->text(), QStringLiteral("1209"));
    EXPECT_EQ(w.display->text(), QStringLiteral("200 Hz"));
    // Escape drops 1209 and leaves the current 200 on display, not the 120 the edit began with.
    key(w.editor, Qt::Key_Escape);
    EXPECT_EQ(w.display->text(), QStringLiteral("200 Hz"));
    EXPECT_EQ(w.commits, 0);
}

// A QDialog closes on an Escape that reaches it, so the editor has to consume the key. The
// visibility check is the telling one, since QDialog::Rejected is 0 as well.
TEST_F(NumericFieldTest, EscapeStaysInTheEditorInsideADialog) {
    QDialog dialog;
    float value = 120.0f;
    int commits = 0;
    auto* field = new NumericField({[&]() { return value; }, [&](float v) { value = v; }}, {20.0f, 500.0f}, "%.0f Hz",
                                   [&]() { ++commits; }, NumericField::kDefaultWidth, &dialog);
    auto* layout = new QHBoxLayout(&dialog);
    layout->addWidget(field);
    dialog.show();
    activate(&dialog);
    click(field);
    QLineEdit* editor = byName<QLineEdit>(field, QStringLiteral("numericEditor"));
    ASSERT_TRUE(editor->hasFocus());
    // Makes the text 1200, which would commit as 500; a value still at 120 shows that it was
    // dropped.
    keys(editor, QStringLiteral("0"));
    key(editor, Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(value, 120.0f);
    EXPECT_EQ(commits, 0);
}

TEST_F(NumericFieldTest, Pictures) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    float shown = 120.0f;
    float edited = 2.5f;
    auto* display = new NumericField({[&]() { return shown; }, [&](float v) { shown = v; }}, {20.0f, 500.0f}, "%.0f Hz", {});
    auto* editing = new NumericField({[&]() { return edited; }, [&](float v) { edited = v; }}, {-20.0f, 20.0f},
                                     "%+.1f dB", {});
    layout->addWidget(display);
    layout->addWidget(editing);
    row.show();
    activate(&row);
    // Opens one of the two fields, so that the picture holds both the display and the editing
    // state.
    click(editing);
    ASSERT_TRUE(editing->isEditing());
    capture(&row, QStringLiteral("NumericField"));
}

}  // namespace
}  // namespace veltro::testing
