/*
 * Checks the spectrum panel in both its forms, the full panel with header, legend and scales, and
 * the bare overlay of one bus. Most tests preset a snapshot of band levels and held peaks and read
 * the result from the view's plan, whose curves are taken apart into points; others render to an
 * image or count paint events. Changes to buses and processing reach the widgets when pump runs,
 * whereas the plan can be read straight after a snapshot is preset. Repaints go through the shared
 * ticker and fall on even frames, so tests that wait for one advance two ticks.
 */
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

// A thirtieth of a second, one frame of the shared ticker. Two of them are sure to include an even
// frame, on which the curves may redraw.
constexpr std::chrono::nanoseconds kSpectrumTick{33'333'333};

// Counts the paints of one widget from construction on. It returns false so that the widget still
// gets the event.
class SpectrumPaintCounter final : public QObject {
public:
    explicit SpectrumPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// The stroked curves of a plan. Solid ones are the current levels, kept with their points in
// drawing order; dashed ones are the held peaks, of which the number is enough.
struct Curves {
    std::vector<std::vector<PointF>> solid;
    std::size_t dashed = 0;
};

Curves curves(const DrawPlan& plan) {
    Curves out;
    for (const PlanPrimitive& primitive : plan.primitives()) {
        const auto* shape = std::get_if<PlanShape>(&primitive);
        // Text, filled areas and other primitives without a stroke are passed over.
        if (shape == nullptr || !shape->stroke) continue;
        if (!shape->stroke->dashes.empty()) {
            ++out.dashed;
            continue;
        }
        std::vector<PointF> points;
        // Takes one point per path element, so a curve over 64 bands gives 64 points and the index
        // of a point is its band.
        for (const auto& e : shape->path.elements()) points.push_back(e.p1);
        out.solid.push_back(std::move(points));
    }
    return out;
}

std::vector<double> bell(double centreBand, double peakDb) {
    std::vector<double> out;
    // The level falls by 0.15 dB times the squared distance from the centre. With the centre at
    // band 30 and a peak of -12, band 40 gets -12 - 15 = -27 dB.
    for (int i = 0; i < 64; ++i) out.push_back(peakDb - 0.6 * std::pow(i - centreBand, 2.0) / 4.0);
    return out;
}

// The same bell in single precision: a snapshot holds its levels as floats and its held peaks as
// doubles.
std::vector<float> bellLevels(double centreBand, double peakDb) {
    const std::vector<double> values = bell(centreBand, peakDb);
    std::vector<float> out;
    for (double v : values) out.push_back(static_cast<float>(v));
    return out;
}

// Centres of the words of a rendered strip: runs of inked columns, letters less than 5 px apart
// counting as one word.
std::vector<double> inkCentres(const QImage& image) {
    std::vector<std::pair<int, int>> words;
    for (int x = 0; x < image.width(); ++x) {
        bool inked = false;
        // Faint antialiased edges, with an alpha of 60 or less, do not count as ink. The loop ends
        // at the first inked pixel, since one is enough for the column.
        for (int y = 0; y < image.height() && !inked; ++y) inked = qAlpha(image.pixel(x, y)) > 60;
        if (!inked) continue;
        // With the last inked column at 20, ink at column 24 extends the word and ink at 25 starts
        // a new one.
        if (!words.empty() && x - words.back().second < 5) words.back().second = x;
        else words.emplace_back(x, x);
    }
    std::vector<double> centres;
    // The added 1 accounts for the width of the last column: columns 4 to 9 cover the span from 4
    // to 10, whose centre is 7.
    for (const auto& [first, last] : words) centres.push_back((first + last + 1) / 2.0);
    return centres;
}

class ConsoleSpectrumTest : public ControllerViewTest {
protected:
    ConsoleSpectrum::Faces spectrumFaces() { return {state().status(), state().meters(), state().buses()}; }

