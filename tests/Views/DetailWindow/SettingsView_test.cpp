/*
 * Checks the settings page against a simulated machine and its settings store. Tests open one or
 * more pages, act on the controls as a user would or write to the store as another writer would,
 * then compare what the page shows, what is stored and what reaches the running audio state. The
 * fixture logs the key of each change, which lets a test prove that showing a page or moving focus
 * writes nothing. Values stored before a page opens are shown untouched, whereas number fields
 * correct values that arrive later, so the order of storing and opening decides the outcome.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Models/UserPreferences.hpp"
#include "Views/Components/SegmentedPicker.hpp"
#include "Views/Components/SteppedSlider.hpp"
#include "Views/Console/ConsoleHardware.hpp"
#include "Views/Components/UpdateSettingsView.hpp"
#include "Views/DetailWindow/SettingsView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

namespace Key = UserPreferences::Key;

// Makes `locale` the user's number format for its lifetime.
class ScopedNumberLocale {
public:
    // `before_` is initialised before this body runs, and a default-constructed QLocale is a copy
    // of the current default, so the old format is saved before it is replaced.
    explicit ScopedNumberLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedNumberLocale() { QLocale::setDefault(before_); }
    ScopedNumberLocale(const ScopedNumberLocale&) = delete;
    ScopedNumberLocale& operator=(const ScopedNumberLocale&) = delete;

private:
    QLocale before_;
};

// Fixture that owns the opened pages and a log of changed keys. Tests that store values during
// setup clear the log before they assert on it.
class SettingsViewTest : public ControllerViewTest {
protected:
    SettingsViewTest() {
        writes = settings().changed.connect([this](const std::string& key) { written.push_back(key); });
    }
    ~SettingsViewTest() override {
        // Pages go first, while the store and the log they may touch still exist. The connection
        // captures `this`, so it must be cut before the members are destroyed.
        pages.clear();
        settings().changed.disconnect(writes);
    }

    Settings& settings() { return machine().settings; }

    // A page shown in its own window, as the Operator window's tab shows it.
    SettingsView& open() {
        // Held by unique_ptr so that a returned reference stays valid when a second open() makes
        // the vector grow.
        pages.push_back(std::make_unique<SettingsView>(state()));
        SettingsView& page = *pages.back();
        page.resize(720, 900);
        page.show();
        activate(&page);
        pump();
        return page;
    }

    // Types `text` over the field's content and commits it with Return.
    void enter(QLineEdit* field, const QString& text) {
        reveal(field);
        field->setFocus();
        // With everything selected, the first typed character replaces the old content instead of
        // adding to it.
        field->selectAll();
        for (const QChar c : text) {
            // QLineEdit inserts the event's text, so the key code can stay unknown. This also lets
            // characters without a key of their own, such as the Unicode minus, be typed.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
        key(field, Qt::Key_Return);
    }

    // Scrolls the control into view and clicks its box, as the user flips it.
    void flip(QCheckBox* box) {
        reveal(box);
        // Aims near the left edge, at the indicator. The middle of a wide check box can lie beyond
        // its text, where a click does not count.
        click(box, QPoint(8, box->height() / 2));
    }
    void reveal(QWidget* control) {
        // Several pages may be open, so only the one holding the control is scrolled. The pump
        // lets the scroll settle before a click or key follows.
        for (const auto& page : pages)
            if (page->isAncestorOf(control)) page->scrollArea()->ensureWidgetVisible(control);
        pump();
    }

    // The factor in use by the analyser, which can differ from the stored one until something
    // passes it on.
    float analyserSmoothing() { return state().router().spectrumAnalyzer().smoothingAlpha(); }

    // Keys in the order they changed, one entry per change, so repeated writes to a key can be
    // counted.
    std::vector<std::string> written;
    Signal<const std::string&>::ConnectionId writes{};
    std::vector<std::unique_ptr<SettingsView>> pages;
};

TEST_F(SettingsViewTest, OpensOnTwelveSectionsShowingTheDefaultsAndWritesNothing) {
    SettingsView& page = open();

    std::vector<QString> titles;
    for (QGroupBox* section : page.sections()) {
        titles.push_back(section->title());
        EXPECT_EQ(section->objectName(), QStringLiteral("section-") + section->title());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Hardware", "Display", "Metering", "Keyboard volume", "Profiles folder",
                                            "Measurement export folder", "Audio continuity", "Startup", "Adaptive DSP",
                                            "Local API", "Software Updates", "About"}));
    EXPECT_EQ(page.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(page.scrollArea()->widget(), page.form());
    EXPECT_EQ(page.hardware()->parentWidget(), page.section(SettingsView::Section::Hardware));
    // The update checker's section is its own, on the process's one checker.
    ASSERT_NE(page.updateSettings(), nullptr);
    EXPECT_TRUE(page.updateSettings()->isAncestorOf(page.section(SettingsView::Section::SoftwareUpdates)));
    EXPECT_NE(page.updateSettings()->findChild<QPushButton*>(QStringLiteral("updateCheckNow")), nullptr);

    ASSERT_EQ(page.fontSizePicker()->count(), 3);
    std::vector<QString> segments;
    for (int i = 0; i < 3; ++i) segments.push_back(page.fontSizePicker()->segment(i)->text());
    EXPECT_EQ(segments, (std::vector<QString>{"Compact", "Normal", "Large"}));
    EXPECT_EQ(page.fontSizePicker()->selectedTag(), QVariant(QStringLiteral("normal")));
    EXPECT_EQ(page.fontSizePicker()->toolTip(),
              plainToolTip("Affects font sizes across all panels. Requires a window reload to take effect."));
    EXPECT_FALSE(page.imperialUnitsToggle()->isChecked());
    EXPECT_EQ(page.imperialUnitsToggle()->text(), QStringLiteral("Imperial units (inches / feet)"));

    // With nothing stored, the rows show their defaults: seconds with one decimal, the smoothing
    // factor with two.
    EXPECT_EQ(page.meteringRow(0).value->text(), QStringLiteral("1.5 s"));
    EXPECT_EQ(page.meteringRow(1).value->text(), QStringLiteral("3.0 s"));
    EXPECT_EQ(page.meteringRow(2).value->text(), QStringLiteral("0.60"));
    EXPECT_EQ(page.meteringRow(2).slider->toolTip(),
              plainToolTip("0 = no smoothing (jumpy), 0.95 = very smooth (laggy). Default is 0.6."));
    EXPECT_TRUE(page.meteringRow(0).slider->toolTip().isEmpty());

    EXPECT_EQ(page.latencyTargetField()->text(), QStringLiteral("40"));
    EXPECT_EQ(page.latencyTargetField()->placeholderText(), QStringLiteral("40"));
    EXPECT_EQ(page.latencyTargetField()->width(), 80);
    EXPECT_EQ(page.latencyMarginField()->text(), QStringLiteral("3.5"));
    EXPECT_EQ(page.latencyMarginField()->placeholderText(), QStringLiteral("3.5"));
    EXPECT_EQ(page.ioBufferPicker()->currentText(), QStringLiteral("256"));
    EXPECT_FALSE(page.tapDriftToggle()->isChecked());
    EXPECT_TRUE(page.recoverStalledToggle()->isChecked());
    for (const char* help : {"Requested per capture and output client; the granted size is reported by /status.",
                             "After 3 seconds without device IO, attempt one sample-rate reset and restore the original rate."})
        EXPECT_NE(byText(&page, QString::fromUtf8(help)), nullptr) << help;

    // Focus passing through a field chooses nothing.
    page.latencyTargetField()->setFocus();
    page.latencyMarginField()->setFocus();
    page.ioBufferPicker()->setFocus();
    pump();
    // The streamed part is evaluated only on failure, when the log has an entry, so front() is not
    // reached on an empty vector.
    EXPECT_TRUE(written.empty()) << written.front();
    // The field shows 40 while the store holds nothing: a default is supplied on reading and not
    // saved.
    EXPECT_TRUE(settings().value(Key::latencyTargetMs) == std::nullopt);
}

TEST_F(SettingsViewTest, ShowsStoredValuesAsTheyAreAndFollowsEveryWriterAtOnce) {
    settings().setDouble(Key::peakHoldSeconds, 2.37);      // off the grid
    settings().setDouble(Key::clipLatchSeconds, 25.0);     // out of range
    settings().setString(Key::spectrumSmoothingAlpha, "smooth");  // another kind
    settings().setDouble(Key::latencyTargetMs, 5.0);
    settings().setInt(Key::ioBufferFrames, 300);
    settings().setBool(Key::useImperialUnits, true);
    settings().setBool(Key::autoRecoverStalledDevices, false);
    // The setup writes above were logged too and have to be dropped, or the check for no writes
    // would fail.
    written.clear();
    SettingsView& page = open();

    // 2.37 is shown at the nearest 0.1 step, as 2.4, while the store keeps 2.37.
    EXPECT_EQ(page.meteringRow(0).value->text(), QStringLiteral("2.4 s"));
    EXPECT_EQ(page.meteringRow(0).slider->steppedValue(), 2.4);
    // The label tells the true stored 25 s, although the slider can go no further than its
    // maximum.
    EXPECT_EQ(page.meteringRow(1).value->text(), QStringLiteral("25.0 s"));
    EXPECT_EQ(page.meteringRow(1).slider->value(), page.meteringRow(1).slider->maximum());
    // Text stored under a numeric key reads as the default.
    EXPECT_EQ(page.meteringRow(2).value->text(), QStringLiteral("0.60"));
    EXPECT_EQ(page.latencyTargetField()->text(), QStringLiteral("5"));
    // 300 is not among the offered sizes, so nothing is selected rather than a nearby size.
    EXPECT_EQ(page.ioBufferPicker()->currentIndex(), -1);
    EXPECT_TRUE(page.imperialUnitsToggle()->isChecked());
    EXPECT_FALSE(page.recoverStalledToggle()->isChecked());
    EXPECT_TRUE(written.empty()) << "nothing is validated or rewritten on showing";

    // Two pages are open during the next writes, to show that each follows the store and not just
    // the page used last.
    SettingsView& second = open();
    settings().setDouble(Key::peakHoldSeconds, 4.0);
    settings().setBool(Key::autoRecoverStalledDevices, true);
    settings().setInt(Key::ioBufferFrames, 1024);
    // Removing a key brings back its default, here an unchecked box.
    settings().remove(Key::useImperialUnits);
    for (SettingsView* shown : {&page, &second}) {
        EXPECT_EQ(shown->meteringRow(0).value->text(), QStringLiteral("4.0 s"));
        EXPECT_EQ(shown->meteringRow(0).slider->steppedValue(), 4.0);
        EXPECT_TRUE(shown->recoverStalledToggle()->isChecked());
        EXPECT_EQ(shown->ioBufferPicker()->currentText(), QStringLiteral("1024"));
        EXPECT_FALSE(shown->imperialUnitsToggle()->isChecked());
    }
}

TEST_F(SettingsViewTest, SmoothingReachesTheAnalyserOnlyWhenTheStoredFactorChanges) {
    // The stored 0.3 and the live 0.5 differ on purpose: if opening a page passed the stored
    // factor on, the analyser would read 0.3.
    settings().setDouble(Key::spectrumSmoothingAlpha, 0.3);
    state().setSpectrumSmoothing(0.5);
    SettingsView& page = open();
    SettingsView& second = open();
    SteppedSlider* slider = page.meteringRow(2).slider;
    EXPECT_EQ(page.meteringRow(2).value->text(), QStringLiteral("0.30"));
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.5f) << "opening sends nothing";

    slider->setFocus();
    key(slider, Qt::Key_Right);
    // One step is 0.05, so 0.3 becomes 0.35. The store holds a double and is compared exactly; the
    // analyser returns a float and gets a float comparison.
    EXPECT_EQ(settings().getDouble(Key::spectrumSmoothingAlpha), 0.35);
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.35f);
    EXPECT_EQ(second.meteringRow(2).value->text(), QStringLiteral("0.35"));

    key(slider, Qt::Key_End);
    const auto stored = settings().value(Key::spectrumSmoothingAlpha);
    ASSERT_TRUE(stored && std::holds_alternative<double>(*stored));
    // Exact equality asks for the decimal 0.95 itself. Multiplying 19 steps by 0.05 in doubles
    // lands just above it and would fail.
    EXPECT_EQ(std::get<double>(*stored), 0.95);
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.95f);
    EXPECT_EQ(page.meteringRow(2).value->text(), QStringLiteral("0.95"));

    key(slider, Qt::Key_Home);
    EXPECT_EQ(settings().getDouble(Key::spectrumSmoothingAlpha), 0.0);
    EXPECT_EQ(analyserSmoothing(), 0.0f);

    settings().setDouble(Key::spectrumSmoothingAlpha, 0.8);  // another writer
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.8f);
    EXPECT_EQ(page.meteringRow(2).slider->steppedValue(), 0.8);
}

// The rows share one page and build on each other: the first press goes from the default 1.5 to
// 1.6, End then goes to 5.0 and Home to 0.5. Step counts follow from range and grid: 0.5 to 5.0 by
// 0.1 is 45, 1.0 to 10.0 by 0.5 is 18, and 0 to 0.95 by 0.05 is 19.
TEST_F(SettingsViewTest, SlidersStepOnTheirGridAndStoreTheStepsDecimal) {
    SettingsView& page = open();
    struct Row {
        std::size_t index;
        const char* key;
        int steps;
        Qt::Key press;
        double stored;
        const char* text;
    };
    for (const Row& row : {Row{0, "peakHoldSeconds", 45, Qt::Key_Right, 1.6, "1.6 s"},
                           Row{0, "peakHoldSeconds", 45, Qt::Key_End, 5.0, "5.0 s"},
                           Row{0, "peakHoldSeconds", 45, Qt::Key_Home, 0.5, "0.5 s"},
                           Row{1, "clipLatchSeconds", 18, Qt::Key_Left, 2.5, "2.5 s"},
                           Row{1, "clipLatchSeconds", 18, Qt::Key_End, 10.0, "10.0 s"},
                           Row{2, "spectrumSmoothingAlpha", 19, Qt::Key_Left, 0.55, "0.55"}}) {
        SteppedSlider* slider = page.meteringRow(row.index).slider;
        EXPECT_EQ(slider->maximum() - slider->minimum(), row.steps) << row.key;
        slider->setFocus();
        key(slider, row.press);
        EXPECT_EQ(settings().getDouble(row.key), row.stored) << row.key;
        EXPECT_EQ(page.meteringRow(row.index).value->text(), QString::fromUtf8(row.text)) << row.key;
    }
}

TEST_F(SettingsViewTest, FontSizeStoresOnlyTheChosenSegment) {
    // An unknown name selects no segment, so the later "large" can only come from the click.
    settings().setString(Key::fontScale, "huge");
    SettingsView& page = open();
    EXPECT_EQ(page.fontSizePicker()->selectedTag(), std::nullopt);
    click(page.fontSizePicker()->segment(2));
    EXPECT_EQ(settings().getString(Key::fontScale), "large");
    EXPECT_EQ(page.fontSizePicker()->selectedTag(), QVariant(QStringLiteral("large")));

    flip(page.imperialUnitsToggle());
    EXPECT_EQ(settings().getBool(Key::useImperialUnits), true);
}

TEST_F(SettingsViewTest, NumberFieldsKeepAcceptedValuesAndReplaceOthersWithTheDefault) {
    SettingsView& page = open();
    struct Row {
        bool target;
        const char* typed;
        double stored;
        const char* shown;
    };
    // Limits are inclusive: 10 and 1000 are kept for the target, 0.5 and 20 for the margin. A
    // number outside is not clamped but replaced by the default, so 1000.5 becomes 40 and 0.49
    // becomes 3.5.
    for (const Row& row : {Row{true, "10", 10.0, "10"}, Row{true, "1000", 1000.0, "1000"}, Row{true, "9.99", 40.0, "40"},
                           Row{true, "1000.5", 40.0, "40"}, Row{true, "0", 40.0, "40"}, Row{true, "1001", 40.0, "40"},
                           Row{false, "0.5", 0.5, "0.5"}, Row{false, "20", 20.0, "20"}, Row{false, "0.49", 3.5, "3.5"},
                           Row{false, "25", 3.5, "3.5"}}) {
        QLineEdit* field = row.target ? page.latencyTargetField() : page.latencyMarginField();
        const std::string_view key = row.target ? Key::latencyTargetMs : Key::latencyMarginMs;
        enter(field, QString::fromUtf8(row.typed));
        EXPECT_EQ(settings().getDouble(key), row.stored) << row.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(row.shown)) << row.typed;
    }

    // 250 is neither the default nor a limit, so the next check can tell that text which is no
    // number restores the stored value instead of the default.
    enter(page.latencyTargetField(), QStringLiteral("250"));
    written.clear();
    enter(page.latencyTargetField(), QStringLiteral("abc"));
    EXPECT_EQ(page.latencyTargetField()->text(), QStringLiteral("250"));
    EXPECT_TRUE(written.empty());

    // Another writer's number outside the range is replaced too; the one stored at opening was not.
    settings().setDouble(Key::latencyMarginMs, 0.1);
    // The replacement happens within the write itself: no pump is needed before reading 3.5 back.
    EXPECT_EQ(settings().getDouble(Key::latencyMarginMs), 3.5);
    EXPECT_EQ(page.latencyMarginField()->text(), QStringLiteral("3.5"));
    // Infinity fails the range check like any other number outside it.
    settings().setDouble(Key::latencyTargetMs, std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0);
    // The page must be gone before 5 is stored, as an open page would replace it with 40 at once.
    pages.clear();
    settings().setDouble(Key::latencyTargetMs, 5.0);
    SettingsView& reopened = open();
    EXPECT_EQ(reopened.latencyTargetField()->text(), QStringLiteral("5"));
    // The text is the same as before, yet Return still checks it, so an unchanged entry is enough
    // to trigger the replacement.
    enter(reopened.latencyTargetField(), QStringLiteral("5"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0) << "committing the stored out-of-range number replaces it";
}

TEST_F(SettingsViewTest, NumberFieldsFollowTheUsersNumberFormat) {
    SettingsView& page = open();
    {
        const ScopedNumberLocale german(QLocale(QLocale::German, QLocale::Germany));
        enter(page.latencyMarginField(), QStringLiteral("12,5"));
        EXPECT_EQ(settings().getDouble(Key::latencyMarginMs), 12.5);
        EXPECT_EQ(page.latencyMarginField()->text(), QStringLiteral("12,5"));
        // In German format the dot groups thousands, so this means 1000 and not 1. The field then
        // shows the number without grouping.
        enter(page.latencyTargetField(), QStringLiteral("1.000"));
        EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 1000.0);
        EXPECT_EQ(page.latencyTargetField()->text(), QStringLiteral("1000"));
    }
    // The page stays open across the change of format. In US English "12,5" has a misplaced group
    // separator and is refused, and the field returns to the stored number, now written with a
    // dot.
    const ScopedNumberLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    written.clear();
    enter(page.latencyMarginField(), QStringLiteral("12,5"));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(page.latencyMarginField()->text(), QStringLiteral("12.5"));
    // The German part left 1000 stored. Moving to 500 first makes the next check prove that
    // "1,000" was really parsed.
    enter(page.latencyTargetField(), QStringLiteral("500"));
    enter(page.latencyTargetField(), QStringLiteral("1,000"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 1000.0);
    // The Unicode minus is accepted as a sign, so this is the number -20, out of range. It is
    // stored and then replaced by 40, which makes two log entries; unparsable text would make
    // none.
    enter(page.latencyTargetField(), QString::fromUtf8("\u221220"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0);
    EXPECT_EQ(page.latencyTargetField()->text(), QStringLiteral("40"));
    EXPECT_EQ(written, (std::vector<std::string>(4, "latencyTargetMs"))) << "500, 1000, then -20 and its replacement";
}

TEST_F(SettingsViewTest, StartSettingsAreLockedWhileProcessingRunsAndTheBufferStoresAnInteger) {
    settings().setInt(Key::ioBufferFrames, 300);
    SettingsView& page = open();
    QComboBox* buffer = page.ioBufferPicker();
    std::vector<QString> sizes;
    for (int i = 0; i < buffer->count(); ++i) sizes.push_back(buffer->itemText(i));
    EXPECT_EQ(sizes, (std::vector<QString>{"64", "128", "256", "512", "1024"}));
    EXPECT_EQ(buffer->currentIndex(), -1);

    // These controls are locked as long as processing runs. The stall recovery switch is not among
    // them and must stay usable.
    const std::vector<QWidget*> locked = {page.latencyTargetField(), page.latencyMarginField(), buffer, page.tapDriftToggle()};
    presetProcessing(true);
    pump();
    for (QWidget* control : locked) EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(page.recoverStalledToggle()->isEnabled());
    presetStop();
    pump();
    // The page must still hand out the same widgets after a run, which the pointers collected
    // earlier rely on.
    EXPECT_EQ(locked, (std::vector<QWidget*>{page.latencyTargetField(), page.latencyMarginField(), page.ioBufferPicker(),
                                            page.tapDriftToggle()}));
    for (QWidget* control : locked) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    buffer->setCurrentIndex(2);  // the model's 256, shown without a write
    // Down moves from 256 at index 2 to 512 at index 3. Starting from no selection, it could not
    // reach 512 in one press.
    buffer->setFocus();
    key(buffer, Qt::Key_Down);
    const auto stored = settings().value(Key::ioBufferFrames);
    // The kind matters as well as the number: the buffer size has to be stored as an integer, not
    // as a double.
    ASSERT_TRUE(stored && std::holds_alternative<std::int64_t>(*stored));
    EXPECT_EQ(std::get<std::int64_t>(*stored), 512);

    flip(page.tapDriftToggle());
    EXPECT_EQ(settings().getBool(Key::tapDriftCompensation), true);
}

TEST_F(SettingsViewTest, TheControllerTakesTheStoredStartSettingsAndTheRecoverySwitchAtItsNextCheck) {
    SimulatedDeviceSpec spec;
    spec.uid = "sim:a";
    spec.name = "A";
    const AudioObjectID device = machine().hardware.addDevice(spec);
    // The list is refreshed after adding the device and before the bus that names its UID is
    // resolved, so the bus can find it.
    state().refreshDevices();
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    DspAppStateTestAccess::resolveDeviceIDs(state());
    SettingsView& page = open();

    // Typed before the start, because the field is locked during a run. 60 differs from the
    // default 40, so the router's value must come from the store.
    enter(page.latencyTargetField(), QStringLiteral("60"));
    state().startProcessing();
    ASSERT_TRUE(state().isProcessing().get());
    EXPECT_EQ(state().router().latencyTargetMs(), 60.0);
    const Uuid bus = state().outputBusConfigs().get().front().id;

    // One controller check: 50 ms of simulated time, then the level update, during which stalls
    // are noticed and recovery is begun.
    const auto tick = [this] {
        advance(std::chrono::milliseconds(50));
        state().updatePeakLevels();
    };
    // Half a second of normal running comes before the stall, and the switch is turned off before
    // the device stops.
    for (int i = 0; i < 10; ++i) tick();
    flip(page.recoverStalledToggle());
    ASSERT_EQ(settings().getBool(Key::autoRecoverStalledDevices), false);
    machine().hardware.stall(device);
    // Up to 80 ticks are 4 s. The page states a 3 second delay, which is 60 ticks, so the limit
    // leaves room to spare.
    for (int i = 0; i < 80 && state().stalledBuses().get().count(bus) == 0; ++i) tick();
    EXPECT_EQ(state().stalledBuses().get().count(bus), 1u);
    // One more check after the stall is known gives recovery a chance to start, so the empty
    // result means it was held back.
    tick();
    EXPECT_TRUE(state().lastStallRecovery().get().empty()) << "no rate reset while recovery is off";

    // The bus is already stalled when the switch goes back on. A single check then has to begin
    // recovery, without a restart or a new stall.
    flip(page.recoverStalledToggle());
    tick();
    ASSERT_EQ(state().lastStallRecovery().get().count(bus), 1u);
    EXPECT_EQ(state().lastStallRecovery().get().at(bus).at("result"), "in progress");
    state().stopProcessing();
}

// Produces pictures and asserts nothing in its own body. The named device and bus give the page
// real content to show.
TEST_F(SettingsViewTest, Captures) {
    SimulatedDeviceSpec spec;
    spec.uid = "usb:desk";
    spec.name = "Desk Monitor";
    machine().hardware.addDevice(spec);
    state().refreshDevices();
    presetBuses({ControllerFixture::bus("Mains", "usb:desk")});
    DspAppStateTestAccess::resolveDeviceIDs(state());
    SettingsView& page = open();
    page.resize(720, 1090);
    capture(&page, "SettingsView-top");
    // Growing the form to its full size and capturing it directly also shows the sections that the
    // scroll area would cut off.
    page.form()->adjustSize();
    capture(page.form(), "SettingsView-full");
}

}  // namespace
}  // namespace veltro::testing
