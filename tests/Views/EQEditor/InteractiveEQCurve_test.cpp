/*
 * Sends mouse, key and wheel events to the EQ graph and checks the band list it edits, the changes
 * it reports and the pixels it paints. The fixture owns the list and the counters. The graph reads
 * and writes the list through an interface, so a test that edits the list directly calls
 * bandsMayHaveChanged() before it expects the graph to follow. The painting tests compare the top
 * layer with its own draw plan painted directly. The expected drag results rest on a 600 x 300
 * graph, where 200 px are one decade of frequency and 6.25 px are one dB.
 */
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPainter>
#include <QTest>

#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/EQEditor/TestBands.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

// About a thirtieth of a second, the step by which the tests advance the clock.
constexpr std::chrono::nanoseconds kTick{33'333'333};

// The page's side: a band list edited by id, with the writes counted.
struct Bands final : InteractiveEQCurve::BandAccess {
    // Handed out by reference through bands(), so an edit made here is what the graph finds at its
    // next read.
    std::vector<EditableBand> list;
    // Counts frequency and gain writes that found their band; setQ() leaves it alone.
    int writes = 0;
    const std::vector<EditableBand>& bands() const override { return list; }
    // An id that is no longer in the list matches nothing, so such a call changes no band and
    // leaves the count as it was.
    void setFrequencyAndGain(const Uuid& band, float frequency, float gainDb) override {
        for (auto& b : list) {
            if (b.id != band) continue;
            b.band.frequency = frequency;
            b.band.gain = gainDb;
            ++writes;
        }
    }
    void setQ(const Uuid& band, float q) override {
        for (auto& b : list) {
            if (b.id == band) b.band.q = q;
        }
    }
};

// A flat response that counts its evaluations.
struct CountingResponse {
    // A pointer, so that copies of this functor all count into the fixture's one integer.
    int* calls;
    std::optional<std::vector<float>> operator()(std::span<const EQBand>, double, const std::vector<float>& f) const {
        ++*calls;
        // One 0 dB value per frequency asked for, since the caller needs a response as long as its
        // frequency list.
        return std::vector<float>(f.size(), 0.0f);
    }
};

// Mouse events carry whole pixels, so the centre is rounded: 1000 Hz on a 600 px wide graph lies
// at 339.8 and gives 340. Drags still land exactly, because they are measured from the press and
// not from the handle's centre.
QPoint handleAt(const EditableBand& band, QSize size) {
    const PointF c = eqeditor::handleCentre(band.band.frequency, band.band.gain, size.width(), size.height());
    return {static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))};
}

// The graph's layers by name: the spectrum (null while hidden) and the layer over it.
ConsoleSpectrum* spectrumLayer(QWidget* graph) { return ViewHarness::byName<ConsoleSpectrum>(graph, QStringLiteral("spectrum")); }
QWidget* topLayer(QWidget* graph) { return ViewHarness::byName(graph, QStringLiteral("topLayer")); }

// By default the left button counts as held, which makes the move part of a drag. Hover tests must
// pass Qt::NoButton; any other value is sent as the left button.
void moveTo(QWidget* widget, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseEvent(QTest::MouseMove, widget, buttons == Qt::NoButton ? Qt::NoButton : Qt::LeftButton, modifiers, at);
}

// The largest channel difference between the top layer as the graph paints it from kept images
// and its plan painted directly, both over black at `scale` device pixels per pixel.
int keptLayerError(InteractiveEQCurve& graph, qreal scale) {
    const auto frame = [&] {
        QImage image(graph.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        return image;
    };
    QImage kept = frame();
    // The first paint at a new size or scale keeps nothing; the second one is drawn from kept images.
    topLayer(&graph)->render(&kept);
    // A fresh black frame, or the second paint would blend its translucent areas over those of the
    // first and come out too strong.
    kept = frame();
    topLayer(&graph)->render(&kept);
    QImage direct = frame();
    {
        // The inner scope ends the painter before the pixels of its image are read.
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        // Clip and antialiasing are set by hand because a painter opened on an image starts
        // without them, and edges would then differ for reasons that have nothing to do with kept
        // images.
        painter.setClipRect(graph.rect());
        PlanPainter::paint(painter, graph.topLayerPlan(), ViewTheme::appearanceOf(&graph));
    }
    int worst = 0;
    for (int y = 0; y < kept.height(); ++y) {
        // Both images hold 32 bits per pixel, so a scan line can be read as an array of QRgb.
        const auto* a = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(direct.constScanLine(y));
        for (int x = 0; x < kept.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x]))});
        }
    }
    return worst;
}