    // These helpers find the parts of a panel by object name, so renaming one in the widget breaks
    // the lookup here. A part the panel does not have comes back as null, which the overlay test
    // relies on for the header and the master entry.
    static ConsoleSpectrumView* spectrumView(QWidget& panel) {
        return byName<ConsoleSpectrumView>(&panel, QStringLiteral("spectrumView"));
    }
    static QWidget* area(QWidget& panel) { return byName(&panel, QStringLiteral("spectrumArea")); }
    static QWidget* header(QWidget& panel) { return byName(&panel, QStringLiteral("spectrumHeader")); }
    static QLabel* title(QWidget& panel) { return byName<QLabel>(&panel, QStringLiteral("spectrumTitle")); }
    static QLabel* subtitle(QWidget& panel) { return byName<QLabel>(&panel, QStringLiteral("spectrumSubtitle")); }
    static QPushButton* peakHoldButton(QWidget& panel) { return byName<QPushButton>(&panel, QStringLiteral("peakHoldToggle")); }
    static SegmentedPicker* modePicker(QWidget& panel) { return byName<SegmentedPicker>(&panel, QStringLiteral("spectrumMode")); }
    static QWidget* levelScale(QWidget& panel) { return byName(&panel, QStringLiteral("levelScale")); }
    static QWidget* frequencyScale(QWidget& panel) { return byName(&panel, QStringLiteral("frequencyScale")); }
    static SpectrumLegendEntry* masterEntry(QWidget& panel) {
        return byName<SpectrumLegendEntry>(&panel, QStringLiteral("legend-master"));
    }
    // The bus entries, in the order they were made.
    static QList<SpectrumLegendEntry*> busEntries(QWidget& panel) {
        // Creation order stops matching display order once buses are reordered, so tests of the
        // order compare x positions.
        return allByName<SpectrumLegendEntry>(&panel, QStringLiteral("legendEntry"));
    }

    std::vector<OutputBusConfig> buses(int count) {
        const char* names[] = {"Left tower", "Right tower", "Subwoofer", "Centre", "Rear left", "Rear right", "Height", "Kitchen", "Patio"};
        std::vector<OutputBusConfig> out;
        // Names repeat from the tenth bus on, but the device number goes on counting, so devices
        // stay distinct.
        for (int i = 0; i < count; ++i) out.push_back(ControllerFixture::bus(names[i % 9], "sim:" + std::to_string(i)));
        return out;
    }
    // A running snapshot: the master and each bus with a bell of its own, with peaks.
    SpectrumReadings running(const std::vector<OutputBusConfig>& configured) {
        // The held peaks have the same shape as the levels but lie 6 dB higher, so the dashed
        // curves do not coincide with the solid ones.
        SpectrumReadings readings{.ts = 1.0, .master = bellLevels(30, -12), .buses = {}, .peakHold = {{"master", bell(30, -6)}}};
        for (std::size_t i = 0; i < configured.size(); ++i) {
            // Bells are spread so that buses can be told apart: bus 0 peaks at band 10 with -18
            // dB, bus 1 at band 24 with -22 dB. Buses are keyed by the text of their id, in the
            // levels and in the peaks alike.
            readings.buses.emplace_back(configured[i].id.text(),
                                        bellLevels(10.0 + 14.0 * static_cast<double>(i), -18.0 - 4.0 * static_cast<double>(i)));
            readings.peakHold[configured[i].id.text()] =
                bell(10.0 + 14.0 * static_cast<double>(i), -12.0 - 4.0 * static_cast<double>(i));
        }
        return readings;
    }
};

// Checks what the overlay leaves out as much as what it draws, because it lies over another widget
// that has to show through.
TEST_F(ConsoleSpectrumTest, AnOverlayIsTheBareTransparentAreaOfTheSelectedBus) {
    const auto configured = buses(2);
    presetBuses(configured);
    ConsoleSpectrum overlay(spectrumFaces(), configured[1].id, true);
    overlay.resize(300, 160);
    overlay.show();
    pump();
    EXPECT_EQ(overlay.accessibleName(), QStringLiteral("Selected bus live spectrum"));
    EXPECT_EQ(header(overlay), nullptr);
    EXPECT_EQ(masterEntry(overlay), nullptr);
    EXPECT_TRUE(busEntries(overlay).isEmpty());
    QStringList shown;
    // The search covers nested children too, so a legend, scale or header left visible anywhere in
    // the overlay would appear in the list. Sorting makes the comparison independent of the order
    // in which the children were made.
    for (QWidget* child : overlay.findChildren<QWidget*>())
        if (child->isVisible()) shown << child->objectName();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("spectrumArea"), QStringLiteral("spectrumView")}));
    EXPECT_EQ(area(overlay)->geometry(), overlay.rect());

    // Nothing of its own is painted: before data arrives every pixel stays clear, and with data only
    // the bus's faint curve shows.
    const auto render = [&] {
        QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background, which would otherwise fill
        // the image and hide whether the widgets themselves are transparent.
        overlay.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage empty = render();
    bool clear = true;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x) clear = clear && qAlpha(empty.pixel(x, y)) == 0;
    EXPECT_TRUE(clear);
    // With this attribute set, Qt expects the widget to fill every pixel itself and does not
    // prepare what lies beneath, which does not suit a see-through area.
    EXPECT_FALSE(area(overlay)->testAttribute(Qt::WA_OpaquePaintEvent));

    presetConsoleSpectrum(running(configured));
    const Curves drawn = curves(spectrumView(overlay)->plan());
    // One solid curve although the snapshot holds a master and two buses, and no dashes although
    // it holds their peaks.
    ASSERT_EQ(drawn.solid.size(), 1u);
    EXPECT_EQ(drawn.dashed, 0u);
    EXPECT_EQ(qAlpha(render().pixel(2, 2)), 0) << "no background, no grid";

    // The selection moves: the other bus is drawn.
    overlay.setBusId(configured[0].id);
    // Smaller y is louder. At band 10, bus 0 is at its peak of -18 dB, while bus 1, 14 bands from
    // its centre, is near -51 dB.
    EXPECT_LT(curves(spectrumView(overlay)->plan()).solid[0][10].y, drawn.solid[0][10].y) << "bus 0's bell peaks at band 10";
}

