#include "Views/Support/ViewTheme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <tuple>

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

// The desktop's font against the toolkit's 9 pt default; a font of unknown size leaves text alone.
TEST_F(ViewThemeTest, DesktopTextFactorComparesTheDesktopsFontWithTheToolkitsDefault) {
    const auto points = [](double size) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(size);
        return font;
    };
    QFont pixels15(QStringLiteral("DejaVu Sans"));
    pixels15.setPixelSize(15);
    struct Row {
        const char* what;
        QFont font;
        double dpi;
        double factor;
    };
    const Row rows[] = {
        {"the toolkit's own 9 pt", points(9), 96, 1.0},
        {"10 pt", points(10), 96, 10.0 / 9.0},
        {"11 pt", points(11), 96, 11.0 / 9.0},
        {"9 pt at a text DPI of 120", points(9), 120, 1.25},
        {"15 px", pixels15, 96, 1.25},
        {"4 pt", points(4), 96, 0.75},
        {"40 pt", points(40), 96, 3.0},
        {"no DPI", points(9), 0, 1.0},
    };
    for (const Row& row : rows) EXPECT_NEAR(ViewTheme::desktopTextFactor(row.font, row.dpi), row.factor, 1e-9) << row.what;
}

// Every text size goes through the text scale: the desktop's factor times the chosen font size.
TEST_F(ViewThemeTest, TheTextScaleMultipliesEveryTextSize) {
    struct Restore {
        ~Restore() {
            ViewTheme::setDesktopTextFactor(1.0);
            ViewTheme::setFontScale(FontScale::normal);
        }
    } restore;
    struct Row {
        double desktop;
        FontScale scale;
        int body;  // 13 px at 1
        int largeTitle;  // 26 px at 1
    };
    const Row rows[] = {
        {1.0, FontScale::normal, 13, 26},
        {1.0, FontScale::compact, 12, 23},
        {1.0, FontScale::large, 15, 30},
        {1.25, FontScale::normal, 16, 33},
        {1.25, FontScale::large, 19, 37},
    };
    for (const Row& row : rows) {
        ViewTheme::setDesktopTextFactor(row.desktop);
        ViewTheme::setFontScale(row.scale);
        EXPECT_EQ(ViewTheme::font(TextStyle::Body).pixelSize(), row.body) << row.desktop << rawValue(row.scale);
        EXPECT_EQ(ViewTheme::systemFont().pixelSize(), row.body);
        EXPECT_EQ(ViewTheme::font(TextStyle::LargeTitle).pixelSize(), row.largeTitle);
        EXPECT_EQ(ViewTheme::textPixels(13), row.body);
    }
    ViewTheme::setFontScale(FontScale::normal);
    ViewTheme::setDesktopTextFactor(std::nan(""));
    EXPECT_EQ(ViewTheme::textScale(), 1.0) << "a factor that is no number counts as none";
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

// A dashed stroke leaves gaps along its line where a solid one of the same plan is unbroken; a
// winding fill fills the inner of two nested squares drawn the same way round, an odd-even fill not.
TEST_F(ViewThemeTest, StrokesCarryTheirDashesAndShapesTheirFillRule) {
    const auto draw = [](const DrawPlan& plan) {
        QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        PlanPainter::paint(painter, plan, Appearance::Light);
        return image;
    };
    const auto gaps = [](const QImage& image, int y) {
        int count = 0;
        for (int x = 10; x < 110; ++x) count += qRed(image.pixel(x, y)) == 255 && qGreen(image.pixel(x, y)) == 255 ? 1 : 0;
        return count;
    };
    PlanStroke solid;
    solid.color = PlanColor::explicitValue({0, 0, 0, 255});
    solid.width = 2.0;
    solid.cap = LineCap::Butt;
    PlanStroke dashed = solid;
    dashed.dashes = {3.0, 4.0};
    DrawPlan lines;
    lines.line({0, 10}, {120, 10}, solid);
    lines.line({0, 30}, {120, 30}, dashed);
    const QImage image = draw(lines);
    EXPECT_EQ(gaps(image, 10), 0);
    // 6 px on, 8 px off at width 2: close to 8 of every 14 pixels are blank.
    EXPECT_NEAR(gaps(image, 30), 100 * 8 / 14, 8);

    PlanPath nested;
    nested.addRect({10, 5, 100, 30}).addRect({40, 12, 40, 16});
    DrawPlan winding, oddEven;
    winding.shape(nested, PlanFill{PlanColor::explicitValue({0, 0, 0, 255}), {}}, std::nullopt, FillRule::Winding);
    oddEven.shape(nested, PlanFill{PlanColor::explicitValue({0, 0, 0, 255}), {}});
    EXPECT_EQ(qRed(draw(winding).pixel(60, 20)), 0);
    EXPECT_EQ(qRed(draw(oddEven).pixel(60, 20)), 255) << "the painter's default rule, as before";
    EXPECT_EQ(qRed(draw(oddEven).pixel(20, 20)), 0);

    // A text's own pixel size and weight replace its style's.
    PlanText large;
    large.box = {0, 0, 120, 40};
    large.text = "Mm";
    large.color = PlanColor::explicitValue({0, 0, 0, 255});
    large.pixelSize = 30;
    large.weight = FontWeight::Bold;
    DrawPlan small, big;
    small.text({0, 0, 120, 40}, "Mm", TextStyle::Caption2, PlanColor::explicitValue({0, 0, 0, 255}));
    big.text(large);
    const auto inked = [](const QImage& picture) {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) count += qRed(picture.pixel(x, y)) < 128 ? 1 : 0;
        return count;
    };
    EXPECT_GT(inked(draw(big)), 4 * inked(draw(small)));
}

