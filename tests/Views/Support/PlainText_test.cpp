/*
 * Checks that text from outside the program reaches labels, buttons, actions, tooltips and
 * assistive technology as the characters it holds, with neither markup nor shortcut markers acted
 * on. The tests set text through the plain-text helpers and read it back from the Qt object.
 * Tooltips are first rendered as Qt would show them, so escaped text is compared by what the user
 * reads. The last test checks number formatting under a decimal-comma locale.
 */
#include "Views/Support/PlainText.hpp"

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "Views/Support/ViewHarness.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro::testing {
namespace {

class PlainTextTest : public ViewTest {};

QString asRenderedTooltip(const QString& tip) {
    // A tooltip that looks like rich text is rendered as HTML.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST_F(PlainTextTest, OutsideTextIsShownLiterally) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(&window);
    auto* button = new QPushButton(&window);
    layout->addWidget(label);
    layout->addWidget(button);
    setPlainLabel(label, QStringLiteral("<b>x</b> & y"));
    setPlainButtonText(button, QStringLiteral("A&B"));
    window.show();
    pump();

    // QLabel's default AutoText would render the sample's <b> tag as bold.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>x</b> & y"));
    EXPECT_EQ(byText(&window, QStringLiteral("A&B")), button);
    // A raw "A&B" would give the mnemonic Alt+B; a doubled ampersand gives none.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());

    QAction action;
    setPlainActionText(&action, QStringLiteral("Save & Load"));
    EXPECT_EQ(action.text(), QStringLiteral("Save && Load"));

    // The last sample already holds an entity, which must come back as "&amp;" and not as "&".
    for (const QString& text : {QStringLiteral("<b>x</b> & y"), QStringLiteral("A & B"), QStringLiteral("A &amp; B")})
        EXPECT_EQ(asRenderedTooltip(plainToolTip(text)), text);
}

// Assistive technology reads the tooltip as the description: it hears the text, never its markup.
TEST_F(PlainTextTest, AToolTipReachesAssistiveTechnologyAsPlainText) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Load"), &window);
    auto* described = new QPushButton(QStringLiteral("Mute"), &window);
    window.show();
    pump();
    // Qt falls back to the stored tooltip when a widget has no accessible description, so escaped
    // markup there would be read out.
    const auto description = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description); };

    setPlainToolTip(button, QStringLiteral("Loads <all> the bands & the crossover"));
    EXPECT_EQ(description(button), QStringLiteral("Loads <all> the bands & the crossover"));
    setPlainToolTip(button, QStringLiteral("Another help"));
    EXPECT_EQ(description(button), QStringLiteral("Another help")) << "a new tooltip replaces the description";
    setPlainToolTip(button, QString());
    EXPECT_TRUE(button->toolTip().isEmpty()) << "no text, no tooltip";
    EXPECT_TRUE(description(button).isEmpty());

    // Set before the tooltip, so that the helper meets a description it must not replace.
    described->setAccessibleDescription(QStringLiteral("On"));
    setPlainToolTip(described, QStringLiteral("Silences the bus"));
    EXPECT_EQ(description(described), QStringLiteral("On")) << "a description of its own stays";
}

TEST_F(PlainTextTest, NumbersDoNotFollowTheProcessLocale) {
    veltro::test::DecimalCommaLocale locale;
    // Without a decimal-comma locale "-3.5" would prove nothing; with one, locale-bound formatting
    // gives "-3,5".
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    QLabel label;
    setPlainLabel(&label, numberText(-3.5, 1));
    EXPECT_EQ(label.text(), QStringLiteral("-3.5"));
}

}  // namespace
}  // namespace veltro::testing
