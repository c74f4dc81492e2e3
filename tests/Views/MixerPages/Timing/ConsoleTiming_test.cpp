/*
 * Opens the ConsoleTiming page over a controller with preset buses and checks its cards, one per
 * bus: name and colour, delay knob, metrics, recent events and last stall recovery. Data reaches
 * the cards by two routes. Bus and recovery changes appear after `pump()`, while timing figures
 * and events appear only when the simulated clock, moved by `advance()`, reaches the next instant
 * of their own grid. Tests preset the buses before `open()`, and several compare card pointers to
 * prove that an update reuses the widget, which is what lets a knob drag survive a change to the
 * bus list.
 */
#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/MixerPages/Timing/ConsoleTiming.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerPages.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

class ConsoleTimingTest : public ControllerViewTest {
protected:
    // The names repeat after seven buses, but the index in the sink name keeps each bus's sink
    // distinct.
    std::vector<OutputBusConfig> makeBuses(int n) {
        static const char* names[] = {"Left mains", "Right mains", "Subwoofer", "Rear", "Side", "Height", "Porch"};
        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < n; ++i) buses.emplace_back(names[i % 7], "sink-" + std::to_string(i));
        return buses;
    }
    // Builds the page from the state as it stands, so buses and figures preset before this call
    // are on show at once, without waiting for a grid instant.
    void open(int width = 980, int height = 900) {
        page = std::make_unique<ConsoleTiming>(
            ConsoleTimingFaces{state().status(), state().buses(), state().meters(), state().stalls()});
        page->resize(width, height);
        page->show();
        activate(page.get());
    }
    // The cards in list order and their parts, by object name.
    std::vector<ConsoleTimingCard*> cards() const {
        const auto all = allByName<ConsoleTimingCard>(page.get(), QStringLiteral("timingCard"));
        return {all.begin(), all.end()};
    }
    // The helpers from here on take a card or one of its controls and search only inside it, since
    // every card uses the same object names.
    static ElidedLabel* nameLabel(QWidget* card) { return byName<ElidedLabel>(card, QStringLiteral("nameLabel")); }
    static ConsoleLockBadge* badge(QWidget* card) { return byName<ConsoleLockBadge>(card, QStringLiteral("badge")); }
    static RotaryControl* delayKnob(QWidget* card) { return byName<RotaryControl>(card, QStringLiteral("delayKnob")); }
    static std::vector<ConsoleTimingMetric*> metrics(QWidget* card) {
        const auto all = allByName<ConsoleTimingMetric>(card, QStringLiteral("metric"));
        return {all.begin(), all.end()};
    }
    // A knob control's dial and the value its readout shows.
    static QWidget* dial(QWidget* control) { return byName(control, QStringLiteral("rotaryKnob")); }
    static QString shownValue(QWidget* control) { return byName<QLabel>(control, QStringLiteral("numericDisplay"))->text(); }
    static QLabel* recoveryLabel(QWidget* card) { return byName<QLabel>(card, QStringLiteral("lastRecovery")); }
    static QLabel* noEventsLabel(QWidget* card) { return byName<QLabel>(card, QStringLiteral("noEventsLabel")); }
    // The event rows shown now, oldest first.
    static std::vector<QLabel*> eventRows(QWidget* card) {
        std::vector<QLabel*> rows;
        // A card may hold row labels that it has hidden. `isHidden` asks whether the row itself
        // was hidden, so the answer does not depend on the page being visible.
        for (QLabel* row : allByName<QLabel>(card, QStringLiteral("eventRow")))
            if (!row->isHidden()) rows.push_back(row);
        return rows;
    }
    // The values come in the order of the titles: target, measured, relocks, underruns, safety
    // raises.
    static QStringList metricTexts(ConsoleTimingCard* card) {
        QStringList texts;
        for (ConsoleTimingMetric* metric : metrics(card)) texts << metric->valueText();
        return texts;
    }
    static QStringList eventTexts(ConsoleTimingCard* card) {
        QStringList texts;
        for (QLabel* row : eventRows(card)) texts << row->text();
        return texts;
    }
    // Event i carries the time 100 + i and the amount i * 0.5, so each can be told apart: event 3
    // is at 103 with 1.5 us.
    static std::vector<TimingEvent> events(int n) {
        std::vector<TimingEvent> list;
        for (int i = 1; i <= n; ++i) list.push_back({100.0 + i, "starvation", "no-data", i * 0.5, "us"});
        return list;
    }
    // Advances in 10 ms steps until `done` holds; the wall time then, if within `limit`.
    std::optional<double> advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        // The condition is tested before each step, so one that already holds returns without
        // moving the clock. The time returned is therefore at most one 10 ms step later than the
        // change.
        for (auto waited = 0ms; waited <= limit; waited += 10ms) {
            if (done()) return machine().clock.wallSeconds();
            advance(10ms);
        }
        return std::nullopt;
    }
    QPoint knobCentre(ConsoleTimingCard* card) const { return dial(delayKnob(card))->rect().center(); }

    std::unique_ptr<ConsoleTiming> page;
};

