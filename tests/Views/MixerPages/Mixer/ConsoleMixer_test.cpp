/*
 * Drives the mixer page, ConsoleMixer, in a real window and checks its layout, texts, state
 * writes, focus order and repainting. A test first puts output buses into the controller state,
 * then open() builds the page on that state and pump() lets pending events run before anything is
 * read. Widgets are found by object name and gathered by parts(), so those names are a contract
 * between the page and these tests. Clicks, drags and keys go in through the widgets, and their
 * effect is read back from the state, from a count of change notifications or from the repainted
 * widgets. The strip layout fixture builds on the same helpers, and its test is run once more in a
 * child process at twice the scale.
 */
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <span>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/ProgramMute.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerPages.hpp"
#include "Models/EQBand.hpp"
#include "Models/FontScale.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/TextScaleChange.hpp"

namespace veltro::testing {
namespace {

// One tick of the page at about 30 per second: 30 ticks of 33,333,333 ns come to 999,999,990 ns,
// 10 ns short of a second.
constexpr std::chrono::nanoseconds kMixerTick{33'333'333};

// Counts the paint events delivered to one widget by filtering them ahead of it. Paints of that
// widget's children go to the children and are not counted here, so it has to be attached to the
// widget that does the drawing.
class MixerPaintCounter final : public QObject {
public:
    explicit MixerPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // Returning false hands the event on to the widget. Returning true would swallow the
        // paint, and the widget would stop drawing while it is being counted.
        return false;
    }
    int count = 0;
};

class ConsoleMixerTest : public ControllerViewTest {
protected:
    // Builds n buses that differ in a fixed pattern by index, so expected values can be worked out
    // from the index alone. Volumes cycle through 0, -3, -6 and -9 dB and the channel offset
    // alternates between 0 and 2. Every third bus from the first gets a high-pass at 80 Hz plus 40
    // Hz per index (bus 3: 200 Hz), every third from the third a low-pass at 120 Hz, and the rest
    // have no crossover.
    static std::vector<OutputBusConfig> makeBuses(int n) {
        // The fourth name holds markup on purpose: a label that took it for rich text would show
        // it bold and without its tags. Names repeat from the ninth bus on, while the device names
        // stay distinct.
        static const char* names[] = {"Left mains", "Right mains", "Subwoofer", "rear <b>left</b>",
                                      "Side", "Height", "Porch", "Garden"};
        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < n; ++i) {
            OutputBusConfig bus(names[i % 8], "sink-" + std::to_string(i));
            bus.deviceChannelOffset = 2 * (i % 2);
            bus.volumeDb = i % 4 == 0 ? 0.0f : -3.0f * static_cast<float>(i % 4);
            if (i % 3 == 0) bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f + 40.0f * static_cast<float>(i), 4};
            if (i % 3 == 2) bus.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 120.0f, 4};
            buses.push_back(bus);
        }
        return buses;
    }
    // Builds, sizes, shows and activates the page, then pumps so that layout is done when it
    // returns. On a second call the new page is constructed before the old one is destroyed by the
    // assignment, so tests that need a clean start reset the page first. The response callback
    // captures the fixture, so the page must not outlive it.
    void open(int width = 1228, int height = 828) {
        const auto counting = defaultEQResponseFunction();
        page = std::make_unique<ConsoleMixer>(
            ConsoleMixerFaces{state().status(), state().buses(), state().master(), state().meters(), state().stalls(),
                              state().operatorWindow()},
            [this, counting](std::span<const EQBand> bands, double rate, const std::vector<float>& frequencies) {
                // Each call for a response line passes through here before going on to the default
                // function, which lets a test prove that an action caused no evaluation at all.
                ++evaluations;
                return counting(bands, rate, frequencies);
            });
        page->resize(width, height);
        page->show();
        activate(page.get());
        pump();
    }
    // Reads the bus from the controller state, not from the page, so it shows what a control
    // really wrote. The index is not checked and must be below the number of buses.
    const OutputBusConfig& stored(std::size_t i) { return state().buses().outputBusConfigs.get()[i]; }
    // Starts the count from the moment of the call. Call it after the buses are preset and the
    // page is open, or their own notifications would be counted with those of the gesture under
    // test.
    void countBusNotifications() {
        countingBuses = state().buses().outputBusConfigs.changed.connect([this](const auto&) { ++busNotifications; });
    }
    // Makes one 64-point curve per bus and one for the master, with the peaks spread so that the
    // curves can be told apart. Bus i peaks at point 8 + 6i with a level of -20 - 2i: bus 0 at
    // point 8 with -20, bus 7 at point 50 with -34, still inside the 64 points.
    static SpectrumReadings spectrum(const std::vector<OutputBusConfig>& buses) {
        // A parabola opening downwards: the value falls by 0.15 times the squared distance from
        // the centre. Ten points away from a peak of -12 it is 0.6 * 100 / 4 = 15 lower, at -27.
        auto bell = [](double centre, double peak) {
            std::vector<float> out;
            for (int i = 0; i < 64; ++i) out.push_back(static_cast<float>(peak - 0.6 * std::pow(i - centre, 2.0) / 4.0));
            return out;
        };
        SpectrumReadings readings{.ts = 1.0, .master = bell(30, -12), .buses = {}, .peakHold = {}};
        for (std::size_t i = 0; i < buses.size(); ++i)
            readings.buses.emplace_back(buses[i].id.text(),
                                        bell(8.0 + 6.0 * static_cast<double>(i), -20.0 - 2.0 * static_cast<double>(i)));
        return readings;
    }
    // Puts the state into the condition of a running engine without starting one: peaks, rendering
    // buses and spectrum, then the processing flag. The ids must be those of the preset buses,
    // since peaks and rendering are keyed by id.
    void presetLive(const std::vector<OutputBusConfig>& buses) {
        std::map<Uuid, std::pair<float, float>> peaks;
        std::set<Uuid> rendering;
        for (std::size_t i = 0; i < buses.size(); ++i) {
            // Levels rise by 4 dB per bus from -30 to -10 dB and start over at the seventh bus, so
            // neighbouring meters stand at different heights.
            const float db = -30.0f + 4.0f * static_cast<float>(i % 6);
            // Peaks are linear amplitudes, hence the conversion from dB by 10^(dB/20). Bus 0 gets
            // 0.0316 for -30 dB on the first channel and 0.0224 for -33 dB on the second; the 3 dB
            // between them is what lets a test swap the channels and see a change.
            peaks[buses[i].id] = {std::pow(10.0f, db / 20.0f), std::pow(10.0f, (db - 3.0f) / 20.0f)};
            rendering.insert(buses[i].id);
        }
        presetPeakLevels(peaks);
        presetRenderingBuses(rendering);
        presetConsoleSpectrum(spectrum(buses));
        presetProcessing(true);
    }
    // Mouse events must be sent to the track inside the fader, because the points from trackPoint
    // are in the track's own coordinates.
    static QWidget* track(VerticalFader* fader) { return ViewHarness::byName(fader, QStringLiteral("faderTrack")); }
    // The fader's track point for `db` on a fader `height` high.
    static QPoint trackPoint(VerticalFader* fader, float db) {
        // The track spans 72 dB, from -60 at the bottom to +12 at the top, and y grows downwards,
        // so the fraction is turned round below. For -20 dB the fraction is 40/72 = 0.556, which
        // puts the point 0.444 of the height from the top; -10 dB lies at 0.306.
        const double fraction = (static_cast<double>(db) + 60.0) / 72.0;
        return {14, static_cast<int>(std::lround((1.0 - fraction) * track(fader)->height()))};
    }

    // The page's parts, by object name.
    QWidget* content() const { return byName(page.get(), QStringLiteral("content")); }
    QScrollArea* pageScroll() const { return byName<QScrollArea>(page.get(), QStringLiteral("mixerScroll")); }
    QWidget* bridgeCard() const { return byName(page.get(), QStringLiteral("bridgeCard")); }
    QScrollArea* stripScroll() const { return byName<QScrollArea>(page.get(), QStringLiteral("stripScroll")); }
    QWidget* crossoverCard() const { return byName(page.get(), QStringLiteral("crossoverCard")); }
    QLabel* crossoverTitle() const { return byName<QLabel>(page.get(), QStringLiteral("crossoverTitle")); }
    ConsoleResponse* crossoverResponse() const { return byName<ConsoleResponse>(page.get(), QStringLiteral("crossoverResponse")); }
    ConsoleSpectrum* pageSpectrum() const { return byName<ConsoleSpectrum>(page.get(), QStringLiteral("spectrum")); }
    ConsoleMaster* pageMaster() const { return byName<ConsoleMaster>(page.get(), QStringLiteral("consoleMaster")); }
    // The strips, left to right.
    std::vector<ConsoleStrip*> pageStrips() const {
        // Searched afresh on each call, so the result follows a page that was rebuilt or a bus
        // list that changed. A list kept from before such a change may hold pointers to strips
        // that are gone.
        const auto all = allByName<ConsoleStrip>(page.get(), QStringLiteral("consoleStrip"));
        return {all.begin(), all.end()};
    }
    // The bridge's meters: the buses' as stored, then the master's.
    std::vector<ConsoleBridgeItem*> bridgeItems() const {
        const auto all = allByName<ConsoleBridgeItem>(page.get(), QStringLiteral("bridgeItem"));
        std::vector<ConsoleBridgeItem*> items(all.begin(), all.end());
        // The master's meter has an object name of its own, so the search above does not find it.
        // It goes last here, which makes the list one longer than the number of buses.
        items.push_back(byName<ConsoleBridgeItem>(page.get(), QStringLiteral("masterBridgeItem")));
        return items;
    }

    // The controls of a strip, of the master column and of a bridge meter, by object name.
    struct StripParts {
        QLabel* nameLabel;
        ConsoleResponse* response;
        BusMeterView* meter;
        QLabel* levelLabel;
        VerticalFader* fader;
        QPushButton* muteButton;
        QPushButton* soloButton;
        QPushButton* polarityButton;
        RotaryControl* delayKnob;
        QLabel* routingLabel;
        QPushButton* eqButton;
        QPushButton* dspButton;
        ConsoleCardOutline* outline;
        // Null while the strip has no sheet open, so check it before use.
        Sheet* detailSheet;
    };
    // The struct is filled by position, so the order here must be that of its fields. The compiler
    // would not notice two of the five push buttons being swapped, as their types are the same.
    static StripParts parts(ConsoleStrip* s) {
        return {byName<QLabel>(s, QStringLiteral("nameLabel")),
                byName<ConsoleResponse>(s, QStringLiteral("response")),
                byName<BusMeterView>(s, QStringLiteral("meter")),
                byName<QLabel>(s, QStringLiteral("levelLabel")),
                byName<VerticalFader>(s, QStringLiteral("fader")),
                byName<QPushButton>(s, QStringLiteral("muteButton")),
                byName<QPushButton>(s, QStringLiteral("soloButton")),
                byName<QPushButton>(s, QStringLiteral("polarityButton")),
                byName<RotaryControl>(s, QStringLiteral("delayKnob")),
                byName<QLabel>(s, QStringLiteral("routingLabel")),
                byName<QPushButton>(s, QStringLiteral("eqButton")),
                byName<QPushButton>(s, QStringLiteral("dspButton")),
                byName<ConsoleCardOutline>(s, QStringLiteral("outline")),
                byName<Sheet>(s, QStringLiteral("busDetailSheet"))};
    }
    struct MasterParts {
        QLabel* titleLabel;
        QLabel* stateLabel;
        VerticalFader* fader;
        QPushButton* muteButton;
        QPushButton* panicButton;
        QLabel* countLabel;
    };
    // Filled by position as for a strip; the three labels and the two buttons can be swapped
    // without a compile error.
    static MasterParts parts(ConsoleMaster* m) {
        return {byName<QLabel>(m, QStringLiteral("titleLabel")),   byName<QLabel>(m, QStringLiteral("stateLabel")),
                byName<VerticalFader>(m, QStringLiteral("fader")), byName<QPushButton>(m, QStringLiteral("muteButton")),
                byName<QPushButton>(m, QStringLiteral("panicButton")), byName<QLabel>(m, QStringLiteral("countLabel"))};
    }
    struct BridgeParts {
        QLabel* label;
        BusMeterView* meter;
    };
    static BridgeParts parts(ConsoleBridgeItem* item) {
        return {byName<QLabel>(item, QStringLiteral("label")), byName<BusMeterView>(item, QStringLiteral("meter"))};
    }

    // Destroyed before the base fixture's members, as it belongs to the derived class, so the
    // state the page was built on is still there when the page goes.
    std::unique_ptr<ConsoleMixer> page;
    // Calls of the response function so far. Opening a page does not reset it, so a test sets it
    // to zero once the lines it watches have been computed.
    int evaluations = 0;
    int busNotifications = 0;
    Connection countingBuses;
};

