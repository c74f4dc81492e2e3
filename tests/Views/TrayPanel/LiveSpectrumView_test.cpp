/*
 * Tests the spectrum widget that polls the meters for its bands. While shown, a view is subscribed
 * to a shared clock schedule and takes over the current bands at each instant; hiding or deleting
 * it ends the subscription. The first test steps the time by hand to check exactly when new bands
 * arrive, and the second checks position and colour in a grabbed image.
 */
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Controller/Processing/Meters.hpp"
#include "Views/TrayPanel/LiveSpectrumView.hpp"
#include "Views/TrayPanel/SpectrumView.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/LiveViewTest.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

using LiveSpectrumViewTest = LiveViewTest;

TEST_F(LiveSpectrumViewTest, SpectrumFollowsTheFifteenHertzGridOnlyWhileShown) {
    const std::shared_ptr<ConsoleSchedule> schedule = ConsoleClock::schedule(ConsoleClock::spectrum);
    // The schedule is shared, so the counts below are taken relative to what was subscribed before
    // this test.
    const std::size_t before = schedule->subscriberCount();
    presetSpectrumBands({-20.0f, -40.0f});

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* live = new LiveSpectrumView(state().status(), state().meters(), true);
    auto* idle = new LiveSpectrumView(state().status(), state().meters(), false);
    layout->addWidget(live);
    layout->addWidget(idle);
    auto* liveSpectrum = byName<SpectrumView>(live, QStringLiteral("spectrum"));
    auto* idleSpectrum = byName<SpectrumView>(idle, QStringLiteral("spectrum"));
    EXPECT_EQ(schedule->subscriberCount(), before) << "not shown yet";
    window.show();
    pump();
    EXPECT_EQ(schedule->subscriberCount(), before + 2);
    // The bands set before the views were built are there right after showing, with no wait for
    // the next instant.
    EXPECT_EQ(liveSpectrum->bands(), (std::vector<float>{-20.0f, -40.0f}));

    const SpectrumStyle& style = liveSpectrum->style();
    EXPECT_EQ(style.dbFloor, -80.0f);
    EXPECT_EQ(style.dbCeiling, 0.0f);
    EXPECT_EQ(style.color, PlanColor::named(ColorRole::Green));
    EXPECT_DOUBLE_EQ(style.opacity, 0.35);
    EXPECT_DOUBLE_EQ(idleSpectrum->style().opacity, 0.18);

    // Moving off the instant first makes the wait measured below a real one, so that the step to 1
    // ms before its end tests something.
    advance(20ms);  // somewhere between two instants
    const std::vector<float> next{-10.0f, -30.0f, -50.0f};
    presetSpectrumBands(next);  // polled, not observed: no signal
    const auto wait = untilNextInstant(ConsoleClock::spectrum);
    advance(wait - 1ms);
    EXPECT_EQ(liveSpectrum->bands().size(), 2u) << "not one millisecond before the instant";
    advance(1ms);
    EXPECT_EQ(liveSpectrum->bands(), next);
    EXPECT_EQ(idleSpectrum->bands(), next);

    // An empty list draws nothing.
    presetSpectrumBands({});
    advance(untilNextInstant(ConsoleClock::spectrum));
    EXPECT_TRUE(liveSpectrum->bands().empty());
    const QImage image = liveSpectrum->grab().toImage();
    // With no bands, a pixel near the bottom centre, where a bar would stand, has the same colour
    // as one in the top left corner.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2), image.pixelColor(1, 1));

    idle->hide();
    EXPECT_EQ(schedule->subscriberCount(), before + 1);
    presetSpectrumBands({-5.0f});
    // At fifteen instants a second, one comes about every 67 ms, so 200 ms covers more than one.
    // The shown view picks up the new band while the hidden one keeps its empty list.
    advance(200ms);
    EXPECT_TRUE(idleSpectrum->bands().empty()) << "a hidden view is not refreshed";
    EXPECT_EQ(liveSpectrum->bands(), std::vector<float>{-5.0f});
    // Deleting a child takes it out of its parent, so the window won't delete it again. With the
    // other view hidden, the count is back at its start.
    delete live;
    EXPECT_EQ(schedule->subscriberCount(), before);
}

TEST_F(LiveSpectrumViewTest, Captures) {
    std::vector<float> bands;
    // The first band is -18, as the sine is 0 there. Over 80 dB that is 62 / 80 = 0.775 of the
    // height, so 31 of 40.
    for (int i = 0; i < 48; ++i) bands.push_back(static_cast<float>(-18.0 - 30.0 * i / 48.0 + 8.0 * std::sin(i * 0.7)));
    presetSpectrumBands(bands);
    for (const bool isLive : {true, false}) {
        QWidget panel;  // as the tray panel places it: 40 high, padded 12 and 4
        panel.setFixedWidth(320);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(12, 4, 12, 4);
        auto* spectrum = new LiveSpectrumView(state().status(), state().meters(), isLive);
        spectrum->setFixedHeight(40);
        layout->addWidget(spectrum);
        panel.show();
        pump();
        capture(&panel, isLive ? QStringLiteral("LiveSpectrumView-live") : QStringLiteral("LiveSpectrumView-idle"));

        // Padded 12 and 4 at 40 high; the first band's bar is green at the live or idle opacity over
        // the panel, and its top fifth stays clear.
        EXPECT_EQ(spectrum->geometry(), QRect(12, 4, 296, 40));
        const QImage image = panel.grab().toImage();
        const QColor background = panel.palette().color(QPalette::Window);
        const QColor green = ViewTheme::color(ColorRole::Green, ViewTheme::appearanceOf(spectrum));
        const double opacity = isLive ? LiveSpectrumView::kLiveOpacity : LiveSpectrumView::kIdleOpacity;
        // Ordinary source-over blending of one channel. The tolerance of 2 below absorbs rounding
        // in the painting.
        const auto mix = [&](int under, int on) { return under + (on - under) * opacity; };
        // 48 bands in 296 give slots of about 6.2, so the first bar covers x from 12 to about
        // 17.7. It begins 9 below the view's top: row 38 is inside it, row 4 above it.
        const QColor bar = image.pixelColor(13, 4 + 38);
        EXPECT_NEAR(bar.red(), mix(background.red(), green.red()), 2.0) << bar.name().toStdString();
        EXPECT_NEAR(bar.green(), mix(background.green(), green.green()), 2.0) << bar.name().toStdString();
        EXPECT_NEAR(bar.blue(), mix(background.blue(), green.blue()), 2.0) << bar.name().toStdString();
        EXPECT_EQ(image.pixelColor(13, 4 + 4), background);
    }
}

}  // namespace
}  // namespace veltro::testing