TEST_F(ConsoleTimingTest, OneCardPerBusInListOrderEachKeepingItsColour) {
    auto buses = makeBuses(7);
    presetBuses(buses);
    open();
    const auto shown = cards();
    ASSERT_EQ(shown.size(), 7u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->busId(), buses[i].id);
        // Compares the full text, so the check holds even if the label shortens the name to fit.
        EXPECT_EQ(nameLabel(shown[i])->fullText(), QString::fromStdString(buses[i].name));
        EXPECT_EQ(delayKnob(shown[i])->tint(), shown[i]->color());
        EXPECT_EQ(nameLabel(shown[i])->palette().color(QPalette::WindowText),
                  ViewTheme::color(shown[i]->color(), ViewTheme::appearanceOf(page.get())));
    }
    EXPECT_EQ(shown[2]->color(), ColorRole::Purple);
    EXPECT_EQ(shown[6]->color(), ColorRole::Cyan);
    for (const char* text : {"TIME ALIGNMENT",
                             "Delay aligns speakers. Latency lock tracks the transport; LOCKED means rendering and "
                             "measured latency within 0.25 ms of target.",
                             "\u00b9 Safety raises are transport-wide; the same count applies to every bus."})
        EXPECT_NE(byText(page.get(), QString::fromUtf8(text)), nullptr) << text;
    QStringList titles;
    for (ConsoleTimingMetric* metric : metrics(shown[0])) titles << metric->title();
    EXPECT_EQ(titles, (QStringList{"TARGET", "MEASURED", "RELOCKS", "UNDERRUNS", QString::fromUtf8("SAFETY RAISES\u00b9")}));
    EXPECT_NE(byText(shown[0], QString::fromUtf8("RECENT RT EVENTS \u00b7 host seconds / reason code")), nullptr);

    // Removing the first bus moves the cards up; each keeps its colour.
    QPointer<ConsoleTimingCard> second = shown[1];
    const ColorRole secondColor = second->color();
    // Pins the card to the second palette colour beforehand. If colours followed position, it
    // would take the first one when it moves up, and the check below would fail.
    ASSERT_EQ(secondColor, ConsoleStyle::color(1));
    buses.erase(buses.begin());
    presetBuses(buses);
    pump();
    ASSERT_EQ(cards().size(), 6u);
    // The card that was second is now first and is still the same widget, so the cards were not
    // rebuilt for the new list.
    EXPECT_EQ(cards()[0], second.data());
    EXPECT_EQ(second->color(), secondColor);
    EXPECT_EQ(delayKnob(second)->tint(), secondColor);
}

TEST_F(ConsoleTimingTest, TheDelayKnobWritesTheBusDelayOncePerDrag) {
    auto buses = makeBuses(2);
    buses[1].delayMs = 12.345;
    presetBuses(buses);
    open();
    ConsoleTimingCard* card = cards()[0];
    RotaryControl* knob = delayKnob(card);
    EXPECT_EQ(shownValue(knob), QStringLiteral("0.00 ms"));
    // The readout rounds to two decimals, so 12.345 shows as 12.35.
    EXPECT_EQ(shownValue(delayKnob(cards()[1])), QStringLiteral("12.35 ms"));

    int notifications = 0;
    // Counts changes to the whole bus list, which shows whether the moves of a drag write anything
    // before the release.
    auto id = state().buses().outputBusConfigs.changed.connect([&](const auto&) { ++notifications; });
    const QPoint from = knobCentre(card);
    QTest::mousePress(dial(knob), Qt::LeftButton, {}, from);
    // Upward travel raises the delay by 0.625 ms a pixel, so 80 pixels give the 50 ms expected
    // below.
    for (int dy : {20, 40, 60, 80}) QTest::mouseEvent(QTest::MouseMove, dial(knob), Qt::LeftButton, {}, from - QPoint(0, dy));
    QTest::mouseRelease(dial(knob), Qt::LeftButton, {}, from - QPoint(0, 80));
    EXPECT_EQ(shownValue(knob), QStringLiteral("50.00 ms")) << "at once, before the page hears the change";
    pump();
    // Disconnected only after `pump()`, so that a write arriving late would still be counted.
    id.disconnect();
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(state().buses().outputBusConfigs.get()[0].delayMs.has_value());
    EXPECT_EQ(*state().buses().outputBusConfigs.get()[0].delayMs, 50.0);
    EXPECT_EQ(shownValue(knob), QStringLiteral("50.00 ms"));
    EXPECT_EQ(cards()[0], card) << "the card is updated, not rebuilt";
}

