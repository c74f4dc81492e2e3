/*
 * Tests the widgets that show live controller data: bus meters, the spectrum and the loudness
 * readout. The preset calls place values in the controller, and advance() moves virtual time so
 * that the views pick them up on their own frames or grid instants. Views join a shared ticker or
 * schedule when shown and leave it when hidden or deleted, which the tests follow through the
 * subscriber counts. The last test renders pictures of the readout and the spectrum.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <memory>

#include "Controller/ControllerReadModel.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/TrayPanel/LiveSpectrumView.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "Views/TrayPanel/SpectrumView.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Compared with the widgets' text character by character. The escapes keep the dash, bullets and
// minus signs distinct from their ASCII look-alikes.
const QString kNoOutput = QString::fromUtf8("No output \u2014 device IO has delivered no frames in the last 500 ms");
const QString kSamplePeak = QString::fromUtf8("Sample peak \u2022 \u221260 to 0 dBFS \u2022 30 Hz display");
const QString kMeterName = QString::fromUtf8("Stereo sample peak meter, \u221260 to 0 dBFS");

class LiveMetersTest : public ControllerViewTest {
protected:
    // Virtual time until the next instant of `interval`'s grid, as the schedule computes it.
    std::chrono::nanoseconds untilNextInstant(double interval) {
        const double now = machine().clock.wallSeconds();
        // Rounds to the nearest nanosecond; plain truncation could end the wait one short of the
        // instant.
        return std::chrono::nanoseconds(std::llround((ConsoleClock::nextGridInstant(now, interval) - now) * 1e9));
    }
    Uuid bus = Uuid::random();
};

TEST_F(LiveMetersTest, BusMeterDefaultsNamesAndHelpFollowingTheMeter) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* master = new BusMeterView(state().readModel());
    // Without a bus the view is the master meter. The other two share one bus, and the third lies
    // on its side with a thickness of 14.
    auto* busMeter = new BusMeterView(state().readModel(), bus);
    auto* lying = new BusMeterView(state().readModel(), bus, 14, true);
    lying->setFixedWidth(120);
    row->addWidget(master);
    row->addWidget(busMeter);
    row->addWidget(lying);
    window.show();
    pump();

    EXPECT_EQ(master->height(), 80);
    EXPECT_FALSE(master->isHorizontal());
    auto* masterMeter = byName<ConsoleMeterView>(master, QStringLiteral("drawnMeter"));
    auto* lyingMeter = byName<ConsoleMeterView>(lying, QStringLiteral("drawnMeter"));
    EXPECT_FALSE(masterMeter->meter().horizontal());
    EXPECT_EQ(masterMeter->geometry(), master->rect()) << "the drawn meter fills the frame";
    EXPECT_EQ(lying->height(), 14);
    EXPECT_TRUE(lyingMeter->meter().horizontal());
    EXPECT_EQ(lyingMeter->size(), QSize(120, 14));
    // An absolute count on a ticker shared by the whole process: it holds only if no other view is
    // still registered when this test starts.
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 3u);
    for (BusMeterView* meter : {master, busMeter, lying}) EXPECT_EQ(meter->accessibleName(), kMeterName);

    // Nothing renders yet: the bus meters say so, the master never does.
    EXPECT_EQ(master->toolTip(), kSamplePeak);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput);

    // The help says what the meter draws: it changes with the meter's next frame.
    presetProcessing(true);
    // The bus meter needs both: processing on and its bus in the rendering set. The steps below
    // take away first the one and then the other.
    presetRenderingBuses({bus});
    // The tooltip changes with a drawn frame and not with the preset itself, so time has to pass
    // before each check.
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kSamplePeak) << "the meter shows signal";
    EXPECT_EQ(master->toolTip(), kSamplePeak);
    presetRenderingBuses({});  // the device delivers nothing while processing runs
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput);
    EXPECT_EQ(master->toolTip(), kSamplePeak) << "the master ignores the rendering set";
    presetRenderingBuses({bus});
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kSamplePeak);

    presetStop();  // the bus stops rendering
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput) << "the meter's last frame after the stop";
    EXPECT_EQ(master->toolTip(), kSamplePeak);

    // The exact characters: em dash, bullets and minus signs, no ASCII look-alikes.
    EXPECT_EQ(kNoOutput.at(10).unicode(), 0x2014);
    EXPECT_EQ(kSamplePeak.at(12).unicode(), 0x2022);
    EXPECT_EQ(kSamplePeak.at(14).unicode(), 0x2212);
    EXPECT_EQ(master->accessibleName().count(QChar(0x2212)), 1);

    // Hiding the window is enough to take all three meters off the ticker; they are deleted only
    // when the window goes out of scope.
    window.hide();
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 0u);
}

TEST_F(LiveMetersTest, SpectrumFollowsTheFifteenHertzGridOnlyWhileShown) {
    const std::shared_ptr<ConsoleSchedule> schedule = ConsoleClock::schedule(ConsoleClock::spectrum);
    // The schedule is shared with other views, so the counts are compared with this starting value
    // and not with zero.
    const std::size_t before = schedule->subscriberCount();
    presetSpectrumBands({-20.0f, -40.0f});

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* live = new LiveSpectrumView(state().meters(), true);
    auto* idle = new LiveSpectrumView(state().meters(), false);
    layout->addWidget(live);
    layout->addWidget(idle);
    auto* liveSpectrum = byName<SpectrumView>(live, QStringLiteral("spectrum"));
    auto* idleSpectrum = byName<SpectrumView>(idle, QStringLiteral("spectrum"));
    EXPECT_EQ(schedule->subscriberCount(), before) << "not shown yet";
    window.show();
    pump();
    EXPECT_EQ(schedule->subscriberCount(), before + 2);
    // The bands preset before the window opened are there as soon as it is shown, with no wait for
    // a grid instant.
    EXPECT_EQ(liveSpectrum->bands(), (std::vector<float>{-20.0f, -40.0f}));

    const SpectrumStyle& style = liveSpectrum->style();
    EXPECT_EQ(style.dbFloor, -80.0f);
    EXPECT_EQ(style.dbCeiling, 0.0f);
    EXPECT_EQ(style.color, PlanColor::named(ColorRole::Green));
    EXPECT_DOUBLE_EQ(style.opacity, 0.35);
    EXPECT_DOUBLE_EQ(idleSpectrum->style().opacity, 0.18);

    advance(20ms);  // somewhere between two instants
    const std::vector<float> next{-10.0f, -30.0f, -50.0f};
    presetSpectrumBands(next);  // polled, not observed: no signal
    // Taken after the 20 ms, because the wait counts from the present time. It has to be longer
    // than 1 ms for the two advances below to land on either side of the instant.
    const auto wait = untilNextInstant(ConsoleClock::spectrum);
    advance(wait - 1ms);
    // The old list has two bands and the new one three, so the size tells which of them is shown.
    EXPECT_EQ(liveSpectrum->bands().size(), 2u) << "not one millisecond before the instant";
    advance(1ms);
    EXPECT_EQ(liveSpectrum->bands(), next);
    EXPECT_EQ(idleSpectrum->bands(), next);

    // An empty list draws nothing.
    presetSpectrumBands({});
    advance(untilNextInstant(ConsoleClock::spectrum));
    EXPECT_TRUE(liveSpectrum->bands().empty());
    const QImage image = liveSpectrum->grab().toImage();
    // A pixel near the bottom centre, where a band would be drawn, has the same colour as the
    // corner, which is background.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2), image.pixelColor(1, 1));

    idle->hide();
    EXPECT_EQ(schedule->subscriberCount(), before + 1);
    presetSpectrumBands({-5.0f});
    advance(200ms);
    // The idle view keeps the empty list it had when hidden, while the live one has moved on to
    // the new band, which proves that an instant passed.
    EXPECT_TRUE(idleSpectrum->bands().empty()) << "a hidden view is not refreshed";
    EXPECT_EQ(liveSpectrum->bands(), std::vector<float>{-5.0f});
    // A deleted child takes itself out of its parent, so the window does not delete it again. The
    // count returns to its start because the idle view has already left.
    delete live;
    EXPECT_EQ(schedule->subscriberCount(), before);
}

TEST_F(LiveMetersTest, LoudnessReadoutRefreshesOnTheTenthSecondGridWhileStopped) {
    const std::shared_ptr<ConsoleSchedule> schedule = ConsoleClock::schedule(ConsoleClock::loudness);
    const std::size_t before = schedule->subscriberCount();
    LoudnessReadout readout(state().meters());
    readout.show();
    pump();
    const QList<QWidget*> figures = allByName(&readout, QStringLiteral("figure"));
    const QList<QLabel*> values = allByName<QLabel>(&readout, QStringLiteral("loudnessValue"));
    ASSERT_EQ(figures.size(), 5);
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(schedule->subscriberCount(), before + 1);

    const Appearance appearance = ViewTheme::appearanceOf(&readout);
    const char* tooltips[] = {"M: -∞ LUFS", "S: -∞ LUFS", "I: -∞ LUFS", "LRA: 0.0 LU", "Pk: -∞ dBFS"};
    const char* labels[] = {"M", "S", "I", "LRA", "Pk"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(figures[i]->toolTip(), plainToolTip(QString::fromUtf8(tooltips[i])));
        // The loudness range, at index 3, starts at 0.0; the other four figures start at minus
        // infinity.
        EXPECT_EQ(values[i]->text(), QString::fromUtf8(i == 3 ? "0.0" : "-∞"));
        EXPECT_EQ(values[i]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Secondary, appearance));
        EXPECT_NE(byText(figures[i], QString::fromLatin1(labels[i])), nullptr);
    }

    // Figures 12 apart, in table order; label over value 1 apart, leading; their fonts.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(figures[i]->x() - figures[i - 1]->geometry().right() - 1, 12);
    QLabel* label = qobject_cast<QLabel*>(byText(figures[2], QStringLiteral("I")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(values[2]->y() - label->geometry().bottom() - 1, 1);
    EXPECT_EQ(values[2]->x(), label->x());
    EXPECT_EQ(label->font().pixelSize(), 9);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(values[2]->font().pixelSize(), 13);
    EXPECT_EQ(values[2]->font().family(), QString::fromLatin1(kMonospacedFamily));

    // Guards the point of the test: the refresh that follows has to come while processing is
    // stopped.
    ASSERT_FALSE(state().status().isProcessing.get());
    advance(30ms);
    // The values are in the order of the figures: M, S, I, LRA, Pk. Index 2 is therefore -23.0 and
    // index 4 is -0.5.
    presetLoudness({-18.0f, -16.0f, -23.0f, 5.5f, -0.5f});
    advance(untilNextInstant(ConsoleClock::loudness) - 1ms);
    EXPECT_EQ(values[2]->text(), QString::fromUtf8("-∞")) << "not one millisecond before the instant";
    advance(1ms);
    EXPECT_EQ(values[2]->text(), QStringLiteral("-23.0"));
    EXPECT_EQ(figures[2]->toolTip(), plainToolTip(QStringLiteral("I: -23.0 LUFS")));
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, appearance));
    EXPECT_EQ(values[4]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Red, appearance));
    EXPECT_EQ(values[3]->text(), QStringLiteral("5.5"));

    // Colours follow the appearance.
    ViewTheme::applyAppearance(&readout, Appearance::Dark);
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, Appearance::Dark));
    ViewTheme::applyAppearance(&readout, Appearance::Light);
    EXPECT_EQ(values[2]->palette().color(QPalette::WindowText), ViewTheme::color(ColorRole::Blue, Appearance::Light));

    readout.hide();
    EXPECT_EQ(schedule->subscriberCount(), before);
}

TEST_F(LiveMetersTest, Captures) {
    // Red, green, blue, grey and orange.
    presetLoudness({-8.2f, -16.0f, -24.0f, 6.5f, -2.1f});
    LoudnessReadout readout(state().meters());
    readout.show();
    pump();
    capture(&readout, QStringLiteral("LoudnessReadout-coloured"));

    std::vector<float> bands;
    // A slope from -18 down to about -47 dB with a ripple of 8 dB either way. All of it stays
    // between the style's floor of -80 and ceiling of 0, so no band is cut off.
    for (int i = 0; i < 48; ++i) bands.push_back(static_cast<float>(-18.0 - 30.0 * i / 48.0 + 8.0 * std::sin(i * 0.7)));
    presetSpectrumBands(bands);
    for (const bool isLive : {true, false}) {
        // Each pass has a panel of its own, which deletes its spectrum at the end of the pass, so
        // the live and the idle picture share no widget.
        QWidget panel;  // as the menu-bar panel places it: 40 high, padded 12 and 4
        panel.setFixedWidth(320);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(12, 4, 12, 4);
        auto* spectrum = new LiveSpectrumView(state().meters(), isLive);
        spectrum->setFixedHeight(40);
        layout->addWidget(spectrum);
        panel.show();
        pump();
        capture(&panel, isLive ? QStringLiteral("LiveSpectrumView-live") : QStringLiteral("LiveSpectrumView-idle"));
    }
}

}  // namespace
}  // namespace veltro::testing
