/*
 * Tests the painted result of the spectrum widget when it is given its bands directly, without
 * clock or meters. One test renders the widget alone into a transparent image, to tell its bars
 * from any background. The other places it in a filled host at a small and a large size and checks
 * blended colours at chosen pixels.
 */
#include <QColor>
#include <QHBoxLayout>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <cmath>
#include <vector>

#include "Views/TrayPanel/SpectrumView.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

// 64 bands shaped like music: a bass hump and a falling treble, with a gap at the top.
std::vector<float> musicBands() {
    std::vector<float> bands;
    for (int i = 0; i < 64; ++i) {
        const double x = i / 63.0;
        // The first band is -18. The last three, from i = 61, lose a further 40 and end near -90
        // or lower, under the -80 floor used below.
        bands.push_back(static_cast<float>(-18.0 - 40.0 * x + 10.0 * std::sin(x * 9.0) - (i > 60 ? 40.0 : 0.0)));
    }
    return bands;
}

class SpectrumViewTest : public ViewTest {};

TEST_F(SpectrumViewTest, PaintsItsBarsOnATransparentBackground) {
    // Two bands in 100 x 50 give slots of 50. The first, at half the range, fills the rows from 25
    // down; the second is clamped to height 0.
    SpectrumView view({-40.0f, -90.0f}, -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 1.0);
    view.resize(100, 50);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted on it.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which would otherwise fill the
    // pixels that are expected to stay transparent.
    view.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(25, 10)), 0) << "above the first bar";
    EXPECT_EQ(QColor(image.pixel(25, 40)), ViewTheme::color(ColorRole::Green, ViewTheme::appearanceOf(&view)));
    EXPECT_EQ(qAlpha(image.pixel(75, 49)), 0) << "a band below the floor draws no bar";

    view.setBands({});
    // Cleared again, or the bar of the first rendering would still be there to be read.
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(25, 40)), 0);
}

TEST_F(SpectrumViewTest, Captures) {
    for (const QSize size : {QSize(340, 40), QSize(1000, 300)}) {
        QWidget host;
        // The host paints its palette's window colour, which is the known background that the
        // blend below starts from.
        host.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* view = new SpectrumView(musicBands(), -80.0f, 0.0f, PlanColor::named(ColorRole::Green), 0.35);
        view->setFixedSize(size);
        layout->addWidget(view);
        capture(&host, QStringLiteral("SpectrumView-%1x%2").arg(size.width()).arg(size.height()));

        // Inside the host's margins at its size; the bass bar rises to 0.775 of the height in
        // translucent green, and the bands below the floor at the top end draw nothing.
        EXPECT_EQ(view->geometry(), QRect(QPoint(8, 8), size));
        const QImage image = host.grab().toImage();
        const QColor background = host.palette().color(QPalette::Window);
        const QColor green = ViewTheme::color(ColorRole::Green, ViewTheme::appearanceOf(view));
        // One row above the view's last row, in image coordinates: the margin of 8 comes on top.
        const int bottom = 8 + size.height() - 2;
        const auto mix = [](int under, int on) { return under + (on - under) * 0.35; };
        // At the smaller size a slot is 340 / 64, about 5.3 wide, so x = 10 lies 2 inside the
        // first bar. At the larger size the slot is about 15.6.
        const QColor bar = image.pixelColor(10, bottom);
        EXPECT_NEAR(bar.red(), mix(background.red(), green.red()), 2.0) << bar.name().toStdString();
        EXPECT_NEAR(bar.green(), mix(background.green(), green.green()), 2.0) << bar.name().toStdString();
        EXPECT_NEAR(bar.blue(), mix(background.blue(), green.blue()), 2.0) << bar.name().toStdString();
        // The bar's top is at 0.225 of the height, so a tenth of the height is above it at both
        // sizes: 4 against 9, and 30 against 67.5.
        EXPECT_EQ(image.pixelColor(10, 8 + size.height() / 10), background) << "above the bass bar";
        // This column lies in the last band's slot and left of its gap, so the clear pixel comes
        // from the level and not from the spacing.
        EXPECT_EQ(image.pixelColor(8 + size.width() - 2, bottom), background) << "below the floor";
    }
}

}  // namespace
}  // namespace veltro::testing