class InteractiveEQCurveTest : public ControllerViewTest {
protected:
    InteractiveEQCurve::Faces faces() { return {state().status(), state().buses(), state().meters()}; }
    // Gives a shown 600 x 300 graph whose first events have been processed. Tests that depend on
    // pixel distances rely on this size. Change reports and response evaluations go to the
    // fixture's counters, so evaluations made while the graph is first shown are already counted
    // on return.
    std::unique_ptr<InteractiveEQCurve> curve(std::optional<InteractiveEQCurve::Faces> controller, bool showSpectrum = false,
                                              bool live = true) {
        auto made = std::make_unique<InteractiveEQCurve>(bands, controller, showSpectrum, live, [this] { ++changes; },
                                                         CountingResponse{&evaluations});
        made->resize(600, 300);
        made->show();
        pump();
        return made;
    }
    // A smooth hump of 64 levels: -20 dB at index 24, falling to -31.52 at index 0 and -50.42 at
    // index 63. The master and the bus get the same levels, the bus under its id as text, so the
    // id must be that of the bus the test selects.
    SpectrumReadings spectrumOf(const OutputBusConfig& bus) {
        std::vector<double> levels;
        for (int i = 0; i < 64; ++i) levels.push_back(-20.0 - 0.02 * std::pow(i - 24.0, 2.0));
        const std::vector<float> bands(levels.begin(), levels.end());
        return {.ts = 1.0, .master = bands, .buses = {{bus.id.text(), bands}}, .peakHold = {{"master", levels}}};
    }

    // Graphs are locals of the tests and refer to these members, which outlive them. Each test
    // gets a new fixture, so the counts start at zero.
    Bands bands;
    int changes = 0;
    int evaluations = 0;
};

TEST_F(InteractiveEQCurveTest, DragsMoveTheBandPastTheThresholdAndReportOnceAtTheEnd) {
    bands.list = {testing::editableBand("peaking", 1000, 1, 0)};
    auto graph = curve(std::nullopt);
    // Without a controller there is no console rate to take, and the graph falls back to 48 kHz.
    EXPECT_EQ(graph->sampleRate(), 48000.0);
    EXPECT_EQ(spectrumLayer(graph.get()), nullptr);
    const QPoint centre = handleAt(bands.list[0], graph->size());

    // 9 px stays below the drag threshold: the band keeps its frequency and no change is reported.
    drag(graph.get(), centre, centre + QPoint(9, 0));
    EXPECT_EQ(bands.list[0].band.frequency, 1000.0f);
    EXPECT_EQ(changes, 0);

    // Past the threshold the whole distance from the press counts, with nothing taken off: 60 px
    // are 0.3 of a decade, and 1000 * 10^0.3 is 1995.26 Hz. The band is written repeatedly on the
    // way, but the change is reported once.
    drag(graph.get(), centre, centre + QPoint(60, 0), {}, 6);
    EXPECT_NEAR(bands.list[0].band.frequency, 1995.26f, 0.01f);
    EXPECT_EQ(changes, 1);
    EXPECT_GE(bands.writes, 5);
    EXPECT_FALSE(graph->isDragging());
}