// The overlay keeps its drawing as an image: each paint must show what its plan draws now, after a
// new snapshot, another bus or a new size, at 1x and 2x. Blending through the image may round a
// channel by a few steps, never more.
TEST_F(ConsoleSpectrumTest, AnOverlayCopiesItsKeptDrawingOnlyWhileItMatchesThePlan) {
    const auto configured = buses(2);
    presetBuses(configured);
    // The view is used without a panel, so the widget's size is the size of the plan and nothing
    // else is painted into the image.
    ConsoleSpectrumView view(state().meters(), state().status(), state().buses(), configured[1].id, true);
    view.resize(300, 160);
    view.show();
    pump();
    // Renders the view through its normal paint, draws its current plan directly into a second
    // image, and returns the largest difference found in a colour channel. A stale kept image
    // shows up as a large difference where the curve has moved.
    const auto worstError = [&](qreal scale) {
        const auto frame = [&] {
            // The image grows with the scale while the device pixel ratio keeps the coordinates
            // the same: 300 x 160 at 2x is 600 x 320 pixels. Black backing makes the faint curve
            // blend onto the same opaque ground in both images.
            QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::black);
            return image;
        };
        QImage kept = frame();
        view.render(&kept, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage direct = frame();
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&direct);
            PlanPainter::paint(painter, view.plan(), ViewTheme::appearanceOf(&view));
        }
        int worst = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = direct.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        return worst;
    };
    // The changes below capture this by reference, so an edit made in one of them is still there
    // in the next pass.
    SpectrumReadings snapshot = running(configured);
    double peakBand = 20.0;
    // Applied in order, each on top of the one before. The entries that do nothing make the view
    // paint again with an unchanged plan, the case in which the kept image may be copied.
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"first frame", [&] { presetConsoleSpectrum(snapshot); }},
        {"same frame again", [] {}},
        {"new snapshot", [&] {
             // The bell moves from band 20 to 32 in the first pass and to 44 in the second, so
             // this snapshot differs from the last one at both scales.
             peakBand += 12.0;
             // Bus 1 is the one on show at this point; a change to another bus would leave the
             // drawing as it was.
             snapshot.buses[1].second = bellLevels(peakBand, -9);
             presetConsoleSpectrum(snapshot);
         }},
        {"other bus", [&] { view.setBusId(configured[0].id); }},
        {"third octaves", [&] { view.setOctave(true); }},
        {"new size", [&] { view.resize(280, 150); }},
        {"new size again", [] {}},
    };
    for (const qreal scale : {1.0, 2.0}) {
        for (const auto& c : changes) {
            c.apply();
            EXPECT_LE(worstError(scale), 4) << c.change << " at " << scale << "x";
        }
        // Bus and mode go back to their starting values, or choosing the other bus and third
        // octaves would change nothing in the next pass.
        view.setBusId(configured[1].id);
        view.setOctave(false);
    }
}