// Checks the page's arithmetic at two sizes. At the first, the bridge's 82, the strips' 554 and
// the crossover card's 140 make 776 of the 800 pixels, with 24 left for the gaps between the rows.
// At the second, the content needs more than the window gives in both directions.
TEST_F(ConsoleMixerTest, LaysOutTheThreeRowsFromTheSizeAndBusCount) {
    presetBuses(makeBuses(4));
    open(1228, 828);  // 1200 × 800 inside the inset
    const auto& g = page->geometry();
    EXPECT_EQ(g.stripArea, 794);
    EXPECT_FALSE(g.scrollsVertically);
    EXPECT_EQ(content()->size(), QSize(1200, 800));
    EXPECT_EQ(bridgeCard()->height(), 82);
    EXPECT_EQ(stripScroll()->size(), QSize(794, 554));
    EXPECT_EQ(crossoverCard()->height(), 140);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so one is added to
    // compare it with the content's height.
    EXPECT_EQ(crossoverCard()->geometry().bottom() + 1, 800);
    ASSERT_EQ(pageStrips().size(), 4u);
    for (ConsoleStrip* strip : pageStrips()) EXPECT_EQ(strip->width(), 150);
    EXPECT_EQ(pageMaster()->width(), 146);
    // Four strips of 150 take 600 of the 794 pixels, so the row has nothing to scroll.
    EXPECT_EQ(stripScroll()->horizontalScrollBar()->maximum(), 0);
    // Bridge: names as stored, then MASTER.
    const auto items = bridgeItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(parts(items[3]).label->text(), QStringLiteral("rear <b>left</b>"));
    EXPECT_EQ(parts(items[3]).label->textFormat(), Qt::PlainText);
    EXPECT_EQ(parts(items[4]).label->text(), QStringLiteral("MASTER"));
    // A meter without a bus id is how the master's is told from those of the buses.
    EXPECT_FALSE(parts(items[4]).meter->busId());
    EXPECT_TRUE(parts(items[0]).meter->isHorizontal());
    EXPECT_EQ(crossoverTitle()->text(), QStringLiteral("CROSSOVER  /  HP + LP"));
    EXPECT_TRUE(crossoverResponse()->options().crossoverOnly);
    EXPECT_TRUE(crossoverResponse()->options().grid);
    EXPECT_FALSE(pageSpectrum()->isOverlay());

    // The same page is resized and given more buses, so this also checks that an open page follows
    // both changes without being rebuilt.
    page->resize(1028, 628);  // 1000 × 600: both scrolls
    presetBuses(makeBuses(6));
    pump();
    EXPECT_TRUE(page->geometry().scrollsVertically);
    // 716 high, or taller where the strips' controls need more than the 470 left for their row:
    // the meter is never drawn over the switches.
    EXPECT_GE(stripScroll()->height(), 470);
    // The least content height is 82 + 470 + 140 + 24 = 716. Whatever the strips need beyond 470
    // is added to the content in full, so the other rows keep their heights.
    EXPECT_EQ(content()->height(), 716 + stripScroll()->height() - 470);
    EXPECT_GE(parts(pageStrips()[0]).fader->y(), parts(pageStrips()[0]).meter->y());
    // The meter's geometry is in its parent's coordinates, so the button's corner is mapped to
    // that same parent before the two are compared. mapTo needs that parent to be an ancestor of
    // the button.
    EXPECT_LE(parts(pageStrips()[0]).meter->geometry().bottom(), parts(pageStrips()[0]).muteButton->mapTo(parts(pageStrips()[0]).meter->parentWidget(), QPoint(0, 0)).y());
    // Six strips of 150 need 900 pixels even without gaps, while at most 1000 - 145 = 855 are left
    // beside the master.
    EXPECT_GT(stripScroll()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(pageScroll()->verticalScrollBar()->maximum(), 0);
    for (ConsoleStrip* strip : pageStrips()) EXPECT_EQ(strip->width(), 150);
    EXPECT_EQ(pageMaster()->width(), 145);

    // The page factory must build this class for the Mixer page. The cast looks at the object's
    // real type, and the unique_ptr deletes the widget, which has no parent here.
    std::unique_ptr<QWidget> made(MixerPages::make(mixerwindow::MixerPage::Mixer, MixerWindowFaces::pages(state())));
    EXPECT_NE(dynamic_cast<ConsoleMixer*>(made.get()), nullptr);
}

// The first run has no bus: the bridge says, beside the master, where the first one is added, and
// the hint goes with the first bus and comes back when the last one is removed.
TEST_F(ConsoleMixerTest, WithoutBusesTheBridgeSaysHowToAddOne) {
    // No buses are preset, so the page opens on the fixture's empty bus list.
    open(1228, 828);
    auto* hint = byName<QLabel>(page.get(), QStringLiteral("noBusesHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("No buses yet: add one with \"Add output\" on the Hardware page, then press Start."));
    EXPECT_EQ(hint->textFormat(), Qt::PlainText);
    // The card's geometry is in the coordinates of its parent, so the hint's corner is mapped into
    // the content before the test. A hint that ran out of the card to the right or below would
    // fail here.
    EXPECT_TRUE(bridgeCard()->geometry().contains(hint->mapTo(content(), hint->rect().bottomRight())));
    EXPECT_EQ(content()->size(), QSize(1200, 800)) << "the rows keep their sizes";
    presetBuses(makeBuses(1));
    pump();
    EXPECT_FALSE(hint->isVisible());
    presetBuses({});
    pump();
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(ConsoleMixerTest, AStripShowsItsBusAndNamesItsControls) {
    // Seven buses, one more than there are strip colours, so that the last one shows the colours
    // starting over.
    auto buses = makeBuses(7);
    buses[3].volumeDb = -12.5f;
    buses[3].channelRouting = ChannelRouting::monoSum;
    // makeBuses gives the fourth bus an offset of 2. Set to 0 it starts at the first channel,
    // which the routing label shows as CH 1/2.
    buses[3].deviceChannelOffset = 0;
    buses[3].isEnabled = false;
    buses[3].delayMs = 3.5;
    presetBuses(buses);
    open(1628, 828);
    ConsoleStrip* strip = pageStrips()[3];
    EXPECT_EQ(parts(strip).nameLabel->text(), QStringLiteral("rear <b>left</b>"));
    EXPECT_EQ(parts(strip).nameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(parts(strip).nameLabel->height(), ConsoleStrip::kNameHeight);
    EXPECT_TRUE(parts(strip).nameLabel->toolTip().isEmpty()) << "a name that fits needs no help";
    EXPECT_EQ(parts(strip).levelLabel->text(), QStringLiteral("-12.5 dB"));
    EXPECT_EQ(parts(strip).routingLabel->text(), QStringLiteral("MONO_SUM \u00b7 CH 1/2"));
    EXPECT_EQ(parts(strip).delayKnob->valueText(), "3.50 ms");
    // A bus whose delay was left alone, to show that the 3.50 ms belongs to its own strip.
    EXPECT_EQ(parts(pageStrips()[0]).delayKnob->valueText(), "0.00 ms");
    EXPECT_EQ(parts(strip).fader->accessibleName(), QStringLiteral("rear <b>left</b> volume"));
    EXPECT_EQ(parts(strip).muteButton->accessibleName(), QStringLiteral("rear <b>left</b> mute"));
    EXPECT_EQ(parts(strip).soloButton->accessibleName(), QStringLiteral("rear <b>left</b> solo"));
    EXPECT_EQ(parts(strip).polarityButton->accessibleName(), QStringLiteral("rear <b>left</b> invert polarity"));
    EXPECT_EQ(parts(strip).polarityButton->text(), QStringLiteral("\u00d8"));
    EXPECT_EQ(parts(strip).eqButton->accessibleName(), QStringLiteral("Edit rear <b>left</b> equalizer"));
    EXPECT_EQ(parts(strip).dspButton->accessibleName(), QStringLiteral("Configure rear <b>left</b>"));
    EXPECT_EQ(parts(strip).dspButton->text(), QStringLiteral("DSP\u2026"));
    EXPECT_EQ(parts(strip).response->height(), ConsoleStrip::kResponseHeight);
    EXPECT_FALSE(parts(strip).response->options().crossoverOnly);
    EXPECT_FALSE(parts(strip).response->options().grid);
    EXPECT_EQ(parts(strip).response->options().singleColor, strip->color());
    // A disabled bus gets a full, working strip.
    for (QWidget* w : std::initializer_list<QWidget*>{parts(strip).fader, parts(strip).muteButton, parts(strip).soloButton,
                                                      parts(strip).polarityButton, parts(strip).delayKnob, parts(strip).eqButton,
                                                      parts(strip).dspButton})
        EXPECT_TRUE(w->isEnabled());
    // The write has to reach the state even though the bus is disabled, and the button's
    // description has to follow it for screen readers.
    click(parts(strip).muteButton);
    EXPECT_TRUE(stored(3).isMuted);
    EXPECT_EQ(parts(strip).muteButton->accessibleDescription(), QStringLiteral("On"));
    // Colours follow list position: the seventh bus takes the first colour again.
    EXPECT_EQ(pageStrips()[6]->color(), pageStrips()[0]->color());
    EXPECT_EQ(pageStrips()[6]->color(), ColorRole::Cyan);
}

TEST_F(ConsoleMixerTest, AFaderDragWritesEveryMoveAndKeepsTheFader) {
    auto buses = makeBuses(2);
    // The drag starts from the stored level, so the press lands where the fader already stands and
    // the moves alone account for the change of 10 dB.
    buses[1].volumeDb = -20.0f;
    presetBuses(buses);
    open();
    countBusNotifications();
    // QPointer turns null when its widget is deleted. If a level write rebuilt the strips, the
    // fader would vanish under the mouse, and the checks below would show it.
    QPointer<VerticalFader> fader = parts(pageStrips()[1]).fader;
    QWidget* column = track(fader);
    const QPoint from = trackPoint(fader, -20.0f);
    const QPoint to = trackPoint(fader, -10.0f);
    // Asking for the curves once makes the responses compute them, so the count can start from
    // zero. Without this the first request after the drag would evaluate them and look like a
    // consequence of the level writes.
    for (ConsoleStrip* strip : pageStrips()) parts(strip).response->curves();
    crossoverResponse()->curves();
    evaluations = 0;
    press(column, from);
    const int afterPress = busNotifications;
    EXPECT_EQ(afterPress, 1);
    for (int step = 1; step <= 4; ++step) {
        // Multiplied before it is divided, so no step is lost to rounding on the way and the
        // fourth move lands exactly on the target. Each move covers a quarter of the way, about
        // 2.5 dB.
        QTest::mouseEvent(QTest::MouseMove, column, Qt::LeftButton, {}, from + (to - from) * step / 4);
        pump();
        EXPECT_EQ(busNotifications, afterPress + step) << "one write per move";
        EXPECT_EQ(parts(pageStrips()[1]).fader, fader.data());
    }
    release(column, to);
    EXPECT_EQ(busNotifications, afterPress + 4) << "nothing on release";
    ASSERT_TRUE(fader);
    EXPECT_EQ(fader, parts(pageStrips()[1]).fader);
    // The target was rounded to a whole pixel, an error of up to half a pixel or 36 dB divided by
    // the track's height. On a track of 72 pixels or more that stays within 0.5 dB.
    EXPECT_NEAR(stored(1).volumeDb, -10.0f, 0.5f);
    // Level writes leave every response line as it was.
    for (ConsoleStrip* strip : pageStrips()) parts(strip).response->curves();
    crossoverResponse()->curves();
    // The curves were requested again just above. Had a level write marked a response as out of
    // date, that request would have called the counting function.
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(parts(pageStrips()[1]).levelLabel->text(), QString::fromStdString(mixerpages::levelText(stored(1).volumeDb)));
}

// A name longer than the strip's two lines is cut there with "…", never clipped mid-line; hovering
// shows it whole.
TEST_F(ConsoleMixerTest, LongStripNamesAreCutToTwoLines) {
    auto buses = makeBuses(3);
    buses[1].name = "Right mains with a long name that does not end";
    presetBuses(buses);
    open(980, 701);
    QLabel* name = parts(pageStrips()[1]).nameLabel;
    // One line break at most means two lines at most.
    EXPECT_LE(name->text().count(QLatin1Char('\n')), 1) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    // Asks the label how tall its text becomes when wrapped to its width, which catches a line
    // that wraps again although it holds no break of its own.
    EXPECT_LE(name->heightForWidth(name->width()), ConsoleStrip::kNameHeight) << "both lines show whole";
    EXPECT_TRUE(name->toolTip().contains(QString::fromStdString(buses[1].name))) << name->toolTip().toStdString();
    EXPECT_EQ(parts(pageStrips()[0]).nameLabel->text(), QStringLiteral("Left mains"));
}

TEST_F(ConsoleMixerTest, ALongNameIsCutWithAMarkInTheBridgeAndNeverInsideAWordWithout) {
    auto buses = makeBuses(3);
    // The first word alone is wider than a strip, so there is no space at which the text could be
    // broken within the first line.
    buses[1].name = "Rightmainsofthelisteningroombesidethewindowbehindthesofa and more";
    presetBuses(buses);
    open(980, 701);
    // The bridge's one line, cut to the item's share of the row.
    const std::vector<ConsoleBridgeItem*> items = bridgeItems();
    ASSERT_EQ(items.size(), 4u);
    QLabel* label = parts(items[1]).label;
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    // Measured with the label's own font: the shortened text, mark included, has to fit the width
    // the label was given.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_TRUE(label->toolTip().contains(QString::fromStdString(buses[1].name))) << label->toolTip().toStdString();
    EXPECT_EQ(parts(items[0]).label->text(), QStringLiteral("Left mains"));
    // The strip's two lines: a word wider than a line is not broken without the mark.
    QLabel* name = parts(pageStrips()[1]).nameLabel;
    // No break at all: the long word is shortened on the first line and not carried on to a second
    // one.
    EXPECT_EQ(name->text().count(QLatin1Char('\n')), 0) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
}

TEST_F(ConsoleMixerTest, SoloPolarityAndNavigation) {
    presetBuses(makeBuses(3));
    open();
    auto strips = pageStrips();
    // Lit or not, the strip's buttons keep their places and sizes.
    const auto buttonPlaces = [&strips] {
        // Rectangles in the strip's own coordinates, so a button that moved inside a nested
        // container would show up as well as one that changed size.
        std::vector<QRect> out;
        for (ConsoleStrip* strip : strips)
            for (QPushButton* button : {parts(strip).muteButton, parts(strip).soloButton, parts(strip).polarityButton})
                out.push_back(QRect(button->mapTo(strip, QPoint(0, 0)), button->size()));
        return out;
    };
    const std::vector<QRect> unlit = buttonPlaces();
    // Lights a mute and a polarity button on different strips and compares with the places
    // recorded while nothing was lit; the same clicks again then put both back.
    click(parts(strips[1]).muteButton);
    click(parts(strips[0]).polarityButton);
    EXPECT_EQ(buttonPlaces(), unlit);
    click(parts(strips[1]).muteButton);
    click(parts(strips[0]).polarityButton);
    EXPECT_FALSE(stored(1).isMuted);
    EXPECT_EQ(buttonPlaces(), unlit);
    click(parts(strips[1]).soloButton);
    EXPECT_TRUE(stored(1).isSoloed);
    EXPECT_EQ(parts(strips[1]).outline->opacity(), 0.8);
    // The tint property holds the number of the lit button's colour role, and -1 when the button
    // is not lit.
    EXPECT_EQ(parts(strips[1]).soloButton->property("tint").toInt(), static_cast<int>(ColorRole::Yellow));
    // Solo is exclusive: soloing the first bus must clear the second one's solo in the state, and
    // its outline, tint and description must follow without a click on that strip.
    click(parts(strips[0]).soloButton);
    EXPECT_TRUE(stored(0).isSoloed);
    EXPECT_FALSE(stored(1).isSoloed);
    EXPECT_EQ(parts(strips[1]).outline->opacity(), 0.25);
    EXPECT_EQ(parts(strips[1]).soloButton->property("tint").toInt(), -1);
    EXPECT_EQ(parts(strips[1]).soloButton->accessibleDescription(), QStringLiteral("Off"));
    click(parts(strips[0]).soloButton);
    EXPECT_FALSE(stored(0).isSoloed);

    click(parts(strips[2]).polarityButton);
    EXPECT_TRUE(stored(2).polarityInverted);
    EXPECT_EQ(parts(strips[2]).polarityButton->property("tint").toInt(), static_cast<int>(ColorRole::Orange));
    click(parts(strips[2]).polarityButton);
    EXPECT_FALSE(stored(2).polarityInverted);
    EXPECT_EQ(parts(strips[2]).polarityButton->property("tint").toInt(), -1);

    // Both observers add to one list, so it records the order of the two writes and not just that
    // they happened. The bus must be selected before the page changes, so that whatever reacts to
    // the page change already finds the right bus.
    std::vector<std::string> order;
    auto connection = state().buses().selectedBusId.changed.connect([&](const auto&) { order.push_back("selection"); });
    auto connection2 = state().operatorWindow().mixerPage.changed.connect([&](const auto&) { order.push_back("page"); });
    click(parts(strips[2]).eqButton);
    EXPECT_EQ(order, (std::vector<std::string>{"selection", "page"}));
    EXPECT_EQ(state().buses().selectedBusId.get(), stored(2).id);
    EXPECT_EQ(state().operatorWindow().mixerPage.get(), MixerPage::EQ);
}

TEST_F(ConsoleMixerTest, TheSettingsSheetStaysWithItsBus) {
    auto buses = makeBuses(3);
    presetBuses(buses);
    open();
    ConsoleStrip* strip = pageStrips()[2];
    click(parts(strip).dspButton);
    QPointer<Sheet> sheet = parts(strip).detailSheet;
    ASSERT_TRUE(sheet);
    // The sheet's content and the frame around it have object names that differ in the case of the
    // first letter, and Qt compares object names with case.
    ASSERT_NE(byName<BusDetailSheet>(sheet, QStringLiteral("BusDetailSheet")), nullptr);
    EXPECT_EQ(byName<BusDetailSheet>(sheet, QStringLiteral("BusDetailSheet"))->busId(), buses[2].id);

    // Removing the first bus moves the strip; it keeps its sheet.
    presetBuses({buses[1], buses[2]});
    pump();
    ASSERT_EQ(pageStrips().size(), 2u);
    // Strips are matched to buses by identity and not by position: the third strip is the same
    // widget after it becomes the second. Matching by position would have left the open sheet with
    // another bus.
    EXPECT_EQ(pageStrips()[1], strip);
    EXPECT_EQ(parts(strip).detailSheet, sheet.data());
    EXPECT_EQ(parts(pageStrips()[0]).detailSheet, nullptr);
    sheet->close();
    pump();
}

TEST_F(ConsoleMixerTest, TheMasterColumnDrivesTheMasterGain) {
    open();
    ConsoleMaster* master = pageMaster();
    EXPECT_EQ(parts(master).titleLabel->text(), QStringLiteral("MASTER"));
    EXPECT_EQ(parts(master).countLabel->text(), QStringLiteral("0 OUTPUT BUSES"));
    EXPECT_EQ(parts(master).fader->accessibleName(), QStringLiteral("Master strip volume"));
    EXPECT_EQ(parts(master).muteButton->accessibleName(), QStringLiteral("Master strip mute"));
    EXPECT_EQ(parts(master).panicButton->accessibleName(), QStringLiteral("Master strip panic, mute all outputs"));
    EXPECT_EQ(pageStrips().size(), 0u);
    EXPECT_EQ(bridgeItems().size(), 1u);

    // The starting level is set before the observer is connected, so this write is not counted.
    state().master().setMasterVolume(-20.0f);
    pump();
    int writes = 0;
    auto connection3 = state().master().masterVolumeDb.changed.connect([&](const auto&) { ++writes; });
    VerticalFader* fader = parts(master).fader;
    QWidget* column = track(fader);
    const QPoint from = trackPoint(fader, -20.0f);
    const QPoint to = trackPoint(fader, -10.0f);
    press(column, from);
    // The writes made by the press are taken as the base, so what follows proves one write per
    // move and none on release.
    const int afterPress = writes;
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseEvent(QTest::MouseMove, column, Qt::LeftButton, {}, from + (to - from) * step / 4);
        pump();
        EXPECT_EQ(writes, afterPress + step);
    }
    release(column, to);
    EXPECT_EQ(writes, afterPress + 4);
    EXPECT_NEAR(state().master().masterVolumeDb.get(), -10.0f, 0.5f);

    EXPECT_EQ(parts(master).muteButton->text(), QStringLiteral("MUTE"));
    // Panic turns the mute button into an unmute button, but the two stay separate states.
    // Clicking that button changes its text back while the gain stays at 0 until the panic itself
    // is cleared.
    click(parts(master).panicButton);
    EXPECT_TRUE(state().master().isPanicActive.get());
    EXPECT_EQ(parts(master).muteButton->text(), QStringLiteral("UNMUTE"));
    click(parts(master).muteButton);
    EXPECT_EQ(parts(master).muteButton->text(), QStringLiteral("MUTE"));
    EXPECT_EQ(state().router().masterGain(), 0.0) << "mute never ends a panic";
    state().master().clearPanic();
}

// Tab walks each strip's controls top to bottom, the strips left to right, then the master column.
// A mute the program set is said on its bus's strip with its reason, on M too; Tab reaches its
// Unmute after the strip's switches, and the Unmute plays the bus again and takes the note away.
TEST_F(ConsoleMixerTest, AStripSaysAMuteTheProgramSetAndItsUnmuteUnmutesIt) {
    presetBuses(makeBuses(2));
    open();
    const auto strips = pageStrips();
    const auto note = [&](ConsoleStrip* strip) { return byName<ProgramMuteNote>(strip, QStringLiteral("programMuteNote")); };
    EXPECT_FALSE(note(strips[0])->isVisible());
    EXPECT_FALSE(note(strips[1])->isVisible());

    // Goes through the call that mutes a bus for safety, which records the cause along with the
    // mute. The checks below show that the note and the mute button's tooltip take their text from
    // it.
    ASSERT_TRUE(state().buses().muteBusForSafety({stored(1).id, ProgramMute::Cause::panic}));
    pump();
    const QString said = QStringLiteral("Muted by the measurement: Panic was pressed while it played a test signal.");
    EXPECT_FALSE(note(strips[0])->isVisible());
    ASSERT_TRUE(note(strips[1])->isVisible());
    EXPECT_EQ(note(strips[1])->text()->text(), said);
    EXPECT_TRUE(parts(strips[1]).muteButton->toolTip().contains(said));
    QPushButton* unmute = note(strips[1])->unmuteButton();
    EXPECT_EQ(unmute->accessibleName(), QStringLiteral("Unmute Right mains"));
    // Starts on the last of the three switches, so a single Tab shows what comes next in the order
    // while the note is visible.
    parts(strips[1]).polarityButton->setFocus(Qt::TabFocusReason);
    key(parts(strips[1]).polarityButton, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), unmute);
    capture(strips[1], QStringLiteral("ConsoleMixer-program-mute"));

    click(unmute);
    pump();
    // Unmuting has to undo both halves, the bus's mute and the recorded program mute; a record
    // left behind would keep the note and the tooltip on the strip.
    EXPECT_FALSE(stored(1).isMuted);
    EXPECT_TRUE(state().buses().programMutes.get().empty());
    EXPECT_FALSE(note(strips[1])->isVisible());
    EXPECT_TRUE(parts(strips[1]).muteButton->toolTip().isEmpty());
}

// Every state a strip shows (a mute the program set, with and without its solo and with a long
// reason, as a failed sweep gives; the user's mute; a solo; an output stalled, waiting, acquiring or
// absent; a long name): one bus in each. At Normal and Large text each strip keeps its fader as
// tall as on a page where no strip shows anything, its meter whole, every text whole (or cut with
// "…") and nothing drawn over anything else.
class ConsoleStripLayoutTest : public ConsoleMixerTest {
protected:
    // What is wrong in one strip's layout; `fader` is the fader's height with nothing shown.
    static QStringList faults(ConsoleStrip* strip, int fader, const QString& where) {
        // Returns one line of text per fault and an empty list when the strip is in order.
        // Collecting the faults, not stopping at the first, lets a single run show how the states
        // and sizes compare.
        QStringList out;
        const StripParts p = parts(strip);
        auto* note = byName<ProgramMuteNote>(strip, QStringLiteral("programMuteNote"));
        if (p.fader->height() < fader)
            out << where + QStringLiteral(": the fader is %1 px tall, %2 px with nothing shown").arg(p.fader->height()).arg(fader);
        if (p.meter->height() < ConsoleStrip::kMeterHeight)
            out << where + QStringLiteral(": the meter is %1 px tall").arg(p.meter->height());
        // Brings each widget, however deeply nested, into the strip's coordinates so that the
        // rectangles can be compared.
        const auto box = [strip](QWidget* w) { return QRect(w->mapTo(strip, QPoint(0, 0)), w->size()); };
        QList<QWidget*> shown{p.nameLabel, p.response, p.meter, p.levelLabel, p.fader, p.muteButton, p.soloButton,
                              p.polarityButton, p.delayKnob, p.routingLabel, p.eqButton, p.dspButton,
                              byName(strip, QStringLiteral("lockBadge"))};
        // The note's two parts join the comparison only while the note is shown. That makes 15
        // widgets and 105 pairs instead of 13 and 78.
        if (note->isVisible()) shown << note->text() << note->unmuteButton();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QWidget* a = shown[i];
            if (!a->isVisible()) continue;
            if (!strip->rect().contains(box(a)))
                out << where + QStringLiteral(": %1 reaches out of its strip").arg(a->objectName());
            // Starting after i compares each pair once and no widget with itself. Rectangles that
            // merely touch do not intersect: ten rows from y = 0 end at row 9, and the next widget
            // may start at row 10.
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                if (shown[j]->isVisible() && box(a).intersects(box(shown[j])))
                    out << where + QStringLiteral(": %1 is drawn over %2").arg(a->objectName(), shown[j]->objectName());
        }
        for (QLabel* label : strip->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            // Wrapped text must fit by height, single-line text by width. Ending in the mark
            // excuses a single-line label only; a wrapped one has to fit its height even when it
            // was shortened.
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() ||
                                                      label->text().endsWith(QChar(0x2026));
            if (!fits) out << where + QStringLiteral(": the text of %1 is clipped: \"%2\"").arg(label->objectName(), label->text());
        }
        return out;
    }

    // One bus in each state, the page at `size`: what is wrong in its strips.
    QStringList checkEveryState(QSize size, const QString& scale, bool capturing) {
        // One entry per bus, matched by position. The indices 5, 6 and 7 are used below for the
        // bus that renders, the stalled one and the waiting one, so entries must not be moved or
        // inserted before them without changing those.
        const struct {
            const char* name;
            std::function<void(OutputBusConfig&)> stored;
            std::optional<ProgramMute::Cause> programMute;
            std::string reason = {};
        } states[] = {
            {"plain", {}, std::nullopt},
            {"program mute", {}, ProgramMute::Cause::panic},
            {"program mute of a soloed bus", [](OutputBusConfig& b) { b.isSoloed = true; }, ProgramMute::Cause::masterMuted},
            {"program mute with a long reason", {}, ProgramMute::Cause::failed,
             "the output device 'USB Audio CODEC (analog stereo, rear)' stopped answering"},
            {"muted", [](OutputBusConfig& b) { b.isMuted = true; }, std::nullopt},
            {"soloed, inverted and acquiring", [](OutputBusConfig& b) { b.isSoloed = b.polarityInverted = true; }, std::nullopt},
            {"stalled", {}, std::nullopt},
            {"waiting", [](OutputBusConfig& b) { b.name = "Living room ceiling speakers, left and right"; }, std::nullopt},
        };
        std::vector<OutputBusConfig> plain = makeBuses(static_cast<int>(std::size(states)));
        presetBuses(plain);
        // Processing runs; one bus plays without a measured latency yet ("ACQUIRING", the longest
        // word), the others have no output.
        presetProcessing(true);
        presetRenderingBuses({plain[5].id});
        open(size.width(), size.height());
        std::vector<int> faders;
        // The baseline, taken per strip at the same size and text scale on a page where no state
        // is set. The second page is measured against it.
        for (ConsoleStrip* strip : pageStrips()) faders.push_back(parts(strip).fader->height());
        page.reset();

        // A copy keeps the ids of the plain buses, so the rendering bus preset for the first page
        // is still the sixth one on the second.
        std::vector<OutputBusConfig> buses = plain;
        for (std::size_t i = 0; i < buses.size(); ++i)
            if (states[i].stored) states[i].stored(buses[i]);
        presetBuses(buses);
        // Stalled and waiting are kept in the state as sets of ids and not in the bus
        // configuration, so they are set separately from the buses.
        presetStalledBuses({buses[6].id});
        TestWrite::set(state().buses().waitingBuses, std::set<Uuid>{buses[7].id});
        for (std::size_t i = 0; i < buses.size(); ++i)
            if (states[i].programMute) {
                // Checked, because a refused mute would leave the strip without its note and the
                // case would pass without testing anything.
                EXPECT_TRUE(state().buses().muteBusForSafety({buses[i].id, *states[i].programMute, states[i].reason}));
            }
        open(size.width(), size.height());
        QStringList out;
        const auto strips = pageStrips();
        EXPECT_EQ(strips.size(), std::size(states));
        // Each strip is compared with the height its own predecessor had at the same position, and
        // the text put in front names the state, the scale and the size in the failure message.
        for (std::size_t i = 0; i < strips.size(); ++i)
            out << faults(strips[i], faders[i],
                          QStringLiteral("%1, %2 text, %3x%4").arg(QString::fromLatin1(states[i].name), scale).arg(size.width()).arg(size.height()));
        if (capturing) capture(page.get(), QStringLiteral("ConsoleMixer-strip-states-%1").arg(scale));
        page.reset();
        // This function runs several times within one test, and what is left in the state would
        // show on the next run's baseline page. A note there could shrink the baseline and hide
        // the very fault being looked for.
        TestWrite::set(state().buses().programMutes, std::vector<ProgramMute>{});
        presetRenderingBuses({});
        presetProcessing(false);
        presetStalledBuses({});
        TestWrite::set(state().buses().waitingBuses, std::set<Uuid>{});
        pump();
        return out;
    }
};