TEST_F(InteractiveEQCurveTest, AltOrShiftMidDragGivesTheFinePositionAtOnce) {
    for (const auto& [key, modifier] : {std::pair{Qt::Key_Alt, Qt::AltModifier}, std::pair{Qt::Key_Shift, Qt::ShiftModifier}}) {
        bands.list = {testing::editableBand("peaking", 1000, 1, 0)};
        auto graph = curve(std::nullopt);
        // Where 1000 Hz and 0 dB lie on a 600 x 300 graph, rounded to whole pixels.
        const QPoint centre(340, 150);
        press(graph.get(), centre);
        moveTo(graph.get(), centre + QPoint(60, 0));
        EXPECT_NEAR(bands.list[0].band.frequency, 1995.26f, 0.01f);
        // No mouse move follows the key, so the graph has to work out the position again from the
        // last one it saw. Fine mode takes a tenth of the distance: 60 px count as 6, and 1000 *
        // 10^0.03 is 1071.52 Hz. Releasing the key brings the full distance back.
        QTest::keyPress(graph.get(), key, modifier);
        EXPECT_NEAR(bands.list[0].band.frequency, 1071.52f, 0.01f);
        QTest::keyRelease(graph.get(), key, Qt::NoModifier);
        EXPECT_NEAR(bands.list[0].band.frequency, 1995.26f, 0.01f);
        // 30 px up count as 3 px in fine mode, and 3 px at 0.16 dB each are 0.48 dB.
        moveTo(graph.get(), centre + QPoint(0, -30), Qt::LeftButton, modifier);
        EXPECT_NEAR(bands.list[0].band.gain, 0.48f, 0.001f);
        release(graph.get(), centre + QPoint(0, -30), modifier);
        EXPECT_EQ(changes, 1);
        // The next modifier starts with a new graph but the same counter.
        changes = 0;
    }
}

TEST_F(InteractiveEQCurveTest, HoverGrowsTheHitRadius) {
    bands.list = {testing::editableBand("peaking", 1000, 1, 0)};
    auto graph = curve(std::nullopt);
    const QPoint centre = handleAt(bands.list[0], graph->size());

    // The pointer comes from well outside, so no handle is hovered when it stops 12 px away. That
    // distance lies between the normal hit radius and the hovered one.
    moveTo(graph.get(), centre + QPoint(0, 40), Qt::NoButton);
    moveTo(graph.get(), centre + QPoint(0, 12), Qt::NoButton);
    EXPECT_FALSE(graph->hoveredBand());
    drag(graph.get(), centre + QPoint(0, 12), centre + QPoint(0, -40));
    EXPECT_EQ(bands.list[0].band.gain, 0.0f) << "from outside, 12 px misses";

    moveTo(graph.get(), centre, Qt::NoButton);
    EXPECT_EQ(graph->hoveredBand(), bands.list[0].id);
    // The same 12 px as before, but reached from the centre: the hovered handle holds on to the
    // pointer.
    moveTo(graph.get(), centre + QPoint(0, 12), Qt::NoButton);
    EXPECT_EQ(graph->hoveredBand(), bands.list[0].id);
    // From 12 px below to 40 px above the centre are 52 px, or 8.32 dB, hence the bound of 8. The
    // drag that missed reported nothing, so the count is 1.
    drag(graph.get(), centre + QPoint(0, 12), centre + QPoint(0, -40));
    EXPECT_GT(bands.list[0].band.gain, 8.0f) << "from inside, the hovered handle is hit";
    EXPECT_EQ(changes, 1);
}

TEST_F(InteractiveEQCurveTest, WheelAndTrackpadChangeQOncePerEvent) {
    bands.list = {testing::editableBand("peaking", 1000, 1, 0)};
    auto graph = curve(std::nullopt);
    const QPoint centre = handleAt(bands.list[0], graph->size());
    // A pixel delta of 10, as a trackpad sends, adds 0.15 to Q. The pointer is 60 px from the
    // handle, which is still near enough.
    wheel(graph.get(), centre + QPoint(0, 60), QPoint(0, 10), QPoint(0, 0));
    EXPECT_NEAR(bands.list[0].band.q, 1.15f, 1e-4f);
    EXPECT_EQ(changes, 1);
    // An angle delta of 120, one notch of a wheel, adds 0.25: 1.15 becomes 1.40.
    wheel(graph.get(), centre, QPoint(0, 0), QPoint(0, 120));
    EXPECT_NEAR(bands.list[0].band.q, 1.40f, 1e-4f);
    EXPECT_EQ(changes, 2);
    // About 280 px from the handle, out of reach: Q stays and no change is reported.
    wheel(graph.get(), {60, 150}, QPoint(0, 0), QPoint(0, 120));
    EXPECT_EQ(changes, 2) << "too far from the nearest handle";
}

