// Numbers typed under a decimal-comma locale: the locale's comma and the point both read, in every
// kind of typed entry (a knob's readout, a fader's field, an EQ band row's knob).
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <functional>
#include <memory>
#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/EQEditor/EQBandRow.hpp"
#include "Views/EQEditor/TestBands.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro::testing {
namespace {

// Drives the mixer and an EQ band row under two separate locale settings: Qt's default, switched
// in the constructor, and the C library's, switched by processLocale. Tests open only the widget
// they need, type through typeInto, and then read the stored bus or the band the row reported.
class LocaleTypedNumbersTest : public ControllerViewTest {
protected:
    // qtBefore is a member, so it has already captured the current default locale by the time this
    // body replaces it.
    LocaleTypedNumbersTest() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Qt's default locale belongs to the whole process, so leaving German in place would reach
    // tests that run later in the same program.
    ~LocaleTypedNumbersTest() override { QLocale::setDefault(qtBefore); }

    void openMixer() {
        // With a single bus, the one strip found by name and the front entry read by stored() are
        // the same bus.
        presetBuses({OutputBusConfig("Desk", "sink-0")});
        mixer = std::make_unique<ConsoleMixer>(
            ConsoleMixerFaces{state().status(), state().buses(), state().master(), state().meters(), state().stalls(),
                              state().operatorWindow()});
        mixer->resize(1228, 828);
        mixer->show();
        activate(mixer.get());
        pump();
    }
    void openBandRow() {
        // The row is built without a controller. Its second callback copies the changed band into
        // reportedBand, which is where the band cases read their result.
        bandRow = std::make_unique<EQBandRow>(editableBand("peaking", 250, 1, 0), 1, [] {},
                                              [this](const EditableBand& band) { reportedBand = band; });
        bandRow->resize(760, 110);
        bandRow->show();
        activate(bandRow.get());
        pump();
    }
    // The one strip's controls, by object name.
    ConsoleStrip* strip() const { return byName<ConsoleStrip>(mixer.get(), QStringLiteral("consoleStrip")); }
    RotaryControl* stripDelayKnob() const { return byName<RotaryControl>(strip(), QStringLiteral("delayKnob")); }
    VerticalFader* stripFader() const { return byName<VerticalFader>(strip(), QStringLiteral("fader")); }
    QLabel* stripLevel() const { return byName<QLabel>(strip(), QStringLiteral("levelLabel")); }
    // Needs a non-empty bus list, since front() has no valid result on an empty one; openMixer()
    // has to run first.
    const OutputBusConfig& stored() { return state().buses().outputBusConfigs.get().front(); }

    // Opens the readout's editor, types `text` and presses Return.
    void typeInto(NumericField* readout, const QString& text) {
        click(readout);
        pump();
        // A fatal failure here leaves only this helper, so the calling test goes on to its own
        // checks and may report further failures.
        ASSERT_TRUE(readout->isEditing());
        // Selecting the old text makes the typed characters replace it; otherwise "7,5" would be
        // added to the number already there.
        byName<QLineEdit>(readout, QStringLiteral("numericEditor"))->selectAll();
        keys(byName<QLineEdit>(readout, QStringLiteral("numericEditor")), text);
        key(byName<QLineEdit>(readout, QStringLiteral("numericEditor")), Qt::Key_Return);
        pump();
    }
    void typeInto(VerticalFader* fader, const QString& text) {
        QWidget* track = ViewHarness::byName(fader, QStringLiteral("faderTrack"));
        // The fader has no readout to click: its field opens by a double click on the track, here
        // at half height.
        doubleClick(track, QPoint(14, track->height() / 2));
        pump();
        ASSERT_TRUE(fader->isFieldOpen());
        byName<QLineEdit>(fader, QStringLiteral("faderField"))->selectAll();
        keys(byName<QLineEdit>(fader, QStringLiteral("faderField")), text);
        key(byName<QLineEdit>(fader, QStringLiteral("faderField")), Qt::Key_Return);
        pump();
    }

