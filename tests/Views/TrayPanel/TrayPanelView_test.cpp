/*
 * Shows a real tray panel over a simulated controller and compares what it displays with the
 * controller's state. A test typically prepares state through the controller or the fixture's
 * presets, builds TrayPanelView from trayPanelParts(state()), shows it, then sends clicks, keys or
 * state changes and reads the widgets back. Widgets are found by object name, so renaming one in
 * the panel breaks the lookups here. The section order is checked against panelSections(), fed
 * from the controller rather than from the panel. Where a state change does not come from a click
 * or key, pump() usually runs before the widgets are read.
 */
#include "App/TrayPanelFaces.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/UserPreferences.hpp"
#include "Profiles/Profile.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/TrayPanel/LiveSpectrumView.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/TrayPanel/OutputBusRow.hpp"
#include "Views/Support/TextScaleChange.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Models/FontScale.hpp"
#include "Models/ProgramMute.hpp"
#include "Views/TrayPanel/ProfilePicker.hpp"
#include "Views/TrayPanel/StatusBadge.hpp"
#include "Views/TrayPanel/SymbolButton.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/ProfileSwitchScene.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Models/PlaybackState.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;
using traypanel::Section;

// The object names (class names for unnamed ones) of the panel's visible sections, top to bottom.
QStringList topLevel(QWidget* panel) {
    // Works on the text outline of the widget tree, so hidden parts are left out and dividers are
    // listed like any other section. Each entry is the first word of its line, which is a class
    // and name such as "QWidget#header".
    QStringList names;
    for (const QString& line : ViewHarness::outline(panel).split(QLatin1Char('\n'))) {
        // Two leading spaces mark a direct child of the panel. The panel's own line has none and
        // is skipped by the first test; deeper descendants have three or more and are skipped by
        // the second.
        if (!line.startsWith(QStringLiteral("  ")) || line.startsWith(QStringLiteral("   "))) continue;
        names << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return names;
}

// The centre of the slider's handle where it stands.
QPoint handleCentre(const SteppedSlider* slider) {
    // The style computes the handle's rectangle from an option filled in by hand with the slider's
    // range and value. The result is in the slider's own coordinates, so it can serve directly as
    // the starting point of a drag.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    // The style places the handle by sliderPosition, so it has to be set along with the range;
    // left at its default, the rectangle would not follow the slider's value.
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Passing nullopt leaves that field absent, which is different from an empty string: the now
// playing tests rely on absence to hide the dash between artist and title.
NowPlayingMetadata track(std::optional<std::string> artist, std::optional<std::string> title) {
    NowPlayingMetadata m;
    m.artist = std::move(artist);
    m.title = std::move(title);
    return m;
}

// Adds the lookups and the expected section inputs that the tests below share. The controller
// state, the simulated machine, the presets and the input helpers come from ControllerViewTest.
class TrayPanelViewTest : public ControllerViewTest {
protected:
    // A bus on its own simulated sink, added through the controller.
    Uuid addBus(const std::string& uid) {
        // The sink is put on the simulated machine first, then the bus is requested by the same
        // uid. A refusal fails the test without ending it, and the caller goes on with a default
        // Uuid.
        machine().addDevice(uid);
        const std::optional<Uuid> id = state().buses().addBusByDeviceUID(uid);
        EXPECT_TRUE(id);
        return id.value_or(Uuid{});
    }

    // Reads the controller's configuration of a bus, not what its row displays, so a test can hold
    // the two against each other. The id has to name a configured bus, because the lookup result
    // is dereferenced at once.
    const OutputBusConfig& stored(const Uuid& id) { return *findOutputBus(state().buses().outputBusConfigs.get(), id); }

    // The panel's widgets by name.
    template <typename T = QWidget>
    static T* on(QWidget* root, const char* name) { return byName<T>(root, QString::fromLatin1(name)); }
    // The row showing a bus, or null.
    static OutputBusRow* rowOf(QWidget* panel, const Uuid& id) {
        // Searches the panel's current rows on each call, so it follows additions and removals.
        // Comparing two results as pointers therefore tells whether a row was kept or built anew.
        for (OutputBusRow* row : allByName<OutputBusRow>(panel, QStringLiteral("busRow")))
            if (row->config().id == id) return row;
        return nullptr;
    }

    // The events that showing causes are pumped before returning, because callers read geometry
    // and visibility straight afterwards.
    void showPanel(TrayPanelView& panel) {
        panel.show();
        pump();
    }

    // Derives the section inputs from the controller alone. Comparing panelSections(conditions())
    // with panel.sections() therefore shows whether the panel gathered the same facts and
    // refreshed after the last change. A condition added to the panel's sections has to be filled
    // in here too.
    traypanel::PanelConditions conditions() {
        traypanel::PanelConditions c;
        // A stalled bus, or processing on but waiting or stalled: the banner says which.
        c.stalled = !state().stalls().stalledBuses.get().empty() ||
                    (state().status().isProcessing.get() && state().status().playbackState.get().troubled());
        // Presence counts, not content: an error holding an empty string still gives hasError true
        // and so still calls for a banner.
        c.hasError = state().status().errorMessage.get().has_value();
        c.processing = state().status().isProcessing.get();
        // The ids are collected in list order, since the order of the bus rows is part of what is
        // compared.
        for (const auto& bus : state().buses().outputBusConfigs.get()) c.busIds.push_back(bus.id);
        c.noAudioSession = state().environment().noAudioSession;
        c.unreadableWorkingSet = state().status().unreadableWorkingSet.get().has_value();
        c.unreadableSettings = state().status().unreadableSettings.get().has_value();
        c.panic = state().master().isPanicActive.get();
        return c;
    }
};

TEST_F(TrayPanelViewTest, WithoutBusesOnlyThePlaceholderStandsBeforeTheConsoleLinkAndFooter) {
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);

    EXPECT_EQ(panel.width(), 440);
    // The complete list is compared, so an extra divider, a missing one or an empty section left
    // visible fails here even if the named sections are right.
    EXPECT_EQ(topLevel(&panel),
              (QStringList{"QWidget#header", "QWidget#divider", "QWidget#master", "QWidget#divider", "QLabel#noBuses",
                           "QWidget#divider", "QWidget#links", "QWidget#footer"}));
    EXPECT_EQ(on<QPushButton>(&panel, "openWebConsole")->parentWidget()->objectName(), QStringLiteral("links"));
    EXPECT_EQ(on<QPushButton>(&panel, "operator")->parentWidget()->objectName(), QStringLiteral("links"));
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    EXPECT_EQ(on<QLabel>(&panel, "noBuses")->text(), QStringLiteral("No output buses configured"));
    EXPECT_EQ(on<QLabel>(&panel, "noBuses")->contentsMargins(), QMargins(0, 16, 0, 16));
    EXPECT_EQ(on<QLabel>(&panel, "noBuses")->width(), 440);

    EXPECT_EQ(on<QLabel>(&panel, "statusText")->text(), QStringLiteral("Inactive"));
    EXPECT_EQ(on<StatusBadge>(&panel, "statusBadge")->dotColor(), ColorRole::Grey);
    EXPECT_FALSE(on<QLabel>(&panel, "bypassBadge")->isVisible());
    EXPECT_FALSE(on<LiveSpectrumView>(&panel, "spectrumStripView")->isVisible());
    EXPECT_EQ(on<QLabel>(&panel, "masterLevel")->text(), QStringLiteral("0.0 dB"));
    EXPECT_FALSE(on<QLabel>(&panel, "activeProfile")->isVisible());
    EXPECT_EQ(on<QPushButton>(&panel, "startStop")->text(), QStringLiteral("Start"));
    EXPECT_FALSE(on<QPushButton>(&panel, "compare")->isVisible());
    EXPECT_FALSE(on<ProfilePicker>(&panel, "profilePicker")->isVisible()) << "no stored profile";
    EXPECT_FALSE(on(&panel, "nowPlaying")->isVisible());
    // If the panel stayed lower than its layout's full size hint, the layout would have to press
    // widgets below their preferred height.
    EXPECT_GE(panel.height(), panel.layout()->totalSizeHint().height()) << "nothing squeezed";
    // Every control is a Tab stop.
    for (QAbstractButton* b : panel.findChildren<QAbstractButton*>())
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus) << b->objectName().toStdString();
    // The loop above covers buttons, hidden ones included, since findChildren does not look at
    // visibility. The slider is no button and needs its own check.
    EXPECT_TRUE(on<SteppedSlider>(&panel, "masterSlider")->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(ViewHarness::duplicateShortcuts(&panel).isEmpty());

    capture(&panel, QStringLiteral("TrayPanelView-stopped-empty"));
}

// The three buses differ so that each row tells something of its own: the first has a device and
// markup in its name, the second is muted with a level set, the third is disabled and below the
// lowest level shown as a number.
TEST_F(TrayPanelViewTest, BusRowsFollowTheListWithInsetLinesBetweenThemAndShowOutsideTextLiterally) {
    // As rich text this name would lose its tags and appear as a bold "A&B"; the check further
    // down wants the characters themselves.
    OutputBusConfig a = ControllerFixture::bus("<b>A&B</b>", "sink.a");
    a.deviceID = 7;  // its device was found: the dot is green
    OutputBusConfig b = ControllerFixture::bus("Sub", "sink.b");
    b.isMuted = true;
    b.volumeDb = -12.5f;
    OutputBusConfig c = ControllerFixture::bus("Patio", "sink.c");
    c.isEnabled = false;
    c.volumeDb = -70.0f;
    presetBuses({a, b, c});
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);

    // This one is fatal because the lines below dereference the rows found by these ids, and a
    // missing row would be a null pointer.
    ASSERT_EQ(panel.rowOrder(), (std::vector<Uuid>{a.id, b.id, c.id}));
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    EXPECT_TRUE(on(rowOf(&panel, a.id), "rowDivider")->isVisible());
    EXPECT_TRUE(on(rowOf(&panel, b.id), "rowDivider")->isVisible());
    // Each row carries its own line and the last row hides it, so three rows show two lines.
    EXPECT_FALSE(on(rowOf(&panel, c.id), "rowDivider")->isVisible());
    EXPECT_FALSE(on<QLabel>(&panel, "noBuses")->isVisible());
    EXPECT_LT(rowOf(&panel, a.id)->y(), rowOf(&panel, b.id)->y());
    EXPECT_LT(rowOf(&panel, b.id)->y(), rowOf(&panel, c.id)->y());
    EXPECT_EQ(on(rowOf(&panel, a.id), "rowDivider")->x(), 0);
    // The divider widget starts at the row's left edge, and the inset comes from its layout's
    // margins of 12 on both sides, not from its position.
    EXPECT_EQ(on(rowOf(&panel, a.id), "rowDivider")->layout()->contentsMargins(), QMargins(12, 0, 12, 0));

    EXPECT_EQ(on<ElidedLabel>(rowOf(&panel, a.id), "busName")->text(), QStringLiteral("<b>A&B</b>"));
    EXPECT_EQ(on<ElidedLabel>(rowOf(&panel, a.id), "busName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(on<QLabel>(rowOf(&panel, a.id), "busLevel")->text(), QStringLiteral("0.0"));
    // The stored level of this bus is -12.5 dB, but the mute takes precedence in the text.
    EXPECT_EQ(on<QLabel>(rowOf(&panel, b.id), "busLevel")->text(), QStringLiteral("Muted"));
    EXPECT_EQ(on<SymbolButton>(rowOf(&panel, b.id), "busMute")->symbol(), QStringLiteral("speaker.slash"));
    EXPECT_EQ(on<SymbolButton>(rowOf(&panel, b.id), "busMute")->role(), ColorRole::Red);
    EXPECT_EQ(on<SymbolButton>(rowOf(&panel, a.id), "busMute")->symbol(), QStringLiteral("speaker.wave.1"));
    EXPECT_EQ(on<QLabel>(rowOf(&panel, c.id), "busLevel")->text(), QStringLiteral("-\u221e")) << "disabled still shows its level";
    EXPECT_EQ(rowOf(&panel, c.id)->dotColor(), ColorRole::Grey);
    EXPECT_EQ(rowOf(&panel, b.id)->dotColor(), ColorRole::Grey) << "its device is not listed";
    EXPECT_EQ(rowOf(&panel, a.id)->dotColor(), ColorRole::Green);

    BusMeterView* meter = on<BusMeterView>(rowOf(&panel, a.id), "meter");
    EXPECT_EQ(meter->busId(), a.id);
    EXPECT_FALSE(meter->isHorizontal());
    EXPECT_EQ(meter->size(), QSize(14, 24));

    // Solo on another bus silences this one without changing its text; the mute button flips its own flag.
    state().buses().toggleBusSolo(b.id);
    pump();
    // Being silenced by another bus's solo is not the same as being muted: the row keeps showing
    // the bus's own level, here 0.0.
    EXPECT_EQ(on<QLabel>(rowOf(&panel, a.id), "busLevel")->text(), QStringLiteral("0.0"));
    click(on<SymbolButton>(rowOf(&panel, a.id), "busMute"));
    EXPECT_TRUE(stored(a.id).isMuted);
    EXPECT_EQ(on<QLabel>(rowOf(&panel, a.id), "busLevel")->text(), QStringLiteral("Muted"));

    // Removing the last bus moves the missing line to the new last row; an emptied list shows the placeholder.
    state().buses().removeBus(c.id);
    pump();
    // With the third bus gone, the second is last in the list, and its line would otherwise
    // separate it from nothing.
    EXPECT_FALSE(on(rowOf(&panel, b.id), "rowDivider")->isVisible());
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    presetBuses({});
    pump();
    EXPECT_TRUE(on<QLabel>(&panel, "noBuses")->isVisible());
    EXPECT_TRUE(panel.rowOrder().empty());
}

TEST_F(TrayPanelViewTest, StartingProcessingTurnsTheBadgeActiveAndInsertsTheSpectrumStrip) {
    addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    EXPECT_FALSE(on<LiveSpectrumView>(&panel, "spectrumStripView")->isVisible());

    state().processing().startProcessing();
    pump();
    // Fatal, because the checks that follow describe a running panel and would only add noise if
    // the start had failed.
    ASSERT_TRUE(state().status().isProcessing.get());
    EXPECT_EQ(on<QLabel>(&panel, "statusText")->text(), QStringLiteral("Active"));
    EXPECT_EQ(on<StatusBadge>(&panel, "statusBadge")->dotColor(), ColorRole::Green);
    EXPECT_TRUE(on<LiveSpectrumView>(&panel, "spectrumStripView")->isVisible());
    EXPECT_TRUE(on<LiveSpectrumView>(&panel, "spectrumStripView")->isLive());
    EXPECT_EQ(on<LiveSpectrumView>(&panel, "spectrumStripView")->height(), 40);
    // The panel is 440 wide and the strip leaves 24 of that free, which gives 416.
    EXPECT_EQ(on<LiveSpectrumView>(&panel, "spectrumStripView")->width(), 440 - 24);
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    EXPECT_EQ(on<QPushButton>(&panel, "startStop")->text(), QStringLiteral("Stop"));
    // The strip appears while the panel is already on screen, so the window has to take on the
    // extra height; otherwise the other sections would be squeezed to make room.
    EXPECT_GE(panel.height(), panel.layout()->totalSizeHint().height()) << "the panel grew";

    state().processing().stopProcessing(true);
    pump();
    EXPECT_FALSE(on<LiveSpectrumView>(&panel, "spectrumStripView")->isVisible());
    EXPECT_EQ(on<QLabel>(&panel, "statusText")->text(), QStringLiteral("Inactive"));
}

// Two conditions are kept apart here: the header badge follows the comparison alone, while the
// footer button also needs processing to be on. The comparison is therefore switched on first with
// processing off, and only then is processing started.
TEST_F(TrayPanelViewTest, ComparingShowsTheHeaderBadgeAlsoWhenStoppedAndTheFooterButtonOnlyWhileProcessing) {
    addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);

    ASSERT_TRUE(state().master().toggleABCompare()) << "accepted: no output runs";
    pump();
    EXPECT_TRUE(on<QLabel>(&panel, "bypassBadge")->isVisible());
    EXPECT_EQ(on<QLabel>(&panel, "bypassBadge")->text(), QStringLiteral("EQ BYPASSED"));
    EXPECT_FALSE(on<QPushButton>(&panel, "compare")->isVisible());

    state().processing().startProcessing();
    pump();
    ASSERT_TRUE(state().status().isProcessing.get());
    // Fatal, since the button is clicked below and a click on a hidden button would prove nothing.
    ASSERT_TRUE(on<QPushButton>(&panel, "compare")->isVisible());
    EXPECT_EQ(on<QPushButton>(&panel, "compare")->text(), QStringLiteral("EQ BYPASSED"));
    EXPECT_EQ(on<QPushButton>(&panel, "compare")->toolTip().contains(QStringLiteral("keep crossover, level, and speaker controls")),
              true);

    click(on<QPushButton>(&panel, "compare"));
    EXPECT_FALSE(state().master().isABComparing.get());
    // The label names the present state, not what a click would do: "EQ BYPASSED" while comparing,
    // "EQ ON" otherwise. The button stays because processing is still on, whereas the header badge
    // goes.
    EXPECT_EQ(on<QPushButton>(&panel, "compare")->text(), QStringLiteral("EQ ON"));
    EXPECT_FALSE(on<QLabel>(&panel, "bypassBadge")->isVisible());
}

// The two banners have different sources: the stall banner comes from the list of stalled buses,
// the error banner from the status message. Dismissing changes the message only, so the stall
// banner can go only when its bus leaves the list.
TEST_F(TrayPanelViewTest, StallAndErrorGiveTwoBannersAndDismissingClearsOnlyTheError) {
    const Uuid bus = addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);

    presetStalledBuses({bus});
    // The angle brackets and the ampersand check that a message from outside is displayed as plain
    // text and not read as markup.
    state().status().report("Could not start the stream on <sink> & co");
    pump();
    ASSERT_TRUE(on(&panel, "stallBanner")->isVisible());
    ASSERT_TRUE(on(&panel, "errorBanner")->isVisible());
    EXPECT_LT(on(&panel, "stallBanner")->y(), on(&panel, "errorBanner")->y()) << "stall first";
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    EXPECT_EQ(on<QLabel>(on(&panel, "stallBanner"), "bannerText")->text(),
              QStringLiteral("Output stalled \u2014 check the affected bus"));
    EXPECT_EQ(on<QLabel>(on(&panel, "errorBanner"), "bannerText")->text(),
              QStringLiteral("Could not start the stream on <sink> & co"));
    EXPECT_EQ(on<QLabel>(on(&panel, "errorBanner"), "bannerText")->textFormat(), Qt::PlainText);

    // The button pressed belongs to the stall banner, yet it is the error that is cleared. The
    // stall itself cannot be dismissed by the user.
    click(on<QAbstractButton>(on(&panel, "stallBanner"), "dismiss"));
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    EXPECT_TRUE(on(&panel, "stallBanner")->isVisible()) << "stays while the bus is stalled";
    EXPECT_FALSE(on(&panel, "errorBanner")->isVisible());

    // An empty error text still shows its banner; its own button clears it.
    state().status().report(std::string());
    pump();
    EXPECT_TRUE(on(&panel, "errorBanner")->isVisible());
    EXPECT_EQ(on<QLabel>(on(&panel, "errorBanner"), "bannerText")->text(), QString());
    // The stall list is emptied before the error's button is pressed, and nothing is read until
    // both have happened. Afterwards neither banner has a reason left.
    presetStalledBuses({});
    click(on<QAbstractButton>(on(&panel, "errorBanner"), "dismiss"));
    EXPECT_FALSE(on(&panel, "stallBanner")->isVisible());
    EXPECT_FALSE(on(&panel, "errorBanner")->isVisible());
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
}