TEST_F(InteractiveEQCurveTest, AReloadDuringADragStopsItsWritesAndAnUngrabStartsAfresh) {
    bands.list = {testing::editableBand("peaking", 1000, 1, 0), testing::editableBand("peaking", 100, 1, 0)};
    auto graph = curve(std::nullopt);
    const QPoint centre = handleAt(bands.list[0], graph->size());
    press(graph.get(), centre);
    moveTo(graph.get(), centre + QPoint(20, 0));
    const float moved = bands.list[0].band.frequency;
    EXPECT_GT(moved, 1000.0f);
    // The list is read back: same values, new ids.
    bands.list = {testing::editableBand("peaking", 100, 1, 0), testing::editableBand("peaking", moved, 1, 0)};
    // The order is swapped as well, so a drag that remembered its band by index would now move the
    // 100 Hz band. The two frequency checks below would show it.
    graph->bandsMayHaveChanged();
    const int writes = bands.writes;
    moveTo(graph.get(), centre + QPoint(80, 40));
    release(graph.get(), centre + QPoint(80, 40));
    EXPECT_EQ(bands.writes, writes);
    EXPECT_EQ(bands.list[0].band.frequency, 100.0f);
    EXPECT_EQ(bands.list[1].band.frequency, moved);

    // A drag the window system cancels leaves no origin behind.
    changes = 0;
    // This is the 100 Hz band, which now comes first in the list.
    const QPoint second = handleAt(bands.list[0], graph->size());
    press(graph.get(), second);
    moveTo(graph.get(), second + QPoint(0, -30));
    // Sent in place of a release. The 4.8 dB that the 30 px have written so far stay in the band.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(graph.get(), &ungrab);
    EXPECT_FALSE(graph->isDragging());
    // The handle is looked up again because the cancelled drag moved it. 30 px down from there
    // take the 4.8 dB off again; measuring from the old press would end elsewhere. The two drags
    // together report one change.
    const QPoint now = handleAt(bands.list[0], graph->size());
    drag(graph.get(), now, now + QPoint(0, 30));
    EXPECT_NEAR(bands.list[0].band.gain, 0.0f, 0.05f);
    EXPECT_EQ(changes, 1);
}

