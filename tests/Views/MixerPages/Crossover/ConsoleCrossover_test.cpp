/*
 * Drives the crossover page through its real widgets and checks both what the cards show and what
 * lands in the bus list. A typical test presets buses, calls open() to build and show the page,
 * works a card's control, then reads the bus back through stored(). Widgets are found by object
 * name at each lookup, so renaming one in the page breaks these tests. Card i stands for bus i,
 * and a pump() after an action lets the page catch up before the next check.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/MixerPages/Crossover/ConsoleCrossover.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerPages.hpp"
#include "Views/Support/ControllerViewTest.hpp"

namespace veltro::testing {
namespace {

using FT = CrossoverConfig::FilterType;

class ConsoleCrossoverTest : public ControllerViewTest {
protected:
    // Names repeat after seven while the sink id carries the index itself: bus 7 would be "Left
    // mains" again, but on "sink-7". The fourth name holds markup so that a test can see it shown
    // as plain text.
    static std::vector<OutputBusConfig> makeBuses(int n) {
        static const char* names[] = {"Left mains", "Right mains", "Subwoofer", "Rear <b>left</b>", "Side", "Height", "Porch"};
        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < n; ++i) buses.emplace_back(names[i % 7], "sink-" + std::to_string(i));
        return buses;
    }
    void open(int width = 1100, int height = 900) {
        // The new page is built before the assignment destroys an earlier one, so a second open()
        // in one test has two pages alive for a moment unless page is reset first.
        page = std::make_unique<ConsoleCrossover>(state().buses(), state().meters());
        page->resize(width, height);
        page->show();
        activate(page.get());
        pump();
    }
    // Chooses a menu item as the user does.
    void choose(QComboBox* box, const QString& item) {
        const int index = box->findText(item);
        // A failed ASSERT returns from this helper only. The calling test records the failure and
        // carries on with its next line.
        ASSERT_GE(index, 0) << item.toStdString();
        box->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand after the index is set.
        Q_EMIT box->activated(index);
        pump();
    }
    // The index is not bounds-checked. Tests call this again after each edit instead of holding on
    // to the reference.
    const OutputBusConfig& stored(std::size_t i) { return state().buses().outputBusConfigs.get()[i]; }
    int busNotifications() {
        return notifications;
    }
    void countNotifications() {
        // Counts from the moment of connecting. A test that connects before presetBuses counts the
        // preset as well, one that connects after it starts from zero.
        counting = state().buses().outputBusConfigs.changed.connect([this](const auto&) { ++notifications; });
    }

    // The page's parts and the cards' controls, by object name.
    QLabel* title() const { return byName<QLabel>(page.get(), QStringLiteral("title")); }
    QLabel* subtitle() const { return byName<QLabel>(page.get(), QStringLiteral("subtitle")); }
    ConsoleResponse* response() const { return byName<ConsoleResponse>(page.get(), QStringLiteral("response")); }
    QWidget* plotPanel() const { return byName(page.get(), QStringLiteral("crossoverPlot")); }
    ConsoleCrossoverList* list() const { return byName<ConsoleCrossoverList>(page.get(), QStringLiteral("crossoverList")); }
    // Copied into a vector so that tests can index it by bus position.
    std::vector<ConsoleCrossoverCard*> cards() const {
        const auto all = allByName<ConsoleCrossoverCard>(page.get(), QStringLiteral("crossoverCard"));
        return {all.begin(), all.end()};
    }
    static ElidedLabel* nameLabel(QWidget* card) { return byName<ElidedLabel>(card, QStringLiteral("nameLabel")); }
    static QComboBox* filterBox(QWidget* card) { return byName<QComboBox>(card, QStringLiteral("filterBox")); }
    static RotaryControl* frequencyKnob(QWidget* card) { return byName<RotaryControl>(card, QStringLiteral("frequencyKnob")); }
    // A knob control's dial and the value its readout shows.
    static QWidget* dial(QWidget* control) { return byName(control, QStringLiteral("rotaryKnob")); }
    static QComboBox* orderBox(QWidget* card) { return byName<QComboBox>(card, QStringLiteral("orderBox")); }

    // Belongs to the derived fixture, so it is destroyed before the base fixture it took its buses
    // and meters from.
    std::unique_ptr<ConsoleCrossover> page;
    int notifications = 0;
    Connection counting;
};

TEST_F(ConsoleCrossoverTest, TabReadsTheCardsInOrder) {
    presetBuses(makeBuses(3));
    open(1100, 2000);
    pump();
    // The helper returns a list, and an empty one is the pass. On failure its entries are printed.
    EXPECT_EQ(tabAgainstReadingOrder(page.get(), 40), QStringList());
}

TEST_F(ConsoleCrossoverTest, NoBusesShowTheHeadingTheGridAndAnEmptyList) {
    open();
    EXPECT_EQ(title()->text(), QStringLiteral("CROSSOVER"));
    EXPECT_EQ(subtitle()->text(),
              QStringLiteral("All outputs \u00b7 cascaded second-order sections \u00b7 20 Hz\u201320 kHz \u00b7 \u00b124 dB"));
    EXPECT_TRUE(cards().empty());
    EXPECT_TRUE(response()->curves().empty());
    EXPECT_TRUE(response()->options().crossoverOnly);
    EXPECT_TRUE(response()->options().grid);
    EXPECT_EQ(response()->accessibleName(), QStringLiteral("Crossover frequency responses"));
    EXPECT_GE(response()->height(), ConsoleCrossover::kPlotMinimumHeight);
    // Even with no cards the list keeps at least its minimum height instead of collapsing.
    EXPECT_GE(list()->height(), ConsoleCrossoverList::kMinimumHeight);
    EXPECT_LE(list()->height(), ConsoleCrossoverList::kMaximumHeight);
}

TEST_F(ConsoleCrossoverTest, ABusWithoutACrossoverShowsOffAndDisabledDefaults) {
    presetBuses(makeBuses(4));
    open();
    ConsoleCrossoverCard* card = cards()[3];
    EXPECT_EQ(nameLabel(card)->fullText(), QStringLiteral("Rear <b>left</b>")) << "plain text";
    EXPECT_EQ(nameLabel(card)->textFormat(), Qt::PlainText);
    EXPECT_EQ(filterBox(card)->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(filterBox(card)->accessibleName(), QStringLiteral("Rear <b>left</b> crossover type"));
    EXPECT_EQ(orderBox(card)->accessibleName(), QStringLiteral("Rear <b>left</b> crossover order"));
    // A disabled knob still shows a value: 80 Hz and order 4 are what gets stored once a type is
    // chosen.
    EXPECT_FALSE(frequencyKnob(card)->isEnabled());
    EXPECT_EQ(frequencyKnob(card)->valueText(), "80 Hz");
    EXPECT_FALSE(orderBox(card)->isEnabled());
    // Each order adds 6 dB per octave, so order 4 reads 4 x 6 = 24 and order 2 reads 12.
    EXPECT_EQ(orderBox(card)->currentText(), QStringLiteral("4 \u00b7 24 dB/oct"));
    EXPECT_EQ(filterBox(card)->parentWidget()->width(), ConsoleCrossoverCard::kFilterWidth);
    EXPECT_EQ(orderBox(card)->parentWidget()->width(), ConsoleCrossoverCard::kOrderWidth);
    EXPECT_EQ(card->color(), ColorRole::Mint);
    EXPECT_EQ(frequencyKnob(card)->tint(), ColorRole::Mint);
    // An order chosen without a crossover writes nothing.
    countNotifications();
    // Emitting the signal works although the box is disabled, so this tests that the edit itself
    // is refused and not just that the widget is greyed out.
    Q_EMIT orderBox(card)->activated(2);
    pump();
    EXPECT_EQ(busNotifications(), 0);
    EXPECT_FALSE(stored(3).crossover.has_value());
}

TEST_F(ConsoleCrossoverTest, ChoosingATypeStoresACompleteCrossoverAndDrawsIt) {
    auto buses = makeBuses(3);
    // Differs from the defaults in both frequency and order, so that keeping them and resetting
    // them give different results below.
    buses[2].crossover = CrossoverConfig{FT::highPass, 120.0f, 8};
    presetBuses(buses);
    open();
    ConsoleCrossoverCard* first = cards()[0];
    choose(filterBox(first), QStringLiteral("High pass"));
    ASSERT_TRUE(stored(0).crossover.has_value());
    EXPECT_EQ(*stored(0).crossover, (CrossoverConfig{FT::highPass, 80.0f, 4}));
    EXPECT_TRUE(frequencyKnob(first)->isEnabled());
    EXPECT_TRUE(orderBox(first)->isEnabled());
    // The same card object must survive the write. A rebuilt card would leave this pointer
    // dangling for the checks around it.
    EXPECT_EQ(cards()[0], first) << "updated in place";
    const auto& curves = response()->curves();
    // There is a curve for each bus, also for the middle one, which has no crossover.
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].color, ColorRole::Cyan);
    // Widget y grows downwards, so a large y is a low level. 20 Hz lies two octaves below 80 Hz,
    // and at 24 dB per octave that is about 48 dB down, well past the plot's 24 dB.
    EXPECT_GT(curves[0].path.elementAt(0).y, response()->height() * 0.9) << "a high pass falls at 20 Hz";

    // A type change keeps frequency and order.
    choose(filterBox(cards()[2]), QStringLiteral("Low pass"));
    EXPECT_EQ(*stored(2).crossover, (CrossoverConfig{FT::lowPass, 120.0f, 8}));

    // Off, then on again: the defaults, not what was there before.
    choose(filterBox(cards()[2]), QStringLiteral("Off"));
    // Off empties the whole optional, so 120 Hz and order 8 are kept nowhere and cannot come back.
    EXPECT_FALSE(stored(2).crossover.has_value());
    EXPECT_EQ(frequencyKnob(cards()[2])->valueText(), "80 Hz");
    choose(filterBox(cards()[2]), QStringLiteral("High pass"));
    EXPECT_EQ(*stored(2).crossover, (CrossoverConfig{FT::highPass, 80.0f, 4}));

    choose(orderBox(cards()[2]), QStringLiteral("2 \u00b7 12 dB/oct"));
    EXPECT_EQ(*stored(2).crossover, (CrossoverConfig{FT::highPass, 80.0f, 2}));
}

TEST_F(ConsoleCrossoverTest, AnOddStoredOrderSelectsNothingWritesNothingAndSurvivesAKnobDrag) {
    auto buses = makeBuses(2);
    // Order 6 is not one of the box's entries, which is why the index below is -1 and not the
    // nearest choice.
    buses[1].crossover = CrossoverConfig{FT::lowPass, 100.0f, 6};
    // Connected before the preset on purpose: the preset is notification 1, so anything the page
    // wrote while opening would make it 2.
    countNotifications();
    presetBuses(buses);
    open();
    ConsoleCrossoverCard* card = cards()[1];
    EXPECT_EQ(orderBox(card)->currentIndex(), -1);
    EXPECT_EQ(filterBox(card)->currentText(), QStringLiteral("Low pass"));
    EXPECT_EQ(busNotifications(), 1) << "showing the bus writes nothing";

    RotaryControl* knob = frequencyKnob(card);
    const QPoint from = dial(knob)->rect().center();
    QTest::mousePress(dial(knob), Qt::LeftButton, {}, from);
    // Subtracting dy moves the pointer up the screen, which raises the value. Three moves are
    // sent, yet only the release may store.
    for (int dy : {10, 20, 40}) QTest::mouseEvent(QTest::MouseMove, dial(knob), Qt::LeftButton, {}, from - QPoint(0, dy));
    QTest::mouseRelease(dial(knob), Qt::LeftButton, {}, from - QPoint(0, 40));
    pump();
    EXPECT_EQ(busNotifications(), 2) << "one write at the end of the drag";
    ASSERT_TRUE(stored(1).crossover.has_value());
    EXPECT_EQ(stored(1).crossover->order, 6);
    EXPECT_EQ(stored(1).crossover->type, FT::lowPass);
    EXPECT_GT(stored(1).crossover->frequency, 100.0f);
    // The write from the drag must not push the box onto an order it offers, or the next look
    // would hide the stored 6.
    EXPECT_EQ(orderBox(card)->currentIndex(), -1);
}

// The knob holds the limits the control API holds (20 to 500 Hz): a typed 20000 stores 500.
TEST_F(ConsoleCrossoverTest, TypedFrequenciesStopAtTheApisLimitAndTheRateRedrawsThePlot) {
    auto buses = makeBuses(1);
    buses[0].crossover = CrossoverConfig{FT::lowPass, 80.0f, 4};
    presetBuses(buses);
    open();
    auto* readout = byName<NumericField>(frequencyKnob(cards()[0]), QStringLiteral("readout"));
    click(readout);
    pump();
    // The text editor is looked up next and used unchecked, so the test stops here if the click
    // did not start editing.
    ASSERT_TRUE(readout->isEditing());
    byName<QLineEdit>(readout, QStringLiteral("numericEditor"))->setText(QStringLiteral("20000"));
    key(byName<QLineEdit>(readout, QStringLiteral("numericEditor")), Qt::Key_Return);
    pump();
    EXPECT_EQ(stored(0).crossover->frequency, CrossoverConfig::kMaxFrequency);
    EXPECT_EQ(frequencyKnob(cards()[0])->valueText(), "500 Hz");
    frequencyKnob(cards()[0])->knob()->setFocus(Qt::TabFocusReason);
    // Home takes the knob to the bottom of its range, the counterpart of the typed value that
    // stopped at the top.
    key(frequencyKnob(cards()[0])->knob(), Qt::Key_Home);
    EXPECT_EQ(stored(0).crossover->frequency, CrossoverConfig::kMinFrequency);

    presetConsoleSampleRate(32000.0);
    pump();
    // No bus has changed here. The new rate must reach the plot by itself.
    EXPECT_EQ(response()->options().sampleRate, 32000.0);
}

TEST_F(ConsoleCrossoverTest, ManyCardsScrollInsideTheListWhileThePlotStays) {
    auto buses = makeBuses(7);
    presetBuses(buses);
    open(1100, 900);
    // Seven cards need more than the maximum height, so the list stops growing and the rest
    // becomes scroll range.
    EXPECT_EQ(list()->height(), ConsoleCrossoverList::kMaximumHeight);
    EXPECT_GT(list()->verticalScrollBar()->maximum(), 0);
    // Taken before scrolling and compared after it: only the list's content may move.
    const QRect plot = plotPanel()->geometry();
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    pump();
    EXPECT_EQ(plotPanel()->geometry(), plot);
    // The seventh bus takes the first bus's colour.
    EXPECT_EQ(cards()[6]->color(), cards()[0]->color());
    EXPECT_EQ(frequencyKnob(cards()[6])->tint(), ColorRole::Cyan);

    // The window's page factory must build this same page type. The unique_ptr takes ownership of
    // the raw pointer it returns.
    std::unique_ptr<QWidget> made(MixerPages::make(mixerwindow::MixerPage::Crossover, MixerWindowFaces::pages(state())));
    EXPECT_NE(dynamic_cast<ConsoleCrossover*>(made.get()), nullptr);
}

TEST_F(ConsoleCrossoverTest, Capture) {
    open(1100, 800);
    capture(page.get(), QStringLiteral("ConsoleCrossover-0buses"));
    // Drops the empty page before the buses change, so the next open() starts with no older page
    // alive.
    page.reset();

    auto buses = makeBuses(7);
    buses[0].crossover = CrossoverConfig{FT::highPass, 80.0f, 4};
    buses[1].crossover = CrossoverConfig{FT::highPass, 110.0f, 8};
    buses[2].crossover = CrossoverConfig{FT::lowPass, 90.0f, 8};
    buses[3].crossover = CrossoverConfig{FT::highPass, 120.0f, 2};
    buses[4].crossover = CrossoverConfig{FT::lowPass, 2500.0f, 4};
    // An order the box does not offer, so this card is captured with no order selected. The
    // seventh bus gets no crossover and shows the off state.
    buses[5].crossover = CrossoverConfig{FT::highPass, 300.0f, 6};
    presetBuses(buses);
    open(1100, 900);
    for (ConsoleCrossoverCard* card : cards()) EXPECT_FALSE(nameLabel(card)->isElided());
    capture(page.get(), QStringLiteral("ConsoleCrossover-7buses"));
}

}  // namespace
}  // namespace veltro::testing
