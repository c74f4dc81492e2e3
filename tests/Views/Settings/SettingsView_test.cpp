/*
 * Drives the settings page as a user would and checks both what it shows and what it stores. Tests
 * open one or more pages on the fixture's controller, find controls by object name, send them
 * keys, clicks or dialog answers, then compare the widgets with the settings store and the
 * controller. The fixture listens to the store and logs the key of each write, so a test that sets
 * values itself clears that log before the step whose writes it counts. Checks on work that is
 * posted rather than done at once come after a pump of the main executor.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/VolumeMonitor.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Files/Paths.hpp"
#include "Network/Documents/HealthClocks.hpp"
#include "Network/Routes/RequestRouter.hpp"
#include "Platform/Files/FolderReference.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"
#include "Views/Settings/UpdateSettingsView.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Settings/SettingsAboutRows.hpp"
#include "Views/Settings/SettingsMetadataBlock.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/PlainText.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

namespace Key = UserPreferences::Key;

// Makes `locale` the user's number format for its lifetime.
class ScopedNumberLocale {
public:
    explicit ScopedNumberLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restores the format in force at construction, so nested scopes have to end in the reverse of
    // the order they began.
    ~ScopedNumberLocale() { QLocale::setDefault(before_); }
    // A copy would restore the format a second time, possibly after another scope had already set
    // its own.
    ScopedNumberLocale(const ScopedNumberLocale&) = delete;
    ScopedNumberLocale& operator=(const ScopedNumberLocale&) = delete;

private:
    // A default-constructed QLocale takes the current default. Members are initialised before the
    // constructor's body, so this holds the old format by the time the body replaces it.
    QLocale before_;
};

// A section of the page by its object name, "section-<title>".
QGroupBox* sectionOf(QWidget* page, SettingsView::Section which) {
    // The enumerator's number is the index into the title table, so the enum and the table must
    // keep the same order. A title of "Hardware" gives the object name "section-Hardware".
    return ViewHarness::byName<QGroupBox>(
        page, QStringLiteral("section-") + QString::fromUtf8(settings::kSectionTitles[static_cast<std::size_t>(which)]));
}

// The titled sections as the form lays them out, top to bottom.
std::vector<QGroupBox*> sectionsOf(QWidget* page) {
    std::vector<QGroupBox*> out;
    // Collects in table order first; the sort below then puts the boxes where the layout really
    // has them, so a test comparing titles checks the screen and not the table.
    for (std::size_t i = 0; i < settings::kSectionTitles.size(); ++i)
        out.push_back(sectionOf(page, static_cast<SettingsView::Section>(i)));
    QWidget* form = ViewHarness::byName(page, "settingsForm");
    // Sections may sit in different parents, as the software update one does, so their own y
    // values are not comparable. Mapping each to the form gives one coordinate system; the stable
    // sort leaves equal heights in table order.
    std::stable_sort(out.begin(), out.end(), [form](QGroupBox* a, QGroupBox* b) {
        return a->mapTo(form, QPoint()).y() < b->mapTo(form, QPoint()).y();
    });
    return out;
}

// A metering row's value and slider, in the order of settings::kMeteringRows.
struct MeteringRow {
    // Both pointers are borrowed from the page and are good only while that page is open.
    QLabel* value;
    SteppedSlider* slider;
};
// Rows share the child names "meteringValue" and "meteringSlider", so the row is found first by
// its label and the children only inside it. In the tests index 0 is the peak hold, 1 the clip
// latch and 2 the spectrum smoothing.
MeteringRow meteringRowOf(QWidget* page, std::size_t index) {
    // at() throws for an index past the table instead of reading beyond it.
    const char* label = settings::kMeteringRows.at(index).label;
    QWidget* row = ViewHarness::byName(page, QStringLiteral("meteringRow-") + QString::fromUtf8(label));
    return {ViewHarness::byName<QLabel>(row, "meteringValue"), ViewHarness::byName<SteppedSlider>(row, "meteringSlider")};
}

// Fixture for tests that work with open settings pages. It owns the pages, keeps the log of
// written keys and offers input helpers that scroll a control into view before using it.
class SettingsViewTest : public ControllerViewTest {
protected:
    SettingsViewTest() {
        // Connected before a page exists, so a write made while a page opens is logged too. Writes
        // by the test itself are logged in the same way.
        writes = settings().changed.connect([this](const std::string& key) { written.push_back(key); });
    }
    ~SettingsViewTest() override {
        // Pages go first, while the subscription still stands and before the base class is
        // destroyed, since they show the state of its controller.
        pages.clear();
        writes.disconnect();
    }

    Settings& settings() { return machine().settings; }

    // A page shown in its own window, as the Operator window's tab shows it.
    SettingsView& open() {
        // Adds a page and leaves earlier ones open, so two can follow the same controller. The
        // vector holds pointers, so a reference returned earlier stays valid when the vector
        // grows.
        pages.push_back(std::make_unique<SettingsView>(SettingsView::Faces{
            {state().status(), state().buses(), state().master(), state().volumeMonitor(), state().profiles(),
             state().settings()},
            state().processing(),
            state().nowPlayingFollower().nowPlaying,
            DspAppState::sharedUpdateChecker()}));
        SettingsView& page = *pages.back();
        page.resize(720, 900);
        page.show();
        // A child takes keyboard focus only in an active window, and the tests rely on setFocus
        // followed by key presses.
        activate(&page);
        pump();
        return page;
    }

    // Types `text` over the field's content and commits it with Return.
    void enter(QLineEdit* field, const QString& text) {
        reveal(field);
        field->setFocus();
        // With everything selected, the first typed character replaces the old text instead of
        // being added to it.
        field->selectAll();
        // Sends one key press per character rather than calling setText, so the text passes
        // through the field's own input handling and counts as an edit by the user. The key code
        // is unknown because QLineEdit inserts the event's text.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
        // Return ends the edit; the page reads, checks and stores the number on that commit and
        // not on each character.
        key(field, Qt::Key_Return);
    }

    // Scrolls the control into view and clicks its box, as the user flips it.
    void flip(QCheckBox* box) {
        reveal(box);
        // A check box reacts only over its indicator and label, not over the whole width the
        // layout may give it. A point 8 pixels from the left edge lands on the indicator, where
        // the centre of a wide box could miss.
        click(box, QPoint(8, box->height() / 2));
    }
    void reveal(QWidget* control) {
        // Several pages may be open, so the one that contains the control is scrolled. A control
        // outside all of them is left where it is.
        for (const auto& page : pages)
            if (page->isAncestorOf(control)) byName<QScrollArea>(page.get(), "settingsScroll")->ensureWidgetVisible(control);
        // Lets the scrolling settle, so that a click that follows is aimed at the control's final
        // position.
        pump();
    }

    // The factor the analyser is using, which can differ from the stored setting; tests compare
    // the two to see when a value is passed on.
    float analyserSmoothing() { return state().router().spectrumAnalyzer().smoothingAlpha(); }

    // Keys in the order they were written, one entry per write, so repeated writes of the same key
    // can be counted.
    std::vector<std::string> written;
    Connection writes;
    std::vector<std::unique_ptr<SettingsView>> pages;
};

// Nothing is stored beforehand, so each value seen here is the page's own default, and showing a
// default must not store it.
TEST_F(SettingsViewTest, OpensOnTwelveSectionsShowingTheDefaultsAndWritesNothing) {
    SettingsView& page = open();

    std::vector<QString> titles;
    for (QGroupBox* section : sectionsOf(&page)) {
        titles.push_back(section->title());
        // Ties the object name to the visible title, which is the rule sectionOf uses to find a
        // box.
        EXPECT_EQ(section->objectName(), QStringLiteral("section-") + section->title());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Hardware", "Display", "Metering", "Keyboard volume", "Profiles folder",
                                            "Measurement export folder", "Audio continuity", "Startup", "Adaptive DSP",
                                            "Local API", "Software Updates", "About"}));
    // With the bar shown at all times the form's width does not depend on whether its content
    // needs scrolling.
    EXPECT_EQ(byName<QScrollArea>(&page, "settingsScroll")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(byName<QScrollArea>(&page, "settingsScroll")->widget(), byName<QWidget>(&page, "settingsForm"));
    EXPECT_EQ(byName<HardwareAssignments>(&page, "hardwareAssignments")->parentWidget(), sectionOf(&page, SettingsView::Section::Hardware));
    // The update checker's section is its own, on the process's one checker.
    ASSERT_NE(byName<UpdateSettingsView>(&page, "updateSettings"), nullptr);
    // This section lies inside the update widget rather than directly in the form, which is why
    // sectionsOf compares mapped positions.
    EXPECT_TRUE(byName<UpdateSettingsView>(&page, "updateSettings")
                    ->isAncestorOf(sectionOf(&page, SettingsView::Section::SoftwareUpdates)));
    EXPECT_NE(byName<QPushButton>(byName(&page, "updateSettings"), "updateCheckNow"), nullptr);

    ASSERT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->count(), 3);
    QWidget* const fontSizes = byName(&page, "fontSizePicker");
    const char* const segments[] = {"segment-Compact", "segment-Normal", "segment-Large"};
    for (const char* segment : segments) ASSERT_NE(byName<QToolButton>(fontSizes, segment), nullptr) << segment;
    // Compares x positions, so the order checked is the one on the screen and not the order of
    // creation.
    for (std::size_t i = 1; i < std::size(segments); ++i)
        EXPECT_LT(byName(fontSizes, segments[i - 1])->x(), byName(fontSizes, segments[i])->x()) << segments[i];
    // The tag is the value that gets stored, in lower case, and is separate from the segment's
    // caption "Normal".
    EXPECT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->selectedTag(), QVariant(QStringLiteral("normal")));
    EXPECT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->toolTip(),
              plainToolTip("Affects font sizes across all panels."));
    EXPECT_FALSE(byName<QCheckBox>(&page, "imperialUnitsToggle")->isChecked());
    EXPECT_EQ(byName<QCheckBox>(&page, "imperialUnitsToggle")->text(), QStringLiteral("Imperial units (inches / feet)"));

    // The two times have one decimal and a unit; the smoothing factor has two decimals and none.
    EXPECT_EQ(meteringRowOf(&page, 0).value->text(), QStringLiteral("1.5 s"));
    EXPECT_EQ(meteringRowOf(&page, 1).value->text(), QStringLiteral("3.0 s"));
    EXPECT_EQ(meteringRowOf(&page, 2).value->text(), QStringLiteral("0.60"));
    EXPECT_EQ(meteringRowOf(&page, 2).slider->toolTip(),
              plainToolTip("0 = no smoothing (jumpy), 0.95 = very smooth (laggy). Default is 0.6."));
    EXPECT_TRUE(meteringRowOf(&page, 0).slider->toolTip().isEmpty());

    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->text(), QStringLiteral("40"));
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->placeholderText(), QStringLiteral("40"));
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->width(), 80);
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyMarginField")->text(), QStringLiteral("3.5"));
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyMarginField")->placeholderText(), QStringLiteral("3.5"));
    EXPECT_EQ(byName<QComboBox>(&page, "ioBufferPicker")->currentText(), QStringLiteral("256"));
    EXPECT_FALSE(byName<QCheckBox>(&page, "tapDriftToggle")->isChecked());
    EXPECT_TRUE(byName<QCheckBox>(&page, "recoverStalledToggle")->isChecked());
    for (const char* help : {"Requested per capture and output client; the granted size is reported by /status.",
                             "After 3 seconds without device IO, attempt one sample-rate reset and restore the original rate."})
        EXPECT_NE(byText(&page, QString::fromUtf8(help)), nullptr) << help;

    // Focus passing through a field chooses nothing.
    byName<QLineEdit>(&page, "latencyTargetField")->setFocus();
    // Moving the focus makes the previous field lose it, and a QLineEdit can report a finished
    // edit at that moment. Without a changed text this must not store the number shown.
    byName<QLineEdit>(&page, "latencyMarginField")->setFocus();
    byName<QComboBox>(&page, "ioBufferPicker")->setFocus();
    pump();
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry, so an empty list is never read.
    EXPECT_TRUE(written.empty()) << written.front();
    // The field shows 40 while the store holds nothing, which tells a displayed default from a
    // stored one.
    EXPECT_TRUE(settings().value(Key::latencyTargetMs) == std::nullopt);
}

// A hold time out of its range shows bounded, as the meters hold it; nothing is rewritten.
TEST_F(SettingsViewTest, ShowsStoredValuesAsTheyAreReadAndFollowsEveryWriterAtOnce) {
    // On the tenth-of-a-second grid from 0.5, 2.37 lies 18.7 steps up and rounds to 19, hence the
    // 2.4 expected below.
    settings().setDouble(Key::peakHoldSeconds, 2.37);      // off the grid
    settings().setDouble(Key::clipLatchSeconds, 25.0);     // out of range
    settings().setString(Key::spectrumSmoothingAlpha, "smooth");  // another kind
    settings().setDouble(Key::latencyTargetMs, 5.0);
    settings().setInt(Key::ioBufferFrames, 300);
    settings().setBool(Key::useImperialUnits, true);
    settings().setBool(Key::autoRecoverStalledDevices, false);
    // Drops the log of the set-up writes above, so that only writes by the page would show up.
    written.clear();
    SettingsView& page = open();

    EXPECT_EQ(meteringRowOf(&page, 0).value->text(), QStringLiteral("2.4 s"));
    EXPECT_EQ(meteringRowOf(&page, 0).slider->steppedValue(), 2.4);
    // 25 lies beyond the row's upper end, so text and slider both stop at 10.0 while the store
    // keeps 25.
    EXPECT_EQ(meteringRowOf(&page, 1).value->text(), QStringLiteral("10.0 s"));
    EXPECT_EQ(meteringRowOf(&page, 1).slider->value(), meteringRowOf(&page, 1).slider->maximum());
    // The stored value is a string, which cannot be read as a factor, so the row falls back to its
    // default.
    EXPECT_EQ(meteringRowOf(&page, 2).value->text(), QStringLiteral("0.60"));
    // Unlike the metering rows, the field shows a stored number outside its range as it is. 5 is
    // below the minimum of 10 and still appears as 5.
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->text(), QStringLiteral("5"));
    // 300 is not among the offered sizes, so no entry is selected rather than the nearest one
    // being suggested.
    EXPECT_EQ(byName<QComboBox>(&page, "ioBufferPicker")->currentIndex(), -1);
    EXPECT_TRUE(byName<QCheckBox>(&page, "imperialUnitsToggle")->isChecked());
    EXPECT_FALSE(byName<QCheckBox>(&page, "recoverStalledToggle")->isChecked());
    EXPECT_TRUE(written.empty()) << "nothing is validated or rewritten on showing";

    SettingsView& second = open();
    settings().setDouble(Key::peakHoldSeconds, 4.0);
    settings().setBool(Key::autoRecoverStalledDevices, true);
    settings().setInt(Key::ioBufferFrames, 1024);
    // Removing the key brings the default back, so the switch must go off without a false having
    // been stored.
    settings().remove(Key::useImperialUnits);
    // There is no pump between the writes and these checks, so both pages have to update within
    // the write itself.
    for (SettingsView* shown : {&page, &second}) {
        EXPECT_EQ(meteringRowOf(shown, 0).value->text(), QStringLiteral("4.0 s"));
        EXPECT_EQ(meteringRowOf(shown, 0).slider->steppedValue(), 4.0);
        EXPECT_TRUE(byName<QCheckBox>(shown, "recoverStalledToggle")->isChecked());
        EXPECT_EQ(byName<QComboBox>(shown, "ioBufferPicker")->currentText(), QStringLiteral("1024"));
        EXPECT_FALSE(byName<QCheckBox>(shown, "imperialUnitsToggle")->isChecked());
    }
}

TEST_F(SettingsViewTest, SmoothingReachesTheAnalyserOnlyWhenTheStoredFactorChanges) {
    // The store gets 0.3 and the analyser 0.5 on purpose: if opening a page passed the stored
    // factor on, the analyser would show 0.3 below.
    settings().setDouble(Key::spectrumSmoothingAlpha, 0.3);
    state().settings().setSpectrumSmoothing(0.5);
    SettingsView& page = open();
    SettingsView& second = open();
    SteppedSlider* slider = meteringRowOf(&page, 2).slider;
    EXPECT_EQ(meteringRowOf(&page, 2).value->text(), QStringLiteral("0.30"));
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.5f) << "opening sends nothing";

    slider->setFocus();
    key(slider, Qt::Key_Right);
    // One step is 0.05, so 0.30 becomes 0.35. The comparison is exact: the store must get the
    // decimal's own double and not a sum with a rounding error.
    EXPECT_EQ(settings().getDouble(Key::spectrumSmoothingAlpha), 0.35);
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.35f);
    EXPECT_EQ(meteringRowOf(&second, 2).value->text(), QStringLiteral("0.35"));

    key(slider, Qt::Key_End);
    const auto stored = settings().value(Key::spectrumSmoothingAlpha);
    // Looks at the stored variant itself, so the kind of the value is checked along with the
    // number.
    ASSERT_TRUE(stored && std::holds_alternative<double>(*stored));
    EXPECT_EQ(std::get<double>(*stored), 0.95);
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.95f);
    EXPECT_EQ(meteringRowOf(&page, 2).value->text(), QStringLiteral("0.95"));

    key(slider, Qt::Key_Home);
    EXPECT_EQ(settings().getDouble(Key::spectrumSmoothingAlpha), 0.0);
    // Zero is the same in float and double and can be compared exactly; factors such as 0.35
    // change slightly when narrowed to float, hence EXPECT_FLOAT_EQ elsewhere.
    EXPECT_EQ(analyserSmoothing(), 0.0f);

    settings().setDouble(Key::spectrumSmoothingAlpha, 0.8);  // another writer
    // While a page is open, a change made outside it is passed on to the analyser as well, again
    // without a pump.
    EXPECT_FLOAT_EQ(analyserSmoothing(), 0.8f);
    EXPECT_EQ(meteringRowOf(&page, 2).slider->steppedValue(), 0.8);
}

// The expected step counts follow from range and step: 0.5 to 5.0 by 0.1 makes 45, 1.0 to 10.0 by
// 0.5 makes 18, and 0 to 0.95 by 0.05 makes 19.
TEST_F(SettingsViewTest, SlidersStepOnTheirGridAndStoreTheStepsDecimal) {
    SettingsView& page = open();
    struct Row {
        std::size_t index;
        // The name of the setting, used both to read the stored value and to label a failure.
        const char* key;
        int steps;
        Qt::Key press;
        double stored;
        const char* text;
    };
    // The rows run in this order on one page, each starting from where the one before left its
    // slider. The first press goes from the default 1.5 to 1.6; a row inserted before a relative
    // press would change its expected result.
    for (const Row& row : {Row{0, "peakHoldSeconds", 45, Qt::Key_Right, 1.6, "1.6 s"},
                           Row{0, "peakHoldSeconds", 45, Qt::Key_End, 5.0, "5.0 s"},
                           Row{0, "peakHoldSeconds", 45, Qt::Key_Home, 0.5, "0.5 s"},
                           Row{1, "clipLatchSeconds", 18, Qt::Key_Left, 2.5, "2.5 s"},
                           Row{1, "clipLatchSeconds", 18, Qt::Key_End, 10.0, "10.0 s"},
                           Row{2, "spectrumSmoothingAlpha", 19, Qt::Key_Left, 0.55, "0.55"}}) {
        SteppedSlider* slider = meteringRowOf(&page, row.index).slider;
        // The slider's integer positions count steps, so the span of positions is the number of
        // steps and not the range in seconds.
        EXPECT_EQ(slider->maximum() - slider->minimum(), row.steps) << row.key;
        slider->setFocus();
        key(slider, row.press);
        // Exact on purpose, as a value computed by adding steps up could differ from the decimal
        // in its last bits.
        EXPECT_EQ(settings().getDouble(row.key), row.stored) << row.key;
        EXPECT_EQ(meteringRowOf(&page, row.index).value->text(), QString::fromUtf8(row.text)) << row.key;
    }
}

TEST_F(SettingsViewTest, FontSizeStoresOnlyTheChosenSegment) {
    // A stored value that matches no segment leaves the picker without a selection; it does not
    // fall back to "normal".
    settings().setString(Key::fontScale, "huge");
    SettingsView& page = open();
    EXPECT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->selectedTag(), std::nullopt);
    click(byName<QToolButton>(byName(&page, "fontSizePicker"), "segment-Large"));
    EXPECT_EQ(settings().getString(Key::fontScale), "large");
    EXPECT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->selectedTag(), QVariant(QStringLiteral("large")));

    // The units switch shares the section with the picker and stores its setting independently of
    // it.
    flip(byName<QCheckBox>(&page, "imperialUnitsToggle"));
    EXPECT_EQ(settings().getBool(Key::useImperialUnits), true);
}

// A number outside the range is replaced by the default, not moved to the nearest limit: 1001
// gives 40 and not 1000, and 25 in the margin field gives 3.5 and not 20.
TEST_F(SettingsViewTest, NumberFieldsKeepAcceptedValuesAndReplaceOthersWithTheDefault) {
    SettingsView& page = open();
    struct Row {
        // True picks the latency target, accepted from 10 to 1000 with default 40; false picks the
        // margin, accepted from 0.5 to 20 with default 3.5.
        bool target;
        const char* typed;
        double stored;
        const char* shown;
    };
    // The rows take both limits themselves and values just outside them: 10 and 1000 stay, 9.99
    // and 1000.5 do not.
    for (const Row& row : {Row{true, "10", 10.0, "10"}, Row{true, "1000", 1000.0, "1000"}, Row{true, "9.99", 40.0, "40"},
                           Row{true, "1000.5", 40.0, "40"}, Row{true, "0", 40.0, "40"}, Row{true, "1001", 40.0, "40"},
                           Row{false, "0.5", 0.5, "0.5"}, Row{false, "20", 20.0, "20"}, Row{false, "0.49", 3.5, "3.5"},
                           Row{false, "25", 3.5, "3.5"}}) {
        QLineEdit* field = row.target ? byName<QLineEdit>(&page, "latencyTargetField") : byName<QLineEdit>(&page, "latencyMarginField");
        // This local hides the harness's key() inside the loop; enter is a member function and
        // still calls that one for its Return.
        const std::string_view key = row.target ? Key::latencyTargetMs : Key::latencyMarginMs;
        enter(field, QString::fromUtf8(row.typed));
        EXPECT_EQ(settings().getDouble(key), row.stored) << row.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(row.shown)) << row.typed;
    }

    // A number other than the default is stored first, so that the next check can tell going back
    // to the stored 250 from falling back to 40.
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("250"));
    written.clear();
    // Text that is no number is not an out-of-range number: nothing is written, and the field
    // returns to what is stored.
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("abc"));
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->text(), QStringLiteral("250"));
    EXPECT_TRUE(written.empty());

    // Another writer's number outside the range is replaced too; the one stored at opening was not.
    settings().setDouble(Key::latencyMarginMs, 0.1);
    // The open page answers the other writer's number with the default before that writer's
    // setDouble returns; no pump comes between.
    EXPECT_EQ(settings().getDouble(Key::latencyMarginMs), 3.5);
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyMarginField")->text(), QStringLiteral("3.5"));
    // Infinity fails the range check like any number that is too large, so it cannot remain stored
    // while a page is open.
    settings().setDouble(Key::latencyTargetMs, std::numeric_limits<double>::infinity());
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0);
    // The replacing is done by an open page. With none open the 5 stays stored, and the page
    // opened next shows it unchanged.
    pages.clear();
    settings().setDouble(Key::latencyTargetMs, 5.0);
    SettingsView& reopened = open();
    EXPECT_EQ(byName<QLineEdit>(&reopened, "latencyTargetField")->text(), QStringLiteral("5"));
    // The typed text equals the text already shown, yet the commit still applies the range: 5 is
    // under 10, so 40 is stored.
    enter(byName<QLineEdit>(&reopened, "latencyTargetField"), QStringLiteral("5"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0) << "committing the stored out-of-range number replaces it";
}

TEST_F(SettingsViewTest, NumberFieldsFollowTheUsersNumberFormat) {
    SettingsView& page = open();
    {
        const ScopedNumberLocale german(QLocale(QLocale::German, QLocale::Germany));
        // With German settings the comma is the decimal mark, so this reads as twelve and a half.
        enter(byName<QLineEdit>(&page, "latencyMarginField"), QStringLiteral("12,5"));
        EXPECT_EQ(settings().getDouble(Key::latencyMarginMs), 12.5);
        // Reading follows the user's format but showing does not: the field always writes the
        // decimal point here, even where a comma was typed.
        EXPECT_EQ(byName<QLineEdit>(&page, "latencyMarginField")->text(), QStringLiteral("12.5")) << "shown with a point";
        enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("1000"));
        EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 1000.0);
        EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->text(), QStringLiteral("1000"));
        // A point is a decimal mark: one thousandth of that, limited to the field's range.
        enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("1.000"));
        // Reading the point as a thousands separator would give 1000 again, so any smaller result
        // shows that it was taken as a decimal mark.
        EXPECT_LT(settings().getDouble(Key::latencyTargetMs), 1000.0);
    }
    // Constructed after the German scope has ended, so the default it keeps to restore is the one
    // from before the test.
    const ScopedNumberLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    written.clear();
    // In US English the comma groups thousands, and "12,5" is not a valid grouping. It counts as
    // no number, so the 12.5 stored earlier stays.
    enter(byName<QLineEdit>(&page, "latencyMarginField"), QStringLiteral("12,5"));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyMarginField")->text(), QStringLiteral("12.5"));
    // Moves the setting to 500 first, so that the 1000 expected next can come only from reading
    // "1,000" with its separator.
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("500"));
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("1,000"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 1000.0);
    // The text starts with the typographic minus sign U+2212 and not a hyphen. It must still be
    // read as a number, -20, which is then out of range.
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QString::fromUtf8("\u221220"));
    EXPECT_EQ(settings().getDouble(Key::latencyTargetMs), 40.0);
    EXPECT_EQ(byName<QLineEdit>(&page, "latencyTargetField")->text(), QStringLiteral("40"));
    // The number typed is written before it is checked: -20 reaches the store and a second write
    // replaces it with 40. Listeners of the store therefore see an out-of-range value for a
    // moment.
    EXPECT_EQ(written, (std::vector<std::string>(4, "latencyTargetMs"))) << "500, 1000, then -20 and its replacement";
}

// Covers the settings that are read when processing starts: they can be changed only while it is
// stopped.
TEST_F(SettingsViewTest, StartSettingsAreLockedWhileProcessingRunsAndTheBufferStoresAnInteger) {
    // Starts with a size the list does not have, so that the list must neither gain an entry nor
    // select one.
    settings().setInt(Key::ioBufferFrames, 300);
    SettingsView& page = open();
    QComboBox* buffer = byName<QComboBox>(&page, "ioBufferPicker");
    std::vector<QString> sizes;
    for (int i = 0; i < buffer->count(); ++i) sizes.push_back(buffer->itemText(i));
    EXPECT_EQ(sizes, (std::vector<QString>{"64", "128", "256", "512", "1024"}));
    EXPECT_EQ(buffer->currentIndex(), -1);

    // Held as pointers, so the check after stopping can show that the page unlocks the same
    // widgets instead of building new ones.
    const std::vector<QWidget*> locked = {byName<QLineEdit>(&page, "latencyTargetField"), byName<QLineEdit>(&page, "latencyMarginField"), buffer, byName<QCheckBox>(&page, "tapDriftToggle")};
    presetProcessing(true);
    pump();
    for (QWidget* control : locked) EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Recovery is looked at while processing runs, so its switch has to stay usable when the start
    // settings are locked.
    EXPECT_TRUE(byName<QCheckBox>(&page, "recoverStalledToggle")->isEnabled());
    presetStop();
    pump();
    EXPECT_EQ(locked, (std::vector<QWidget*>{byName<QLineEdit>(&page, "latencyTargetField"), byName<QLineEdit>(&page, "latencyMarginField"), byName<QComboBox>(&page, "ioBufferPicker"),
                                            byName<QCheckBox>(&page, "tapDriftToggle")}));
    for (QWidget* control : locked) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // Down moves relative to the current entry, so a known one is needed first: index 2 is 256,
    // and the next is 512.
    buffer->setCurrentIndex(2);  // the model's 256, shown without a write
    buffer->setFocus();
    key(buffer, Qt::Key_Down);
    const auto stored = settings().value(Key::ioBufferFrames);
    // The text of the entry must have become a 64-bit integer; a string or a double would fail
    // here even with the right digits.
    ASSERT_TRUE(stored && std::holds_alternative<std::int64_t>(*stored));
    EXPECT_EQ(std::get<std::int64_t>(*stored), 512);

    flip(byName<QCheckBox>(&page, "tapDriftToggle"));
    EXPECT_EQ(settings().getBool(Key::tapDriftCompensation), true);
}

// Follows two settings into the controller, one taken when processing starts and one consulted
// again at its periodic check.
TEST_F(SettingsViewTest, TheControllerTakesTheStoredStartSettingsAndTheRecoverySwitchAtItsNextCheck) {
    SimulatedDeviceSpec spec;
    spec.uid = "sim:a";
    spec.name = "A";
    const AudioObjectID device = machine().hardware.addDevice(spec);
    state().deviceManager().refresh();
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    // The bus names its device by UID only; it has to be matched to the simulated device before
    // processing can start on it.
    DspAppStateTestAccess::resolveDeviceIDs(state());
    SettingsView& page = open();

    // Has to happen before the start, because the field is locked while processing runs and the
    // target is taken at the start.
    enter(byName<QLineEdit>(&page, "latencyTargetField"), QStringLiteral("60"));
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    EXPECT_EQ(state().router().latencyTargetMs(), 60.0);
    const Uuid bus = state().buses().outputBusConfigs.get().front().id;

    // One round of the controller's check: 50 milliseconds pass on the test's clock, then the
    // check runs once.
    const auto tick = [this] {
        advance(std::chrono::milliseconds(50));
        state().tick().updatePeakLevels();
    };
    // Half a second of normal running first, so that the device stops after it has been seen
    // working.
    for (int i = 0; i < 10; ++i) tick();
    flip(byName<QCheckBox>(&page, "recoverStalledToggle"));
    ASSERT_EQ(settings().getBool(Key::autoRecoverStalledDevices), false);
    machine().hardware.stall(device);
    // At most 80 rounds of 50 milliseconds, 4 seconds in all. The page's help speaks of 3 seconds
    // without device IO, which is 60 rounds, so 20 are to spare.
    for (int i = 0; i < 80 && state().stalls().stalledBuses.get().count(bus) == 0; ++i) tick();
    EXPECT_EQ(state().stalls().stalledBuses.get().count(bus), 1u);
    // One more check after the stall is known, giving recovery the chance to start if the switch
    // were ignored.
    tick();
    EXPECT_TRUE(state().stalls().lastStallRecovery.get().empty()) << "no rate reset while recovery is off";

    flip(byName<QCheckBox>(&page, "recoverStalledToggle"));
    // A single check must be enough once the switch is on again; the stall is still there and need
    // not be found anew.
    tick();
    ASSERT_EQ(state().stalls().lastStallRecovery.get().count(bus), 1u);
    // This round has only begun the rate reset, so the result is not final yet.
    EXPECT_EQ(state().stalls().lastStallRecovery.get().at(bus).result, "in progress");
    state().processing().stopProcessing(true);
}

TEST_F(SettingsViewTest, Captures) {
    SimulatedDeviceSpec spec;
    spec.uid = "usb:desk";
    spec.name = "Desk Monitor";
    machine().hardware.addDevice(spec);
    state().deviceManager().refresh();
    presetBuses({ControllerFixture::bus("Mains", "usb:desk")});
    DspAppStateTestAccess::resolveDeviceIDs(state());
    SettingsView& page = open();
    page.resize(720, 1090);
    capture(&page, "SettingsView-top");
    // Inside the scroll area just part of the form is visible; at its full size the picture taken
    // of it holds all sections.
    byName<QWidget>(&page, "settingsForm")->adjustSize();
    // The full picture shows every text of the form in its colour, in both appearances.
    QWidget* form = byName<QWidget>(&page, "settingsForm");
    capture(form, "SettingsView-full", [&](const QImage& picture, Appearance) {
        // Counts the texts that were examined. An empty list of missing texts would also result
        // from examining none, so the count has a lower limit.
        int looked = 0;
        EXPECT_EQ(textsNotShown(picture, form, &looked), QStringList());
        EXPECT_GE(looked, 20) << "the form's texts were looked at";
    });
}

// --- measurement export folder and startup ---

QString shownButtonTexts(const std::vector<QWidget*>& widgets) {
    QStringList shown;
    for (QWidget* w : widgets)
        if (w->isVisible()) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text();
            if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
        }
    return shown.join(QStringLiteral(" | "));
}

// Gives choice and clearing as one string, so a single comparison covers the captions and which of
// the buttons are visible.
std::string exportButtons(SettingsView& page) {
    return shownButtonTexts({ViewHarness::byName<QPushButton>(&page, "chooseExportFolder"),
                             ViewHarness::byName<QPushButton>(&page, "clearExportFolder")})
        .toStdString();
}

// The tests take the existence of this file as the sign that launching at login is on.
std::filesystem::path autostartFile(ControllerFixture& machine) { return machine.autostartDirectory() / "veltro-dsp.desktop"; }

// A login item that can be neither registered nor removed; counts every attempt.
class StuckLoginItem final : public LoginItem {
public:
    bool registerItem(std::string* error) override { return fail(error); }
    bool unregisterItem(std::string* error) override { return fail(error); }
    // Reports the same state whatever was tried, so a page that asks after a failed removal still
    // hears that the item is registered.
    bool isRegistered() const override { return registered; }
    bool registered = true;
    int attempts = 0;

private:
    // Shared by both operations, so the count covers removals and registrations together. The
    // message is optional, as the pointer may be null.
    bool fail(std::string* error) {
        ++attempts;
        if (error) *error = "stuck";
        return false;
    }
};

TEST_F(SettingsViewTest, ExportFolderAndStartupOnFirstStart) {
    SettingsView& page = open();
    EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->text(), QStringLiteral("No export folder selected"));
    // Plain text keeps a path with characters such as < or & from being read as markup.
    EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(byName<QLabel>(&page, "exportFolder")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(exportButtons(page), "Choose folder\u2026");
    EXPECT_FALSE(byName<QLabel>(&page, "exportError")->isVisible());
    EXPECT_NE(byText(&page, QString::fromUtf8("Choose once to also save future measurement WAV files and results here. "
                                              "Originals stay in the app\u2019s temporary Measurements folder.")),
              nullptr);

    EXPECT_FALSE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());
    EXPECT_EQ(byName<QCheckBox>(&page, "launchAtLoginToggle")->toolTip(), plainToolTip(QString::fromUtf8(support::kDesktopTexts.launchAtLoginHelp)));
    EXPECT_FALSE(byName<QCheckBox>(&page, "autoStartToggle")->isChecked());
    // The fixture starts without buses, and with nothing to resume the switch is locked; the
    // auto-start test adds a bus to unlock it.
    EXPECT_FALSE(byName<QCheckBox>(&page, "autoStartToggle")->isEnabled());
    EXPECT_EQ(byName<QCheckBox>(&page, "autoStartToggle")->toolTip(),
              plainToolTip(QStringLiteral("If enabled, or if processing was running last time, processing resumes ~0.5 s "
                                          "after launch with the buses and master volume as they were.")));
    EXPECT_TRUE(written.empty()) << written.front();

    // An entry written before the page was made shows as on.
    state().settings().setLaunchAtLogin(true);
    ASSERT_TRUE(std::filesystem::exists(autostartFile(machine())));
    // Opens a second page, since the point is what a page reads when it is made and not how an
    // open one follows the change.
    EXPECT_TRUE(byName<QCheckBox>(&open(), "launchAtLoginToggle")->isChecked());
}

TEST_F(SettingsViewTest, ChoosingAnExportFolderStoresItsReferenceOrShowsWhyNot) {
    const std::filesystem::path root = machine().folders.path();
    std::filesystem::create_directories(root / "real" / "Exports");
    // Makes the same folder reachable under two paths, so that a stored link path would differ
    // from the expected one.
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    std::ofstream(root / "plain.txt") << "x";
    // Resolved from the file system rather than put together from the root, because the root may
    // itself lie behind a link.
    const std::filesystem::path canonical = std::filesystem::canonical(root / "real" / "Exports");
    SettingsView& page = open();

    const auto choose = [&](const std::filesystem::path& folder) {
        reveal(byName<QPushButton>(&page, "chooseExportFolder"));
        // The answer is queued before the click, so the dialog finds it as soon as it is asked
        // for.
        dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{folder});
        click(byName<QPushButton>(&page, "chooseExportFolder"));
        pump();
    };
    const auto storedPath = [&] { return settings().getString(MeasurementExporter::pathKey); };
    const auto storedReference = [&] { return settings().getString(MeasurementExporter::bookmarkKey); };

    // A folder reached through a link shows and stores its real path.
    choose(root / "link" / "Exports");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, FakeDialogService::Kind::OpenFolder);
    EXPECT_EQ(dialogs.requests[0].title, "Measurement export folder");
    EXPECT_EQ(dialogs.requests[0].message, "Allow Veltro DSP to copy future measurement results to this folder.");
    EXPECT_EQ(storedPath(), canonical.string());
    ASSERT_TRUE(storedReference());
    // The stored reference is checked by resolving it, which leaves its text format free to
    // change.
    EXPECT_EQ(FolderReference::resolve(*storedReference()).folder, canonical);
    EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->text().toStdString(), canonical.string());
    EXPECT_EQ(exportButtons(page), "Change folder\u2026 | Clear");
    // Kept so that the failed choices below can be shown to leave the reference exactly as it was.
    const std::string reference = *storedReference();

    // Neither a missing path nor a regular file is stored; the earlier folder stays.
    for (const std::filesystem::path& bad : {root / "missing", root / "plain.txt"}) {
        // Both choices get the same sentence: a regular file counts as a folder that does not
        // exist.
        choose(bad);
        EXPECT_EQ(byName<QLabel>(&page, "exportError")->text().toStdString(), "The folder \u201c" + bad.string() + "\u201d doesn\u2019t exist.");
        EXPECT_TRUE(byName<QLabel>(&page, "exportError")->isVisible());
        EXPECT_EQ(storedPath(), canonical.string()) << bad;
        EXPECT_EQ(storedReference(), reference) << bad;
        EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->text().toStdString(), canonical.string());
    }
    EXPECT_EQ(byName<QLabel>(&page, "exportError")->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(&page)));

    // A cancelled choice changes nothing; a later success clears the error line.
    reveal(byName<QPushButton>(&page, "chooseExportFolder"));
    // An empty optional stands for a dialog closed without a choice.
    dialogs.scriptedPaths.push_back(std::nullopt);
    click(byName<QPushButton>(&page, "chooseExportFolder"));
    pump();
    // The error still visible comes from the failed choice before; cancelling is neither a failure
    // nor a success and so leaves it.
    EXPECT_TRUE(byName<QLabel>(&page, "exportError")->isVisible());
    EXPECT_TRUE(byName<QPushButton>(&page, "chooseExportFolder")->isEnabled());
    choose(root / "real");
    EXPECT_FALSE(byName<QLabel>(&page, "exportError")->isVisible());
    EXPECT_EQ(storedPath(), std::filesystem::canonical(root / "real").string());

    // Clear: the reference key goes, the path empties, nothing on disk is touched.
    choose(root / "missing");
    click(byName<QPushButton>(&page, "clearExportFolder"));
    pump();
    // The key itself has to be gone; an optional without a value tells that apart from a key that
    // remains with some content.
    EXPECT_EQ(settings().value(MeasurementExporter::bookmarkKey), std::nullopt);
    EXPECT_EQ(storedPath(), "");
    EXPECT_FALSE(byName<QLabel>(&page, "exportError")->isVisible());
    EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->text(), QStringLiteral("No export folder selected"));
    EXPECT_EQ(exportButtons(page), "Choose folder\u2026");
    // Clearing forgets the choice only, and the folder with its content stays.
    EXPECT_TRUE(std::filesystem::is_directory(root / "real" / "Exports"));
}

TEST_F(SettingsViewTest, WhileTheFolderDialogIsOpenClearStillWorksAndTheAnswerIsStored) {
    const std::filesystem::path first = machine().folders.path() / "first";
    const std::filesystem::path second = machine().folders.path() / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    MeasurementExporter::storeExportFolder(settings(), first);
    SettingsView& page = open();
    EXPECT_EQ(byName<QLabel>(&page, "exportFolder")->text().toStdString(), std::filesystem::canonical(first).string());

    reveal(byName<QPushButton>(&page, "chooseExportFolder"));
    click(byName<QPushButton>(&page, "chooseExportFolder"));
    pump();
    // No answer was queued this time, so the request stays open until the test answers it.
    ASSERT_EQ(dialogs.waiting(), 1u);
    // Locked while a dialog is open, so a second one cannot be started beside it.
    EXPECT_FALSE(byName<QPushButton>(&page, "chooseExportFolder")->isEnabled());
    click(byName<QPushButton>(&page, "clearExportFolder"));
    pump();
    EXPECT_EQ(settings().value(MeasurementExporter::bookmarkKey), std::nullopt);
    EXPECT_EQ(exportButtons(page), "Choose folder\u2026");
    // Clearing must not unlock the choice, because the dialog is still waiting for its answer.
    EXPECT_FALSE(byName<QPushButton>(&page, "chooseExportFolder")->isEnabled());

    // The answer comes after the clearing and wins over it: the last thing the user decided is
    // what is stored.
    dialogs.answer(std::vector<std::filesystem::path>{second});
    pump();
    EXPECT_TRUE(byName<QPushButton>(&page, "chooseExportFolder")->isEnabled());
    EXPECT_EQ(settings().getString(MeasurementExporter::pathKey), std::filesystem::canonical(second).string());
    EXPECT_TRUE(settings().getString(MeasurementExporter::bookmarkKey).has_value());

    // An answer arriving after the page is gone reaches nothing.
    click(byName<QPushButton>(&page, "chooseExportFolder"));
    pump();
    // Destroys the page while its dialog is open. The answer that follows must not touch the
    // destroyed page, nor store the first folder.
    pages.clear();
    dialogs.answer(std::vector<std::filesystem::path>{first});
    EXPECT_EQ(settings().getString(MeasurementExporter::pathKey), std::filesystem::canonical(second).string());
}

// Runs real captures on simulated devices, to show that the folder chosen on the page is the one
// the measurement session copies to.
TEST_F(SettingsViewTest, ADiagnosticCaptureIsCopiedIntoTheChosenFolderUntilItIsCleared) {
    machine().addDevice("sim:left");
    state().deviceManager().refresh();
    presetBuses({ControllerFixture::bus("Left", "sim:left")});
    DspAppStateTestAccess::resolveDeviceIDs(state());
    const Uuid bus = state().buses().outputBusConfigs.get().front().id;
    SimulatedInputDeviceSpec mic;
    mic.uid = "sim:room-mic";
    mic.name = "Room Mic";
    // The path names the bus's device by its UID, which links this microphone to what that output
    // plays.
    mic.room = {SimulatedRoomPath{"sim:left", {1.0f}, 0.5, 0.0125, {0}}};
    microphones.addDevice(mic);
    std::shared_ptr<MeasurementSession> session = state().makeMeasurementSession();
    ASSERT_TRUE(session);
    // The session is given the settings store and not a folder, so a choice made on the page later
    // applies to a session that already exists.
    session->setDiagnosticSurroundings(&settings(), machine().folders.path() / "Measurements");
    session->refreshInputDevices();
    machine().play(0.25, 500.0);
    state().processing().startProcessing();
    DspAppStateTestAccess::startTick(state());
    // Waits at most 500 times 20 milliseconds, 10 seconds on the test's clock, and the assertion
    // after it reports a start that never finished.
    for (int i = 0; i < 500 && !state().router().acquisitionComplete(); ++i) advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(state().router().acquisitionComplete());

    const std::filesystem::path chosen = machine().folders.path() / "Exports";
    std::filesystem::create_directories(chosen);
    SettingsView& page = open();
    reveal(byName<QPushButton>(&page, "chooseExportFolder"));
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{chosen});
    click(byName<QPushButton>(&page, "chooseExportFolder"));
    pump();

    const auto runCapture = [&] {
        session->startDiagnostic({{"busID", bus.text()}, {"inputUID", "sim:room-mic"}});
        // The operation's identifier is empty again once the capture has ended. At most 5000
        // rounds of 10 milliseconds are waited, 50 seconds in all.
        for (int i = 0; i < 5000 && session->operationID().get(); ++i) advance(std::chrono::milliseconds(10));
        EXPECT_FALSE(session->operationID().get());
        return session->diagnosticResult().get();
    };
    const nlohmann::json first = runCapture();
    ASSERT_TRUE(first.contains("exportedTo")) << first.dump();
    const std::filesystem::path exported = first["exportedTo"].get<std::string>();
    // The copies go into a folder of their own inside the chosen one, so one capture adds one
    // entry there.
    EXPECT_EQ(exported.parent_path(), std::filesystem::canonical(chosen));
    EXPECT_EQ(exported.filename().string().rfind("Measurement-", 0), 0u);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(exported)) files.push_back(entry.path().extension().string());
    // A directory is listed in no fixed order, so the extensions are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".json", ".wav", ".wav", ".wav"}));
    EXPECT_TRUE(std::filesystem::exists(exported / "result.json"));

    reveal(byName<QPushButton>(&page, "clearExportFolder"));
    click(byName<QPushButton>(&page, "clearExportFolder"));
    pump();
    // Uses the same session as before, so the clearing has to be noticed at the next capture
    // without a new session.
    const nlohmann::json second = runCapture();
    EXPECT_FALSE(second.contains("exportedTo")) << second.dump();
    // Counts the entries of the chosen folder: only the first capture's folder is there, neither
    // removed by clearing nor joined by another.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chosen), std::filesystem::directory_iterator()), 1);
    state().processing().stopProcessing(true);
}

TEST_F(SettingsViewTest, LaunchAtLoginFollowsTheAutostartEntry) {
    SettingsView& page = open();
    const std::filesystem::path file = autostartFile(machine());

    flip(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file);
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Expects the quoted form of the program's path, since an autostart entry's Exec line needs
    // quoting for a path with spaces.
    EXPECT_NE(entry.find("Exec=" + XdgAutostartLoginItem::quotedExecArgument(machine().environment().executablePath.string())),
              std::string::npos)
        << entry;
    EXPECT_TRUE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());
    flip(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());

    // A registration that fails ends off, with nothing written and the failure in the log.
    std::filesystem::remove_all(machine().autostartDirectory());
    // A regular file now stands where the directory should be, so the entry cannot be created in
    // it and the registration fails.
    std::ofstream(machine().autostartDirectory()) << "occupied";
    flip(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    EXPECT_FALSE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());
    // The file in the way must survive; a failed registration may not replace it.
    EXPECT_TRUE(std::filesystem::is_regular_file(machine().autostartDirectory()));
    EXPECT_FALSE(machine().controllerLog(LogLevel::Error, "Launch at login: ").empty());
}

TEST_F(SettingsViewTest, TabReadsThePageTopToBottom) {
    SettingsView& page = open();
    // Without a bus the auto-start switch is disabled, and Tab skips disabled widgets.
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    // Tall enough to hold the form without scrolling, so positions do not shift while the focus
    // moves.
    page.resize(720, 4000);
    pump();
    QWidget* first = byName<QScrollArea>(&page, "settingsScroll")->widget();
    const auto visited = tabThrough(first, 120);
    // The first entry is left out of the comparison, as the walk begins at the form itself; the
    // walk must therefore return at least one widget.
    EXPECT_EQ(againstReadingOrder(&page, std::vector<QWidget*>(visited.begin() + 1, visited.end())), QStringList());
    // A walk that stopped early would be in order as well, so a minimum length is asked for.
    EXPECT_GE(visited.size(), 20u);
}

// A screen reader's "Toggle" does what a click does: each switch stores its setting.
TEST_F(SettingsViewTest, TheAccessibleToggleActionStoresEverySwitch) {
    SettingsView& page = open();
    // Enables the auto-start switch, which is one of those toggled below.
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    pump();
    // A fatal assertion in here leaves only the lambda, not the test, so the checks after each
    // call still run.
    const auto toggle = [this](QCheckBox* box) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        pump();
    };
    const std::filesystem::path file = autostartFile(machine());
    toggle(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    EXPECT_TRUE(std::filesystem::exists(file)) << "the autostart entry is written";
    EXPECT_TRUE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());
    toggle(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    EXPECT_FALSE(std::filesystem::exists(file));

    // Pairs each switch with the setting it must store; the name serves only to tell failures
    // apart.
    const struct {
        const char* name;
        QCheckBox* box;
        std::string_view key;
    } stored[] = {{"imperial units", byName<QCheckBox>(&page, "imperialUnitsToggle"), Key::useImperialUnits},
                  {"auto start", byName<QCheckBox>(&page, "autoStartToggle"), Key::autoStartOnLaunch},
                  {"adaptive EQ", byName<QCheckBox>(&page, "adaptiveEqToggle"), Key::adaptiveDspEnabled}};
    for (const auto& c : stored) {
        // Takes the state before the toggle, so the table needs no expected values and works for a
        // switch that starts on or off.
        const bool was = c.box->isChecked();
        toggle(c.box);
        // Comparing with an optional also fails when nothing was stored, instead of taking a
        // missing value for false.
        EXPECT_EQ(settings().getBool(c.key), std::optional<bool>(!was)) << c.name;
    }
    // A segment of the font size picker is chosen by its toggle as by a click.
    QAccessibleInterface* large =
        QAccessible::queryAccessibleInterface(byName<QToolButton>(byName(&page, "fontSizePicker"), "segment-Large"));
    large->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    pump();
    EXPECT_EQ(settings().getString(Key::fontScale), "large");
    EXPECT_EQ(byName<SegmentedPicker>(&page, "fontSizePicker")->selectedTag(), QVariant(QStringLiteral("large")));
}

TEST_F(SettingsViewTest, LaunchAtLoginThatCanNeitherBeSetNorRemovedTriesOnceMore) {
    StuckLoginItem item;
    ControllerEnvironment env = viewEnvironment();
    // The environment holds a plain pointer, so the item stays owned by this test and has to exist
    // as long as it is used.
    env.loginItem = &item;
    // Has to come before open(), because a page is built on the controller in place at that
    // moment.
    DspAppStateTestAccess::stopTick(machine().makeController(env));
    SettingsView& page = open();
    EXPECT_TRUE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());

    flip(byName<QCheckBox>(&page, "launchAtLoginToggle"));
    // The failed removal leaves the item reported as on, the switch goes back to on, and that
    // leads to one registration. Its failure must end the matter: a third attempt would mean the
    // two keep triggering each other.
    EXPECT_EQ(item.attempts, 2) << "the removal, then one registration towards the reported state";
    EXPECT_TRUE(byName<QCheckBox>(&page, "launchAtLoginToggle")->isChecked());
    // Closes the page while the local item still exists.
    pages.clear();
}

TEST_F(SettingsViewTest, AutoStartIsStoredAndLockedWithoutBusesKeepingItsValue) {
    SettingsView& page = open();
    presetBuses({ControllerFixture::bus("A", "sim:a")});
    pump();
    ASSERT_TRUE(byName<QCheckBox>(&page, "autoStartToggle")->isEnabled());
    flip(byName<QCheckBox>(&page, "autoStartToggle"));
    EXPECT_EQ(settings().getBool(Key::autoStartOnLaunch), true);
    // The controller's own reading is checked along with the store, since that is what decides at
    // the next launch.
    EXPECT_TRUE(state().settings().autoStartOnLaunch());

    written.clear();
    presetBuses({});
    pump();
    EXPECT_FALSE(byName<QCheckBox>(&page, "autoStartToggle")->isEnabled());
    // Locking affects use only: the switch still shows the user's choice while there are no buses.
    EXPECT_TRUE(byName<QCheckBox>(&page, "autoStartToggle")->isChecked());
    // A different bus than before, as any bus unlocks the switch and the choice is not tied to
    // one.
    presetBuses({ControllerFixture::bus("B", "sim:b")});
    pump();
    EXPECT_TRUE(byName<QCheckBox>(&page, "autoStartToggle")->isEnabled());
    EXPECT_TRUE(byName<QCheckBox>(&page, "autoStartToggle")->isChecked());
    // Locking and unlocking change how the switch looks and must not pass for the user flipping
    // it.
    EXPECT_TRUE(written.empty()) << written.front();
}

// --- keyboard volume, profiles folder, adaptive DSP, local API, about ---

std::vector<std::pair<std::string, std::string>> shownLines(SettingsView& page) {
    // Reads the block as label and value pairs in the order of the page's widgets. The full text
    // is taken, so a value cut to fit the row still compares whole.
    std::vector<std::pair<std::string, std::string>> lines;
    const QList<QLabel*> labels = ViewHarness::allByName<QLabel>(&page, "metadataLabel");
    const QList<QWidget*> values = ViewHarness::allByName(&page, "metadataValue");
    EXPECT_EQ(labels.size(), values.size());
    // A differing number of labels and values is reported above and does not end the test, so the
    // loop stops at the shorter list.
    for (qsizetype i = 0; i < std::min(labels.size(), values.size()); ++i)
        lines.emplace_back(labels[i]->text().toStdString(), dynamic_cast<ElidedLabel*>(values[i])->fullText().toStdString());
    return lines;
}

TEST_F(SettingsViewTest, TheMetadataBlockShowsEachPresentFieldOfTheLastRecord) {
    SettingsView& page = open();
    EXPECT_FALSE(byName<SettingsMetadataBlock>(&page, "metadataBlock")->isVisible()) << "no record yet";

    using Lines = std::vector<std::pair<std::string, std::string>>;
    // Builds a record with only the fields the lambda sets; the others stay absent, which differs
    // from being present with a value of zero.
    const auto record = [](auto fill) {
        NowPlayingMetadata m;
        fill(m);
        return m;
    };
    // Presence decides, not content: a single space is shown and a tempo of 0 appears as "0".
    // Tempos are rounded to whole numbers, so 127.6 gives 128 and 90.4 gives 90.
    const struct Case {
        const char* name;
        NowPlayingMetadata record;
        Lines lines;
    } cases[] = {
        {"genre only", record([](auto& m) { m.genre = "Jazz"; }), {{"Genre", "Jazz"}}},
        {"empty title", record([](auto& m) { m.title = ""; }), {}},
        {"space title", record([](auto& m) { m.title = " "; }), {{"Title", " "}}},
        {"bpm rounds", record([](auto& m) { m.bpm = 127.6; }), {{"BPM", "128"}}},
        {"bpm zero", record([](auto& m) { m.bpm = 0.0; }), {{"BPM", "0"}}},
        {"nothing", NowPlayingMetadata{}, {}},
        {"markup", record([](auto& m) { m.title = "<b>x</b><img src=\"x.png\">"; }), {{"Title", "<b>x</b><img src=\"x.png\">"}}},
        {"all, in order",
         record([](auto& m) {
             // The fields are filled in the reverse of the order shown, so the order expected
             // below must be the page's own.
             m.isrc = "ISRC1";
             m.mood = "calm";
             m.bpm = 90.4;
             m.genre = "Rock";
             m.album = "Al";
             m.artist = "Ar";
             m.title = "Ti";
         }),
         {{"Title", "Ti"}, {"Artist", "Ar"}, {"Album", "Al"}, {"Genre", "Rock"}, {"BPM", "90"}, {"Mood", "calm"}, {"ISRC", "ISRC1"}}},
    };
    for (const Case& c : cases) {
        // All cases run on the same page, so lines left over from the record before would show up
        // as extra pairs.
        presetNowPlaying(c.record);
        pump();
        // Receiving a record makes the block visible, even when the record has no field to list.
        EXPECT_TRUE(byName<SettingsMetadataBlock>(&page, "metadataBlock")->isVisible()) << c.name;
        EXPECT_EQ(byName<QLabel>(&page, "metadataHeading")->text(), QStringLiteral("Last received metadata")) << c.name;
        EXPECT_EQ(shownLines(page), c.lines) << c.name;
        // Titles come from outside the program, so values are shown as plain text and the markup
        // case appears letter for letter.
        for (QLabel* value : allByName<QLabel>(&page, "metadataValue")) EXPECT_EQ(value->textFormat(), Qt::PlainText) << c.name;
    }
    EXPECT_TRUE(written.empty()) << written.front();
}

TEST_F(SettingsViewTest, AdaptiveEqAppliesOnlyRecordsThatArriveWhileItIsOn) {
    ASSERT_TRUE(state().buses().addBusByDeviceUID("sim:system-output"));
    const Uuid bus = state().buses().outputBusConfigs.get().front().id;
    state().buses().selectBus(bus);
    // Reads the bands afresh at each call, so comparisons see the bus as it is now and not a copy
    // from the start.
    const auto peq = [&] { return state().buses().outputBusConfigs.get().front().userBands; };
    const auto before = peq();
    SettingsView& page = open();
    EXPECT_FALSE(byName<QCheckBox>(&page, "adaptiveEqToggle")->isChecked());

    NowPlayingMetadata first;
    first.title = "One";
    first.genre = "Rock";
    // Makes sure this genre has a suggestion; without one, unchanged bands would prove nothing
    // about the switch.
    ASSERT_TRUE(first.suggestedEQPreset());
    state().nowPlayingFollower().didReceiveNowPlayingMetadata(first);
    pump();
    EXPECT_EQ(shownLines(page), (std::vector<std::pair<std::string, std::string>>{{"Title", "One"}, {"Genre", "Rock"}}));
    EXPECT_EQ(peq(), before);

    flip(byName<QCheckBox>(&page, "adaptiveEqToggle"));
    EXPECT_EQ(settings().getBool(Key::adaptiveDspEnabled), true);
    // The earlier record also suggested a preset, so applying it late would be visible here.
    EXPECT_EQ(peq(), before) << "switching on applies nothing by itself";
    NowPlayingMetadata second;
    second.genre = "Rock";
    // A new record with the same genre is enough: its arrival triggers the preset, not a change of
    // genre.
    state().nowPlayingFollower().didReceiveNowPlayingMetadata(second);
    pump();
    // The title of the first record is gone, as a new record replaces the old one instead of being
    // merged into it.
    EXPECT_EQ(shownLines(page), (std::vector<std::pair<std::string, std::string>>{{"Genre", "Rock"}}));
    ASSERT_TRUE(peq());
    EXPECT_EQ(peq()->text(), *second.suggestedEQPreset());
}

TEST_F(SettingsViewTest, KeyboardVolumeButtonsReachTheVolumeMonitor) {
    // Set before the page opens, because a page decides on its buttons from what the platform
    // offers when it is made.
    machine().mediaKeys.settingsPage = true;
    machine().mediaKeys.accessPrompt = true;
    SettingsView& page = open();
    EXPECT_EQ(byName<QLabel>(&page, "keyboardStatus")->text().toStdString(), state().master().keyboardVolumeStatus.get());
    EXPECT_EQ(byName<QPushButton>(&page, "keyboardSettings")->text(), QString::fromUtf8(support::kDesktopTexts.openKeyboardSettings));
    EXPECT_TRUE(byName<QPushButton>(&page, "keyboardSettings")->isVisible());
    EXPECT_NE(byText(&page, QString::fromUtf8(support::kDesktopTexts.keyboardVolumeExplanation)), nullptr);

    // Two rounds, so that a button that works only once would be noticed.
    for (int i = 0; i < 2; ++i) {
        reveal(byName<QPushButton>(&page, "enableKeyboard"));
        click(byName<QPushButton>(&page, "enableKeyboard"));
        click(byName<QPushButton>(&page, "checkKeyboardPermission"));
        pump();
    }
    // Enabling was clicked twice and checking twice, yet only two requests are counted: the check
    // does not ask for access.
    EXPECT_EQ(machine().mediaKeys.accessRequests, 2);
    const std::string inactive = "Inactive \u2014 start processing to use keyboard volume. DSP takes the volume keys over "
                                 "only while processing runs.";
    EXPECT_EQ(state().master().keyboardVolumeStatus.get(), inactive) << "stopped, the inactive sentence stays";
    EXPECT_EQ(byName<QLabel>(&page, "keyboardStatus")->text().toStdString(), inactive);
    click(byName<QPushButton>(&page, "keyboardSettings"));
    EXPECT_EQ(machine().mediaKeys.settingsOpened, 1);

    // A status with tags in it must appear as written.
    presetKeyboardVolumeStatus("<b>Using</b> system output volume");
    pump();
    EXPECT_EQ(byName<QLabel>(&page, "keyboardStatus")->text(), QStringLiteral("<b>Using</b> system output volume"));
    EXPECT_EQ(byName<QLabel>(&page, "keyboardStatus")->textFormat(), Qt::PlainText);

    machine().mediaKeys.settingsPage = false;
    // Asks a newly opened page, as the offer has changed since the first one was made.
    EXPECT_FALSE(byName<QPushButton>(&open(), "keyboardSettings")->isVisible());
    // Without a prompt (an X11 key grab) there is nothing to enable; the check says what it needs.
    machine().mediaKeys.accessPrompt = false;
    SettingsView& x11 = open();
    EXPECT_FALSE(byName<QPushButton>(&x11, "enableKeyboard")->isVisible());
    EXPECT_TRUE(byName<QPushButton>(&x11, "checkKeyboardPermission")->isVisible());
    EXPECT_EQ(byName<QPushButton>(&x11, "checkKeyboardPermission")->toolTip(),
              plainToolTip(QString::fromUtf8(support::kDesktopTexts.keyboardCheckHelp)));
}

// Records the controller's folder-import requests and answers them as told.
class RecordingImportChooser final : public ProfileImportChooser {
public:
    // The controller takes ownership of the chooser, so the count is kept by the test and referred
    // to from here; it must outlive the chooser.
    explicit RecordingImportChooser(int& requests) : requests_(requests) {}
    void choose(const ProfileImportRequest&, Completion completion) override {
        ++requests_;
        // Answers at once, inside the call, that no folder was chosen.
        completion(std::nullopt);
    }

private:
    int& requests_;
};

TEST_F(SettingsViewTest, ProfilesFolderShowsTheStoreFolderAndImportsThroughTheController) {
    int requests = 0;
    state().profiles().setProfileImportChooser(std::make_unique<RecordingImportChooser>(requests));
    // Leaves an error message standing, so that the end of the test can show an import without a
    // choice neither clears nor replaces it.
    state().status().report("earlier");
    SettingsView& page = open();
    EXPECT_EQ(byName<QLabel>(&page, "profilesPath")->text().toStdString(), machine().profilesDirectory().string());
    EXPECT_EQ(byName<QLabel>(&page, "profilesPath")->font().pixelSize(), 11);
    EXPECT_EQ(byName<QLabel>(&page, "profilesPath")->textFormat(), Qt::PlainText);
    EXPECT_NE(byText(&page, QString::fromUtf8(support::kDesktopTexts.profilesFolderNote)), nullptr);

    reveal(byName<QPushButton>(&page, "importProfiles"));
    EXPECT_EQ(byName<QPushButton>(&page, "importProfiles")->text(), QString::fromUtf8("Import profiles\u2026"));
    click(byName<QPushButton>(&page, "importProfiles"));
    pump();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>("earlier"));
}

TEST_F(SettingsViewTest, LocalApiShowsTheEndpointTheRouteCountAndWhetherTheServerListens) {
    SettingsView& page = open();
    // The fixture asks for any free port and its recording server never binds one.
    EXPECT_EQ(byName<QLabel>(&page, "apiEndpoint")->text(), QStringLiteral("no port chosen yet"));
    // A known text on the clipboard shows whether the button copied anything at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    reveal(byName<QToolButton>(&page, "copyEndpoint"));
    click(byName<QToolButton>(&page, "copyEndpoint"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "no address to copy";
    // Sets the port directly in the status, since no listener of this fixture would report one.
    TestWrite::set(state().status().controlServerPort, 19877);
    pump();
    EXPECT_EQ(byName<QLabel>(&page, "apiEndpoint")->text(), QStringLiteral("http://127.0.0.1:19877"));
    click(byName<QToolButton>(&page, "copyEndpoint"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:19877"));
    EXPECT_EQ(byName<QToolButton>(&page, "copyEndpoint")->toolTip(), plainToolTip(QStringLiteral("Copy endpoint URL")));

    // The reference where this copy of the program finds it.
    EXPECT_EQ(byName<QLabel>(&page, "apiNote")->text().toStdString(),
              settings::apiReferenceNote(RequestRouter::routeTexts().size(), paths::apiReferenceFile().string()));

    // The fixture's recording server never listens.
    EXPECT_EQ(byName<QLabel>(&page, "apiStatus")->text(), QStringLiteral("not reachable"));
    EXPECT_EQ(byName<RoleDot>(&page, "apiStatusDot")->role(), ColorRole::Red);
    // Only the ready flag changes here; the port was already known above while the status still
    // said "not reachable", so text and dot depend on the flag and not on the port.
    TestWrite::set(state().status().controlServerReady, true);
    pump();
    EXPECT_EQ(byName<QLabel>(&page, "apiStatus")->text(), QStringLiteral("running on loopback"));
    EXPECT_EQ(byName<RoleDot>(&page, "apiStatusDot")->role(), ColorRole::Green);
}

TEST_F(SettingsViewTest, AboutShowsTheCompiledVersionAndBuildAndOpensTheRepository) {
    SettingsView& page = open();
    EXPECT_EQ(byName<QLabel>(&page, "aboutValue-Version")->text().toStdString(), HealthClocks::appVersion());
    EXPECT_EQ(byName<QLabel>(&page, "aboutValue-Build")->text().toStdString(), settings::buildText(HealthClocks::buildNumber()));
    EXPECT_FALSE(byName<QLabel>(&page, "aboutValue-Engine")->text().isEmpty());
    EXPECT_FALSE(byName<QLabel>(&page, "aboutValue-Author")->text().isEmpty());
    // The link exists exactly when the build carries a repository address, so the test holds for
    // builds with and without one.
    EXPECT_EQ(byName(&page, "repositoryLink") != nullptr, !HealthClocks::repositoryAddress().empty());

    EXPECT_EQ(settings::versionText(""), "0.0.0");
    EXPECT_EQ(settings::buildText(""), "0");
    EXPECT_EQ(settings::versionText("1.2.3"), "1.2.3");
    EXPECT_EQ(settings::buildText("42"), "42");

    // Built on its own with given texts, so the results do not depend on how the test program was
    // compiled. The third text is the address.
    SettingsAboutRows rows({"", "", "example.org/veltro/dsp"});
    EXPECT_EQ(byName<QLabel>(&rows, "aboutValue-Version")->text(), QStringLiteral("0.0.0"));
    EXPECT_EQ(byName<QLabel>(&rows, "aboutValue-Build")->text(), QStringLiteral("0"));
    ASSERT_NE(byName<QPushButton>(&rows, "repositoryLink"), nullptr);
    EXPECT_EQ(byName<QPushButton>(&rows, "repositoryLink")->text(), QStringLiteral("example.org/veltro/dsp"));
    // The button shows the address as given, and only the link target gets the https scheme in
    // front.
    EXPECT_EQ(rows.linkTarget(), "https://example.org/veltro/dsp");
    SettingsAboutRows withoutAddress({"1", "2", ""});
    EXPECT_EQ(byName(&withoutAddress, "repositoryLink"), nullptr);
}

TEST_F(SettingsViewTest, SecondaryAndMetadataColoursFollowTheAppearanceOfThePageOrOfTheFormAlone) {
    NowPlayingMetadata record;
    record.title = "T";
    presetNowPlaying(record);
    SettingsView& page = open();
    pump();
    // Labels draw their text in the palette's WindowText colour, so the palette tells the colour
    // without taking a picture.
    const auto colourOf = [](QWidget* w) { return w->palette().color(QPalette::WindowText); };
    // The form is also tried alone, as it can be captured apart from its page. By then the page is
    // light, so turning only the form dark shows that the labels follow the nearer appearance.
    for (QWidget* target : {static_cast<QWidget*>(&page), byName<QWidget>(&page, "settingsForm")}) {
        for (const Appearance appearance : {Appearance::Dark, Appearance::Light}) {
            ViewTheme::applyAppearance(target, appearance);
            EXPECT_EQ(colourOf(byName<QLabel>(&page, "apiNote")), ViewTheme::color(ColorRole::Secondary, appearance));
            // The error line is hidden here and must still change colour, so that it is right when
            // it appears later.
            EXPECT_EQ(colourOf(byName<QLabel>(&page, "exportError")), ViewTheme::color(ColorRole::Red, appearance));
            EXPECT_EQ(colourOf(byName<QLabel>(&page, "metadataHeading")), ViewTheme::color(ColorRole::Secondary, appearance));
            // The record has a title and nothing else, so there is one line and the lookups by
            // name below can mean no other.
            ASSERT_EQ(allByName(&page, "metadataValue").size(), 1);
            EXPECT_EQ(colourOf(byName(&page, "metadataLabel")), ViewTheme::color(ColorRole::Tertiary, appearance));
            EXPECT_EQ(colourOf(byName(&page, "metadataValue")), ViewTheme::color(ColorRole::Primary, appearance));
        }
    }
}

TEST_F(SettingsViewTest, StatusSectionsCaptures) {
    const std::filesystem::path folder = machine().folders.path() / "Exports";
    std::filesystem::create_directories(folder);
    // Stored before the page opens, so the picture has a chosen folder and both of its buttons.
    MeasurementExporter::storeExportFolder(settings(), folder);
    NowPlayingMetadata record;
    // Long enough to be cut, so the picture includes a shortened line.
    record.title = "A rather long title that goes on and on until the row has to cut it somewhere near the end";
    record.artist = "The Artist";
    record.album = "Album";
    record.genre = "Jazz";
    record.bpm = 120.0;
    record.mood = "calm";
    record.isrc = "QZ0000000001";
    presetNowPlaying(record);
    SettingsView& page = open();
    // A folder that does not exist brings up the error line, which would otherwise be missing from
    // the picture.
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{machine().folders.path() / "missing"});
    reveal(byName<QPushButton>(&page, "chooseExportFolder"));
    click(byName<QPushButton>(&page, "chooseExportFolder"));
    pump();
    ASSERT_TRUE(byName<QLabel>(&page, "exportError")->isVisible());

    // Gives the sections their final places, as their geometry serves below as scroll position and
    // window height.
    byName<QWidget>(&page, "settingsForm")->adjustSize();
    for (const auto& [name, from, to] : {std::tuple{"SettingsView-export-startup", SettingsView::Section::KeyboardVolume, SettingsView::Section::Startup},
                                         std::tuple{"SettingsView-adaptive-api-about", SettingsView::Section::AdaptiveDsp, SettingsView::Section::About}}) {
        const int top = sectionOf(&page, from)->geometry().top();
        const int bottom = sectionOf(&page, to)->geometry().bottom();
        byName<QScrollArea>(&page, "settingsScroll")->verticalScrollBar()->setValue(top - 10);
        // The height is the span of the sections plus 40 pixels. Scrolled to 10 above the first
        // section, that leaves about 10 pixels over them and 30 below.
        page.resize(720, bottom - top + 40);
        pump();
        // Set again because the resize changes the scroll range and can move the position set
        // before it.
        byName<QScrollArea>(&page, "settingsScroll")->verticalScrollBar()->setValue(top - 10);
        capture(&page, QString::fromUtf8(name));
    }
}

}  // namespace
}  // namespace veltro::testing