TEST_F(ConsoleTimingTest, FiguresChangeTogetherOnTheStatusGrid) {
    auto buses = makeBuses(2);
    presetBuses(buses);
    open();
    const QString dash = QString::fromUtf8("\u2014");
    for (ConsoleTimingCard* card : cards()) EXPECT_EQ(metricTexts(card), QStringList(5, dash));

    advance(130ms);  // between two grid instants
    // Fields left out here have no value and must show as a dash, not as zero: the second bus has
    // neither a measured latency nor relocks.
    presetConsoleTiming(
        {{buses[0].id, {.latencyTargetMs = 40, .latencyMeasuredMs = 40.123, .latencyRelocks = 3, .safetyRaises = 2}},
         {buses[1].id, {.latencyTargetMs = 20.5, .safetyRaises = 2}}});
    ConsoleTimingCard* first = cards()[0];
    ConsoleTimingCard* second = cards()[1];
    EXPECT_EQ(metricTexts(first), QStringList(5, dash)) << "not before the next grid instant";

    std::optional<double> changedFirst, changedSecond;
    // Allows up to 600 ms in 10 ms steps and records each card's first change separately, so equal
    // times mean that both cards changed in the same step.
    for (int i = 0; i < 60 && !(changedFirst && changedSecond); ++i) {
        advance(10ms);
        const double wall = machine().clock.wallSeconds();
        if (!changedFirst && metricTexts(first)[0] != dash) changedFirst = wall;
        if (!changedSecond && metricTexts(second)[0] != dash) changedSecond = wall;
    }
    ASSERT_TRUE(changedFirst && changedSecond);
    EXPECT_DOUBLE_EQ(*changedFirst, *changedSecond);
    // The time since the clock's epoch, counted in status periods. A change on the grid gives a
    // whole number; the tolerance is one 10 ms step expressed in periods.
    const double k = (*changedFirst - ConsoleClock::kEpochUnixSeconds) / ConsoleClock::status;
    EXPECT_NEAR(k, std::round(k), 0.01 / ConsoleClock::status);

    EXPECT_EQ(metricTexts(first), (QStringList{"40.00 ms", "40.12 ms", "3", dash, "2"}));
    EXPECT_EQ(metricTexts(second), (QStringList{"20.50 ms", dash, dash, dash, "2"}));
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(metrics(first)[0]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("TARGET, 40.00 ms"));
    // Title and value are read out as one name, so the cell offers no children that would repeat
    // them.
    EXPECT_EQ(cell->childCount(), 0);
}

