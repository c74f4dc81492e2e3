/*
 * Checks where the program's style shortens the current text of a combo box. Each case builds a
 * picker of fixed width, takes the style option it would paint with, and asks the style for both
 * the text and the edit field, so the two answers come from the same state. It needs ViewStyle to
 * be installed as the application's style beforehand.
 */
#include "Views/Support/ViewStyle.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyleOptionComboBox>

#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

// A picker's current text ends in "…" where its field is too narrow for it, and only there.
class PickerText : public QComboBox {
public:
    // initStyleOption is protected in QComboBox, so a subclass has to hand the option out.
    QStyleOptionComboBox option() const {
        QStyleOptionComboBox box;
        initStyleOption(&box);
        return box;
    }
};

TEST(ViewStyle, APickerCutsItsTextWithAnEllipsisOnlyWhereTheFieldIsTooNarrow) {
    auto* style = dynamic_cast<ViewStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr) << "the program's style";
    struct Case {
        const char* name;
        int width;
        bool cut;
    };
    // "Living Room" appears at two widths, so the width alone makes the difference there.
    const Case cases[] = {{"Living Room", 300, false}, {"Living Room", 90, true}, {"Living Room Downstairs", 130, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.width);
        PickerText picker;
        picker.addItem(QString::fromUtf8(c.name));
        picker.setFixedWidth(c.width);
        const QStyleOptionComboBox box = picker.option();
        const QString shown = style->comboText(box, &picker);
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, &picker);
        EXPECT_EQ(shown != QString::fromUtf8(c.name), c.cut);
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        EXPECT_LE(picker.fontMetrics().horizontalAdvance(shown), field.width());
    }
}

}  // namespace
}  // namespace veltro::testing