// Starts without buses, adds seven, then reorders, renames and removes some, checking that an
// entry belongs to its bus and not to a position.
TEST_F(ConsoleSpectrumTest, TheLegendFollowsTheBusesWithThePaletteRepeatingFromTheSeventh) {
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.resize(640, 320);
    panel.show();
    pump();
    ASSERT_NE(masterEntry(panel), nullptr);
    EXPECT_TRUE(busEntries(panel).isEmpty());
    EXPECT_EQ(masterEntry(panel)->name(), QStringLiteral("Master"));
    EXPECT_EQ(masterEntry(panel)->color(), ColorRole::Yellow);
    EXPECT_EQ(panel.accessibleName(), QStringLiteral("Master and output bus spectrum, decibels full scale"));

    auto configured = buses(7);
    // Characters that a label could take for rich text. The name has to come through unaltered.
    configured[2].name = "<b>Sub</b> & more";
    presetBuses(configured);
    pump();
    QList<SpectrumLegendEntry*> entries = busEntries(panel);
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0]->name(), QStringLiteral("Left tower"));
    EXPECT_EQ(entries[2]->name(), QStringLiteral("<b>Sub</b> & more")) << "names are plain text";
    // Seven is the smallest number that shows the repeat: indices 0 to 5 use up the palette and
    // index 6 starts it over.
    EXPECT_EQ(entries[6]->color(), entries[0]->color());
    EXPECT_EQ(entries[0]->color(), ConsoleStyle::color(0));
    EXPECT_NE(entries[1]->color(), entries[0]->color());
    EXPECT_LT(masterEntry(panel)->x(), entries[0]->x()) << "the master first";
    for (int i = 1; i < 7; ++i) EXPECT_LT(entries[i - 1]->x(), entries[i]->x()) << "in bus order";

    // Reordered and renamed: each bus keeps its entry and its colour.
    QPointer<SpectrumLegendEntry> first = entries[0];
    SpectrumLegendEntry* second = entries[1];
    // After the swap, index 1 holds the bus that was first, and that is the one renamed. Its entry
    // therefore has to carry the new name, keep colour 0 and move to second place.
    std::swap(configured[0], configured[1]);
    configured[1].name = "Front left";
    configured.pop_back();
    presetBuses(configured);
    pump();
    EXPECT_EQ(busEntries(panel).size(), 6);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->name(), QStringLiteral("Front left"));
    EXPECT_EQ(first->color(), ConsoleStyle::color(0));
    EXPECT_EQ(second->color(), ConsoleStyle::color(1));
    EXPECT_LT(second->x(), first->x()) << "moved behind the bus now first";
}

// Short names keep their full width, and the long one is cut to the space that remains. All four
// entries must still end inside the panel.
TEST_F(ConsoleSpectrumTest, ALongBusNameTakesItsShareOfTheLegendAndNoMore) {
    auto configured = buses(4);
    configured[1].name = std::string(
        "Left tower of the listening room beside the window, behind the sofa and under the shelf with the records on it");
    presetBuses(configured);
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.resize(640, 320);
    panel.show();
    pump();
    const QList<SpectrumLegendEntry*> entries = busEntries(panel);
    ASSERT_EQ(entries.size(), 4);
    // The size hint is the width an entry needs for its whole name, so being at least that wide
    // means nothing was cut.
    for (int i : {0, 2, 3})
        EXPECT_GE(entries[i]->width(), entries[i]->sizeHint().width()) << "a short name stays whole: " << i;
    SpectrumLegendEntry* longEntry = entries[1];
    // Bounded on both sides: narrower than it would like, yet wider than a short neighbour, so it
    // is neither shown in full nor squeezed to the least.
    EXPECT_LT(longEntry->width(), longEntry->sizeHint().width());
    EXPECT_GT(longEntry->width(), entries[0]->width()) << "it keeps what the others leave";
    EXPECT_LE(entries[3]->geometry().right(), panel.width());

    // Narrower: still no name is cut down to the mark alone.
    panel.resize(360, 320);
    pump();
    // At 360 pixels names may be shortened, but an entry must stay more than twice its minimum
    // width, which leaves some of the name readable beside the mark.
    for (SpectrumLegendEntry* entry : busEntries(panel))
        EXPECT_GT(entry->width(), entry->minimumSizeHint().width() * 2) << entry->name().toStdString();
}