TEST_F(ConsoleStripLayoutTest, ANoteNeverTakesTheRoomOfItsStripsControls) {
    // Puts the text scale back in its destructor, so it is restored however the test ends. The
    // scale outlives the fixture's page and would otherwise change the sizes that later tests in
    // this process measure.
    struct NormalAgain {
        ~NormalAgain() { TextScaleChange::apply(FontScale::normal); }
    } normalAgain;
    QStringList failures;
    for (const FontScale scale : {FontScale::normal, FontScale::large}) {
        TextScaleChange::apply(scale);
        pump();
        // The page as the mixer window shows it at its default size, and a short one that scrolls.
        const QString name = QString::fromLatin1(rawValue(scale)) + (qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? QStringLiteral("-2x") : QString());
        // Captures are taken at the larger size only, since the file name carries the scale but
        // not the size. The suffix for a scaled run keeps the child process from writing over the
        // pictures of the normal run.
        failures << checkEveryState(QSize(1280, 774), name, true);
        failures << checkEveryState(QSize(952, 560), name, false);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// The same at twice the scale, as on a high-density screen.
TEST(ConsoleStripLayoutAtTwiceTheScale, ANoteNeverTakesTheRoomOfItsStripsControls) {
    // With the variable already set this process is itself scaled, and starting a child would
    // check the same thing again.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "this is the check at twice the scale";
    QProcess check;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt reads the scale factor when the application object is created, so it cannot be changed
    // for a running process. That is why the test starts its own executable again.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    check.setProcessEnvironment(environment);
    // Error output is merged into standard output, so readAll() returns both and a failure in the
    // child can be read in full here.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ConsoleStripLayoutTest.ANoteNeverTakesTheRoomOfItsStripsControls")});
    // The limit is in milliseconds: 600,000 are ten minutes.
    ASSERT_TRUE(check.waitForFinished(600'000));
    const QString output = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since GoogleTest also returns 0 when the filter matches
    // no test. Renaming the filtered test without changing the filter is caught here.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(ConsoleMixerTest, TabFollowsTheReadingOrderOfStripsAndMaster) {
    presetBuses(makeBuses(2));
    open();
    const auto strips = pageStrips();
    ConsoleMaster* master = pageMaster();
    std::map<QWidget*, std::string> names;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const std::string n = std::to_string(i + 1) + " ";
        ConsoleStrip* s = strips[i];
        names[parts(s).fader] = n + "fader";
        names[parts(s).muteButton] = n + "M";
        names[parts(s).soloButton] = n + "S";
        names[parts(s).polarityButton] = n + "polarity";
        // The focus goes to the knob inside the rotary control, so that inner widget is the one to
        // name.
        names[byName(parts(s).delayKnob, QStringLiteral("rotaryKnob"))] = n + "knob";
        names[parts(s).eqButton] = n + "EQ";
        names[parts(s).dspButton] = n + "DSP";
    }
    names[parts(master).fader] = "master fader";
    names[parts(master).muteButton] = "master mute";
    names[parts(master).panicButton] = "master panic";
    // The lookup is tested first because operator[] would add an empty name for an unknown widget,
    // and the failure message would then say nothing.
    const auto name = [&](QWidget* w) { return names.count(w) != 0 ? names[w] : std::string("elsewhere"); };

    const std::vector<std::string> forward = {"1 fader", "1 M",     "1 S",     "1 polarity", "1 knob",
                                              "1 EQ",    "1 DSP",   "2 fader", "2 M",        "2 S",
                                              "2 polarity", "2 knob", "2 EQ",  "2 DSP",      "master fader",
                                              "master mute", "master panic"};
    std::vector<std::string> seen;
    // The starting fader is the first entry of the result, so reaching the 17 controls (seven per
    // strip and three in the master) takes 16 presses of Tab.
    for (QWidget* w : tabThrough(parts(strips[0]).fader, static_cast<int>(forward.size()) - 1)) seen.push_back(name(w));
    EXPECT_EQ(seen, forward);
    // Backwards from the master the same way round.
    parts(master).fader->setFocus(Qt::OtherFocusReason);
    key(parts(master).fader, Qt::Key_Backtab);
    EXPECT_EQ(name(QApplication::focusWidget()), "2 DSP");
}

// With more strips than fit, Tab scrolls the strip row to the strip it reaches.
TEST_F(ConsoleMixerTest, TabBringsAStripOutOfViewIntoView) {
    presetBuses(makeBuses(8));
    open(900, 828);
    ASSERT_GT(stripScroll()->horizontalScrollBar()->maximum(), 0);
    ConsoleStrip* last = pageStrips().back();
    // Starts on the last control of the seventh strip, so one Tab crosses into the eighth, which
    // does not fit the window: eight strips of 150 need at least 1200 pixels in a window 900 wide.
    const auto visited = tabThrough(parts(pageStrips()[6]).dspButton, 1);
    ASSERT_EQ(visited.back(), parts(last).fader);
    const QRect shown = stripScroll()->viewport()->rect();
    // Mapped into the viewport, so the scroll position is taken into account. The whole fader must
    // be visible, not just an edge of it.
    const QRect fader(parts(last).fader->mapTo(stripScroll()->viewport(), QPoint(0, 0)), parts(last).fader->size());
    EXPECT_TRUE(shown.contains(fader)) << "fader at " << fader.x() << " in a viewport " << shown.width() << " wide";
}

// Every control of a strip and of the master shows where Tab has put the focus.
TEST_F(ConsoleMixerTest, EveryStripControlShowsTheKeyboardFocus) {
    auto buses = makeBuses(2);
    // The solo button of this strip is lit, so the case also shows that the focus can be seen on a
    // button that already has its colour.
    buses[0].isSoloed = true;
    presetBuses(buses);
    open(900, 828);
    ConsoleStrip* strip = pageStrips()[0];
    ConsoleMaster* master = pageMaster();
    const struct {
        const char* name;
        QWidget* card;
        QWidget* control;
    } cases[] = {{"mute", strip, parts(strip).muteButton},    {"solo", strip, parts(strip).soloButton},
                 {"eq", strip, parts(strip).eqButton},        {"master-mute", master, parts(master).muteButton},
                 {"master-panic", master, parts(master).panicButton}};
    for (const auto& c : cases) {
        // Moves the focus to the other strip first. The picture taken next then shows the card
        // without focus, whichever control the previous case left focused.
        parts(pageStrips()[1]).fader->setFocus(Qt::OtherFocusReason);
        pump();
        const QImage before = c.card->grab().toImage();
        // Round the chain once with Tab and back, so the window counts as keyboard-navigated.
        c.control->setFocus(Qt::OtherFocusReason);
        key(c.control, Qt::Key_Tab);
        key(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), c.control) << c.name;
        // A difference anywhere in the card is enough, so this proves that the focus changes the
        // picture, not how it looks.
        EXPECT_NE(c.card->grab().toImage(), before) << c.name << " shows no focus";
        capture(c.card, QStringLiteral("ConsoleMixer-focus-%1").arg(QString::fromLatin1(c.name)));
    }
}

TEST_F(ConsoleMixerTest, TheStateWordFollowsProcessing) {
    // Here processing is really started through the controller, so the bus needs a device that
    // exists on the fixture's machine.
    machine().addDevice("usb:desk");
    presetBuses({ControllerFixture::bus("Mains", "usb:desk")});
    open();
    EXPECT_EQ(parts(pageMaster()).stateLabel->text(), QStringLiteral("STOPPED"));
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_EQ(parts(pageMaster()).stateLabel->text(), QStringLiteral("PROCESSING"));
    state().processing().stopProcessing(true);
    pump();
    EXPECT_EQ(parts(pageMaster()).stateLabel->text(), QStringLiteral("STOPPED"));
}

TEST_F(ConsoleMixerTest, TicksRepaintMetersWithoutEvaluatingResponses) {
    const auto buses = makeBuses(4);
    presetBuses(buses);
    open();
    presetLive(buses);
    // One tick before counting starts lets the first drawing of the live values happen outside the
    // measured part.
    advance(kMixerTick);
    pump();
    // Attached to the inner widget that draws the levels, as a paint of that widget would not be
    // counted on the meter around it.
    MixerPaintCounter meterPaints(byName<ConsoleMeterView>(parts(pageStrips()[0]).meter, "drawnMeter"));
    evaluations = 0;
    for (int i = 0; i < 30; ++i) {
        // Levels that jump every tick, so that every tick has meters to repaint.
        auto peaks = DspAppStateTestAccess::meters(state()).peakLevels;
        // Swapping the channels is enough to change the picture each time, because presetLive sets
        // them 3 dB apart.
        for (auto& [id, lr] : peaks) lr = {lr.second, lr.first};
        presetPeakLevels(peaks);
        advance(kMixerTick);
    }
    EXPECT_EQ(evaluations, 0);
    // At least one paint per tick over 30 ticks. Together with the zero above it shows that the
    // meters moved while no response line was computed again.
    EXPECT_GE(meterPaints.count, 30);
}

// While processing, the page repaints only what moves (meter rows, the spectrum); what the screen
// then shows is what a whole redraw of the page shows.
TEST_F(ConsoleMixerTest, RepaintedInPartsThePageShowsWhatAWholeRedrawShows) {
    const auto buses = makeBuses(3);
    presetBuses(buses);
    open(1280, 900);
    presetLive(buses);
    // A few ticks let the page settle on the live values before the levels start to move.
    for (int i = 0; i < 4; ++i) {
        advance(kMixerTick);
        pump();
    }
    for (int i = 0; i < 12; ++i) {
        auto peaks = DspAppStateTestAccess::meters(state()).peakLevels;
        // The first channel doubles on one tick in three and drops by a fifth on the other two,
        // while the second drops steadily. The bars thus both grow and shrink, and a partial
        // repaint that failed to erase old pixels would leave them behind.
        for (auto& [id, lr] : peaks) lr = {lr.first * (i % 3 == 0 ? 2.0f : 0.8f), lr.second * 0.9f};
        presetPeakLevels(peaks);
        advance(kMixerTick);
        pump();
    }
    // Reads the pixels that the partial repaints have built up on the screen, while grab() below
    // makes the page draw itself afresh. Both are converted to one format, since images in
    // different formats would compare as different.
    const QImage shown = page->screen()->grabWindow(page->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Sizes are asserted first, so a mismatch there is reported as such and not as differing
    // pixels.
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_EQ(shown, whole);
}

TEST_F(ConsoleMixerTest, Capture) {
    // No bus, a row that leaves room, and as many buses as makeBuses has names.
    for (const int n : {0, 4, 8}) {
        const auto buses = makeBuses(n);
        presetBuses(buses);
        open(1280, 900);
        presetLive(buses);
        for (int i = 0; i < 8; ++i) advance(kMixerTick);
        // The bridge says there are no buses, or holds one meter per bus; the strips stand side by
        // side, equally wide, in list order, the master after them.
        EXPECT_EQ(byName(page.get(), QStringLiteral("noBusesHint"))->isVisible(), n == 0) << n;
        // The master's meter is not in this count, because its object name differs; without buses
        // the result is therefore 0.
        EXPECT_EQ(allByName(page.get(), QStringLiteral("bridgeItem")).size(), qsizetype{n}) << n;
        const auto strips = allByName<ConsoleStrip>(page.get(), QStringLiteral("consoleStrip"));
        ASSERT_EQ(strips.size(), qsizetype{n});
        auto* master = byName(page.get(), QStringLiteral("consoleMaster"));
        // Starting at -1 lets the first strip stand at x = 0. QRect::right() is the last column
        // inside, so a strip 150 wide at 0 ends at 149 and the next may start at 150.
        int lastRight = -1;
        for (qsizetype i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i]->bus().id, buses[static_cast<std::size_t>(i)].id) << n;
            EXPECT_TRUE(strips[i]->isVisible()) << n;
            EXPECT_EQ(strips[i]->width(), strips.front()->width()) << n;
            EXPECT_GT(strips[i]->x(), lastRight) << n;
            lastRight = strips[i]->geometry().right();
        }
        EXPECT_GT(master->x(), lastRight) << n;
        capture(page.get(), QStringLiteral("ConsoleMixer-%1buses").arg(n));
        // Removes the page before the next round changes the bus list, so each picture comes from
        // a page opened with its buses already there.
        page.reset();
    }
    presetStop();
}

}  // namespace
}  // namespace veltro::testing