    // Declared before the widgets, so it exists before they are built and outlives them when the
    // members are destroyed in reverse order.
    const test::DecimalCommaLocale processLocale;  // the C library's numbers follow de_DE as well
    const QLocale qtBefore;
    std::unique_ptr<ConsoleMixer> mixer;
    std::unique_ptr<EQBandRow> bandRow;
    std::optional<EditableBand> reportedBand;
};

TEST_F(LocaleTypedNumbersTest, TheLocalesCommaAndThePointBothStoreTheNumber) {
    enum class Entry { stripDelay, stripFader, bandGain, bandFrequency };
    struct Row {
        Entry entry;
        const char* typed;
        double stored;
    };
    // The rows run in order on the same widgets, so each starts from the value the previous one
    // left. The last row of a control also decides the text checked after the loop: 12.25 for the
    // delay, -3.5 for the fader and 62.5 for the frequency. Reordering rows means changing those
    // checks.
    const Row rows[] = {
        {Entry::stripDelay, "7,5", 7.5},
        {Entry::stripDelay, "12.25 ms", 12.25},
        {Entry::stripFader, "7,5", 7.5},
        {Entry::stripFader, "-7,5 dB", -7.5},
        {Entry::stripFader, "1.000", 1.0},  // a point is always a decimal mark, never +12 dB
        {Entry::stripFader, "-3.5", -3.5},
        {Entry::bandGain, "7,5", 7.5},
        {Entry::bandGain, "-2.5", -2.5},
        {Entry::bandFrequency, "1000", 1000.0},
        {Entry::bandFrequency, "62,5 Hz", 62.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const QString typed = QString::fromUtf8(row.typed);
        switch (row.entry) {
            case Entry::stripDelay:
                if (!mixer) openMixer();
                typeInto(byName<NumericField>(stripDelayKnob(), QStringLiteral("readout")), typed);
                // The delay is optional in the bus, so its presence is asserted before it is
                // dereferenced.
                ASSERT_TRUE(stored().delayMs.has_value());
                EXPECT_DOUBLE_EQ(*stored().delayMs, row.stored);
                break;
            case Entry::stripFader:
                if (!mixer) openMixer();
                typeInto(stripFader(), typed);
                // Exact comparison works because the numbers in the table have exact binary forms;
                // a value such as 0.1 would need the same rounding on both sides, hence the cast
                // to float.
                EXPECT_EQ(stored().volumeDb, static_cast<float>(row.stored));
                break;
            case Entry::bandGain:
            case Entry::bandFrequency: {
                if (!bandRow) openBandRow();
                // Clears the report of the previous row, so an entry that reports nothing fails
                // instead of passing on an old band.
                reportedBand.reset();
                // Gain and frequency share this branch: the entry picks the knob here and the
                // matching field of the reported band below.
                RotaryControl* knob = byName<RotaryControl>(bandRow.get(), row.entry == Entry::bandGain ? "gainKnob" : "frequencyKnob");
                typeInto(byName<NumericField>(knob, QStringLiteral("readout")), typed);
                ASSERT_TRUE(reportedBand.has_value());
                EXPECT_EQ(row.entry == Entry::bandGain ? reportedBand->band.gain : reportedBand->band.frequency,
                          static_cast<float>(row.stored));
                break;
            }
        }
    }
    // Shown as before, whatever the locale.
    EXPECT_EQ(stripDelayKnob()->valueText(), "12.25 ms");
    // The knob shows whole hertz although the band keeps the fraction: 62.5 is reported unchanged
    // and reads "63 Hz".
    EXPECT_EQ(byName<RotaryControl>(bandRow.get(), "frequencyKnob")->valueText(), "63 Hz");
    EXPECT_EQ(stripLevel()->text(), QStringLiteral("-3.5 dB"));
}

}  // namespace
}  // namespace veltro::testing