TEST_F(ConsoleSpectrumTest, TheHeaderPutsTheControlsBesideTheTitleWhenTheyFitAndUnderItWhenNot) {
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.resize(700, 300);
    panel.show();
    pump();
    // The controls and the titles may sit in different parents, so their tops are compared in the
    // panel's own coordinates.
    const auto top = [&](QWidget* w) { return w->mapTo(&panel, QPoint(0, 0)).y(); };
    ASSERT_TRUE(panel.headerIsWide());
    // The picker starts above the lower edge of the subtitle, so the two share a row.
    EXPECT_LT(top(modePicker(panel)), top(subtitle(panel)) + subtitle(panel)->height());
    EXPECT_EQ(modePicker(panel)->width(), 160);
    EXPECT_EQ(modePicker(panel)->accessibleName(), QStringLiteral("Spectrum mode"));
    // The picker is 160 wide, so its local x of 160 is its right edge, which has to meet the
    // panel's edge at 700.
    EXPECT_EQ(modePicker(panel)->mapTo(&panel, QPoint(160, 0)).x(), 700) << "the controls at the trailing edge";
    const int wideHeader = header(panel)->height();

    panel.resize(300, 300);
    pump();
    EXPECT_FALSE(panel.headerIsWide());
    // Now the picker lies below the subtitle, with a gap of at least 8 pixels.
    EXPECT_GE(top(modePicker(panel)), top(subtitle(panel)) + subtitle(panel)->height() + 8);
    EXPECT_GE(top(peakHoldButton(panel)), top(subtitle(panel)) + subtitle(panel)->height());
    EXPECT_EQ(peakHoldButton(panel)->x(), 0);
    EXPECT_GT(header(panel)->height(), wideHeader);
    EXPECT_LE(modePicker(panel)->mapTo(&panel, QPoint(160, 0)).x(), 300) << "nothing cut off";
    // QRect's bottom is the last row inside the rectangle, so a header 50 high at the top ends at
    // 49 and the area may start at 59.
    EXPECT_GE(area(panel)->y(), header(panel)->geometry().bottom() + 10);
    // The title is never shortened.
    EXPECT_GE(title(panel)->width(), title(panel)->sizeHint().width());
    capture(&panel, QStringLiteral("ConsoleSpectrum-narrow"));

    // Widening again has to give back the first height, so the narrow layout leaves nothing
    // behind.
    panel.resize(700, 300);
    pump();
    EXPECT_TRUE(panel.headerIsWide());
    EXPECT_EQ(header(panel)->height(), wideHeader);
}

TEST_F(ConsoleSpectrumTest, TheSubtitleFollowsProcessingAtTheNextTurn) {
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.show();
    pump();
    EXPECT_EQ(subtitle(panel)->text(), QStringLiteral("Stopped · last spectrum frozen"));
    EXPECT_EQ(subtitle(panel)->textFormat(), Qt::PlainText);
    presetProcessing(true);
    // Still the old text: the change is delivered when the event queue next runs, not inside the
    // call that made it.
    EXPECT_EQ(subtitle(panel)->text(), QStringLiteral("Stopped · last spectrum frozen"));
    pump();
    EXPECT_EQ(subtitle(panel)->text(), QStringLiteral("Master + buses · 20 Hz–20 kHz"));
    presetStop();
    pump();
    EXPECT_EQ(subtitle(panel)->text(), QStringLiteral("Stopped · last spectrum frozen"));

    // This panel is not shown at all, yet its subtitle has to follow as well.
    ConsoleSpectrum single(spectrumFaces(), Uuid::random(), false);
    presetProcessing(true);
    pump();
    EXPECT_EQ(subtitle(single)->text(), QStringLiteral("Master + buses · 20 Hz–20 kHz")) << "the same with one bus shown";
}