// While processing is on but waits, the stall banner says why and the badge says "Waiting", from
// the one published state; both come back when it plays.
TEST_F(TrayPanelViewTest, WhileProcessingWaitsTheBannerAndTheBadgeSayWhy) {
    addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    // The processing flag and the playback state are written directly, which allows a combination
    // that would otherwise need an audio server that is down.
    presetProcessing(true);
    TestWrite::set(state().status().playbackState,
                   PlaybackState{PlaybackState::Kind::waiting, "PipeWire, the audio server, is not running"});
    pump();
    ASSERT_TRUE(on(&panel, "stallBanner")->isVisible());
    // The detail from the playback state is appended to a fixed opening. The other stall text,
    // "Output stalled", belongs to the case in which a particular bus is listed as stalled.
    EXPECT_EQ(on<QLabel>(on(&panel, "stallBanner"), "bannerText")->text(),
              QStringLiteral("Processing is on, but nothing plays: PipeWire, the audio server, is not running"));
    auto* badge = on<StatusBadge>(&panel, "statusBadge");
    EXPECT_EQ(badge->dotColor(), ColorRole::Orange);
    EXPECT_EQ(on<QLabel>(badge, "statusText")->text(), QStringLiteral("Waiting"));
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));

    // Processing stays on and only the playback state changes, so the banner's disappearance and
    // the green dot can come from nothing else.
    TestWrite::set(state().status().playbackState, PlaybackState{PlaybackState::Kind::playing, ""});
    pump();
    EXPECT_FALSE(on(&panel, "stallBanner")->isVisible());
    EXPECT_EQ(badge->dotColor(), ColorRole::Green);
}

