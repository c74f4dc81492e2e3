/*
 * Drives the bus detail sheet with clicks, keys and the wheel over the fixture's controller state,
 * and checks both what it shows and what it stores. The fixture puts one bus on a known device,
 * then listens to the bus list, so a test can tell that an action stored exactly once or that
 * merely showing a value stored nothing. Tests use the sheet in two ways: open() makes it a window
 * of its own, held in the fixture, while present() shows it inside a Sheet over another window,
 * which is how closing is tested. Changes are followed by a pump, since the sheet may catch up
 * only once events have run.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

using FilterType = CrossoverConfig::FilterType;

// True when the value is a whole number of steps, within a tolerance. The tolerance is needed
// because 0.05 has no exact binary form: 1.55 / 0.05 may come out a hair away from 31. A NaN
// counts as off the grid.
bool onGrid(double value, double step) { return std::fabs(value / step - std::round(value / step)) < 1e-9; }

// Reads the colour from the palette, not from painted pixels, so it works for a label that is
// scrolled out of view.
QColor textColor(const QWidget* label) { return label->palette().color(QPalette::WindowText); }

QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

CrossoverConfig crossover(FilterType type, float frequency, std::int64_t order) {
    CrossoverConfig x;
    x.type = type;
    x.frequency = frequency;
    x.order = order;
    return x;
}

// The values make the summary rows round and choose signs: 120.7 reads 121 Hz, 0.7071 reads 0.71,
// and the zero gain tests which sign and colour zero gets.
const char* const kThreeBands =
    R"([{"type":"low_shelf","freq":120.7,"q":0.7071,"gain":-3},{"type":"peaking","freq":1000,"q":1.4,"gain":0},)"
    R"({"type":"high_shelf","freq":8000,"q":0.7,"gain":2.5}])";

class BusDetailSheetTest : public BusControlTest {
protected:
    BusDetailSheetTest() {
        // The device and the bus are set up and pumped before the recorder connects. Connected
        // earlier, it would count this setup and the counters would not start at zero.
        addNamedDevice("usb:desk", "Desk Speakers", 2, 48000.0);
        presetBuses({bus});
        pump();  // the controller's own handling of the new device
        recorder = state().buses().outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>& buses) {
            // Counts each change of the list, whichever bus it concerned. The history takes a copy
            // of this test's bus from each such list, so it also grows when only another bus
            // changed, and stays as it is once the bus is removed.
            ++notifications;
            for (const auto& b : buses)
                if (b.id == bus.id) history.push_back(b);
        });
    }

    // The sheet as its own window, closing through a counting dismiss action.
    BusDetailSheet& open(const Uuid& id) {
        // The new sheet is built before the assignment destroys the old one, so calling open()
        // again replaces the sheet and pointers to the old sheet's controls are dead from then on.
        // The sheet is activated because key presses and focus need an active window.
        sheet = std::make_unique<BusDetailSheet>(state().status(), state().buses(), id, [this] { ++dismissals; });
        sheet->show();
        activate(sheet.get());
        pump();
        return *sheet;
    }
    BusDetailSheet& open() { return open(bus.id); }
    // The sheet's controls, by object name.
    struct Controls {
        // controlsOf fills these fields by position. Many neighbours share a type, such as
        // delayText and distanceText, so a swapped pair would still compile and make tests read
        // the wrong control. Add a field at the same place in both.
        ElidedLabel* title;
        QPushButton* done;
        QShortcut* doneShortcut;
        QScrollArea* body;
        UnavailableView* missing;
        BusDevicePicker* devicePicker;
        DeviceChannelPairPicker* channelPairPicker;
        QCheckBox* enabled;
        ElidedLabel* deviceLine;
        QCheckBox* crossover;
        SegmentedPicker* filterType;
        SegmentedPicker* slope;
        SteppedSlider* frequency;
        QLabel* frequencyText;
        QLabel* noBands;
        QWidget* bandRows;
        QPushButton* openEditor;
        SteppedSlider* delay;
        QLabel* delayText;
        QLabel* distanceText;
        QCheckBox* polarity;
        QLabel* polarityNote;
        QCheckBox* limiter;
        SteppedSlider* threshold;
        QLabel* thresholdText;
        QCheckBox* clip;
        SteppedSlider* cap;
        QLabel* capText;
        QLabel* clipCaption;
        QComboBox* routing;
    };
    static Controls controlsOf(QWidget* root) {
        return {
                byName<ElidedLabel>(root, QStringLiteral("title")),
                byName<QPushButton>(root, QStringLiteral("done")),
                byName<QShortcut>(root, QStringLiteral("doneShortcut")),
                byName<QScrollArea>(root, QStringLiteral("body")),
                byName<UnavailableView>(root, QStringLiteral("busNotFound")),
                byName<BusDevicePicker>(root, QStringLiteral("devicePicker")),
                byName<DeviceChannelPairPicker>(root, QStringLiteral("channelPairPicker")),
                byName<QCheckBox>(root, QStringLiteral("enabled")),
                byName<ElidedLabel>(root, QStringLiteral("deviceLine")),
                byName<QCheckBox>(root, QStringLiteral("crossover")),
                byName<SegmentedPicker>(root, QStringLiteral("filterType")),
                byName<SegmentedPicker>(root, QStringLiteral("slope")),
                byName<SteppedSlider>(root, QStringLiteral("frequency")),
                byName<QLabel>(root, QStringLiteral("frequencyText")),
                byName<QLabel>(root, QStringLiteral("noBands")),
                byName<QWidget>(root, QStringLiteral("bandRows")),
                byName<QPushButton>(root, QStringLiteral("openEditor")),
                byName<SteppedSlider>(root, QStringLiteral("delay")),
                byName<QLabel>(root, QStringLiteral("delayText")),
                byName<QLabel>(root, QStringLiteral("distanceText")),
                byName<QCheckBox>(root, QStringLiteral("polarity")),
                byName<QLabel>(root, QStringLiteral("polarityNote")),
                byName<QCheckBox>(root, QStringLiteral("limiter")),
                byName<SteppedSlider>(root, QStringLiteral("threshold")),
                byName<QLabel>(root, QStringLiteral("thresholdText")),
                byName<QCheckBox>(root, QStringLiteral("clip")),
                byName<SteppedSlider>(root, QStringLiteral("cap")),
                byName<QLabel>(root, QStringLiteral("capText")),
                byName<QLabel>(root, QStringLiteral("clipCaption")),
                byName<QComboBox>(root, QStringLiteral("routing"))};
    }
    // Looks the controls up afresh on each call, so it stays right after open() has replaced the
    // sheet. It needs a sheet from open(); tests that use present() call controlsOf on the
    // presented view instead.
    Controls c() const { return controlsOf(sheet.get()); }
    // The EQ section's summary rows, in order.
    QList<QWidget*> bandRows() const { return allByName(c().bandRows, QStringLiteral("bandRow")); }
    // A picker's segment, by its text.
    static QToolButton* segmentOf(SegmentedPicker* picker, const char* text) {
        // The object name is built from the visible text, so rewording a segment also breaks this
        // lookup.
        return byName<QToolButton>(picker, QStringLiteral("segment-") + QString::fromUtf8(text));
    }

    // A change made elsewhere, not counted.
    void store(const OutputBusConfig& changed) {
        // Makes this the only bus in the list. The counters are cleared after the pump, which
        // wipes whatever was stored while the events ran. A test that wants to count those stores
        // calls presetBuses itself.
        presetBuses({changed});
        pump();
        history.clear();
        notifications = 0;
    }

    // The sheet presented by `window`, as a strip presents it.
    QPointer<Sheet> present() {
        // The parent window is shown and active first, so the sheet opens over a live window. The
        // result is a QPointer because closing deletes the sheet: it then reads null, which is how
        // the tests recognise a closed sheet.
        window.resize(600, 600);
        window.show();
        activate(&window);
        QPointer<Sheet> shown = presentBusDetailSheet(&window, state().status(), state().buses(), bus.id, [this] { ++closings; });
        pump();
        activate(shown);
        return shown;
    }
    static BusDetailSheet* content(Sheet* shown) { return byName<BusDetailSheet>(shown, QStringLiteral("BusDetailSheet")); }

    // A click on the switch's box, scrolled into view first as the user would.
    void flip(QCheckBox* box) {
        // Only a sheet from open() is scrolled; with a presented one this pointer is null and the
        // box is clicked where it stands.
        if (sheet) {
            c().body->ensureWidgetVisible(box);
            pump();
        }
        // Clicks near the left edge because a QCheckBox takes clicks only on its box and text. One
        // stretched across the sheet could miss a click at its centre.
        click(box, QPoint(8, box->height() / 2));
    }

    // Initialised before the constructor's body runs, which already stores it. Tests that change
    // the bus start from a copy, so the id stays the same and history still recognises it.
    OutputBusConfig bus = ControllerFixture::bus("Sub", "usb:desk");
    std::unique_ptr<BusDetailSheet> sheet;
    QWidget window;
    int dismissals = 0;
    int closings = 0;
    int notifications = 0;
    std::vector<OutputBusConfig> history;
    // Declared last so that it is destroyed first, before the counter and the history that its
    // callback writes to.
    Connection recorder;
};

TEST_F(BusDetailSheetTest, FrameHoldsTheSevenSectionsUnderTheBusName) {
    auto named = bus;
    // A name full of markup characters: the title has to show it literally, which the plain text
    // format checked below ensures.
    named.name = "<b>Sub & Co</b>";
    store(named);
    open();
    EXPECT_EQ(sheet->size(), QSize(420, 500));
    EXPECT_EQ(c().title->fullText(), QStringLiteral("<b>Sub & Co</b>"));
    EXPECT_EQ(c().title->textFormat(), Qt::PlainText);
    EXPECT_EQ(c().done->text(), QStringLiteral("Done"));
    // With neither flag set, Return does not press Done, even when Done has the focus.
    // EveryWayOutClosesThePresentedSheetOnce tries that with a real key press.
    EXPECT_FALSE(c().done->isDefault());
    EXPECT_FALSE(c().done->autoDefault());
    EXPECT_GT(c().done->x(), c().title->x());
    EXPECT_EQ(c().doneShortcut->key(), QKeySequence(QString::fromUtf8(support::kBusSheetDone)));
    EXPECT_TRUE(c().body->isVisible());
    EXPECT_EQ(c().body->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(c().missing->isVisible());

    QStringList headings;
    for (auto* label : allByName<QLabel>(c().body->widget(), QStringLiteral("headingText"))) headings << label->text();
    // Eight headings for seven sections, because the peak limiter and the hard clip ceiling share
    // the limiter section.
    EXPECT_EQ(headings, (QStringList{"General", "Crossover", "Parametric EQ", "Time Alignment", "Polarity",
                                     "Peak limiter", "Hard clip ceiling (dBFS)", "Channel Routing"}));
    for (const char* symbol : {"gearshape", "arrow.up.arrow.down", "slider.horizontal.3", "clock",
                               "arrow.left.arrow.right", "waveform.badge.minus", "minus.diamond",
                               "arrow.triangle.branch"})
        EXPECT_NE(byName(sheet.get(), QStringLiteral("symbol-") + QString::fromLatin1(symbol)), nullptr) << symbol;
    const QList<QWidget*> dividers = allByName(c().body->widget(), QStringLiteral("divider"));
    // Counts only dividers that lie directly in the body, not those inside a section. Seven
    // sections leave six gaps.
    EXPECT_EQ(std::count_if(dividers.begin(), dividers.end(), [&](QWidget* d) { return d->parentWidget() == c().body->widget(); }), 6);

    // Sections stand in order, 16 apart around their dividers.
    const char* order[] = {"generalSection", "crossoverSection", "eqSection", "delaySection",
                           "polaritySection", "limiterSection", "routingSection"};
    int bottom = -1;
    for (const char* name : order) {
        QWidget* section = byName(c().body->widget(), QString::fromLatin1(name));
        ASSERT_NE(section, nullptr) << name;
        if (bottom >= 0) {
            // QRect::bottom() is the last row inside the rectangle, hence the first + 1. Then come
            // 16 of space, a divider of 1 and 16 more: a section ending at row 99 puts the next
            // one at 133.
            EXPECT_EQ(section->y(), bottom + 1 + 16 + 1 + 16) << name;
        }
        bottom = section->geometry().bottom();
    }

    click(c().done);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(history.empty()) << "showing the bus stores nothing";
}

TEST_F(BusDetailSheetTest, ABusRemovedElsewhereBecomesBusNotFoundAndDoneStillCloses) {
    QPointer<Sheet> shown = present();
    ASSERT_TRUE(shown && shown->isVisible());
    BusDetailSheet* view = content(shown);
    EXPECT_EQ(controlsOf(view).title->fullText(), QStringLiteral("Sub"));

    // Removed through the controller while the sheet is open. The sheet must stay up with its Done
    // button working, so the same view pointer is still valid for the checks that follow.
    state().buses().removeBus(bus.id);
    pump();
    EXPECT_EQ(controlsOf(view).title->fullText(), QStringLiteral("Bus Detail"));
    EXPECT_FALSE(controlsOf(view).body->isVisible());
    ASSERT_TRUE(controlsOf(view).missing->isVisible());
    EXPECT_NE(byText(controlsOf(view).missing, QStringLiteral("Bus not found")), nullptr);
    EXPECT_NE(byName(controlsOf(view).missing, QStringLiteral("unavailableSymbol")), nullptr);
    capture(view, QStringLiteral("BusDetailSheet-missing"));

    // The view goes with its sheet here, so from now on only the QPointer and the counter may be
    // read.
    click(controlsOf(view).done);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(closings, 1);

    // A sheet made for an id that never was shows the same.
    open(Uuid::random());
    EXPECT_EQ(c().title->fullText(), QStringLiteral("Bus Detail"));
    EXPECT_TRUE(c().missing->isVisible());
}

TEST_F(BusDetailSheetTest, GeneralShowsTheListedDeviceAndSwitchesTheBus) {
    open();
    EXPECT_EQ(c().devicePicker->bus().id, bus.id);
    EXPECT_EQ(c().channelPairPicker->bus().id, bus.id);
    ASSERT_TRUE(c().deviceLine->isVisible());
    // The name, channel count and rate come from the device added in the constructor, found
    // through the bus's device UID.
    EXPECT_EQ(c().deviceLine->fullText(), QString::fromUtf8("Desk Speakers \u2014 2ch @ 48000Hz"));
    EXPECT_TRUE(c().enabled->isChecked());
    EXPECT_TRUE(c().enabled->isEnabled());
    EXPECT_EQ(c().enabled->toolTip(), plainToolTip(QStringLiteral("Enable or silence this output")));

    flip(c().enabled);
    // One click makes one store. A second entry would mean that the refresh after the change had
    // written the value back.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(stored(bus.id).isEnabled);
    EXPECT_FALSE(c().enabled->isChecked());
    flip(c().enabled);
    EXPECT_TRUE(stored(bus.id).isEnabled);
    EXPECT_TRUE(c().enabled->isChecked());

    // A device that is not listed: no device line.
    auto elsewhere = bus;
    // With a UID that no listed device has, the line is hidden, but the picker still holds the
    // stored UID, so the bus keeps its device.
    elsewhere.deviceUID = "usb:gone";
    store(elsewhere);
    EXPECT_FALSE(c().deviceLine->isVisible());
    EXPECT_EQ(c().devicePicker->bus().deviceUID, "usb:gone");
    EXPECT_TRUE(history.empty());
}

TEST_F(BusDetailSheetTest, WhileProcessingOnlyARunningBusCanBeSwitched) {
    addNamedDevice("usb:den", "Den", 2, 48000.0);
    auto idle = ControllerFixture::bus("Den", "usb:den");
    // Disabled before processing starts, so this bus is not among the running ones. That is what
    // makes its switch unavailable, not the mere fact that it is off.
    idle.isEnabled = false;
    presetBuses({bus, idle});
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();

    open(idle.id);
    EXPECT_FALSE(c().enabled->isEnabled());
    EXPECT_FALSE(c().enabled->isChecked());
    EXPECT_EQ(c().enabled->toolTip(), plainToolTip(QStringLiteral("Stop processing to enable this output")));
    // The timing, polarity, limiter and routing controls stay usable.
    for (QWidget* control : std::initializer_list<QWidget*>{c().delay, c().polarity, c().limiter, c().threshold,
                                                             c().clip, c().routing})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // Were the switch reached anyway, the refusal shows the stored value again.
    c().enabled->setEnabled(true);
    // click() does nothing on a disabled button, which is why the switch is enabled by force
    // first. The click checks the box, the controller refuses, and the sheet has to uncheck the
    // box again, because no stored value changed.
    c().enabled->click();
    EXPECT_FALSE(c().enabled->isChecked());
    EXPECT_FALSE(stored(idle.id).isEnabled);
    EXPECT_EQ(state().status().errorMessage.get(),
              std::optional<std::string>("Stop processing before enabling an output that is not running."));
    pump();
    // The refresh has taken back the forced state, as processing still runs.
    EXPECT_FALSE(c().enabled->isEnabled());

    open(bus.id);
    EXPECT_TRUE(c().enabled->isEnabled());
    EXPECT_EQ(c().enabled->toolTip(), plainToolTip(QStringLiteral("Enable or silence this output")));
    flip(c().enabled);
    EXPECT_FALSE(stored(bus.id).isEnabled);
    pump();
    // A running bus that has been silenced can be switched on again while processing goes on. Only
    // a bus that was off at the start has to wait for a stop.
    EXPECT_TRUE(c().enabled->isEnabled());
    flip(c().enabled);
    EXPECT_TRUE(stored(bus.id).isEnabled);

    state().processing().stopProcessing(true);
    pump();
    open(idle.id);
    EXPECT_TRUE(c().enabled->isEnabled());
}

TEST_F(BusDetailSheetTest, EachCrossoverControlStoresOneChangedField) {
    open();
    EXPECT_FALSE(c().crossover->isChecked());
    EXPECT_FALSE(c().filterType->isVisible());
    EXPECT_FALSE(c().frequency->isVisible());

    flip(c().crossover);
    ASSERT_EQ(history.size(), 1u);
    // Switching the crossover on stores a complete default at once: low pass, 80 Hz, order 4. The
    // order gives 6 dB per octave for each step, so orders 2, 4 and 8 are the segments 12, 24 and
    // 48 dB.
    EXPECT_EQ(stored(bus.id).crossover, crossover(FilterType::lowPass, 80.0f, 4));
    ASSERT_TRUE(c().frequency->isVisible());
    EXPECT_EQ(c().filterType->width(), 180);
    EXPECT_EQ(c().filterType->selectedTag(), QVariant(static_cast<int>(FilterType::lowPass)));
    EXPECT_TRUE(segmentOf(c().filterType, "Low Pass")->isChecked());
    EXPECT_LT(segmentOf(c().filterType, "Low Pass")->x(), segmentOf(c().filterType, "High Pass")->x());
    EXPECT_TRUE(segmentOf(c().slope, "24 dB")->isChecked());
    EXPECT_LT(segmentOf(c().slope, "12 dB")->x(), segmentOf(c().slope, "24 dB")->x());
    EXPECT_LT(segmentOf(c().slope, "24 dB")->x(), segmentOf(c().slope, "48 dB")->x());
    EXPECT_EQ(c().frequencyText->text(), QStringLiteral("80 Hz"));

    // Steps build on one another. Each expected crossover carries the changes made so far, so a
    // control that reset a neighbouring field, say the slope on a change of type, would fail its
    // step.
    struct Step {
        std::function<void()> act;
        CrossoverConfig stored;
    };
    const std::vector<Step> steps{
        {[&] {
             c().frequency->setFocus();
             // One key press is one step of the slider, here 5 Hz, from 80 to 85.
             key(c().frequency, Qt::Key_Right);
         },
         crossover(FilterType::lowPass, 85.0f, 4)},
        {[&] { click(segmentOf(c().slope, "48 dB")); }, crossover(FilterType::lowPass, 85.0f, 8)},
        {[&] { click(segmentOf(c().filterType, "High Pass")); }, crossover(FilterType::highPass, 85.0f, 8)},
        {[&] { click(segmentOf(c().slope, "12 dB")); }, crossover(FilterType::highPass, 85.0f, 2)},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Cleared for each step, so that a size of one afterwards means this action stored exactly
        // once.
        history.clear();
        steps[i].act();
        ASSERT_EQ(history.size(), 1u) << i;
        EXPECT_EQ(stored(bus.id).crossover, steps[i].stored) << i;
    }
    EXPECT_EQ(c().frequencyText->text(), QStringLiteral("85 Hz"));
    EXPECT_TRUE(segmentOf(c().filterType, "High Pass")->isChecked());
    EXPECT_TRUE(segmentOf(c().slope, "12 dB")->isChecked());

    history.clear();
    flip(c().crossover);
    ASSERT_EQ(history.size(), 1u);
    // Switching off removes the whole crossover, and with it the frequency and slope chosen above.
    // The limiter differs: it keeps its threshold while off.
    EXPECT_FALSE(stored(bus.id).crossover.has_value());
    EXPECT_FALSE(c().frequency->isVisible());
}

TEST_F(BusDetailSheetTest, StoredValuesBeyondTheSlidersShowUnchangedAndAreNotWrittenBack) {
    auto beyond = bus;
    // The frequency, delay, threshold and cap lie outside what their sliders reach, and order 6
    // lies between the 24 and 48 dB segments.
    beyond.crossover = crossover(FilterType::highPass, 1200.0f, 6);
    beyond.delayMs = 45.0;
    beyond.limiterThresholdDb = -20.0f;
    beyond.outputCapDb = -70.0f;
    store(beyond);
    open();
    EXPECT_EQ(c().frequencyText->text(), QStringLiteral("1200 Hz"));
    // The handle stops at its end while the text keeps the stored 1200 Hz. Were the clamped
    // position taken for a user's change, opening the sheet would overwrite the bus.
    EXPECT_EQ(c().frequency->value(), c().frequency->maximum());
    EXPECT_FALSE(c().slope->selectedTag().has_value()) << "order 6 has no segment";
    EXPECT_EQ(c().filterType->selectedTag(), QVariant(static_cast<int>(FilterType::highPass)));
    EXPECT_EQ(c().delayText->text(), QStringLiteral("45.00 ms"));
    EXPECT_EQ(c().delay->value(), c().delay->maximum());
    EXPECT_EQ(c().thresholdText->text(), QStringLiteral("-20.0 dB"));
    // Slider positions count steps from the lowest value, so 0 is the bottom of the scale.
    EXPECT_EQ(c().threshold->value(), 0);
    EXPECT_EQ(c().capText->text(), QStringLiteral("-70 dB"));
    EXPECT_EQ(c().cap->value(), 0);
    pump();
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(stored(bus.id).crossover, beyond.crossover);
    EXPECT_EQ(stored(bus.id).delayMs, std::optional<double>(45.0));
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -20.0f);
    EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(-70.0f));

    // Values without a whole number still render.
    beyond.crossover->frequency = std::numeric_limits<float>::quiet_NaN();
    beyond.outputCapDb = -std::numeric_limits<float>::infinity();
    // From here only the texts are checked for the crossover: a NaN is unequal even to itself, so
    // comparing the stored crossover would fail even if nothing had touched it.
    store(beyond);
    EXPECT_EQ(c().frequencyText->text(), QString::fromUtf8("\u2014 Hz"));
    EXPECT_EQ(c().capText->text(), QString::fromUtf8("\u2014 dB"));
    EXPECT_TRUE(history.empty());

    // The slider's own step is what is stored once the user moves it.
    c().delay->setFocus();
    key(c().delay, Qt::Key_Left);
    // The step starts from where the handle stands, not from the stored 45 ms: the scale ends at
    // 20, and one step of 0.05 down gives 19.95.
    EXPECT_EQ(stored(bus.id).delayMs, std::optional<double>(19.95));
}

TEST_F(BusDetailSheetTest, EQSummaryRowsOrNoBands) {
    auto withBands = bus;
    withBands.userBands = PEQBandText(kThreeBands);
    store(withBands);
    open();
    ASSERT_EQ(bandRows().size(), 3);
    EXPECT_FALSE(c().noBands->isVisible());
    EXPECT_TRUE(c().openEditor->isVisible());
    EXPECT_EQ(c().openEditor->text(), QString::fromUtf8("Open Full EQ Editor\u2026"));

    auto texts = [&](std::size_t index) {
        QStringList out;
        for (const char* name : {"bandPosition", "bandType", "bandFrequency", "bandQ", "bandGain"}) {
            auto* label = byName<QLabel>(bandRows()[static_cast<qsizetype>(index)], QString::fromLatin1(name));
            // An elided label may show shortened text when its column is narrow, so the full text
            // is compared where there is one.
            auto* elided = dynamic_cast<ElidedLabel*>(label);
            out << (elided ? elided->fullText() : label->text());
        }
        return out;
    };
    EXPECT_EQ(texts(0), (QStringList{"1", "Low Shelf", "121 Hz", "Q 0.71", "-3.0 dB"}));
    EXPECT_EQ(texts(1), (QStringList{"2", "Peaking", "1000 Hz", "Q 1.40", "+0.0 dB"}));
    EXPECT_EQ(texts(2), (QStringList{"3", "High Shelf", "8000 Hz", "Q 0.70", "+2.5 dB"}));
    auto gain = [&](std::size_t index) { return byName<QLabel>(bandRows()[static_cast<qsizetype>(index)], QStringLiteral("bandGain")); };
    EXPECT_EQ(textColor(gain(0)), ViewTheme::color(ColorRole::Red, Appearance::Dark));
    // A gain of zero counts as positive: it reads +0.0 dB and is green, and only a negative gain
    // is red.
    EXPECT_EQ(textColor(gain(1)), ViewTheme::color(ColorRole::Green, Appearance::Dark));
    QWidget* position = byName(bandRows()[0], QStringLiteral("bandPosition"));
    EXPECT_EQ(position->width(), 16);
    EXPECT_EQ(byName(bandRows()[0], QStringLiteral("bandType"))->width(), 70);
    EXPECT_EQ(position->x(), 4);

    // A row kept across a refresh is the same widget, updated in place.
    QWidget* first = bandRows()[0];
    withBands.userBands = PEQBandText(R"([{"type":"peaking","freq":60,"q":2,"gain":1}])");
    store(withBands);
    ASSERT_EQ(bandRows().size(), 1);
    // Compares the widget's address: going from three bands to one must keep the first row and
    // drop the others, not rebuild the list.
    EXPECT_EQ(bandRows()[0], first);
    EXPECT_EQ(texts(0), (QStringList{"1", "Peaking", "60 Hz", "Q 2.00", "+1.0 dB"}));

    // No band text, an empty list and text that cannot be parsed all count as no bands. In each
    // case the editor button goes too.
    for (const std::optional<PEQBandText>& none :
         {std::optional<PEQBandText>(), std::optional<PEQBandText>("[]"), std::optional<PEQBandText>("garbage")}) {
        withBands.userBands = none;
        store(withBands);
        EXPECT_EQ(bandRows().size(), 0);
        EXPECT_TRUE(c().noBands->isVisible());
        EXPECT_EQ(c().noBands->text(), QStringLiteral("No EQ bands configured"));
        EXPECT_FALSE(c().openEditor->isVisible());
    }
}

TEST_F(BusDetailSheetTest, OpenFullEQEditorSelectsTheBusAndClosesTheSheet) {
    auto withBands = bus;
    withBands.userBands = PEQBandText(kThreeBands);
    auto other = ControllerFixture::bus("Other", "usb:desk");
    presetBuses({withBands, other});
    // The other bus is selected first, so that the selection has to change for the check below to
    // pass.
    state().buses().selectBus(other.id);
    pump();
    // store() would leave just one bus in the list, so this test presets both and clears the
    // counters by hand.
    history.clear();
    notifications = 0;

    // Remembered because the button should lead to the mixer page without touching the operator's
    // tab.
    const OperatorTab operatorTab = state().operatorWindow().selectedOperatorTab.get();
    QPointer<Sheet> shown = present();
    BusDetailSheet* view = content(shown);
    click(controlsOf(view).openEditor);
    EXPECT_EQ(state().buses().selectedBusId.get(), std::optional<Uuid>(bus.id));
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(notifications, 0) << "no bus changed";
    EXPECT_EQ(state().operatorWindow().mixerPage.get(), MixerPage::Mixer);
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), operatorTab);
}

TEST_F(BusDetailSheetTest, DelayReadoutDistanceAndEveryStepWhileDragged) {
    open();
    // A bus with no delay and one with a stored delay of 0.0 look the same: 0.00 ms and no
    // distance.
    EXPECT_EQ(c().delayText->text(), QStringLiteral("0.00 ms"));
    EXPECT_FALSE(c().distanceText->isVisible());
    EXPECT_EQ(c().delayText->width(), 64);

    auto delayed = bus;
    delayed.delayMs = 0.0;
    store(delayed);
    EXPECT_EQ(c().delayText->text(), QStringLiteral("0.00 ms"));
    EXPECT_FALSE(c().distanceText->isVisible());

    delayed.delayMs = 1.5;
    store(delayed);
    EXPECT_EQ(c().delayText->text(), QStringLiteral("1.50 ms"));
    ASSERT_TRUE(c().distanceText->isVisible());
    // Sound travels about 34.3 cm in a millisecond, so 1.5 ms is 51.45 cm, shown as 51.
    EXPECT_EQ(c().distanceText->text(), QString::fromUtf8("\u2248 51 cm"));
    machine().settings.set(UserPreferences::Key::useImperialUnits, true);
    // Stores the same bus again so that the sheet refreshes and renders the distance in the new
    // unit.
    store(delayed);
    EXPECT_EQ(c().distanceText->text(), qtext(UserPreferences::formatDelayDistance(1.5, true)));

    SteppedSlider* slider = c().delay;
    // The press has to land on the handle where 1.5 ms puts it. A press beside it would not start
    // a drag, which the next check guards.
    const QPoint from = handleCentre(slider, slider->scale().indexOf(1.5));
    press(slider, from);
    ASSERT_TRUE(slider->isSliderDown());
    for (int i = 1; i <= 3; ++i) {
        // Each move goes 15 pixels on from the starting point, enough to reach a new step, and is
        // pumped on its own so that it is stored separately.
        QTest::mouseEvent(QTest::MouseMove, slider, Qt::LeftButton, {}, from + QPoint(15 * i, 0));
        pump();
    }
    EXPECT_EQ(notifications, 3) << "each step is stored while the handle is held";
    ASSERT_EQ(history.size(), 3u);
    for (std::size_t i = 0; i < history.size(); ++i) {
        ASSERT_TRUE(history[i].delayMs.has_value());
        EXPECT_TRUE(onGrid(*history[i].delayMs, 0.05)) << *history[i].delayMs;
        if (i > 0) {
            // The values must rise with each move, so three equal or wavering stores would not
            // pass.
            EXPECT_GT(*history[i].delayMs, *history[i - 1].delayMs);
        }
    }
    EXPECT_EQ(c().delayText->text(), qtext(mixerpages::delayReadout(*history.back().delayMs)));
    // Released at the point of the last move, 3 times 15 pixels along, so the release brings no
    // new value that could be stored.
    release(slider, from + QPoint(45, 0));
    EXPECT_EQ(notifications, 3) << "the release stores nothing more";
}

// The wheel over the sheet's sliders and its routing menu scrolls the sheet and stores nothing.
TEST_F(BusDetailSheetTest, TheWheelScrollsTheSheetPastItsControls) {
    const FocusWheelGuard wheelRule;  // the shell's, for every window
    open();
    // Made lower than it opens, so that the content overflows and there is something to scroll.
    sheet->resize(sheet->width(), 420);
    pump();
    QScrollBar* bar = c().body->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    int tried = 0;
    for (QWidget* control : std::initializer_list<QWidget*>{c().frequency, c().delay, c().routing}) {
        if (!control->isEnabled()) continue;
        // Controls that are disabled are skipped, so the count is checked after the loop: at least
        // two must really have been tried.
        ++tried;
        c().body->ensureWidgetVisible(control);
        // Puts the focus elsewhere, since a focused control may take the wheel itself, as the last
        // part of this test shows.
        c().done->setFocus();
        pump();
        notifications = 0;
        const int before = bar->value();
        const QPoint over = control->mapTo(sheet.get(), control->rect().center());
        // Turns towards where there is room: up when the sheet is already scrolled, down when it
        // stands at the top. A turn against the end would leave the bar in place and prove
        // nothing.
        wheel(sheet.get(), over, {}, {0, before > 0 ? 120 : -120});
        EXPECT_EQ(notifications, 0) << control->objectName().toStdString();
        EXPECT_NE(bar->value(), before) << control->objectName().toStdString();
    }
    EXPECT_GE(tried, 2);
    // Tabbed to, the delay takes the wheel.
    c().body->ensureWidgetVisible(c().delay);
    c().delay->setFocus(Qt::TabFocusReason);
    pump();
    wheel(sheet.get(), c().delay->mapTo(sheet.get(), c().delay->rect().center()), {}, {0, 120});
    // The loop set the count to zero and expected it to stay there, so this one store comes from
    // the turn over the focused delay.
    EXPECT_EQ(notifications, 1);
}

TEST_F(BusDetailSheetTest, TabReadsTheSheetTopToBottom) {
    auto crossed = bus;
    // The crossover, the limiter and the clip are switched on so that the controls they reveal
    // take part in the Tab order.
    crossed.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
    crossed.limiterEnabled = true;
    crossed.outputCapDb = 0.0f;
    store(crossed);
    open();
    // Tall enough to do without scrolling, so positions on screen can be compared with the Tab
    // order directly.
    sheet->resize(sheet->width(), 2000);
    pump();
    const auto visited = tabThrough(c().done, 60);
    EXPECT_EQ(againstReadingOrder(sheet.get(), visited), QStringList());
    // Guards against an empty success: a chain that never entered the body would have nothing out
    // of order either.
    EXPECT_GE(std::count_if(visited.begin(), visited.end(), [this](QWidget* w) { return c().body->isAncestorOf(w); }), 8);
}

TEST_F(BusDetailSheetTest, PolarityNoteFollowsTheSwitch) {
    open();
    EXPECT_FALSE(c().polarity->isChecked());
    EXPECT_EQ(c().polarity->text(), QString::fromUtf8("Invert Polarity (\u00f8)"));
    EXPECT_FALSE(c().polarityNote->isVisible());
    flip(c().polarity);
    EXPECT_TRUE(stored(bus.id).polarityInverted);
    ASSERT_TRUE(c().polarityNote->isVisible());
    EXPECT_EQ(textColor(c().polarityNote), ViewTheme::color(ColorRole::Orange, ViewTheme::appearanceOf(sheet.get())));
    flip(c().polarity);
    EXPECT_FALSE(stored(bus.id).polarityInverted);
    EXPECT_FALSE(c().polarityNote->isVisible());
    // Two flips, two stores: showing and hiding the note writes nothing.
    EXPECT_EQ(history.size(), 2u);
}

TEST_F(BusDetailSheetTest, LimiterKeepsItsThresholdAndTheHardClipStartsAtZero) {
    auto limited = bus;
    limited.limiterEnabled = false;
    // A threshold stored while the limiter is off. It has to survive switching the limiter on, and
    // later, changed to -3.1, off again.
    limited.limiterThresholdDb = -3.0f;
    store(limited);
    open();
    EXPECT_FALSE(c().threshold->isVisible());

    flip(c().limiter);
    EXPECT_TRUE(stored(bus.id).limiterEnabled);
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -3.0f);
    ASSERT_TRUE(c().threshold->isVisible());
    EXPECT_EQ(c().thresholdText->text(), QStringLiteral("-3.0 dB"));
    EXPECT_EQ(c().threshold->steppedValue(), -3.0);
    c().threshold->setFocus();
    key(c().threshold, Qt::Key_Left);
    EXPECT_TRUE(stored(bus.id).limiterEnabled);
    // The slider steps by 0.1 dB in double, while the bus holds a float, so the comparison is with
    // -3.1f, the float nearest to the step.
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -3.1f);
    EXPECT_EQ(c().thresholdText->text(), QStringLiteral("-3.1 dB"));
    flip(c().limiter);
    EXPECT_FALSE(stored(bus.id).limiterEnabled);
    EXPECT_EQ(stored(bus.id).limiterThresholdDb, -3.1f);
    EXPECT_FALSE(c().threshold->isVisible());

    EXPECT_FALSE(c().cap->isVisible());
    EXPECT_FALSE(c().clipCaption->isVisible());
    history.clear();
    flip(c().clip);
    ASSERT_EQ(history.size(), 1u);
    // The ceiling has no value of its own while off, so switching it on starts at 0 dB. Switching
    // it off clears the value again, and the -1 dB set below is forgotten.
    EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(0.0f));
    ASSERT_TRUE(c().cap->isVisible());
    EXPECT_EQ(c().capText->text(), QStringLiteral("0 dB"));
    ASSERT_TRUE(c().clipCaption->isVisible());
    EXPECT_EQ(c().clipCaption->text(),
              QStringLiteral("Optional last-resort clip. Distorts. The look-ahead limiter is the protection path."));
    c().cap->setFocus();
    key(c().cap, Qt::Key_Left);
    EXPECT_EQ(stored(bus.id).outputCapDb, std::optional<float>(-1.0f));
    EXPECT_EQ(c().capText->text(), QStringLiteral("-1 dB"));
    flip(c().clip);
    EXPECT_FALSE(stored(bus.id).outputCapDb.has_value());
    EXPECT_FALSE(c().cap->isVisible());
    EXPECT_FALSE(c().clipCaption->isVisible());

    // Starts from the bus as it is now stored, so the other values changed above stay in place.
    limited = stored(bus.id);
    limited.outputCapDb = -6.5f;
    store(limited);
    // A stored half decibel reads in whole decibels, rounded as every level is.
    EXPECT_EQ(c().capText->text(), QStringLiteral("-7 dB"));
    EXPECT_TRUE(history.empty());
}

TEST_F(BusDetailSheetTest, RoutingListsTheFourCasesAndStoresTheChosenOne) {
    open();
    EXPECT_EQ(items(c().routing), (QStringList{QString::fromUtf8("Stereo (L\u2192L, R\u2192R)"),
                                               QStringLiteral("Mono Sum (L+R, -3 dB)"), QStringLiteral("Left only"),
                                               QStringLiteral("Right only")}));
    EXPECT_EQ(c().routing->currentIndex(), 0);
    // Set from code, which Qt reports as an index change but not as a user's activation. The store
    // that follows shows that the sheet listens to index changes, so its own refreshes must take
    // care not to store.
    c().routing->setCurrentIndex(c().routing->findText(QStringLiteral("Mono Sum (L+R, -3 dB)")));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(stored(bus.id).channelRouting, ChannelRouting::monoSum);

    auto right = stored(bus.id);
    right.channelRouting = ChannelRouting::rightOnly;
    store(right);
    EXPECT_EQ(c().routing->currentText(), QStringLiteral("Right only"));
    EXPECT_TRUE(history.empty());
}

TEST_F(BusDetailSheetTest, AChangeFromElsewhereIsShownAndStoresNothing) {
    open();
    auto changed = bus;
    changed.name = "Subwoofer";
    changed.crossover = crossover(FilterType::lowPass, 120.0f, 8);
    changed.delayMs = 2.0;
    changed.polarityInverted = true;
    changed.limiterThresholdDb = -1.5f;
    changed.outputCapDb = -12.0f;
    changed.channelRouting = ChannelRouting::leftOnly;
    changed.isEnabled = false;
    // Not store(), which would reset the count: here the change itself has to be counted, along
    // with anything the sheet might write in answer.
    presetBuses({changed});
    pump();
    // Lets a second pass on the test's clock, so that a delayed write would have come due before
    // the count is checked.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(notifications, 1) << "only the change from elsewhere";
    EXPECT_EQ(c().title->fullText(), QStringLiteral("Subwoofer"));
    EXPECT_FALSE(c().enabled->isChecked());
    EXPECT_EQ(c().frequencyText->text(), QStringLiteral("120 Hz"));
    EXPECT_TRUE(segmentOf(c().slope, "48 dB")->isChecked());
    EXPECT_EQ(c().delayText->text(), QStringLiteral("2.00 ms"));
    EXPECT_TRUE(c().polarity->isChecked());
    EXPECT_EQ(c().thresholdText->text(), QStringLiteral("-1.5 dB"));
    EXPECT_EQ(c().capText->text(), QStringLiteral("-12 dB"));
    EXPECT_EQ(c().routing->currentText(), QStringLiteral("Left only"));
}

// Every control stores at once: each way out closes the sheet, once, and stores nothing; Return
// presses nothing. The sheet is titled after the bus and its form fills it as it grows.
TEST_F(BusDetailSheetTest, EveryWayOutClosesThePresentedSheetOnce) {
    // Each way gets both the outer sheet and its content and uses the one it needs: Escape and
    // close() go to the sheet, the button and the shortcuts to the content.
    const std::pair<const char*, std::function<void(Sheet*, BusDetailSheet*)>> ways[] = {
        {"Done", [this](Sheet*, BusDetailSheet* view) { click(controlsOf(view).done); }},
        {"Done's key", [this](Sheet*, BusDetailSheet* view) { shortcut(view, QKeySequence(QString::fromUtf8(support::kBusSheetDone))); }},
        {"Escape", [this](Sheet* shown, BusDetailSheet*) { key(shown, Qt::Key_Escape); }},
        {"Ctrl+W", [this](Sheet*, BusDetailSheet* view) { shortcut(view, QKeySequence(QString::fromUtf8(support::kCloseWindow))); }},
        {"close button", [this](Sheet* shown, BusDetailSheet*) {
             shown->close();
             pump();
         }},
    };
    int expected = 0;
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        // Presented anew for each way, because the one before has closed and deleted its sheet.
        QPointer<Sheet> shown = present();
        ASSERT_TRUE(shown && shown->isVisible());
        EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Sub \u2014 Bus Detail"));
        EXPECT_TRUE(duplicateShortcuts(shown).isEmpty());
        BusDetailSheet* view = content(shown);
        controlsOf(view).done->setFocus();
        // Done has the focus here, the case in which a dialog button would be most likely to react
        // to Return.
        key(controlsOf(view).done, Qt::Key_Return);
        ASSERT_TRUE(shown && shown->isVisible()) << "Return presses nothing";

        shown->resize(900, 800);
        pump();
        // The content must cover the whole sheet at the new size, with no margin left around it.
        EXPECT_EQ(view->geometry(), shown->rect());
        EXPECT_EQ(controlsOf(view).body->width(), shown->width());

        leave(shown, view);
        pump();
        EXPECT_TRUE(shown.isNull());
        // The total rises by exactly one per way, so a way that reported the closing twice would
        // fail here or on the next pass.
        EXPECT_EQ(closings, ++expected);
    }
    EXPECT_EQ(notifications, 0);
}

TEST_F(BusDetailSheetTest, Captures) {
    auto full = bus;
    full.name = "Subwoofer";
    // The optional parts are switched on, so the pictures include the controls that a plain bus
    // hides.
    full.crossover = crossover(FilterType::lowPass, 80.0f, 4);
    full.userBands = PEQBandText(kThreeBands);
    full.delayMs = 1.5;
    full.polarityInverted = true;
    full.limiterEnabled = true;
    full.limiterThresholdDb = -1.0f;
    full.outputCapDb = -6.0f;
    store(full);
    open();
    c().body->verticalScrollBar()->setValue(0);
    capture(sheet.get(), QStringLiteral("BusDetailSheet-top"));
    c().body->verticalScrollBar()->setValue(c().body->verticalScrollBar()->maximum());
    // Makes sure that the content really scrolls. Otherwise the second picture would show the same
    // part as the first.
    EXPECT_GT(c().body->verticalScrollBar()->value(), 0);
    capture(sheet.get(), QStringLiteral("BusDetailSheet-bottom"));
    EXPECT_TRUE(history.empty());
}

}  // namespace
}  // namespace veltro::testing
