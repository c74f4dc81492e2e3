#include "Views/Support/ViewTheme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>

#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

class ViewThemeTest : public ViewTest {};

TEST_F(ViewThemeTest, AppearanceFollowsEachWidgetsPalette) {
    QWidget window;
    ViewTheme::applyAppearance(&window, Appearance::Light);
    auto* plain = new QLabel(&window);
    auto* chart = new QLabel(&window);
    ViewTheme::applyAppearance(chart, Appearance::Dark);  // a drawn view that stays dark
    EXPECT_EQ(ViewTheme::appearanceOf(&window), Appearance::Light);
    EXPECT_EQ(ViewTheme::appearanceOf(plain), Appearance::Light);
    EXPECT_EQ(ViewTheme::appearanceOf(chart), Appearance::Dark);
    EXPECT_NE(ViewTheme::color(ColorRole::Red, Appearance::Light), ViewTheme::color(ColorRole::Red, Appearance::Dark));
    EXPECT_EQ(ViewTheme::color(ColorRole::Blue, Appearance::Dark, 0.5).alpha(), 128);
}

TEST_F(ViewThemeTest, FontsAreDejaVuAtTheirPixelSizes) {
    const QFont body = ViewTheme::font(TextStyle::Body);
    EXPECT_EQ(QFontInfo(body).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(body.pixelSize(), 13);
    EXPECT_EQ(ViewTheme::font(TextStyle::LargeTitle).pixelSize(), 26);
    EXPECT_EQ(ViewTheme::font(TextStyle::Headline).weight(), QFont::Bold);
    EXPECT_EQ(ViewTheme::font(TextStyle::Body, FontWeight::Medium).weight(), QFont::Normal);
    EXPECT_EQ(ViewTheme::font(TextStyle::Body, FontWeight::Semibold).weight(), QFont::Bold);
    EXPECT_EQ(QFontInfo(ViewTheme::font(TextStyle::Body, FontWeight::Regular, true)).family(),
              QStringLiteral("DejaVu Sans Mono"));
    // Equal-width digits, so that changing numbers do not jitter.
    const QFontMetricsF metrics(body);
    for (QChar digit : QStringLiteral("0123456789")) EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0')));
}

}  // namespace
}  // namespace veltro::testing