// The panic, the master mute flag and the level are three separate things. The test moves the flag
// under an active panic to show that the gain stays at zero, then clears the panic and checks that
// the gain returns.
TEST_F(TrayPanelViewTest, APanicIsSaidWithItsClearAndTheMasterMuteFlipsWhileTheGainStaysSilent) {
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    state().master().setMasterVolume(-70.0f);
    pump();
    // A level of -70 is below the range the text gives as a number, so the infinity sign is shown.
    // The master's text carries the unit, unlike the texts in the bus rows.
    EXPECT_EQ(on<QLabel>(&panel, "masterLevel")->text(), QStringLiteral("-\u221e dB"));

    state().master().triggerPanic();
    pump();
    // The flag is read after the panic instead of being assumed, so the test does not depend on
    // whether a panic sets it. Two clicks have to flip it and flip it back from either starting
    // point.
    const bool before = state().master().isMasterMuted.get();
    click(on<SymbolButton>(&panel, "masterMute"));
    EXPECT_EQ(state().master().isMasterMuted.get(), !before);
    EXPECT_EQ(state().router().masterGain(), 0.0) << "panic holds the gain";
    click(on<SymbolButton>(&panel, "masterMute"));
    EXPECT_EQ(state().master().isMasterMuted.get(), before);
    // One of the two clicks leaves the flag unmuted, and the gain was zero after both. The silence
    // therefore comes from the panic and not from the mute.
    EXPECT_EQ(state().router().masterGain(), 0.0);

    // The panic is said above the master, as the mixer window says it, with its clear.
    EXPECT_TRUE(on(&panel, "panicBar")->isVisible());
    EXPECT_EQ(on<QLabel>(&panel, "panicText")->text(), QString::fromUtf8("PANIC \u2014 Master muted"));
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    // The check runs for each picture with the appearance it was drawn in, because the expected
    // red is looked up per appearance.
    capture(&panel, QStringLiteral("TrayPanel-panic"), [&](const QImage& picture, Appearance appearance) {
        EXPECT_TRUE(shows(picture, &panel, on(&panel, "panicText"), ViewTheme::color(ColorRole::Red, appearance)))
            << "the panic is said in red";
    });

    // Muted reads "Muted" at any level, with the red slashed speaker.
    if (!state().master().isMasterMuted.get()) click(on<SymbolButton>(&panel, "masterMute"));
    EXPECT_EQ(on<QLabel>(&panel, "masterLevel")->text(), QStringLiteral("Muted"));
    EXPECT_EQ(on<SymbolButton>(&panel, "masterMute")->symbol(), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(on<SymbolButton>(&panel, "masterMute")->role(), ColorRole::Red);
    click(on<QPushButton>(&panel, "unmute"));
    pump();
    EXPECT_FALSE(state().master().isPanicActive.get());
    EXPECT_FALSE(on(&panel, "panicBar")->isVisible());
    // Only a gain above zero is asked for, because the level has stayed at its low setting
    // throughout.
    EXPECT_GT(state().router().masterGain(), 0.0) << "the master plays again";
    // Brings the flag to unmuted if it is not already, since the symbol and the role below are
    // those of an unmuted master.
    if (state().master().isMasterMuted.get()) click(on<SymbolButton>(&panel, "masterMute"));
    EXPECT_EQ(on<SymbolButton>(&panel, "masterMute")->symbol(), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(on<SymbolButton>(&panel, "masterMute")->role(), ColorRole::Primary);
}

// Every stored level is recorded while the handle is dragged, so the snapping is checked on each
// step and not just on the final value. The last level is then followed to the settings, the text
// and the released handle.
TEST_F(TrayPanelViewTest, MasterDragStoresOnlySnappedLevelsAndSavesEach) {
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    std::vector<float> levels;
    auto connection = state().master().masterVolumeDb.changed.connect([&](const float& db) { levels.push_back(db); });

    SteppedSlider* slider = on<SteppedSlider>(&panel, "masterSlider");
    EXPECT_DOUBLE_EQ(slider->steppedValue(), 0.0);
    const QPoint handle = handleCentre(slider);
    // The drag starts on the handle at 0 dB and ends at a fifth of the slider's width. Were the
    // scale linear over -60 to 12 dB, that would be near -60 + 72 / 5 = -45.6 dB, well below the
    // -30 asked for later.
    drag(slider, handle, QPoint(slider->width() / 5, handle.y()), {}, 23);
    // The callback writes into the local vector by reference, so it is disconnected before the
    // results are read and before the vector goes out of scope.
    connection.disconnect();

    ASSERT_GT(levels.size(), 3u) << "every change while dragging goes through";
    for (float db : levels) {
        // Doubling turns a multiple of half a decibel into a whole number: -12.5 gives -25 with
        // remainder 0, while -12.3 gives about -24.6 and leaves a remainder. Halves are exact in
        // binary, so comparing with exactly zero is sound.
        EXPECT_EQ(std::fmod(db * 2.0f, 1.0f), 0.0f) << db;
        EXPECT_GE(db, -60.0f);
        EXPECT_LE(db, 12.0f);
    }
    const float last = state().master().masterVolumeDb.get();
    EXPECT_LT(last, -30.0f);
    EXPECT_EQ(levels.back(), last);
    // The setting is stored as a double, so the float is widened before comparing. The two must be
    // equal without tolerance.
    EXPECT_EQ(machine().settings.getDouble(UserPreferences::Key::lastMasterVolumeDb), static_cast<double>(last));
    EXPECT_EQ(on<QLabel>(&panel, "masterLevel")->text(), QString::fromStdString(traypanel::masterLevelText(false, last)));
    EXPECT_DOUBLE_EQ(slider->steppedValue(), static_cast<double>(last)) << "the released handle shows the stored level";
}

// A row ignores a change from outside that is too small to matter, but takes the bus's exact level
// when it is shown again. The steps here are 0.04 dB, which is ignored, and 0.1 dB, which is
// taken. A drag in the row itself works differently and reports snapped levels.
TEST_F(TrayPanelViewTest, BusRowKeepsItsLevelAgainstSmallChangesAndReportsItsDragSnapped) {
    const Uuid bus = addBus("sink.desk");
    state().buses().updateBusVolume(bus, -10.0f);
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    OutputBusRow* row = rowOf(&panel, bus);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->volumeDb(), -10.0f) << "taken from the bus when shown";
    EXPECT_EQ(on<QLabel>(row, "busLevel")->text(), QStringLiteral("-10.0"));

    state().buses().updateBusVolume(bus, -10.04f);
    pump();
    // The controller now stores -10.04 while the row still holds -10.0. The slider is checked as
    // well, so that the handle does not creep while the text stands still.
    EXPECT_EQ(row->volumeDb(), -10.0f);
    EXPECT_EQ(on<QLabel>(row, "busLevel")->text(), QStringLiteral("-10.0"));
    EXPECT_DOUBLE_EQ(on<SteppedSlider>(row, "busSlider")->steppedValue(), -10.0);

    state().buses().updateBusVolume(bus, -10.1f);
    pump();
    EXPECT_EQ(row->volumeDb(), -10.1f);
    EXPECT_EQ(on<QLabel>(row, "busLevel")->text(), QStringLiteral("-10.1"));
    // The float nearest to -10.1 is off by about 4e-7 when widened to double, which is more than
    // this tolerance. The slider therefore has to give the decimal value of its step, not the
    // widened float.
    EXPECT_NEAR(on<SteppedSlider>(row, "busSlider")->steppedValue(), -10.1, 1e-9);

    // Shown again, the row takes the bus's level as it is.
    state().buses().updateBusVolume(bus, -10.12f);
    pump();
    // Measured from the -10.1 the row holds, the new level is only 0.02 away, so it is ignored
    // until the panel is hidden and shown again.
    EXPECT_EQ(row->volumeDb(), -10.1f);
    panel.hide();
    panel.show();
    pump();
    // Hiding and showing must not rebuild the row, so the pointer taken at the start is still
    // valid for the checks that follow.
    EXPECT_EQ(rowOf(&panel, bus), row) << "the same row while its id stays";
    EXPECT_EQ(row->volumeDb(), -10.12f);

    // A drag reports every change snapped, also an unchanged one, and the row shows it at once.
    std::vector<float> sent;
    // The signal carries the whole list, so the level of the one bus is picked out at each change.
    auto connection = state().buses().outputBusConfigs.changed.connect([&](const std::vector<OutputBusConfig>& buses) {
        sent.push_back(findOutputBus(buses, bus)->volumeDb);
    });
    SteppedSlider* slider = on<SteppedSlider>(row, "busSlider");
    const QPoint from = handleCentre(slider);
    // The handle moves 12 pixels to the right. With such short moves, some neighbouring positions
    // snap to the same half decibel, which the count below depends on.
    drag(slider, from, from + QPoint(12, 0), {}, 12);
    connection.disconnect();
    ASSERT_FALSE(sent.empty());
    for (float db : sent) EXPECT_EQ(std::fmod(db * 2.0f, 1.0f), 0.0f) << db;
    std::vector<float> distinct = sent;
    // Only neighbouring repeats are dropped: levels of -10, -10, -9.5 would be three reports but
    // two distinct ones. Fewer distinct levels than reports therefore means that an unchanged
    // level was reported as well.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LT(distinct.size(), sent.size()) << "moves that keep the snapped level report too";
    EXPECT_EQ(row->volumeDb(), stored(bus).volumeDb);
    EXPECT_EQ(on<QLabel>(row, "busLevel")->text(), QString::fromStdString(traypanel::busLevelText(false, row->volumeDb())));
}

// One panel is used for all the records in turn, so each case also checks that nothing of the
// previous one remains, for example the artist when only a title follows.
TEST_F(TrayPanelViewTest, NowPlayingLineShowsWhatIsPresentAndTheDashOnlyBetweenBoth) {
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    const auto shown = [&](const char* name) { return on<QLabel>(on(&panel, "nowPlaying"), name); };
    const struct {
        const char* name;
        std::optional<NowPlayingMetadata> record;
        bool line;
        QString artist;
        bool dash;
        QString title;
    } cases[] = {
        {"both", track("Ayla & <i>Co</i>", "Night Drive"), true, QStringLiteral("Ayla & <i>Co</i>"), true, QStringLiteral("Night Drive")},
        {"title only", track(std::nullopt, "Night Drive"), true, QString(), false, QStringLiteral("Night Drive")},
        {"artist only", track("Ayla", std::nullopt), true, QStringLiteral("Ayla"), false, QString()},
        {"nothing playing", std::nullopt, false, QString(), false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The button's own position is relative to its parent, so it is mapped to the panel before
        // heights are compared. The record without a track comes last, so the position taken here
        // is the one with the line still visible.
        const int controlsBefore = on<QPushButton>(&panel, "startStop")->mapTo(&panel, QPoint()).y();
        presetNowPlaying(c.record);
        pump();
        ASSERT_EQ(on(&panel, "nowPlaying")->isVisible(), c.line);
        if (!c.line) {
            EXPECT_LE(on<QPushButton>(&panel, "startStop")->mapTo(&panel, QPoint()).y(), controlsBefore) << "the control row moves up";
            continue;
        }
        // The label may shorten its visible text to fit, so the full text is compared. That needs
        // the cast, since the helper returns a plain QLabel.
        EXPECT_EQ(static_cast<ElidedLabel*>(shown("nowPlayingArtist"))->fullText(), c.artist);
        EXPECT_EQ(shown("nowPlayingSeparator")->isVisible(), c.dash);
        EXPECT_EQ(static_cast<ElidedLabel*>(shown("nowPlayingTitle"))->fullText(), c.title);
        EXPECT_EQ(shown("nowPlayingArtist")->textFormat(), Qt::PlainText);
    }
}

// Index 0 is a placeholder that stands for no profile, and the stored names follow it. Choosing
// the placeholder never loads or unloads anything here, while choosing a name makes it the active
// profile.
TEST_F(TrayPanelViewTest, ProfilePickerListsStoredNamesAndLoadsOnlyAChosenName) {
    {
        // This panel lives in its own block so that it is gone before the first profile is stored.
        // The panel below then finds the names when it is built.
        TrayPanelView panel(trayPanelParts(state()));
        showPanel(panel);
        EXPECT_FALSE(on<ProfilePicker>(&panel, "profilePicker")->isVisible()) << "no stored profile";
    }
    // Saving through the profile manager only puts the profile in the store. None becomes active,
    // which is why the picker starts on its placeholder.
    ASSERT_TRUE(state().profileManager().save(Profile("Desk")));
    ASSERT_TRUE(state().profileManager().save(Profile("Couch")));
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    ProfilePicker* picker = on<ProfilePicker>(&panel, "profilePicker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->width(), 100);
    EXPECT_EQ(picker->toolTip().contains(QStringLiteral("Switch profile")), true);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    // Desk was stored first and Couch second, so the expected order is that of the names and not
    // that of saving.
    EXPECT_EQ(items, (QStringList{"No profile", "Couch", "Desk"}));
    EXPECT_EQ(picker->currentIndex(), 0) << "no active profile";

    const auto choose = [&](int index) {
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex. The
        // signal is therefore sent by hand after the index is set, as a real choice would do.
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
        pump();
    };
    choose(0);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::nullopt);
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);

    choose(2);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Desk"));
    EXPECT_TRUE(on<QLabel>(&panel, "activeProfile")->isVisible());
    EXPECT_EQ(on<QLabel>(&panel, "activeProfile")->text(), QStringLiteral("Desk"));

    // Choosing the placeholder leaves the active profile and puts its name back.
    choose(0);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Desk"));

    // A name the store does not list selects nothing and loads nothing; a new store entry shows at the next refresh.
    ASSERT_TRUE(state().profileManager().save(Profile("Attic")));
    TestWrite::set(state().profiles().activeProfileName, std::string("Garage"));
    pump();
    // No selection is different from the placeholder: index 0 would claim that no profile is
    // active, although one is. The four entries are the placeholder, Attic, Couch and Desk.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(picker->count(), 4);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Garage"));
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
}

TEST_F(TrayPanelViewTest, TheProfileNameIsMarkedWhileTheBusesDifferFromTheProfile) {
    presetBuses({ControllerFixture::bus("Desk bus", "sim:desk")});
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    // Saving through the profile control also makes the profile active, so its name appears in the
    // panel and the buses as they are now become what later edits are compared with.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(on<QLabel>(&panel, "activeProfile")->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(on<QLabel>(&panel, "activeProfile")->toolTip().isEmpty());
    state().buses().updateBusName(state().buses().outputBusConfigs.get()[0].id, "Renamed");
    pump();
    EXPECT_EQ(on<QLabel>(&panel, "activeProfile")->text(), QStringLiteral("Desk*"));
    EXPECT_FALSE(on<QLabel>(&panel, "activeProfile")->toolTip().isEmpty());
    // Nothing is renamed back. Saving again under the same name makes the edited buses the
    // profile's content, and the mark goes because the difference is gone.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(on<QLabel>(&panel, "activeProfile")->text(), QStringLiteral("Desk"));
}

TEST_F(TrayPanelViewTest, SpaceInThePanelsWindowStartsAndStops) {
    addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    // The window is made active first, then the key is sent to the panel itself and not to a
    // button, so Space has to work without a focused control.
    activate(&panel);
    key(&panel, Qt::Key_Space);
    EXPECT_TRUE(state().status().isProcessing.get());
    key(&panel, Qt::Key_Space);
    EXPECT_FALSE(state().status().isProcessing.get());
    // The recorded reason shows that a stop by the Space key counts as the user's own.
    EXPECT_EQ(DspAppStateTestAccess::processingLifecycle(state()).record().reason, "user");
}

// Follows three buttons out of the panel: the mixer and quit actions to the shell, the console
// link to the opener of addresses. The fixture's fakes count or record the calls, and a click on a
// disabled link must leave no record.
TEST_F(TrayPanelViewTest, MixerQuitAndConsoleLinkGoToTheShellAndTheDesktop) {
    addBus("sink.desk");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);

    click(on<QPushButton>(&panel, "mixer"));
    EXPECT_EQ(shell.mixerWindowShown, 1);
    EXPECT_EQ(shell.quitRequested, 0);

    auto* console = on<QPushButton>(&panel, "openWebConsole");
    click(console);
    EXPECT_TRUE(urls.opened.empty()) << "the fixture's server has no port yet";
    // While the listener is not up the port may be someone else's: the link says why it is disabled.
    TestWrite::set(state().status().controlServerPort, 41234);
    const std::string held = "The control API port 41234 is in use by another program (user alice (uid 1001)); retrying.";
    TestWrite::set(state().status().controlServerProblem, held);
    // The two rounds cover both sources of the explanation: without a known problem a fixed
    // sentence is given, with one the problem's own text is passed on unchanged.
    for (const auto& [problem, reason] : {std::pair<std::optional<std::string>, std::string>{std::nullopt, "The control API is not listening yet."},
                                          {held, held}}) {
        TestWrite::set(state().status().controlServerProblem, problem);
        pump();
        EXPECT_FALSE(console->isEnabled());
        EXPECT_EQ(console->accessibleDescription().toStdString(), reason);
        click(console);
        EXPECT_TRUE(urls.opened.empty());
    }
    TestWrite::set(state().status().controlServerProblem, std::nullopt);
    TestWrite::set(state().status().controlServerReady, true);
    pump();
    EXPECT_TRUE(console->isEnabled());
    EXPECT_TRUE(console->toolTip().isEmpty());
    click(console);
    EXPECT_EQ(urls.opened, std::vector<std::string>{"http://127.0.0.1:41234/console/"});
    // The opener now reports failure. The attempt is still recorded as the second one, and the
    // status message stays empty.
    urls.result = false;
    click(console);
    EXPECT_EQ(urls.opened.size(), 2u);
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt) << "nothing is reported";

    state().processing().startProcessing();
    pump();
    ASSERT_TRUE(state().status().isProcessing.get());
    // Quitting ends processing as well as asking the shell to quit, so processing is started first
    // to make the stop visible.
    click(on<QPushButton>(&panel, "quit"));
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(shell.quitRequested, 1);
    const ProcessingLifecycle::Record& record = DspAppStateTestAccess::processingLifecycle(state()).record();
    EXPECT_FALSE(record.running);
    EXPECT_EQ(record.reason, "user");

    // The embedder's own shell takes the actions when given.
    FakeShellActions own;
    TrayPanelView hosted(trayPanelParts(state()), &own);
    showPanel(hosted);
    click(on<QPushButton>(&hosted, "mixer"));
    click(on<QPushButton>(&hosted, "quit"));
    EXPECT_EQ(own.mixerWindowShown, 1);
    EXPECT_EQ(own.quitRequested, 1);
    // The count is still that of the first panel's click, so the second panel did not call the
    // fixture's shell in addition to its own.
    EXPECT_EQ(shell.mixerWindowShown, 1);
}