TEST_F(InteractiveEQCurveTest, TheSpectrumOverlayDoesNotReevaluateTheOutlines) {
    const auto bus = ControllerFixture::bus("Main", "sim:0");
    presetBuses({bus});
    // The readings are filed under this bus's id, and the graph is built after the bus is selected
    // and the readings are in place.
    state().buses().selectBus(bus.id);
    presetConsoleSpectrum(spectrumOf(bus));
    presetProcessing(true);
    bands.list = {testing::editableBand("peaking", 100, 1, 3), testing::editableBand("low_shelf", 1000, 0.7f, -4), testing::editableBand("peaking", 5000, 2, 6)};
    auto graph = curve(faces(), true, true);
    ASSERT_NE(spectrumLayer(graph.get()), nullptr);
    EXPECT_TRUE(spectrumLayer(graph.get())->isOverlay());
    // The overlay covers nearly the whole graph, so it must let mouse events through or the
    // handles could not be reached.
    EXPECT_TRUE(spectrumLayer(graph.get())->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Inset by 2 px on each side: 600 - 4 by 300 - 4.
    EXPECT_EQ(spectrumLayer(graph.get())->geometry(), QRect(2, 2, 596, 296));
    const int first = evaluations;
    EXPECT_EQ(first, 3);  // one per band: the sums add them up
    // About one second of spectrum frames, none of which may cost a response evaluation.
    for (int i = 0; i < 30; ++i) advance(kTick);
    EXPECT_EQ(evaluations, first);
    // Edited behind the graph's back, so the call on the next line is what makes it look at the
    // bands again.
    bands.list[0].band.q = 2;
    graph->bandsMayHaveChanged();
    pump();
    EXPECT_EQ(evaluations, first + 1);  // that band alone
}

// Kept images must follow every change: a stale one shows a handle or an area where it no longer
// is. Blending through a kept image may round a channel by a few steps, never more.
TEST_F(InteractiveEQCurveTest, KeptLayersDrawWhatThePlanDrawsThroughHoverDragAndReload) {
    for (const qreal scale : {1.0, 2.0}) {
        bands.list = {testing::editableBand("low_shelf", 80, 0.7f, 4), testing::editableBand("peaking", 1000, 1.4f, -5),
                      testing::editableBand("high_shelf", 9000, 0.7f, 3), testing::editableBand("peaking", 3000, 2, 8)};
        // No CountingResponse here: its flat answer would leave the band areas without any height
        // to compare.
        InteractiveEQCurve graph(bands, std::nullopt, false, true, [] {});
        graph.resize(600, 300);
        graph.show();
        pump();
        // Taken once, before any step: the mouse steps below measure from this press point even
        // after the handle has moved away.
        const QPoint second = handleAt(bands.list[1], graph.size());
        const struct {
            const char* state;
            std::function<void()> step;
        } steps[] = {
            {"at rest", [] {}},
            {"hovered", [&] { moveTo(&graph, handleAt(bands.list[2], graph.size()), Qt::NoButton); }},
            {"mid-drag",
             [&] {
                 // The button stays down through the next step, so two comparisons are made while
                 // the drag is under way. The moves go from (4, -2) to (40, -20).
                 press(&graph, second);
                 for (int dx = 4; dx <= 40; dx += 6) moveTo(&graph, second + QPoint(dx, -dx / 2));
             }},
            {"drag moved on", [&] { moveTo(&graph, second + QPoint(80, 30)); }},
            {"released", [&] { release(&graph, second + QPoint(80, 30)); }},
            {"reloaded",
             [&] {
                 bands.list = {testing::editableBand("peaking", 200, 1, -6), testing::editableBand("notch", 4000, 3, 0)};
                 graph.bandsMayHaveChanged();
             }},
            {"resized", [&] { graph.resize(500, 260); }},
            // Handles are kept through new sizes: each must follow what it is drawn from.
            {"band added", [&] { bands.list.push_back(testing::editableBand("peaking", 700, 1, 9)); graph.bandsMayHaveChanged(); }},
            {"first band removed",
             [&] {
                 bands.list.erase(bands.list.begin());
                 graph.bandsMayHaveChanged();
             }},
            {"dark", [&] { ViewTheme::applyAppearance(&graph, Appearance::Dark); }},
            {"larger text", [&] { ViewTheme::setFontScale(FontScale::large); }},
            {"resized back", [&] { graph.resize(600, 300); }},
        };
        // Each step starts from what the one before it left, so their order matters: the release
        // must come before the reload, and the dark appearance and larger text still apply to the
        // last resize.
        for (const auto& s : steps) {
            s.step();
            pump();
            EXPECT_LE(keptLayerError(graph, scale), 4) << s.state << " at " << scale << "x";
        }
        // The font scale is not tied to this graph. Left at large, it would carry over into the 2x
        // round and later tests.
        ViewTheme::setFontScale(FontScale::normal);
    }
}

// Onto a transparent image, the top layer painted at a new size (its areas composed) and again at
// the same size (from kept images) is its plan's pixels, to the bit, at 1x and 2x, but for the
// handles (copied from images of their own).
TEST_F(InteractiveEQCurveTest, TheTopLayerIsItsPlansPixelsOnATransparentImage) {
    for (const qreal scale : {1.0, 2.0}) {
        bands.list = {testing::editableBand("low_shelf", 80, 0.7f, 4),   testing::editableBand("peaking", 1000, 1.4f, -5),
                      testing::editableBand("high_shelf", 9000, 0.7f, 3), testing::editableBand("peaking", 3000, 2, 8),
                      testing::editableBand("notch", 400, 3, 0),         testing::editableBand("band_pass", 200, 1, 0)};
        InteractiveEQCurve graph(bands, std::nullopt, false, true, [] {});
        // Deliberately another size than the one compared, so that what is painted during pump()
        // cannot serve for the 600 x 300 paint below.
        graph.resize(640, 320);
        graph.show();
        pump();
        const auto frame = [&] {
            QImage image(graph.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            return image;
        };
        // A new size, not yet painted: the first paint is the one at a new size.
        graph.resize(600, 300);
        QImage direct = frame();
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(graph.rect());
            PlanPainter::paint(painter, graph.topLayerPlan(), ViewTheme::appearanceOf(&graph));
        }
        // In device pixels, like the loop that asks it: bounds are scaled first and then widened
        // to whole pixels, so that a pixel a handle only partly covers is left out too.
        QRegion handles;
        for (const auto& band : bands.list) {
            const RectF r = eqeditor::handleBounds(band, graph.width(), graph.height(), false);
            handles += QRectF(r.x * scale, r.y * scale, r.width * scale, r.height * scale).toAlignedRect();
        }
        // The order counts: the first pass is the first paint at this size, and the second finds
        // the images it kept. A resize or change in between would make both passes the same case.
        for (const char* paint : {"at a new size", "from kept images"}) {
            QImage painted = frame();
            topLayer(&graph)->render(&painted);
            int differing = 0, compared = 0;
            for (int y = 0; y < painted.height(); ++y) {
                for (int x = 0; x < painted.width(); ++x) {
                    if (handles.contains(QPoint(x, y))) continue;
                    ++compared;
                    if (painted.pixel(x, y) != direct.pixel(x, y)) ++differing;
                }
            }
            // Guards the next check, which would hold trivially if the handle boxes covered
            // everything. At 1x more than 90,000 of the 180,000 pixels must have been compared.
            EXPECT_GT(compared, painted.width() * painted.height() / 2);
            EXPECT_EQ(differing, 0) << paint << " at " << scale << "x";
        }
    }
}

TEST_F(InteractiveEQCurveTest, FrozenBadgeOnlyOverAStoppedSpectrum) {
    auto graph = curve(faces(), true, false);
    EXPECT_TRUE(graph->frozenBadgeShown());
    // Kept in a local because `badge` refers into it.
    const DrawPlan plan = graph->topLayerPlan();
    // Being last in the plan, the badge is drawn over everything else in the layer.
    const auto& badge = std::get<PlanText>(plan.primitives().back());
    EXPECT_EQ(badge.text, "FROZEN");
    // 8 px from the right edge of a 600 px wide graph, and as far from the top.
    EXPECT_NEAR(badge.box.right(), 592, 1e-9);
    EXPECT_NEAR(badge.box.y, 8, 1e-9);
    graph->setSpectrumIsLive(true);
    EXPECT_FALSE(graph->frozenBadgeShown());
    graph->setSpectrumIsLive(false);
    graph->setShowSpectrum(false);
    EXPECT_FALSE(graph->frozenBadgeShown());
    EXPECT_EQ(spectrumLayer(graph.get()), nullptr);
    // Asking for a spectrum is not enough: without a controller there is none to show or freeze.
    auto alone = curve(std::nullopt, true, false);
    EXPECT_FALSE(alone->frozenBadgeShown());
    EXPECT_EQ(spectrumLayer(alone.get()), nullptr);
}

TEST_F(InteractiveEQCurveTest, TheSummedLineCarriesTheCrossoverAndTheAreasDoNot) {
    auto bus = ControllerFixture::bus("Sub", "sim:0");
    // 20 Hz, the left edge of the graph, is two octaves below this corner, so the high pass has
    // cut deeply there.
    bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    presetBuses({bus});
    state().buses().selectBus(bus.id);
    presetConsoleSampleRate(96000);
    bands.list = {testing::editableBand("peaking", 1000, 1, 6)};
    InteractiveEQCurve graph(bands, faces(), false, true, [] {});
    graph.resize(600, 300);
    graph.show();
    pump();
    EXPECT_EQ(graph.sampleRate(), 96000.0);
    const DrawPlan plan = graph.topLayerPlan();
    // The height of a shape's first point, at its left end. The index follows the plan's drawing
    // order here: 0 is the band's area, 1 the summed line and 2 the summed area.
    const auto firstY = [&](std::size_t index) { return std::get<PlanShape>(plan.primitives()[index]).path.elements()[0].p1.y; };
    // 0 dB lies at y = 150, so 120 px below it means a cut of more than 19.2 dB. The peaking band
    // at 1000 Hz does next to nothing at 20 Hz, so the drop comes from the crossover.
    EXPECT_GT(firstY(1), 150 + 6 * 20) << "summed line far below 0 dB at 20 Hz";
    EXPECT_NEAR(firstY(0), 150, 0.5) << "band area at 0 dB";
    EXPECT_NEAR(firstY(2), 150, 0.5) << "summed area at 0 dB";
}

TEST_F(InteractiveEQCurveTest, EachHandleIsAnAccessibleChild) {
    bands.list = {testing::editableBand("peaking", 1000, 1, 0), testing::editableBand("high_shelf", 8000, 0.71f, -2.5f)};
    auto graph = curve(std::nullopt);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(graph.get());
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 2);
    // Spoken band numbers start at 1, child indexes at 0.
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Band 1, frequency and gain"));
    EXPECT_EQ(iface->child(0)->text(QAccessible::Value), QStringLiteral("1000 Hz, 0.0 dB, Q 1.00"));
    EXPECT_EQ(iface->child(1)->text(QAccessible::Value), QStringLiteral("8000 Hz, -2.5 dB, Q 0.71"));
    EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);
    // Each reports the 22 x 22 box around its handle, and follows its band.
    const auto box = [&](std::size_t i) {
        // Accessible rectangles are in screen coordinates, hence the mapping. The band is read at
        // each call, so the same box(0) gives the new place after an edit.
        const QPoint centre = graph->mapToGlobal(handleAt(bands.list[i], graph->size()));
        return QRect(centre - QPoint(11, 11), QSize(22, 22));
    };
    EXPECT_EQ(iface->child(0)->rect(), box(0));
    EXPECT_EQ(iface->child(1)->rect(), box(1));
    // 12 dB are 75 px, so the handle's centre goes from y = 150 to y = 75.
    bands.list[0].band.gain = 12;
    graph->bandsMayHaveChanged();
    EXPECT_EQ(iface->child(0)->rect(), box(0));
}