// Switches mode and peak hold through real clicks and reads the plan after each one. A second
// panel on the same state shows that the choices are not shared.
TEST_F(ConsoleSpectrumTest, TheModeAndPeakHoldControlsChangeTheCurvesOfThisPanelOnly) {
    const auto configured = buses(2);
    presetBuses(configured);
    presetConsoleSpectrum(running(configured));
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    ConsoleSpectrum other(spectrumFaces(), std::nullopt, false);
    panel.resize(640, 320);
    panel.show();
    pump();
    const Curves smooth = curves(spectrumView(panel)->plan());
    // The master and two buses give three solid curves, and each has its dashed peak curve.
    ASSERT_EQ(smooth.solid.size(), 3u);
    EXPECT_EQ(smooth.solid[0].size(), 64u);
    EXPECT_EQ(smooth.dashed, 3u);
    EXPECT_TRUE(peakHoldButton(panel)->isChecked());
    EXPECT_EQ(modePicker(panel)->selectedTag(), QVariant(false));

    click(byName(modePicker(panel), QStringLiteral("segment-⅓ octave")));
    const Curves octave = curves(spectrumView(panel)->plan());
    // Third octaves reduce the solid curves from 64 points to 31, while the dashed ones are not
    // regrouped.
    EXPECT_EQ(octave.solid[0].size(), 31u);
    EXPECT_EQ(octave.dashed, 3u) << "peaks stay at the band resolution";
    click(byName(modePicker(panel), QStringLiteral("segment-Smooth")));
    // Compared point by point, so switching there and back must not alter the curve at all.
    EXPECT_EQ(curves(spectrumView(panel)->plan()).solid, smooth.solid);

    const QColor accent = ViewTheme::color(ColorRole::Accent, ViewTheme::appearanceOf(&panel));
    EXPECT_EQ(peakHoldButton(panel)->palette().color(QPalette::Button), accent) << "on shows filled";
    EXPECT_NE(peakHoldButton(panel)->palette().color(QPalette::Highlight), accent)
        << "the focus outline is not lost on the fill";
    click(peakHoldButton(panel));
    EXPECT_FALSE(peakHoldButton(panel)->isChecked());
    EXPECT_NE(peakHoldButton(panel)->palette().color(QPalette::Button), accent);
    // Turning peak hold off removes the dashed curves and leaves the three solid ones.
    EXPECT_EQ(curves(spectrumView(panel)->plan()).dashed, 0u);
    EXPECT_EQ(curves(spectrumView(panel)->plan()).solid.size(), 3u);
    EXPECT_TRUE(spectrumView(other)->options().peakHold) << "per panel";
    click(peakHoldButton(panel));
    EXPECT_EQ(curves(spectrumView(panel)->plan()).dashed, 3u);
}

// Compares the scales with the area in position and size, then finds the drawn labels in a
// rendered image. The area alone is left for assistive technology to read.
TEST_F(ConsoleSpectrumTest, TheScalesLieOnTheCurvesAxesAndAreHiddenFromAssistiveTechnology) {
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.resize(520, 300);
    panel.show();
    pump();
    QWidget* strip = frequencyScale(panel);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 12);
    // Same left edge and same width as the area, so one x formula serves the curves and the
    // labels.
    EXPECT_EQ(strip->x(), area(panel)->x());
    EXPECT_EQ(strip->width(), area(panel)->width());
    EXPECT_EQ(levelScale(panel)->geometry(),
              QRect(0, 0, static_cast<int>(ConsoleSpectrumPlan::kLevelStripWidth), area(panel)->height()));

    // Rendered, the labels are centred where the formula puts them.
    QImage image(strip->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    strip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::vector<double> centres = inkCentres(image);
    ASSERT_EQ(centres.size(), 10u);
    const double w = strip->width();
    // The outer labels are expected 10 pixels inside the left edge and 14 inside the right one, so
    // they are not cut off at the ends of the strip.
    EXPECT_NEAR(centres.front(), 10.0, 1.0);
    // The axis runs over three decades from 20 Hz, so x is the width times log10(f / 20) / 3. For
    // 1 kHz that is log10(50) / 3, about 0.566 of the width.
    EXPECT_NEAR(centres[5], w * std::log10(50.0) / 3.0, 1.0) << "1k";
    EXPECT_NEAR(centres.back(), w - 14.0, 1.0);

    for (QWidget* scale : {strip, levelScale(panel)}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(scale);
        // Without an interface there would be no state to read below, so the test ends here.
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->state().invisible);
    }
    QAccessibleInterface* areaFace = QAccessible::queryAccessibleInterface(area(panel));
    ASSERT_NE(areaFace, nullptr);
    EXPECT_FALSE(areaFace->state().invisible);
}