TEST_F(ConsoleTimingTest, EventListsShowTheLastFourOnTheEventsGrid) {
    auto buses = makeBuses(3);
    presetBuses(buses);
    open();
    for (ConsoleTimingCard* card : cards()) {
        EXPECT_TRUE(noEventsLabel(card)->isVisible());
        EXPECT_TRUE(eventRows(card).empty());
    }
    // Six events exceed what a card shows, one fits, and an empty list must keep the "no events"
    // label.
    presetConsoleTiming({{buses[0].id, {.events = events(6)}}, {buses[1].id, {.events = events(1)}},
                         {buses[2].id, {.events = {}}}});
    ConsoleTimingCard* six = cards()[0];
    const auto shown = advanceUntil([&] { return !eventRows(six).empty(); }, 1100ms);
    ASSERT_TRUE(shown.has_value());
    const double k = (*shown - ConsoleClock::kEpochUnixSeconds) / ConsoleClock::events;
    // The same grid check as for the figures, but against the period of the events.
    EXPECT_NEAR(k, std::round(k), 0.01 / ConsoleClock::events);

    const QString dot = QString::fromUtf8("  \u00b7  ");
    QStringList expected;
    // Of six events the last four remain, oldest first. Event 3 reads "103.000", then "starvation
    // /  no-data", then "1.50 us". The amount is i / 2, so even events end in .00 and odd ones in
    // .50: event 5 gives 2.50.
    for (int i = 3; i <= 6; ++i)
        expected << QString::number(100 + i) + QStringLiteral(".000") + dot + QStringLiteral("starvation  /  no-data") + dot +
                        QString::fromStdString(i % 2 == 0 ? std::to_string(i / 2) + ".00" : std::to_string(i / 2) + ".50") +
                        QStringLiteral(" us");
    EXPECT_EQ(eventTexts(six), expected);
    EXPECT_FALSE(noEventsLabel(six)->isVisible());
    EXPECT_EQ(eventTexts(cards()[1]).size(), 1);
    EXPECT_TRUE(eventRows(cards()[2]).empty());
    EXPECT_TRUE(noEventsLabel(cards()[2])->isVisible());
    QLabel* row = eventRows(six)[0];
    // Plain text makes Qt show the event's words literally instead of reading them as markup.
    EXPECT_EQ(row->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(ConsoleTimingTest, TheRecoveryRowFollowsTheLastStallRecovery) {
    auto buses = makeBuses(2);
    presetBuses(buses);
    open();
    for (ConsoleTimingCard* card : cards()) EXPECT_FALSE(recoveryLabel(card)->isVisible());
    QPointer<ConsoleTimingCard> card = cards()[0];
    // Replaces the whole map with a single entry, so only the first card has a recovery to show.
    // The date alone means midnight UTC, which gives the 00:00:00Z expected below.
    TestWrite::set(state().stalls().lastStallRecovery, {{buses[0].id, {std::chrono::sys_days{2025y / 1 / 1}, "IO resumed"}}});
    pump();
    EXPECT_EQ(cards()[0], card.data());
    EXPECT_TRUE(recoveryLabel(card)->isVisible());
    EXPECT_EQ(recoveryLabel(card)->text(),
              QString::fromUtf8("LAST RECOVERY  \u00b7  at: 2025-01-01T00:00:00Z \u00b7 result: IO resumed"));
    EXPECT_EQ(recoveryLabel(card)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(recoveryLabel(card)->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(recoveryLabel(cards()[1])->isVisible());

    // An empty map takes the recovery away again, and the row has to hide rather than keep its old
    // text.
    TestWrite::set(state().stalls().lastStallRecovery, {});
    pump();
    EXPECT_FALSE(recoveryLabel(card)->isVisible());
}

TEST_F(ConsoleTimingTest, ABusListChangeDuringAKnobDragKeepsTheDragAndTheCard) {
    auto buses = makeBuses(2);
    presetBuses(buses);
    open();
    QPointer<ConsoleTimingCard> card = cards()[0];
    QWidget* knob = dial(delayKnob(card));
    const QPoint from = knobCentre(card);
    // The button stays down until the last part of the test, so the bus list changes in the middle
    // of a drag.
    QTest::mousePress(knob, Qt::LeftButton, {}, from);
    QTest::mouseEvent(QTest::MouseMove, knob, Qt::LeftButton, {}, from - QPoint(0, 32));
    pump();
    // 32 pixels at 0.625 ms each.
    EXPECT_EQ(shownValue(delayKnob(card)), QStringLiteral("20.00 ms"));

    // Two changes arrive during the drag: one to another bus, and one to the very delay being
    // dragged. The knob has to stay at 20 ms and not jump to 5.
    state().buses().updateBusVolume(buses[1].id, -6.0f);
    state().buses().updateBusDelay(buses[0].id, 5.0);  // the bus's own delay changed elsewhere
    pump();
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(cards()[0], card.data());
    EXPECT_TRUE(delayKnob(card)->isDragging());
    EXPECT_EQ(shownValue(delayKnob(card)), QStringLiteral("20.00 ms"));

    // Travel still counts from the press point: 48 pixels give 30 ms, whatever was written to the
    // delay in between.
    QTest::mouseEvent(QTest::MouseMove, knob, Qt::LeftButton, {}, from - QPoint(0, 48));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, from - QPoint(0, 48));
    pump();
    EXPECT_NEAR(*state().buses().outputBusConfigs.get()[0].delayMs, 30.0, 1e-4) << "the release overwrites the change";
    EXPECT_EQ(cards()[0], card.data());
}

TEST_F(ConsoleTimingTest, StoppedOrDisabledBusesKeepTheirCardsAndKnobs) {
    auto buses = makeBuses(2);
    buses[1].isEnabled = false;
    presetBuses(buses);
    presetConsoleTiming({{buses[0].id, {.latencyTargetMs = 40, .events = events(2)}}});
    open();
    ConsoleTimingCard* disabled = cards()[1];
    EXPECT_EQ(badge(disabled)->shown().word, "NO OUTPUT");
    // Preset before the page was opened, so the figure is there without moving the clock.
    EXPECT_EQ(metricTexts(cards()[0])[0], QStringLiteral("40.00 ms"));

    presetStop();
    presetConsoleTiming({});
    // Long enough for both the figures and the event lists to refresh from the now empty data.
    advance(1s);
    const QString dash = QString::fromUtf8("\u2014");
    for (ConsoleTimingCard* card : cards()) {
        EXPECT_EQ(metricTexts(card), QStringList(5, dash));
        EXPECT_TRUE(noEventsLabel(card)->isVisible());
    }
    drag(dial(delayKnob(disabled)), knobCentre(disabled), knobCentre(disabled) - QPoint(0, 16));
    // 16 pixels give 10 ms: the knob still writes its bus's delay although the bus is disabled and
    // processing has stopped.
    EXPECT_NEAR(*state().buses().outputBusConfigs.get()[1].delayMs, 10.0, 1e-4);
}

TEST_F(ConsoleTimingTest, ThePageTicksOnlyWhileShownAndIsTheMixerWindowsTimingPage) {
    presetBuses(makeBuses(1));
    open();
    EXPECT_TRUE(page->isTicking());
    page->hide();
    EXPECT_FALSE(page->isTicking());
    page->show();
    EXPECT_TRUE(page->isTicking());

    // The pointer takes ownership of the page made here, and the cast below tells which class the
    // Timing entry creates.
    std::unique_ptr<QWidget> made(MixerPages::make(mixerwindow::MixerPage::Timing, MixerWindowFaces::pages(state())));
    EXPECT_NE(dynamic_cast<ConsoleTiming*>(made.get()), nullptr);
}

TEST_F(ConsoleTimingTest, TabReadsTheCardsInOrder) {
    presetBuses(makeBuses(3));
    open(980, 2000);
    pump();
    // An empty list is the passing result.
    EXPECT_EQ(tabAgainstReadingOrder(page.get(), 40), QStringList());
}

TEST_F(ConsoleTimingTest, Capture) {
    auto buses = makeBuses(3);
    buses[0].delayMs = 2.5;
    buses[2].delayMs = 14.75;
    presetBuses(buses);
    presetProcessing(true);
    // The first and third buses render while the second is stalled, so one capture holds both
    // kinds of card, including a filled recovery row and event list.
    presetRenderingBuses({buses[0].id, buses[2].id});
    presetStalledBuses({buses[1].id});
    TestWrite::set(state().stalls().lastStallRecovery, {{buses[1].id, {std::chrono::sys_days{2026y / 12 / 14} + 1h + 42min + 7s, "in progress"}}});
    std::vector<TimingEvent> stalledEvents;
    const char* kinds[] = {"acquisition", "starvation", "position-discontinuity", "soft-relock"};
    const char* reasons[] = {"acquisition", "no-data", "boundary-step", "window-span"};
    const char* units[] = {"none", "us", "samples", "samples"};
    // Four events are as many as a card shows, so all of them must appear. They are 1.25 s apart,
    // with amounts of 0, 12.5, 25 and 37.5.
    for (int i = 0; i < 4; ++i)
        stalledEvents.push_back({81234.5678 + i * 1.25, kinds[i], reasons[i], i * 12.5, units[i]});
    // These values are positional, so they depend on the order of the struct's members. The safety
    // raises are the same for all three buses, in keeping with the page's footnote.
    presetConsoleTiming({{buses[0].id, {40, 40.06, 0, 0, 1, {}}},
                         {buses[1].id, {40, 12.4, 3, 17, 1, stalledEvents}},
                         {buses[2].id, {40, 39.2, 1, 2, 1, {}}}});
    open(980, 1080);
    EXPECT_EQ(eventRows(cards()[1]).size(), 4u);
    for (ConsoleTimingCard* card : cards()) {
        EXPECT_FALSE(nameLabel(card)->isElided());
        // A metric at least as wide as its size hint has room for its text at this page width.
        for (ConsoleTimingMetric* metric : metrics(card)) EXPECT_GE(metric->width(), metric->sizeHint().width());
    }
    capture(page.get(), QStringLiteral("ConsoleTiming-3buses"));
}

}  // namespace
}  // namespace veltro::testing
