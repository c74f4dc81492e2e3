/*
 * Drives the editor of a single output bus with clicks, keys and wheel turns, and checks both the
 * widgets and the stored bus. Edits go from a control to the bus controller, which stores them at
 * once; changes made elsewhere reach the widgets only when pump() runs the event loop. The fixture
 * records a copy of bus A whenever the bus list changes, which shows how often the editor writes
 * and that merely showing a value writes nothing. Several tests leave out the pump on purpose to
 * catch the view while it lags behind the store.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Widgets/Controls/BusControlTest.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Routing/OutputCapControl.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

// A section added by an embedder: counts the copies it is handed.
class RecordingSection final : public BusEditorSection {
public:
    // Stores the id and the flag instead of the bus itself, which is enough to tell a switch to
    // another bus from an edit of the same one.
    void setBus(const OutputBusConfig& bus, bool anotherBus) override { copies.emplace_back(bus.id, anotherBus); }
    std::vector<std::pair<Uuid, bool>> copies;
};

class BusConfigEditorTest : public BusControlTest {
protected:
    // The editor is a member and so already exists, holding A's id, before the bus list contains
    // A. It has to pick the bus up when the list is set here.
    BusConfigEditorTest() {
        addNamedDevice("usb:desk", "Desk Monitor");
        addNamedDevice("usb:sub", "Sub", 8);
        a.volumeDb = -6.5f;
        a.delayMs = 3.0;
        b.isMuted = true;
        b.polarityInverted = true;
        presetBuses({a, b});
        // Runs after the devices and buses are in place: the buses name their devices by UID, and
        // those are matched to device ids here.
        DspAppStateTestAccess::resolveDeviceIDs(state());
        editor.resize(640, 900);
        editor.show();
        activate(&editor);
        // Connected last, so the setup above leaves no entries. Whatever bus was changed, the
        // entry is a copy of A; a signal for a list without A adds nothing.
        recorder = state().buses().outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>& buses) {
            if (const OutputBusConfig* bus = findOutputBus(buses, a.id)) history.push_back(*bus);
        });
    }

    // A click on a switch's box, as the user flips it.
    void flip(QCheckBox* box) { click(box, QPoint(8, box->height() / 2)); }

    // The editor's parts, by object name.
    QWidget* form() { return byName(&editor, "editorForm"); }
    QScrollArea* scrollArea() { return byName<QScrollArea>(&editor, "editorScroll"); }
    UnavailableView* placeholder() { return byName<UnavailableView>(&editor, "editorPlaceholder"); }
    QLineEdit* nameField() { return byName<QLineEdit>(&editor, "nameField"); }
    BusDevicePicker* devicePicker() { return byName<BusDevicePicker>(&editor, "devicePicker"); }
    DeviceChannelPairPicker* channelPairPicker() { return byName<DeviceChannelPairPicker>(&editor, "channelPairPicker"); }
    OutputCapControl* outputCap() { return byName<OutputCapControl>(&editor, "outputCapControl"); }
    QCheckBox* enabledToggle() { return byName<QCheckBox>(&editor, "enabledToggle"); }
    QCheckBox* soloToggle() { return byName<QCheckBox>(&editor, "soloToggle"); }
    QCheckBox* mutedToggle() { return byName<QCheckBox>(&editor, "mutedToggle"); }
    QCheckBox* polarityToggle() { return byName<QCheckBox>(&editor, "polarityToggle"); }
    QWidget* polarityDot() { return byName(&editor, "polarityDot"); }
    QWidget* deviceNotConnected() { return byName(&editor, "deviceNotConnected"); }
    SteppedSlider* volumeSlider() { return byName<SteppedSlider>(&editor, "volumeSlider"); }
    QLabel* volumeText() { return byName<QLabel>(&editor, "volumeText"); }
    BusMeterView* meter() { return byName<BusMeterView>(&editor, "volumeMeter"); }
    SteppedSlider* delaySlider() { return byName<SteppedSlider>(&editor, "delaySlider"); }
    QLabel* delayText() { return byName<QLabel>(&editor, "delayText"); }
    QLabel* distanceLine() { return byName<QLabel>(&editor, "distanceLine"); }
    // The titled sections, top to bottom as laid out (the output cap's two among them).
    std::vector<QGroupBox*> sections() {
        std::vector<QGroupBox*> out;
        for (const char* name : {"generalSection", "volumeSection", "limiterSection", "clipSection", "timeAlignmentSection"})
            out.push_back(byName<QGroupBox>(form(), name));
        // Sorted by position in the form, not by the order of the names above, so a wrongly laid
        // out section shows up. The limiter and clip sections may sit inside another widget, hence
        // the mapping to the form instead of a plain y().
        std::stable_sort(out.begin(), out.end(), [this](QGroupBox* x, QGroupBox* y) {
            return x->mapTo(form(), QPoint()).y() < y->mapTo(form(), QPoint()).y();
        });
        return out;
    }

    // Members are built in the order declared: A must come before the editor, which is given its
    // id.
    OutputBusConfig a = ControllerFixture::bus("Mains", "usb:desk");
    OutputBusConfig b = ControllerFixture::bus("Sub", "usb:sub");
    BusConfigEditor editor{state().status(), state().buses(), state().meters(), a.id};
    std::vector<OutputBusConfig> history;
    // Declared after `history`, so it is destroyed first, before the vector its callback appends
    // to.
    Connection recorder;
};

// Checks every part for A, then for B with different values, so a control left over from the first
// bus would be noticed.
TEST_F(BusConfigEditorTest, ShowsTheBusInSectionsInOrderAndTurnsToAnotherBusWhole) {
    std::vector<QString> titles;
    for (QGroupBox* section : sections()) titles.push_back(section->title());
    EXPECT_EQ(titles, (std::vector<QString>{"General", "Volume", "Peak limiter", "Hard clip ceiling", "Time Alignment"}));
    EXPECT_EQ(scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    ASSERT_TRUE(editor.showsBus());
    EXPECT_EQ(nameField()->text(), QStringLiteral("Mains"));
    EXPECT_EQ(devicePicker()->bus().id, a.id);
    EXPECT_EQ(channelPairPicker()->bus().id, a.id);
    EXPECT_EQ(outputCap()->bus().id, a.id);
    EXPECT_TRUE(enabledToggle()->isChecked());
    EXPECT_TRUE(enabledToggle()->isEnabled());
    EXPECT_EQ(enabledToggle()->toolTip(), plainToolTip(QStringLiteral("Enable or silence this output")));
    EXPECT_FALSE(soloToggle()->isChecked());
    EXPECT_FALSE(mutedToggle()->isChecked());
    EXPECT_FALSE(polarityToggle()->isChecked());
    EXPECT_EQ(polarityToggle()->text(), QString::fromUtf8("Invert \u00F8"));
    EXPECT_EQ(polarityToggle()->toolTip(),
              plainToolTip(QString::fromUtf8("Phase flip \u2014 negates samples. Essential for 2.1 sub alignment when the "
                                             "sub sounds thin at the crossover point.")));
    EXPECT_FALSE(polarityDot()->isVisible());
    EXPECT_FALSE(deviceNotConnected()->isVisible());
    EXPECT_EQ(volumeText()->text(), QStringLiteral("-6.5 dB"));
    EXPECT_EQ(volumeSlider()->steppedValue(), -6.5);
    // The fixed width keeps the row from shifting as the number of digits changes while the slider
    // moves.
    EXPECT_EQ(volumeText()->width(), 62);
    EXPECT_TRUE(volumeText()->alignment().testFlag(Qt::AlignRight));
    ASSERT_NE(meter(), nullptr);
    EXPECT_EQ(meter()->busId(), a.id);
    EXPECT_EQ(meter()->width(), 18);
    EXPECT_EQ(meter()->height(), 24);
    EXPECT_EQ(delayText()->text(), QStringLiteral("3.00 ms"));
    EXPECT_EQ(delayText()->width(), 70);
    EXPECT_TRUE(distanceLine()->isVisible());
    // Delay times the speed of sound: 3 ms at 343 m/s is 1.029 m, shown as 1.03.
    EXPECT_EQ(distanceLine()->text(), QString::fromUtf8("\u2248 1.03 m physical distance"));
    // The toggles sit 18 apart at the leading edge.
    EXPECT_EQ(soloToggle()->x() - enabledToggle()->geometry().right() - 1, 18);
    // right() is x + width - 1, hence the extra 1: a switch ending at 79 and the next starting at
    // 98 are 98 - 79 - 1 = 18 apart.
    EXPECT_EQ(mutedToggle()->x() - soloToggle()->geometry().right() - 1, 18);

    // A QPointer turns null when its object is destroyed, so it can tell later whether the meter
    // was replaced or only given another id.
    QPointer<BusMeterView> firstMeter = meter();
    editor.setBusId(b.id);
    pump();
    EXPECT_EQ(nameField()->text(), QStringLiteral("Sub"));
    EXPECT_EQ(devicePicker()->bus().id, b.id);
    EXPECT_EQ(channelPairPicker()->bus().id, b.id);
    EXPECT_EQ(outputCap()->bus().id, b.id);
    EXPECT_TRUE(mutedToggle()->isChecked());
    EXPECT_TRUE(polarityToggle()->isChecked());
    EXPECT_TRUE(polarityDot()->isVisible());
    EXPECT_EQ(polarityDot()->size(), QSize(6, 6));
    EXPECT_EQ(volumeText()->text(), QStringLiteral("+0.0 dB"));
    EXPECT_EQ(volumeSlider()->steppedValue(), 0.0);
    EXPECT_EQ(delayText()->text(), QStringLiteral("0.00 ms"));
    EXPECT_EQ(delaySlider()->steppedValue(), 0.0);
    // A delay of zero has no distance to show, so the line is hidden instead of reading 0.
    EXPECT_FALSE(distanceLine()->isVisible());
    EXPECT_EQ(meter()->busId(), b.id);
    EXPECT_TRUE(firstMeter.isNull()) << "the other bus's meter is gone";
    // Setting the sliders and switches to B's values must not count as user input; otherwise
    // turning to a bus would store it again.
    EXPECT_TRUE(history.empty()) << "showing writes nothing";
}

// Tab reads the form top to bottom: the general section's rows and switches, then each section below.
TEST_F(BusConfigEditorTest, TabVisitsTheSectionsTopToBottom) {
    const auto shown = sections();
    const auto sectionOf = [&](QWidget* w) -> QString {
        for (QGroupBox* section : shown)
            if (section->isAncestorOf(w)) return section->title();
        return QStringLiteral("outside");
    };
    // More stops than the form is expected to have, so the list covers one full round; the loop
    // below cuts it off at the first repeat.
    const std::vector<QWidget*> visited = tabThrough(nameField(), 40);
    std::vector<QString> order;
    std::vector<QWidget*> general;
    for (std::size_t i = 0; i < visited.size(); ++i) {
        QWidget* w = visited[i];
        // Once round: the scroll area around the form is no stop of its own, so Tab comes back.
        const auto before = visited.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::find(visited.begin(), before, w) != before) break;
        const QString section = sectionOf(w);
        if (section == QStringLiteral("outside")) break;
        // Notes a section only when it differs from the last one, so several stops in General give
        // one entry. A Tab order that left a section and returned to it would list it twice and
        // fail the comparison.
        if (order.empty() || order.back() != section) order.push_back(section);
        if (section == QStringLiteral("General")) general.push_back(w);
    }
    EXPECT_EQ(order, (std::vector<QString>{"General", "Volume", "Peak limiter", "Hard clip ceiling", "Time Alignment"}));
    // Ensures that general[1] and the last four entries taken below exist.
    ASSERT_GE(general.size(), 5u);
    EXPECT_EQ(general.front(), nameField());
    EXPECT_TRUE(devicePicker()->isAncestorOf(general[1]));
    // The switches are counted from the end, so the number of stops inside the pickers between
    // them and the name does not matter.
    const std::vector<QWidget*> switches(general.end() - 4, general.end());
    EXPECT_EQ(switches, (std::vector<QWidget*>{enabledToggle(), soloToggle(), mutedToggle(),
                                               polarityToggle()}));
}

TEST_F(BusConfigEditorTest, TypingTheNameStoresEveryEditAndKeepsTheCaret) {
    QLineEdit* field = nameField();
    click(field);
    ASSERT_TRUE(field->hasFocus());
    // With everything selected the first key replaces the old name, so the first stored name is
    // "S" and not "MainsS".
    field->selectAll();
    keys(field, QStringLiteral("Sub L"));
    ASSERT_EQ(history.size(), 5u) << "one change per keystroke";
    EXPECT_EQ(history.front().name, "S");
    EXPECT_EQ(stored(a.id).name, "Sub L");
    EXPECT_EQ(field->text(), QStringLiteral("Sub L"));
    EXPECT_EQ(field->cursorPosition(), 5);

    // A caret in the middle stays where it is while the edit comes back.
    field->setCursorPosition(3);
    // The caret was set behind "Sub", so the dash goes in at 3 and the caret moves to 4. Writing
    // the stored name back into the field carelessly would throw it to the end.
    keys(field, QStringLiteral("-"));
    EXPECT_EQ(stored(a.id).name, "Sub- L");
    EXPECT_EQ(field->cursorPosition(), 4);

    // Cleared, or only spaces: refused as the control API refuses it, and the field says why.
    history.clear();
    QLabel* note = byName<QLabel>(&editor, "nameRefusal");
    EXPECT_FALSE(note->isVisible());
    field->selectAll();
    // One key empties the field because all of it is selected. The store keeps the old name while
    // the field stays empty, so the user can go on typing.
    key(field, Qt::Key_Backspace);
    EXPECT_TRUE(history.empty()) << "nothing stored";
    EXPECT_EQ(stored(a.id).name, "Sub- L");
    EXPECT_EQ(field->text(), QString());
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("A bus name cannot be empty or only spaces; the name stays 'Sub- L'"));
    keys(field, QStringLiteral("  "));
    EXPECT_TRUE(history.empty());
    // Return puts the stored name back; the note stays until a name is taken.
    key(field, Qt::Key_Return);
    // Setting the text puts the caret at its end, which is why the "!" typed below lands behind
    // the L.
    EXPECT_EQ(field->text(), QStringLiteral("Sub- L"));
    EXPECT_TRUE(note->isVisible());
    keys(field, QStringLiteral("!"));
    EXPECT_EQ(stored(a.id).name, "Sub- L!");
    EXPECT_FALSE(note->isVisible());
    field->selectAll();
    key(field, Qt::Key_Backspace);
    EXPECT_EQ(stored(a.id).name, "Sub- L!");

    // A name set elsewhere waits while the field is being typed in, and shows once it is left.
    state().buses().updateBusName(a.id, "Front <b>&</b>");
    pump();
    // The field still has the focus and still shows what was typed, nothing, although the store
    // has a new name.
    EXPECT_EQ(field->text(), QString());
    // Leaving the field is what lets it take over the stored name; the tags in it must show as
    // typed characters.
    soloToggle()->setFocus();
    pump();
    EXPECT_EQ(field->text(), QStringLiteral("Front <b>&</b>"));
}

TEST_F(BusConfigEditorTest, TogglesCallTheControllerAndShowWhatIsStored) {
    flip(mutedToggle());
    // Read without a pump: a switch stores its change during the click itself.
    EXPECT_TRUE(stored(a.id).isMuted);
    EXPECT_TRUE(mutedToggle()->isChecked());
    flip(mutedToggle());
    EXPECT_FALSE(stored(a.id).isMuted);

    flip(polarityToggle());
    EXPECT_TRUE(stored(a.id).polarityInverted);
    EXPECT_TRUE(polarityDot()->isVisible());
    flip(polarityToggle());
    EXPECT_FALSE(stored(a.id).polarityInverted);
    EXPECT_FALSE(polarityDot()->isVisible());

    flip(enabledToggle());
    EXPECT_FALSE(stored(a.id).isEnabled);
    EXPECT_FALSE(enabledToggle()->isChecked());
    flip(enabledToggle());
    EXPECT_TRUE(stored(a.id).isEnabled);

    // Soloing A clears B's solo; B's editor then shows it off.
    state().buses().toggleBusSolo(b.id);
    // Lets the editor hear of B's solo first. It is showing A, so its own switch stays off until
    // the flip below.
    pump();
    ASSERT_TRUE(stored(b.id).isSoloed);
    flip(soloToggle());
    EXPECT_TRUE(stored(a.id).isSoloed);
    EXPECT_FALSE(stored(b.id).isSoloed);
    EXPECT_TRUE(soloToggle()->isChecked());
    editor.setBusId(b.id);
    // Turning to another bus shows its stored flags at once, without waiting for the event loop.
    EXPECT_FALSE(soloToggle()->isChecked());

    // Solo and Muted invert the stored flag whatever the box showed: a box behind the store still
    // ends up showing the store.
    state().buses().toggleBusMute(b.id);  // B unmuted, the view not told yet
    // B starts out muted and the toggle above cleared that in the store, but without a pump the
    // box is still checked.
    ASSERT_TRUE(mutedToggle()->isChecked());
    // The click unchecks the box while the controller turns the stored flag from off to on. The
    // box therefore has to be set back to checked to agree with the store.
    flip(mutedToggle());
    EXPECT_TRUE(stored(b.id).isMuted);
    EXPECT_TRUE(mutedToggle()->isChecked());
}

TEST_F(BusConfigEditorTest, EnabledIsLockedForABusWithoutARunningOutputWhileProcessingRuns) {
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    // A's output was started with processing, so it can be switched freely. This is the contrast
    // to the bus added below.
    EXPECT_TRUE(enabledToggle()->isEnabled()) << "A runs";

    // A bus added after the start whose device refuses to start has no running output.
    machine().hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kIO,
                                   machine().hardware.deviceWithUID("sim:system-output").value());
    // The start is refused by the injected fault, but the bus itself is still added. It is in the
    // list with its flag on and has no running output.
    ASSERT_TRUE(state().buses().addBusByDeviceUID("sim:system-output"));
    // Cleared here so that only this one start failed and later starts in the test are not
    // affected.
    machine().hardware.clearFaults();
    const Uuid late = state().buses().outputBusConfigs.get().back().id;
    editor.setBusId(late);
    pump();
    EXPECT_FALSE(enabledToggle()->isEnabled());
    // Locked does not mean switched off: the box goes on showing the stored flag, which is still
    // on.
    EXPECT_TRUE(enabledToggle()->isChecked());
    EXPECT_EQ(enabledToggle()->toolTip(), plainToolTip(QStringLiteral("Stop processing to enable this output")));
    EXPECT_TRUE(soloToggle()->isEnabled() && mutedToggle()->isEnabled() && polarityToggle()->isEnabled());
    EXPECT_TRUE(volumeSlider()->isEnabled() && delaySlider()->isEnabled() && nameField()->isEnabled());

    state().processing().stopProcessing(true);
    pump();
    EXPECT_TRUE(enabledToggle()->isEnabled());
    EXPECT_EQ(enabledToggle()->toolTip(), plainToolTip(QStringLiteral("Enable or silence this output")));
    // With processing stopped the switch works again. Turning the bus off here prepares the last
    // part, which tries to turn it on while processing runs.
    flip(enabledToggle());
    EXPECT_FALSE(stored(late).isEnabled);

    // A flip the view makes before it has heard of a start is refused, reported, and springs back.
    state().processing().startProcessing();
    ASSERT_TRUE(state().status().isProcessing.get());
    // No pump since the start, so the switch is still enabled in the view and the click gets
    // through. The controller has to refuse it by itself, and the box must go back to unchecked.
    flip(enabledToggle());
    EXPECT_FALSE(stored(late).isEnabled);
    EXPECT_FALSE(enabledToggle()->isChecked());
    EXPECT_FALSE(enabledToggle()->isEnabled());
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>("Stop processing before enabling an output that is not running."));
    // Ends processing so that teardown does not begin with it running.
    state().processing().stopProcessing(true);
}

TEST_F(BusConfigEditorTest, SlidersStoreEachStepAndAModelValueBelowTheRangeIsNeverWrittenBack) {
    SteppedSlider* slider = volumeSlider();
    std::vector<double> chosen;
    QObject::connect(slider, &SteppedSlider::valueChosen, [&](double v) { chosen.push_back(v); });
    // Pixel positions are derived from the slider's own scale, so the drag reaches the intended
    // values at whatever width the slider has.
    const QPoint from = handleCentre(slider, slider->scale().indexOf(-6.5));
    const QPoint to = handleCentre(slider, slider->scale().indexOf(-1.0));
    press(slider, from);
    // Six moves along the way, each followed by a pump, so that a stored step has come back to the
    // view before the next one is made.
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseEvent(QTest::MouseMove, slider, Qt::LeftButton, {}, from + (to - from) * i / 6);
        pump();
    }
    release(slider, to);
    ASSERT_GE(chosen.size(), 2u);
    // Moves that stay within a step must not store again, so both lists have the same length and
    // can be compared entry by entry.
    ASSERT_EQ(history.size(), chosen.size()) << "one store per step";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // The slider works in double and the bus stores float, so the chosen value is narrowed
        // before comparing.
        EXPECT_EQ(history[i].volumeDb, static_cast<float>(chosen[i]));
        // A multiple of 0.5 doubled is a whole number: -6.5 gives -13 and no remainder, while -6.3
        // would give -12.6 and fail.
        EXPECT_EQ(std::fmod(chosen[i] * 2.0, 1.0), 0.0) << chosen[i];
        if (i > 0) {
            EXPECT_NE(chosen[i], chosen[i - 1]);
        }
    }
    EXPECT_EQ(volumeText()->text(), QString::fromStdString(routing::volumeText(stored(a.id).volumeDb)));

    // −80 from elsewhere: "-∞ dB", the handle at its left end, nothing written back.
    history.clear();
    state().buses().updateBusVolume(a.id, -80.0f);
    // Drops the entry that the update above made itself. What is recorded from here on would be
    // the view writing back its own clamped value.
    history.clear();
    pump();
    EXPECT_EQ(volumeText()->text(), QString::fromUtf8("-\u221E dB"));
    EXPECT_EQ(slider->value(), slider->minimum());
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(stored(a.id).volumeDb, -80.0f);
    // A step into the range stores a value of it; the step back stores −80 as it was.
    slider->setFocus();
    key(slider, Qt::Key_Right);
    // Counted from the slider's left end at -60, not from the stored -80: one step of 0.5 to the
    // right is -59.5.
    EXPECT_EQ(stored(a.id).volumeDb, -59.5f);
    EXPECT_EQ(volumeText()->text(), QStringLiteral("-59.5 dB"));
    key(slider, Qt::Key_Left);
    // The left end still stands for the value that came from elsewhere, so stepping back gives -80
    // and not -60.
    EXPECT_EQ(stored(a.id).volumeDb, -80.0f);
    EXPECT_EQ(volumeText()->text(), QString::fromUtf8("-\u221E dB"));

    // The delay: its first step shows the smallest distance.
    editor.setBusId(b.id);
    pump();
    delaySlider()->setFocus();
    key(delaySlider(), Qt::Key_Right);
    EXPECT_EQ(stored(b.id).delayMs, std::optional<double>(0.05));
    EXPECT_EQ(delayText()->text(), QStringLiteral("0.05 ms"));
    EXPECT_TRUE(distanceLine()->isVisible());
    // 0.05 ms at 343 m/s is 1.7 cm, rounded to 2; in imperial units the same distance is 0.68 in,
    // shown as 0.7.
    EXPECT_EQ(distanceLine()->text(), QString::fromUtf8("\u2248 2 cm physical distance"));
    // The unit follows the setting when it changes.
    machine().settings.setBool(UserPreferences::Key::useImperialUnits, true);
    // Nothing about the bus changed, so the text can only follow from the setting.
    pump();
    EXPECT_EQ(distanceLine()->text(), QString::fromUtf8("\u2248 0.7 in physical distance"));
}

// Scrolling the form over a slider scrolls the form; the slider takes the wheel once it has the focus.
TEST_F(BusConfigEditorTest, TheWheelScrollsTheFormUntilASliderHasTheFocus) {
    // Holds the wheel rule for the length of this test, since the editor stands here without the
    // shell.
    const FocusWheelGuard wheelRule;  // the shell's, for every window
    editor.resize(640, 260);
    pump();
    QScrollBar* bar = scrollArea()->verticalScrollBar();
    // The window was made only 260 high so that the form overflows; without anything to scroll the
    // checks below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // The volume sits near the top (the form scrolls down), the delay near the bottom (up).
    const struct {
        const char* name;
        SteppedSlider* slider;
        int notch;
    } cases[] = {{"volume", volumeSlider(), -120}, {"delay", delaySlider(), 120}};
    for (const auto& c : cases) {
        scrollArea()->ensureWidgetVisible(c.slider);
        // Takes the focus off the slider that the previous round clicked, so both sliders start
        // out unfocused.
        nameField()->setFocus();
        pump();
        history.clear();
        const int scrolledBefore = bar->value();
        // Worked out once, so all four turns hit the same spot of the editor while the form moves
        // beneath it.
        const QPoint over = c.slider->mapTo(&editor, c.slider->rect().center());
        for (int notch = 0; notch < 4; ++notch) wheel(&editor, over, {}, {0, c.notch});
        EXPECT_TRUE(history.empty()) << c.name << ": the bus stays as it was";
        EXPECT_NE(bar->value(), scrolledBefore) << c.name << ": the form scrolls";

        scrollArea()->ensureWidgetVisible(c.slider);
        pump();
        // The click gives the slider the focus but may also move its value, so the history is
        // cleared and the value read only afterwards. Clicking the middle leaves room for a step
        // up.
        click(c.slider, QPoint(c.slider->width() / 2, c.slider->height() / 2));
        ASSERT_TRUE(c.slider->hasFocus()) << c.name;
        history.clear();
        const double value = c.slider->steppedValue();
        wheel(&editor, c.slider->mapTo(&editor, c.slider->rect().center()), {}, {0, 120});
        // One notch, 120 in Qt's units, must make one store and not several.
        EXPECT_EQ(history.size(), 1u) << c.name << ": focused, the slider takes the wheel";
        EXPECT_GT(c.slider->steppedValue(), value) << c.name;
    }
}

TEST_F(BusConfigEditorTest, ChangesMadeElsewhereShowAtTheNextTurnAndAGoneBusShowsThePlaceholder) {
    state().buses().updateBusVolume(a.id, 6.0f);
    state().buses().updateBusDelay(a.id, 10.0);
    state().buses().updateBusPolarity(a.id, true);
    // All three updates are already stored, but the editor waits for the event loop and so shows
    // them together.
    EXPECT_EQ(volumeText()->text(), QStringLiteral("-6.5 dB")) << "not before the turn";
    pump();
    EXPECT_EQ(volumeText()->text(), QStringLiteral("+6.0 dB"));
    EXPECT_EQ(volumeSlider()->steppedValue(), 6.0);
    EXPECT_EQ(delayText()->text(), QStringLiteral("10.00 ms"));
    EXPECT_EQ(distanceLine()->text(), QString::fromUtf8("\u2248 3.43 m physical distance"));
    EXPECT_TRUE(polarityDot()->isVisible());

    // An unplugged device: the warning shows, the bus stays editable.
    std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
    // Id 0 stands for a device that is not present; the UID stays in the bus, so it is still the
    // same bus with the same settings.
    buses[0].deviceID = 0;
    presetBuses(buses);
    pump();
    EXPECT_TRUE(deviceNotConnected()->isVisible());
    EXPECT_NE(byText(&editor, QStringLiteral("Device not connected")), nullptr);

    RecordingSection* section = new RecordingSection;
    editor.addSection(section);
    // The section is handed the current bus while it is being added, before any pump, so it is not
    // left blank until the next change.
    ASSERT_EQ(section->copies.size(), 1u);
    EXPECT_EQ(section->copies[0], std::make_pair(a.id, true));
    // Once in the form's layout the section belongs to the form's widget, so the test does not
    // delete it.
    EXPECT_EQ(form()->layout()->indexOf(section), form()->layout()->indexOf(byName(form(), "timeAlignmentSection")) + 1)
        << "added under the last section";
    state().buses().updateBusName(a.id, "Renamed");
    pump();
    ASSERT_EQ(section->copies.size(), 2u);
    // A rename is passed on with the flag off: the section can refresh its values without starting
    // over as it would for another bus.
    EXPECT_EQ(section->copies[1], std::make_pair(a.id, false));

    state().buses().removeBus(a.id);
    pump();
    // The editor still has the removed id at this point and must find out by itself that the bus
    // no longer exists.
    EXPECT_FALSE(editor.showsBus());
    EXPECT_TRUE(placeholder()->isVisible());
    EXPECT_EQ(byName<QLabel>(placeholder(), "unavailableTitle")->text(), QStringLiteral("Select a Bus"));
    // Operations the controls would call for the gone id change nothing.
    editor.setBusId(std::nullopt);
    // Having no id at all ends in the same state as having the id of a removed bus.
    EXPECT_FALSE(editor.showsBus());
}

}  // namespace
}  // namespace veltro::testing