TEST_F(ConsoleSpectrumTest, TheCurvesRedrawOnEvenTicksWhenTheSnapshotChangedAndAHiddenPanelLeavesTheTicker) {
    const auto configured = buses(2);
    presetBuses(configured);
    SpectrumReadings snapshot = running(configured);
    presetConsoleSpectrum(snapshot);
    ConsoleSpectrum panel(spectrumFaces(), std::nullopt, false);
    panel.resize(400, 260);
    panel.show();
    pump();
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 1u);
    SpectrumPaintCounter paints(spectrumView(panel));
    // Six ticks hold three even and three odd frames, and new levels arrive before each of them. A
    // redraw on every tick would therefore fail on the odd frames.
    for (int i = 0; i < 6; ++i) {
        const int before = paints.count;
        snapshot.ts = 2.0 + i;  // new levels every tick, as while processing runs
        snapshot.master[30] = static_cast<float>(-20 - i);
        presetConsoleSpectrum(snapshot);
        advance(kSpectrumTick);
        // Read after the clock has moved, so this is the frame that was just handled.
        const bool even = ConsoleTicker::shared().frame() % 2 == 0;
        EXPECT_EQ(paints.count - before, even ? 1 : 0) << "frame " << ConsoleTicker::shared().frame();
    }

    // Frozen (processing stopped, the last snapshot kept): nothing new to draw once the last
    // change is drawn.
    advance(kSpectrumTick);
    const int frozen = paints.count;
    for (int i = 0; i < 8; ++i) {
        // The stamp alone changes here. A redraw that depended on it would go on for ever while
        // the picture stands still.
        snapshot.ts = 10.0 + i;  // the controller stamps the kept snapshot anew on every tick
        presetConsoleSpectrum(snapshot);
        advance(kSpectrumTick);
    }
    EXPECT_EQ(paints.count, frozen) << "a frozen spectrum is not redrawn";
    presetBuses(buses(3));  // a bus added: the plan changes although the snapshot does not
    // Of two ticks in a row exactly one is even, which gives exactly one paint for the added bus.
    advance(kSpectrumTick);
    advance(kSpectrumTick);
    EXPECT_EQ(paints.count, frozen + 1);
    for (int i = 0; i < 4; ++i) advance(kSpectrumTick);
    EXPECT_EQ(paints.count, frozen + 1);

    panel.hide();
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 0u);
    const int hidden = paints.count;
    // A new snapshot for the hidden panel, followed by enough ticks for two even frames, must not
    // cause a paint.
    snapshot.ts = 20.0;
    presetConsoleSpectrum(snapshot);
    for (int i = 0; i < 4; ++i) advance(kSpectrumTick);
    EXPECT_EQ(paints.count, hidden);
}