TEST_F(InteractiveEQCurveTest, CapturesThreeBandsWithOneHoveredOverTheSpectrum) {
    const auto bus = ControllerFixture::bus("Main", "sim:0");
    presetBuses({bus});
    state().buses().selectBus(bus.id);
    presetConsoleSpectrum(spectrumOf(bus));
    presetProcessing(false);
    bands.list = {testing::editableBand("low_shelf", 80, 0.7f, 4), testing::editableBand("peaking", 1000, 1.4f, -5), testing::editableBand("high_shelf", 9000, 0.7f, 3)};
    // The spectrum is not live, because one that moved between the two grabs below would change
    // pixels all over the graph.
    InteractiveEQCurve graph(bands, faces(), true, false, [] {});
    graph.resize(600, 300);
    graph.show();
    pump();
    moveTo(&graph, handleAt(bands.list[1], graph.size()), Qt::NoButton);
    advance(kTick);
    advance(kTick);
    EXPECT_EQ(graph.hoveredBand(), bands.list[1].id);
    capture(&graph, QStringLiteral("InteractiveEQCurve-3bands-hover"));

    // The hover shows at the hovered handle only: leaving it changes nothing farther away.
    const QImage hovered = graph.grab().toImage();
    // A corner far from all three handles, so that no other one becomes hovered instead.
    moveTo(&graph, QPoint(4, 4), Qt::NoButton);
    advance(kTick);
    advance(kTick);
    ASSERT_FALSE(graph.hoveredBand());
    const QImage left = graph.grab().toImage();
    // The loop reads both images at the same coordinates, so a difference in size has to stop the
    // test first.
    ASSERT_EQ(left.size(), hovered.size());
    // Starts empty and grows to the smallest rectangle around all differing pixels, so one stray
    // pixel far away is enough to fail the check.
    QRect changed;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            if (left.pixel(x, y) != hovered.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    const QPoint handle = handleAt(bands.list[1], graph.size());
    // Without this, a hover that drew nothing would pass, since there would be no changed pixel
    // outside the handle's surroundings.
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(QRect(handle - QPoint(24, 24), QSize(48, 48)).contains(changed))
        << "changed " << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height() << " around "
        << handle.x() << "," << handle.y();
}

}  // namespace
}  // namespace veltro::testing
