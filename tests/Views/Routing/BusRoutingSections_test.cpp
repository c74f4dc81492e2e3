/*
 * Drives the sections of a bus editor with simulated clicks, keys and drags, then compares the
 * controls with the configuration stored for one bus. The fixture holds a live editor on shared
 * application state and records a copy of the bus whenever the bus list announces a change. That
 * record lets the tests tell one write from several or from none, which the final stored value
 * alone would hide. Changes made directly in the state reach the widgets through an event pump, so
 * the tests pump before they read the display. The last test checks the painted result pixel by
 * pixel.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <optional>
#include <utility>
#include <vector>

#include <filesystem>
#include <fstream>

#include "Network/LocalAPIGroups.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/BusRoutingSections.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

using FilterType = CrossoverConfig::FilterType;

// Member order matters here: bus comes first because editor is built from its id, and recorder
// comes last so that it is destroyed before the history and bus its callback uses. The constructor
// body runs after the members exist, so the sections can be added to the editor there.
class BusRoutingSectionsTest : public BusControlTest {
protected:
    BusRoutingSectionsTest() {
        addNamedDevice("usb:desk", "Desk Monitor");
        presetBuses({bus});
        DspAppStateTestAccess::resolveDeviceIDs(state());
        // The first test checks that routing sits directly after crossover in the form, so these
        // two calls must keep their order.
        editor.addSection(crossover);
        editor.addSection(routing);
        editor.resize(640, 1100);
        // The window is shown and activated because Qt gives a widget keyboard focus only in an
        // active window, and several tests focus a control before sending it a key.
        editor.show();
        activate(&editor);
        // Records the whole bus on every notification that contains it, without comparing it to
        // the previous copy. A redundant write that announces a change therefore adds an entry and
        // makes a history size check fail.
        recorder = state().buses().outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>& buses) {
            if (const OutputBusConfig* b = findOutputBus(buses, bus.id)) history.push_back(*b);
        });
    }

    // Sets the starting point without using the controls. History is cleared after the pump, so
    // the entries a test counts later come from its own actions and not from this set-up. Passing
    // nullopt stores a bus without a crossover.
    void storeCrossover(std::optional<CrossoverConfig> c) {
        state().buses().updateBusCrossover(bus.id, c);
        pump();
        history.clear();
    }
    // Clicks near the left edge, on the indicator. A check box reacts only over its indicator and
    // text, so a click at the centre could miss when the layout stretches it wider than its label.
    void flip(QCheckBox* box) { click(box, QPoint(8, box->height() / 2)); }
    // The text must match the segment's label exactly, since it forms the object name: "HP" looks
    // up "segment-HP". A failed assertion here leaves only this helper, and the calling test goes
    // on.
    void choose(SegmentedPicker* picker, const QString& text) {
        QToolButton* segment = byName<QToolButton>(picker, QStringLiteral("segment-") + text);
        ASSERT_NE(segment, nullptr) << text.toStdString();
        click(segment);
    }
    // Enters a number as a user would: two clicks open the inline editor, selecting its content
    // makes the keys replace the old number instead of adding to it, and Return commits. Inside
    // this helper the local editor hides the fixture's member of the same name.
    void type(const QString& text) {
        NumericField* field = frequencyField();
        click(field);
        click(field);
        ASSERT_TRUE(field->isEditing());
        QLineEdit* editor = byName<QLineEdit>(field, "numericEditor");
        editor->selectAll();
        keys(editor, text);
        key(editor, Qt::Key_Return);
    }
    // The sections' parts, by object name.
    QCheckBox* crossoverEnable() { return byName<QCheckBox>(crossover, "crossoverEnable"); }
    QWidget* crossoverRows() { return byName(crossover, "crossoverRows"); }
    SegmentedPicker* filterType() { return byName<SegmentedPicker>(crossover, "crossoverType"); }
    SegmentedPicker* order() { return byName<SegmentedPicker>(crossover, "crossoverOrder"); }
    SteppedSlider* frequencySlider() { return byName<SteppedSlider>(crossover, "crossoverFrequencySlider"); }
    NumericField* frequencyField() { return byName<NumericField>(crossover, "crossoverFrequencyField"); }
    QString frequencyShown() { return byName<QLabel>(frequencyField(), "numericDisplay")->text(); }
    QComboBox* routingSource() { return byName<QComboBox>(routing, "channelRoutingSource"); }
    QScrollArea* scrollArea() { return byName<QScrollArea>(&editor, "editorScroll"); }
    // Reads the application state and not the widgets, so a test can compare it with what the
    // controls show. It is empty when the crossover is off.
    std::optional<CrossoverConfig> storedCrossover() { return stored(bus.id).crossover; }

    // This is the starting value and does not follow later edits. Tests use its id and read the
    // current configuration through stored(bus.id). Its device id matches the device added in the
    // constructor.
    OutputBusConfig bus = ControllerFixture::bus("Sub", "usb:desk");
    BusConfigEditor editor{state().status(), state().buses(), state().meters(), bus.id};
    // Plain pointers are enough because the sections become child widgets of the editor's form,
    // and Qt deletes children with their parent.
    BusCrossoverSection* crossover = new BusCrossoverSection(state().buses());
    BusChannelRoutingSection* routing = new BusChannelRoutingSection(state().buses());
    std::vector<OutputBusConfig> history;
    Connection recorder;
};

TEST_F(BusRoutingSectionsTest, EnableSwitchesTheDefaultCrossoverOnAndForgetsEarlierValues) {
    EXPECT_EQ(byName<QGroupBox>(crossover, "crossoverBox")->title(), QStringLiteral("Crossover"));
    EXPECT_EQ(byName<QGroupBox>(routing, "channelRoutingBox")->title(), QStringLiteral("Channel Routing"));
    QLayout* form = byName(&editor, "editorForm")->layout();
    EXPECT_EQ(form->indexOf(routing), form->indexOf(crossover) + 1) << "added in order under the editor's own sections";
    EXPECT_GT(form->indexOf(crossover), form->indexOf(byName(&editor, "timeAlignmentSection")));
    EXPECT_EQ(crossoverEnable()->text(), QStringLiteral("Enable"));
    EXPECT_FALSE(crossoverEnable()->isChecked());
    EXPECT_FALSE(crossoverRows()->isVisible()) << "no crossover: the switch alone";

    flip(crossoverEnable());
    EXPECT_EQ(storedCrossover(), (CrossoverConfig{FilterType::lowPass, 80.0f, 4}));
    EXPECT_TRUE(crossoverEnable()->isChecked());
    ASSERT_TRUE(crossoverRows()->isVisible());
    // The selected tag carries the stored value itself, the enum number here and the order 4
    // below, and not the position of the segment.
    EXPECT_EQ(filterType()->selectedTag(), std::optional<QVariant>(static_cast<int>(FilterType::lowPass)));
    EXPECT_EQ(order()->selectedTag(), std::optional<QVariant>(qlonglong{4}));
    EXPECT_EQ(frequencySlider()->steppedValue(), 80.0);
    EXPECT_EQ(frequencyShown(), QStringLiteral("80 Hz"));
    EXPECT_EQ(filterType()->width(), 90);
    EXPECT_EQ(frequencyField()->width(), 70);

    choose(filterType(), QStringLiteral("HP"));
    // Each order adds 6 dB per octave, so 48 dB/oct is stored as order 8, and the default order 4
    // stands for 24 dB/oct.
    choose(order(), QStringLiteral("48 dB/oct"));
    type(QStringLiteral("120"));
    EXPECT_EQ(storedCrossover(), (CrossoverConfig{FilterType::highPass, 120.0f, 8}));
    EXPECT_EQ(frequencySlider()->steppedValue(), 120.0);

    // Switching off removes the whole crossover instead of marking it disabled. The high pass at
    // 120 Hz is gone, and switching on again starts from the defaults.
    flip(crossoverEnable());
    EXPECT_EQ(storedCrossover(), std::nullopt);
    EXPECT_FALSE(crossoverRows()->isVisible());
    flip(crossoverEnable());
    EXPECT_EQ(storedCrossover(), (CrossoverConfig{FilterType::lowPass, 80.0f, 4}));

    // No control is disabled while processing runs.
    state().processing().startProcessing();
    // Lets the controls react to the running state before they are checked; without it they could
    // still show the stopped state.
    pump();
    for (QWidget* w : std::initializer_list<QWidget*>{crossoverEnable(), filterType(), order(),
                                                      frequencySlider(), frequencyField(),
                                                      routingSource()})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    state().processing().stopProcessing(true);
}

TEST_F(BusRoutingSectionsTest, AnUnofferedOrderLightsNoSegmentAndSurvivesFrequencyChanges) {
    // Order 6 would be 36 dB/oct, for which the picker has no segment. The display must then
    // select nothing, since picking a neighbour would misstate the stored order.
    storeCrossover(CrossoverConfig{FilterType::highPass, 83.0f, 6});
    EXPECT_EQ(order()->selectedTag(), std::nullopt);
    EXPECT_EQ(filterType()->selectedTag(), std::optional<QVariant>(static_cast<int>(FilterType::highPass)));
    EXPECT_EQ(frequencyShown(), QStringLiteral("83 Hz"));
    EXPECT_TRUE(history.empty()) << "83 Hz is not rounded onto the slider's grid";

    frequencySlider()->setFocus();
    key(frequencySlider(), Qt::Key_Right);
    ASSERT_EQ(history.size(), 1u);
    // 83 Hz lies between two 5 Hz steps. The handle rests on the nearer one, 85, so one step to
    // the right gives 90 and not 88. The order stays 6 because a frequency change keeps the other
    // crossover values.
    EXPECT_EQ(storedCrossover(), (CrossoverConfig{FilterType::highPass, 90.0f, 6}));
}

TEST_F(BusRoutingSectionsTest, TheFieldClampsReadsTypedNumbersAndWritesOnlyChanges) {
    storeCrossover(CrossoverConfig{FilterType::lowPass, 80.0f, 4});
    struct Case {
        const char* typed;
        std::optional<float> stored;  // none: nothing written
    };
    // The cases share one stored value, so their order matters. 1200 clamps to 500 and is written;
    // 25000 also clamps to 500, which is already stored, so nothing is written. 5 then clamps to
    // 20, while "abc" holds no number and leaves that 20 alone. Moving a row can change whether it
    // expects a write.
    const Case cases[] = {
        // The limits of the slider and the control API: 20 to 500 Hz.
        {"300", 300.0f}, {"1200", 500.0f}, {"25000", std::nullopt}, {"5", 20.0f}, {"12k", std::nullopt}, {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        history.clear();
        type(QString::fromLatin1(c.typed));
        if (c.stored) {
            ASSERT_EQ(history.size(), 1u) << c.typed;
            EXPECT_EQ(storedCrossover()->frequency, *c.stored) << c.typed;
        } else {
            EXPECT_TRUE(history.empty()) << c.typed;
        }
    }
    // "12k" after 20 Hz is stored already reads 12, clamps to 20 and so changes nothing.
    EXPECT_EQ(storedCrossover()->frequency, 20.0f);

    // 1200 typed: 500 stored, the handle at its upper end.
    type(QStringLiteral("1200"));
    // Clearing before the pump isolates the refresh: an entry appearing now would mean that
    // showing 500 Hz had written a value back.
    history.clear();
    pump();
    EXPECT_EQ(frequencyShown(), QStringLiteral("500 Hz"));
    EXPECT_EQ(frequencySlider()->value(), frequencySlider()->maximum());
    EXPECT_TRUE(history.empty());
    frequencySlider()->setFocus();
    key(frequencySlider(), Qt::Key_Left);
    // One 5 Hz step below the upper limit of 500.
    EXPECT_EQ(storedCrossover()->frequency, 495.0f);
}

TEST_F(BusRoutingSectionsTest, ADragWritesOncePerStep) {
    storeCrossover(CrossoverConfig{FilterType::lowPass, 80.0f, 8});
    SteppedSlider* slider = frequencySlider();
    std::vector<double> chosen;
    QObject::connect(slider, &SteppedSlider::valueChosen, [&](double v) { chosen.push_back(v); });
    // handleCentre expects a slider position, not a frequency, so both ends of the drag are first
    // looked up on the slider's scale.
    const QPoint from = handleCentre(slider, slider->scale().indexOf(80.0));
    const QPoint to = handleCentre(slider, slider->scale().indexOf(200.0));
    press(slider, from);
    for (int i = 1; i <= 8; ++i) {
        // Moves in eighths of the way. At i = 8 the point is exactly the target, so the release at
        // the same place has no further step to report.
        QTest::mouseEvent(QTest::MouseMove, slider, Qt::LeftButton, {}, from + (to - from) * i / 8);
        pump();
    }
    release(slider, to);
    ASSERT_GE(chosen.size(), 2u);
    // Both lists must have equal length before the loop below pairs them by index. The count
    // follows the steps the slider reports, not the eight mouse moves.
    ASSERT_EQ(history.size(), chosen.size()) << "one write per step, none on release";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        ASSERT_TRUE(history[i].crossover);
        // The slider reports doubles while the configuration stores floats, hence the cast before
        // comparing.
        EXPECT_EQ(history[i].crossover->frequency, static_cast<float>(chosen[i]));
        EXPECT_EQ(history[i].crossover->order, 8);
        EXPECT_EQ(std::fmod(chosen[i], 5.0), 0.0);
    }
}

TEST_F(BusRoutingSectionsTest, SourceListsTheRoutingsAndStoresTheChoiceWhileStopped) {
    QComboBox* source = routingSource();
    std::vector<QString> items;
    for (int i = 0; i < source->count(); ++i) items.push_back(source->itemText(i));
    EXPECT_EQ(items, (std::vector<QString>{QString::fromUtf8("Stereo (L\u2192L, R\u2192R)"),
                                           QStringLiteral("Mono Sum (L+R, -3 dB)"), QStringLiteral("Left only"),
                                           QStringLiteral("Right only")}));
    EXPECT_EQ(source->toolTip(), plainToolTip(QStringLiteral("How the source stereo channels are routed onto the "
                                                             "bus's output. Use Mono Sum for subwoofers.")));
    EXPECT_EQ(source->currentIndex(), 0);
    ASSERT_FALSE(state().status().isProcessing.get());

    source->setFocus();
    // Stereo is item 0, so one press of Down selects item 1, Mono Sum.
    key(source, Qt::Key_Down);
    pump();
    EXPECT_EQ(stored(bus.id).channelRouting, ChannelRouting::monoSum);
    EXPECT_EQ(source->currentText(), QStringLiteral("Mono Sum (L+R, -3 dB)"));

    // Changes the routing behind the control's back. The combo box has to follow, and its own
    // index change must not be taken for a user's choice.
    state().buses().updateBusChannelRouting(bus.id, ChannelRouting::rightOnly);
    pump();
    EXPECT_EQ(source->currentText(), QStringLiteral("Right only"));
    EXPECT_EQ(stored(bus.id).channelRouting, ChannelRouting::rightOnly) << "showing writes nothing back";
}

TEST_F(BusRoutingSectionsTest, TheCorrectionFilterShowsWhileTheBusHasOneRemoveAsksAndItCanBeAttachedAgain) {
    auto* correction = new BusCorrectionFilterSection(state().buses());
    editor.addSection(correction);
    pump();
    EXPECT_EQ(byName<QGroupBox>(correction, "correctionFilterBox")->title(), QStringLiteral("Correction Filter"));
    EXPECT_FALSE(correction->isVisible()) << "no filter: no section";

    // Starts from the stored bus so that only the correction filter differs from the current
    // configuration.
    OutputBusConfig withFilter = stored(bus.id);
    withFilter.correctionFIR = BusCorrectionFIR{"Room correction wizard", 4096, 48000.0, "taps.wav"};
    // Attach again is offered while the filter's file is there.
    std::filesystem::create_directories(machine().correctionFiltersDirectory());
    // The directory has to exist first, because opening a file stream does not create it. The
    // stream is a temporary and closes at the end of this statement, so the file is complete
    // before the bus refers to it.
    std::ofstream(machine().correctionFiltersDirectory() / "taps.wav") << "taps";
    presetBuses({withFilter});
    pump();
    ASSERT_TRUE(correction->isVisible());
    // At 48000 Hz, 53.3 ms is 2560 samples. The delay shown is therefore not the filter's full
    // length, which would be 4096 / 48000 = 85.3 ms.
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterLine")->text(),
              QStringLiteral("4096 taps at 48000 Hz, delays every output 53.3 ms (not playing)"));
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterSource")->text(), QStringLiteral("Room correction wizard"));
    // The source is stored text. Plain format shows tag-like characters as they are, where Qt's
    // automatic format could render them as markup.
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterSource")->textFormat(), Qt::PlainText);
    EXPECT_EQ(byName<QPushButton>(correction, "removeCorrectionFilter")->text(), QStringLiteral("Remove"));
    scrollArea()->ensureWidgetVisible(correction);
    pump();
    capture(&editor, QStringLiteral("BusConfigEditor-correction-filter"));

    EXPECT_FALSE(byName<QPushButton>(correction, "attachCorrectionFilter")->isVisible());

    // Remove asks, naming the filter; Cancel keeps it.
    click(byName<QPushButton>(correction, "removeCorrectionFilter"));
    ASSERT_EQ(dialogs.waiting(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, "Remove the correction filter of 'Sub'?");
    EXPECT_EQ(dialogs.requests.back().message,
              "The bus plays without its room correction filter (Room correction wizard). The filter file stays; "
              "\u201CAttach again\u201D puts it back.");
    // The bus must keep its filter until the dialog is answered with yes. The refusal comes first,
    // so the same filter can be removed for real afterwards.
    dialogs.answerConfirm(false);
    pump();
    EXPECT_TRUE(stored(bus.id).correctionFIR);

    click(byName<QPushButton>(correction, "removeCorrectionFilter"));
    dialogs.answerConfirm(true);
    pump();
    EXPECT_FALSE(stored(bus.id).correctionFIR);
    const nlohmann::json status = ReadDocuments::build(state().apiGroups().readings).status;
    // The document is const, and reading a missing key from a const JSON object is not allowed.
    // The field must therefore be present and null, not left out.
    EXPECT_EQ(status["buses"][0]["correctionFIR"], nullptr);
    EXPECT_EQ(stored(bus.id).name, "Sub") << "the rest of the bus as it was";
    // The removed filter stays on offer.
    ASSERT_TRUE(correction->isVisible());
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterLine")->text(), 
              QStringLiteral("Removed: 4096 taps at 48000 Hz, delays every output 53.3 ms"));
    EXPECT_FALSE(byName<QPushButton>(correction, "removeCorrectionFilter")->isVisible());
    ASSERT_TRUE(byName<QPushButton>(correction, "attachCorrectionFilter")->isVisible());
    click(byName<QPushButton>(correction, "attachCorrectionFilter"));
    pump();
    // Compares the whole record, so the description, tap count, sample rate and file name must all
    // come back.
    EXPECT_EQ(stored(bus.id).correctionFIR, withFilter.correctionFIR) << "attached again";
    EXPECT_EQ(byName<QLabel>(correction, "correctionFilterLine")->text(),
              QStringLiteral("4096 taps at 48000 Hz, delays every output 53.3 ms (not playing)"));
    EXPECT_TRUE(byName<QPushButton>(correction, "removeCorrectionFilter")->isVisible());
}

TEST_F(BusRoutingSectionsTest, Picture) {
    editor.addSection(new BusImpulseResponseSection(state().buses(), state().status()));
    // Type, frequency and order all differ from the defaults, so the picture cannot pass by
    // showing a freshly enabled crossover.
    storeCrossover(CrossoverConfig{FilterType::highPass, 120.0f, 8});
    state().buses().updateBusChannelRouting(bus.id, ChannelRouting::monoSum);
    pump();
    // The pump above lets the added section be laid out first; the scroll bar's maximum depends on
    // the height of the content.
    scrollArea()->verticalScrollBar()->setValue(scrollArea()->verticalScrollBar()->maximum());
    pump();
    // The picture shows the sections' texts, the chosen type and order filled with the accent and
    // the others not, and the frequency slider filled up to its handle at 120 Hz.
    SteppedSlider* slider = frequencySlider();
    const QPoint handle = handleCentre(slider, slider->sliderPosition());
    capture(&editor, QStringLiteral("BusConfigEditor-crossover-routing-ir"), [&](const QImage& picture, Appearance appearance) {
        int looked = 0;
        EXPECT_EQ(textsNotShown(picture, &editor, &looked), QStringList());
        // An empty list of missing texts would also result from checking none, so a minimum number
        // of texts examined is required.
        EXPECT_GE(looked, 8);
        // The style lightens a checked button's fill a little; an unchecked one is far from blue.
        const QColor accent = ViewTheme::color(ColorRole::Accent, appearance);
        for (const auto& [picker, chosen] : {std::pair{filterType(), "segment-HP"}, std::pair{order(), "segment-48 dB/oct"}})
            for (QToolButton* segment : picker->findChildren<QToolButton*>()) {
                const int filled = pixelsNear(picture, areaOf(picture, &editor, segment), accent, 110);
                // The label and border cover part of the chosen segment, so a third of its area is
                // enough: a 45 by 24 segment has 1080 pixels and needs more than 360. An unchosen
                // segment must have none.
                if (segment->objectName() == QLatin1String(chosen))
                    EXPECT_GT(filled, segment->width() * segment->height() / 3) << chosen;
                else
                    EXPECT_EQ(filled, 0) << segment->objectName().toStdString();
            }
        const QColor fill = slider->palette().color(QPalette::Highlight);
        // Samples midway between the left edge and the handle, then midway between the handle and
        // the right edge. With the handle at 60 in a 300 pixel slider, these are columns 30 and
        // 180, well clear of the handle itself.
        EXPECT_TRUE(columnShows(picture, &editor, slider, handle.x() / 2, fill));
        EXPECT_FALSE(columnShows(picture, &editor, slider, (handle.x() + slider->width()) / 2, fill));
    });
}

}  // namespace
}  // namespace veltro::testing