// The controller's own snapshot: a bus on a simulated device playing a 1 kHz sine.
TEST_F(ConsoleSpectrumTest, AOneKilohertzSinePeaksInItsBandOnTheMasterAndTheRunningBusHasItsCurve) {
    // The device is added before the bus that names it, and the sound is set to play before
    // processing starts.
    machine().addDevice("sim:a");
    OutputBusConfig bus = ControllerFixture::bus("A", "sim:a");
    presetBuses({bus});
    machine().play(0.5, 1000.0);
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    ASSERT_TRUE(machine().runUntilPublished());
    machine().run(1.0);
    state().tick().updatePeakLevels();

    const auto& centres = SpectrumAnalyzer::defaultBandCenters();
    // The band whose edges hold 1 kHz: centres are a 64th of three decades apart.
    const double halfStep = std::pow(1000.0, 0.5 / 64.0);
    // Finds the first band whose upper edge lies above 1 kHz, that is, the first centre above
    // about 947 Hz.
    const auto band = static_cast<std::size_t>(
        std::find_if(centres.begin(), centres.end(), [&](double c) { return 1000.0 < c * halfStep; }) - centres.begin());
    // If no centre matches, the search returns the end and the index equals the size, which must
    // not be used below.
    ASSERT_LT(band, centres.size());

    const double width = 640, height = 320;
    // The plan is made directly from the controller's snapshot, so no widget, ticker or paint
    // takes part in this test.
    const Curves drawn = curves(ConsoleSpectrumPlan::plan(state().meters().consoleSpectrum, {bus.id}, {}, width, height));
    ASSERT_EQ(drawn.solid.size(), 2u) << "the master and the running bus";
    const std::vector<PointF>& master = drawn.solid[0];
    // The smallest y is the loudest band, because y grows downwards.
    const auto highest = static_cast<std::size_t>(
        std::min_element(master.begin(), master.end(), [](PointF a, PointF b) { return a.y < b.y; }) - master.begin());
    EXPECT_EQ(highest, band);
    EXPECT_NEAR(master[highest].x, ConsoleSpectrumPlan::x(centres[band], width), 1e-9);
    // Above the middle of the plot in the same band, so the sine reaches the bus's own curve and
    // not just the master's.
    EXPECT_LT(drawn.solid[1][band].y, height / 2) << "the bus hears the sine too";
    EXPECT_EQ(drawn.dashed, 2u);
}

// Captures the panel while processing, then stopped, then as an overlay, and checks the number of
// curves in each state next to the picture.
TEST_F(ConsoleSpectrumTest, Captures) {
    const auto configured = buses(3);
    presetBuses(configured);
    presetProcessing(true);
    presetConsoleSpectrum(running(configured));

    QWidget window;
    window.resize(760, 420);
    auto* column = new QVBoxLayout(&window);
    auto* panel = new ConsoleSpectrum(spectrumFaces(), std::nullopt, false);
    column->addWidget(consolePanel(panel));
    window.show();
    pump();
    // Two ticks include an even frame, so the picture shows the snapshot that was preset.
    advance(kSpectrumTick);
    advance(kSpectrumTick);
    EXPECT_TRUE(area(*panel)->testAttribute(Qt::WA_OpaquePaintEvent)) << "in a card the area is opaque";
    capture(&window, QStringLiteral("ConsoleSpectrum-processing"));
    // The master and the three buses, inside the window.
    EXPECT_EQ(curves(spectrumView(*panel)->plan()).solid.size(), 4u);
    // The area's position is relative to its parent inside the panel, so it is mapped to the
    // window before the two rectangles are compared.
    EXPECT_TRUE(window.rect().contains(QRect(area(*panel)->mapTo(&window, QPoint(0, 0)), area(*panel)->size())));

    // Stopped: the router keeps the master's bands and drops the buses and the peaks.
    SpectrumReadings stopped = state().meters().consoleSpectrum;
    stopped.buses.clear();
    stopped.peakHold.clear();
    presetStop();
    presetConsoleSpectrum(stopped);
    advance(kSpectrumTick);
    advance(kSpectrumTick);
    // The master's frozen curve alone, with no bus curves left over from the four before.
    EXPECT_EQ(curves(spectrumView(*panel)->plan()).solid.size(), 1u);
    capture(&window, QStringLiteral("ConsoleSpectrum-stopped"));

    // The overlay behind a stand-in EQ plot on a card.
    presetProcessing(true);
    presetConsoleSpectrum(running(configured));
    QWidget plot;
    plot.resize(480, 220);
    auto* plotColumn = new QVBoxLayout(&plot);
    // A margin of 2 on every side, so the overlay should measure 476 x 216 inside the plot of 480
    // x 220.
    plotColumn->setContentsMargins(2, 2, 2, 2);
    auto* overlay = new ConsoleSpectrum(spectrumFaces(), configured[1].id, true);
    plotColumn->addWidget(overlay);
    // The overlay paints no background of its own, so the plot has to fill the ground behind the
    // curve.
    plot.setAutoFillBackground(true);
    capture(&plot, QStringLiteral("ConsoleSpectrum-overlay"));
    // The chosen bus alone, over the whole plot but its margin.
    EXPECT_EQ(curves(spectrumView(*overlay)->plan()).solid.size(), 1u);
    EXPECT_EQ(overlay->geometry(), plot.rect().adjusted(2, 2, -2, -2));
}

}  // namespace
}  // namespace veltro::testing
