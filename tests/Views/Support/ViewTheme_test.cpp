#include "Views/Support/ViewTheme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cstdlib>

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

// Filled rectangles look as the raster engine's own antialiased fill draws them, whether they lie on
// whole pixels, cut through them, sit inside one pixel, or are tall and narrow (filled in bands).
TEST_F(ViewThemeTest, FilledRectanglesMatchAnAntialiasedFill) {
    const RectF cases[] = {{10, 5, 20, 30}, {10.3, 5.6, 20.2, 30.7}, {3.25, 3.25, 0.5, 0.5},
                           {0, 48.5, 8, 1}, {2.5, 0.5, 8, 150.2},    {40.75, 10, 0.4, 120}};
    for (const RectF& rect : cases) {
        QImage ours(64, 160, QImage::Format_ARGB32_Premultiplied), qt(64, 160, QImage::Format_ARGB32_Premultiplied);
        ours.fill(Qt::white);
        qt.fill(Qt::white);
        DrawPlan plan;
        plan.fillRect(rect, PlanColor::explicitValue({200, 40, 40, 160}));
        {
            QPainter painter(&ours);
            PlanPainter::paint(painter, plan, Appearance::Light);
            QPainter reference(&qt);
            reference.setRenderHint(QPainter::Antialiasing, true);
            reference.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), QColor(200, 40, 40, 160));
        }
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = qt.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, 3) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    }
}

}  // namespace
}  // namespace veltro::testing