TEST_F(TrayPanelViewTest, OperatorOpensTheOperatorWindowOnceAndBringsItForward) {
    int windows = 0;
    // The factory counts the windows it makes into the local variable, so two clicks with a count
    // of one mean that the second click reused the first window.
    state().operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(windows));
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    ASSERT_NE(on<QPushButton>(&panel, "operator"), nullptr);
    EXPECT_EQ(on<QPushButton>(&panel, "operator")->text(), QStringLiteral("Operator"));
    click(on<QPushButton>(&panel, "operator"));
    click(on<QPushButton>(&panel, "operator"));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(shell.mixerWindowShown, 0);
    EXPECT_EQ(shell.quitRequested, 0);
}

TEST_F(TrayPanelViewTest, QuitStopsAsAUserStopEvenWhenNothingRuns) {
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    click(on<QPushButton>(&panel, "quit"));
    EXPECT_EQ(shell.quitRequested, 1);
    shortcut(&panel, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(shell.quitRequested, 2) << "Ctrl+Q is the Quit button";
    // The lifecycle record is written even though processing was never started, so the intention
    // to stop is on record whichever state the user quits from.
    const ProcessingLifecycle::Record& record = DspAppStateTestAccess::processingLifecycle(state()).record();
    EXPECT_FALSE(record.running);
    EXPECT_EQ(record.reason, "user");
}

// Puts as many sections as possible on the panel at once, mainly for the picture: rows that are
// playing, muted and disabled, both banners, the comparison, a profile and a track.
TEST_F(TrayPanelViewTest, ProcessingWithThreeBusesBannersAndNowPlaying) {
    std::vector<Uuid> ids;
    for (const char* uid : {"sink.mains", "sink.sub", "sink.patio"}) ids.push_back(addBus(uid));
    // A copy is edited and then set as a whole. The ids are untouched, so those collected above
    // still name the same buses in the presets further down.
    std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
    buses[0].name = "Mains";
    buses[0].volumeDb = -6.0f;
    buses[1].name = "Sub & Bass";
    buses[1].isMuted = true;
    buses[2].name = "Patio";
    buses[2].isEnabled = false;
    buses[2].volumeDb = -18.5f;
    presetBuses(buses);
    // The comparison is switched on before the processing flag is preset, at a point where no
    // output is running.
    ASSERT_TRUE(state().master().toggleABCompare());
    ASSERT_TRUE(state().profileManager().save(Profile("Living room")));
    TestWrite::set(state().profiles().activeProfileName, std::string("Living room"));
    state().master().setMasterVolume(-12.5f);
    presetProcessing(true);
    presetStalledBuses({ids[1]});
    state().status().report("Could not start the stream for \"Patio\": the sink is gone. Check that the device is connected.");
    presetNowPlaying(track("Ayla", "Night Drive"));
    presetPeakLevels({{ids[0], {0.5f, 0.4f}}, {ids[1], {0.05f, 0.06f}}, {ids[2], {0.9f, 0.95f}}});
    presetRenderingBuses({ids[0], ids[1], ids[2]});
    std::vector<float> bands;
    for (int i = 0; i < 64; ++i) {
        const float x = static_cast<float>(i);
        // Gives the picture an uneven but repeatable curve: a ripple up to 30 dB deep under a
        // slope of 0.3 dB per band. The first band is exactly -20, and none goes below -20 - 30 -
        // 18.9 = -68.9.
        bands.push_back(-20.0f - 30.0f * std::abs(std::sin(x * 0.21f)) - x * 0.3f);
    }
    presetSpectrumBands(bands);

    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    // Lets half a second pass, so that views which change over time have had a chance to take up
    // the preset levels before the picture is made.
    advance(500ms);
    EXPECT_EQ(panel.sections(), traypanel::panelSections(conditions()));
    EXPECT_TRUE(on<QPushButton>(&panel, "compare")->isVisible());
    EXPECT_TRUE(on<QLabel>(&panel, "bypassBadge")->isVisible());
    capture(&panel, QStringLiteral("TrayPanelView-processing-three-buses"));
}

// A mute the program set reads whole under its bus's row, at every text size; the row's level
// slider and meter keep the size of the other rows'.
TEST_F(TrayPanelViewTest, AProgramMuteNoteReadsWholeAndLeavesItsRowsControlsAsTheyAre) {
    // The text scale outlives the panel, so the guard restores it when the test ends. As a
    // destructor it also runs when a fatal check returns early, and later tests then do not start
    // with large text.
    struct NormalAgain {
        ~NormalAgain() { TextScaleChange::apply(FontScale::normal); }
    } normalAgain;
    std::vector<Uuid> ids;
    for (const char* uid : {"sink.mains", "sink.sub"}) ids.push_back(addBus(uid));
    std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
    buses[1].isSoloed = true;
    presetBuses(buses);
    ASSERT_TRUE(state().buses().muteBusForSafety({ids[1], ProgramMute::Cause::masterMuted}));
    for (const FontScale scale : {FontScale::normal, FontScale::large}) {
        SCOPED_TRACE(rawValue(scale));
        // The scale is applied before the panel is built, and each round builds a new one, so
        // every size is laid out from the start.
        TextScaleChange::apply(scale);
        TrayPanelView panel(trayPanelParts(state()));
        showPanel(panel);
        OutputBusRow* plain = rowOf(&panel, ids[0]);
        OutputBusRow* muted = rowOf(&panel, ids[1]);
        ASSERT_TRUE(plain != nullptr && muted != nullptr);
        auto* note = byName<ProgramMuteNote>(muted, QStringLiteral("programMuteNote"));
        ASSERT_TRUE(note != nullptr && note->isVisible());
        QLabel* text = note->text();
        // Compares the height the wrapped text needs at its actual width with the height it was
        // given. A line too many would be cut off at the bottom.
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << "the note is clipped";
        // The note's lower edge is mapped into the row's coordinates, because the note need not be
        // a direct child of the row.
        EXPECT_LE(note->mapTo(muted, QPoint(0, note->height())).y(), muted->height()) << "the note reaches out of its row";
        // The row without a note serves as the measure instead of fixed numbers, so the comparison
        // holds at either text scale.
        for (const char* control : {"busSlider", "meter", "busMute"})
            EXPECT_EQ(on(muted, control)->size(), on(plain, control)->size()) << control;
        capture(&panel, QStringLiteral("TrayPanelView-program-mute-%1").arg(QString::fromLatin1(rawValue(scale))));
    }
}

// Loading from the picker, by a click in its list or by the keys: with unsaved changes the question
// comes first and each answer does what it says; without, the profile loads at once. The arrows only
// move the selection.
TEST_F(TrayPanelViewTest, ThePickerAsksBeforeUnsavedChangesGoByMouseAndByKeys) {
    // Each case is played once by mouse and once by keys. The scene is set again and a new panel
    // is built every time, since a case may load or save profiles and so change what the next
    // would start from.
    for (const bool byKeys : {false, true}) {
        for (const ProfileSwitchCase& c : kProfileSwitchCases) {
            SCOPED_TRACE(byKeys ? "keys" : "mouse");
            setProfileSwitchScene(state(), c);
            TrayPanelView panel(trayPanelParts(state()));
            showPanel(panel);
            activate(&panel);
            auto* picker = on<ProfilePicker>(&panel, "profilePicker");
            auto* question = on<UnsavedChangesQuestion>(&panel, "unsavedChangesQuestion");
            // The entry is looked up by its text, so the test does not depend on how many names
            // are listed before it.
            const int couch = picker->findText(QStringLiteral("Couch"));
            if (c.active) {
                ASSERT_EQ(picker->currentText(), QStringLiteral("Desk"));
            }
            if (byKeys) {
                picker->setFocus(Qt::TabFocusReason);
                // Couch is listed before Desk, and after the name shown while none is active.
                key(picker, c.active ? Qt::Key_Up : Qt::Key_Down);
                EXPECT_EQ(picker->currentIndex(), couch);
                EXPECT_EQ(state().profiles().activeProfileName.get(), c.active ? std::optional<std::string>("Desk") : std::nullopt)
                    << "an arrow loads nothing";
                EXPECT_FALSE(question->isVisible());
                // Return is what turns the moved selection into a choice. Until then neither the
                // question nor a load is allowed.
                key(picker, Qt::Key_Return);
            } else {
                picker->showPopup();
                pump();
                QAbstractItemView* list = picker->view();
                // Both the click position and the viewport it is sent to belong to the opened
                // list, not to the picker, as the rectangle is in the viewport's coordinates.
                click(list->viewport(), list->visualRect(list->model()->index(couch, 0)).center());
            }
            // A case without a button is one in which nothing would be lost, so the question must
            // not appear.
            if (c.button == nullptr) {
                EXPECT_FALSE(question->isVisible());
            } else {
                ASSERT_TRUE(question->isVisible());
                EXPECT_EQ(question->accessibleName().toStdString(), profileSwitchQuestion(c));
                EXPECT_EQ(state().profiles().activeProfileName.get(), c.active ? std::optional<std::string>("Desk") : std::nullopt)
                    << "nothing loaded yet";
                // Which button is the default depends on the case: with an active profile the
                // changes can be saved under its name, without one a name has to be given first.
                EXPECT_EQ(QApplication::focusWidget(), on(question, c.active ? "saveChanges" : "saveAs")) << "Save is the default";
                if (byKeys && std::string(c.button) == "saveChanges") capture(&panel, QStringLiteral("TrayPanelView-unsaved-changes"));
                if (byKeys && std::string(c.button) == "saveAs") capture(&panel, QStringLiteral("TrayPanelView-save-setup-first"));
                // Some answers take more than one press, so the number comes from the case. The
                // question has to be gone only after the last.
                for (int press = 0; press < pressesFor(c); ++press) click(on<QPushButton>(question, c.button));
                EXPECT_FALSE(question->isVisible());
            }
            expectProfileSwitchOutcome(state(), c);
            // Whatever the answer was, the picker has to end on the profile that is really active,
            // also when the user refused the load and the selection had already moved.
            if (const auto& active = state().profiles().activeProfileName.get()) {
                EXPECT_EQ(picker->currentText().toStdString(), *active);
            }
        }
    }
}

// A long profile name shows whole in the question, on a second line where the panel is too narrow,
// and the question stays within the panel.
TEST_F(TrayPanelViewTest, TheUnsavedChangesQuestionShowsALongNameWhole) {
    const std::string name = "Living Room by the North Window";
    TestWrite::set(state().buses().outputBusConfigs, {OutputBusConfig("Couch bus", "sim:couch")});
    ASSERT_TRUE(state().profiles().saveProfile("Couch"));
    TestWrite::set(state().buses().outputBusConfigs, {OutputBusConfig("Desk bus", "sim:desk")});
    ASSERT_TRUE(state().profiles().saveProfile(name));
    state().buses().updateBusName(state().buses().outputBusConfigs.get().at(0).id, "Edited");
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    activate(&panel);
    auto* picker = on<ProfilePicker>(&panel, "profilePicker");
    picker->setFocus(Qt::TabFocusReason);
    // Couch sorts before the long name, so one step up from the active entry reaches it, and
    // Return then asks to load it.
    key(picker, Qt::Key_Up);
    key(picker, Qt::Key_Return);
    pump();
    auto* question = on<UnsavedChangesQuestion>(&panel, "unsavedChangesQuestion");
    ASSERT_TRUE(question->isVisible());
    auto* text = on<QLabel>(question, "question");
    EXPECT_EQ(text->text().toStdString(), ProfileSwitch::questionText({name, "Couch"}));
    // The height needed at the label's present width includes any second line, so a label that
    // kept the height of a single line would fail here.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line shows";
    // The question's right edge is mapped to the panel, which catches a long name that widens the
    // question instead of wrapping.
    EXPECT_LE(question->mapTo(&panel, QPoint(question->width(), 0)).x(), panel.width());
    capture(&panel, QStringLiteral("TrayPanelView-unsaved-changes-long-name"));
    click(on<QPushButton>(question, "cancelLoad"));
}

// A selection moved by the arrows is only provisional. Leaving the picker without Return has to
// put the active name back, or the picker would show a profile that is not loaded.
TEST_F(TrayPanelViewTest, AKeyMovedSelectionLeftUnchosenGoesBackAndTheWheelChoosesNothing) {
    setProfileSwitchScene(state(), false);
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    activate(&panel);
    auto* picker = on<ProfilePicker>(&panel, "profilePicker");
    picker->setFocus(Qt::TabFocusReason);
    key(picker, Qt::Key_Up);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Couch"));
    key(picker, Qt::Key_Tab);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Desk"));
    // A value of 120 is one notch of an ordinary wheel. Both directions are tried, since an
    // ordinary Qt combo box would change its selection and report a choice.
    wheel(picker, picker->rect().center(), {}, QPoint(0, 120));
    wheel(picker, picker->rect().center(), {}, QPoint(0, -120));
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Desk"));
}

// Tab walks every control once in reading order and comes round; Shift+Tab walks back. A key acts on
// the control that shows the focus: Space on the master mute mutes, and starts nothing.
TEST_F(TrayPanelViewTest, TabReachesEveryControlInReadingOrderAndKeysActOnTheFocusedOne) {
    addBus("sink.desk");
    addBus("sink.sub");
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    presetProcessing(true);
    state().status().report("Something went wrong");
    TestWrite::set(state().status().controlServerReady, true);  // the console link is enabled, so it takes the focus too
    TrayPanelView panel(trayPanelParts(state()));
    showPanel(panel);
    activate(&panel);
    // With the focus on the panel itself, the first Tab leads to the first control, and the walk
    // below can be compared from its beginning.
    EXPECT_EQ(QApplication::focusWidget(), &panel) << "no control holds the focus when the panel opens";

    // Fourteen stops in all. The mute and slider names appear twice, as each of the two rows has
    // one pair.
    const QStringList expected{"dismiss", "masterMute", "masterSlider", "busMute", "busSlider", "busMute", "busSlider",
                               "openWebConsole", "operator", "startStop", "compare", "profilePicker", "mixer", "quit"};
    QStringList forward;
    for (int i = 0; i < expected.size(); ++i) {
        // Each key goes to the widget that holds the focus at that moment, so the walk follows the
        // panel's real focus chain.
        key(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(panel.isAncestorOf(focus));
        forward << focus->objectName();
    }
    EXPECT_EQ(forward, expected);
    key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("dismiss")) << "the walk comes round";
    QStringList backward;
    for (int i = 0; i < expected.size(); ++i) {
        key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // The walk starts from the first control, where the extra Tab left it, so the first step
        // back lands on Quit. Putting each name in front of the earlier ones restores reading
        // order for the comparison.
        backward.prepend(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(tabAgainstReadingOrder(&panel, static_cast<int>(expected.size()) - 1).isEmpty());

    QWidget* masterMute = on(&panel, "masterMute");
    masterMute->setFocus(Qt::TabFocusReason);
    // Space also starts and stops processing when no control takes it. Processing is on here, so a
    // key that reached that shortcut too would show as a stop.
    key(masterMute, Qt::Key_Space);
    EXPECT_TRUE(state().master().isMasterMuted.get());
    EXPECT_TRUE(state().status().isProcessing.get()) << "Space went to the mute only";
    QWidget* masterSlider = on(&panel, "masterSlider");
    masterSlider->setFocus(Qt::TabFocusReason);
    const float before = state().master().masterVolumeDb.get();
    // The key has to lower the stored master level, not just move the handle, so the controller's
    // value is compared with the one read before.
    key(masterSlider, Qt::Key_PageDown);
    EXPECT_LT(state().master().masterVolumeDb.get(), before) << "the focused slider takes its keys";
    auto* picker = on<ProfilePicker>(&panel, "profilePicker");
    picker->setFocus(Qt::TabFocusReason);
    key(picker, Qt::Key_Down);
    EXPECT_TRUE(state().status().isProcessing.get());
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk")) << "Down moved the selection only";
}

}  // namespace
}  // namespace veltro::testing