// A polyline stroked segment by segment (long segments cut into pieces, shorter in device pixels
// at 2x) looks like the joined stroke at either scale; a fill without antialiasing leaves no partly
// covered pixels.
TEST_F(ViewThemeTest, SeparateSegmentsDrawTheJoinedCurveAndUnantialiasedFillsWholePixels) {
    const auto draw = [](const DrawPlan& plan, int ratio = 1) {
        QImage image(200 * ratio, 120 * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        PlanPainter::paint(painter, plan, Appearance::Light);
        return image;
    };
    PlanPath curve;
    curve.moveTo({0, 60});
    for (int i = 1; i <= 10; ++i) curve.lineTo({20.0 * i, 60 + 45 * std::sin(0.6 * i)});  // segments of up to 50 px
    PlanStroke stroke;
    stroke.color = PlanColor::explicitValue({0, 0, 0, 230});
    stroke.width = 1.6;
    stroke.cap = LineCap::Butt;
    PlanStroke separate = stroke;
    separate.separateSegments = true;
    // Dashed too: the dashes themselves, the pattern running on over the corners from its phase.
    PlanStroke dashed = stroke;
    dashed.dashes = {3.0, 4.0};
    dashed.dashPhase = 1.5;
    PlanStroke separateDashed = dashed;
    separateDashed.separateSegments = true;
    for (const auto& [whole, cut, what] : {std::tuple{stroke, separate, "solid"}, std::tuple{dashed, separateDashed, "dashed"}}) {
        DrawPlan joined, pieces;
        joined.shape(curve, std::nullopt, whole);
        pieces.shape(curve, std::nullopt, cut);
        for (const int ratio : {1, 2}) {
            const QImage a = draw(joined, ratio), b = draw(pieces, ratio);
            int differing = 0, inked = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    inked += qRed(a.pixel(x, y)) < 200 ? 1 : 0;
                    differing += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y))) > 60 ? 1 : 0;
                }
            }
            EXPECT_GT(inked, 150 * ratio) << what << ", " << ratio << "x";
            EXPECT_LT(differing, inked / 20) << what << ", " << ratio << "x: only the joins differ";
        }
    }

    PlanPath slanted;
    slanted.moveTo({10, 10}).lineTo({190, 40}).lineTo({150, 110}).lineTo({20, 90}).close();
    DrawPlan hard;
    hard.shape(PlanShape{slanted, PlanFill{PlanColor::explicitValue({0, 0, 0, 255}), {}}, std::nullopt, FillRule::Winding, false});
    const QImage filled = draw(hard);
    int partial = 0, full = 0;
    for (int y = 0; y < filled.height(); ++y) {
        for (int x = 0; x < filled.width(); ++x) {
            const int red = qRed(filled.pixel(x, y));
            partial += red != 0 && red != 255 ? 1 : 0;
            full += red == 0 ? 1 : 0;
        }
    }
    EXPECT_GT(full, 5000);
    EXPECT_EQ(partial, 0);
}

}  // namespace
}  // namespace veltro::testing
