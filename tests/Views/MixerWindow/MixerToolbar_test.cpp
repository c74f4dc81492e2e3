/*
 * Drives the mixer window's toolbar with simulated clicks, drags and key presses, then checks what
 * it shows against the controllers' state. A test puts in place any state that must exist
 * beforehand, calls open(), and finds widgets by object name. Input changes controller values,
 * which are often read straight after it, while texts and colours that follow the state are mostly
 * read after pump(). The fixture turns colour roles into real colours for the toolbar's current
 * appearance and measures positions in toolbar coordinates, so the tests hardly depend on a theme
 * or on how widgets are nested.
 */
#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include <cmath>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "MixerWindowTest.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

// Must match the program's text exactly: it is compared both with the status controller's message
// and with the banner.
const char* const kNoBusText = "No enabled output devices found. Add and enable at least one output bus.";
const char* const kABRefusal = "EQ comparison refused: invalid voicing settings. Active speaker controls were retained.";

class MixerToolbarTest : public MixerWindowTest {
protected:
    // Looked up at each call, so the expected colours follow the appearance the toolbar really
    // has.
    Appearance appearance() const { return ViewTheme::appearanceOf(toolbar()); }
    QColor role(ColorRole r) const { return ViewTheme::color(r, appearance()); }
    // Read from a dynamic property, so a button without it gives an empty string and the
    // comparison fails instead of crashing.
    static QString symbol(const QWidget* button) { return button->property("symbol").toString(); }
    static QColor symbolColor(const QWidget* button) { return button->property("symbolColor").value<QColor>(); }
    static QColor textColor(const QWidget* w) { return w->palette().color(QPalette::WindowText); }
    // Paints the dot alone and samples its middle, away from the edge where it blends with the
    // background. For the 8 by 8 dot that is pixel (4, 4).
    QColor dotColor() const {
        QWidget* dot = on(toolbar(), "statusDot");
        return dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
    }
    // Mapped into the toolbar because an item may sit inside a group, where its own x() would be
    // relative to that group.
    int left(const QWidget* w) const { return w->mapTo(toolbar(), QPoint(0, 0)).x(); }
    // One past the last pixel, unlike QRect::right(), so a gap is simply left(next) -
    // right(previous) with no correction by one.
    int right(const QWidget* w) const { return left(w) + w->width(); }
    // A hidden banner counts as no text, so a message left in its label cannot pass for one the
    // user sees.
    QString errorBannerText() const {
        QWidget* banner = byName(view, QStringLiteral("errorBanner"));
        if (!banner->isVisible()) return {};
        return byName<QLabel>(banner, QStringLiteral("errorText"))->text();
    }
    QPoint handleCentre() const {
        SteppedSlider* slider = on<SteppedSlider>(toolbar(), "masterVolume");
        // The slider's own option builder is protected in Qt, so the fields the style needs to
        // place the handle are filled in here. The resulting rectangle is in the slider's
        // coordinates, which is what drag() is given.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    }
    // Drags the handle past one end of the slider.
    void dragHandleBeyond(int dx) {
        // Taken before the press so that the drag grabs the handle; a press on the groove would be
        // handled as a jump or a page step. The slider is 100 wide, so a dx of 200 either way
        // passes the end from any starting position.
        const QPoint from = handleCentre();
        drag(on<SteppedSlider>(toolbar(), "masterVolume"), from, from + QPoint(dx, 0));
    }
    // The toolbar as it looks with the pointer elsewhere (no hovered button).
    // The picture shows the status dot in the colour of the look, and the master readout's text.
    void captureToolbar(const char* name) {
        // Parks the pointer near the window's bottom edge, and the pump lets the hover look
        // disappear before the picture is taken.
        QTest::mouseMove(&window, QPoint(window.width() / 2, window.height() - 5));
        pump();
        const QImage picture = toolbar()->grab().toImage();
        QWidget* dot = on(toolbar(), "statusDot");
        // The picture covers the whole toolbar, so the dot's centre has to be converted from the
        // dot's coordinates first.
        const QPoint centre = dot->mapTo(toolbar(), QPoint(dot->width() / 2, dot->height() / 2));
        // Compared with the toolbar's own look rather than a fixed colour, so the same check
        // serves stopped, running and muted pictures.
        EXPECT_EQ(picture.pixelColor(centre), role(toolbar()->look().statusDot)) << name;
        EXPECT_EQ(on<QLabel>(toolbar(), "masterReadout")->text(), QString::fromStdString(toolbar()->look().readout)) << name;
        capture(toolbar(), QString::fromLatin1(name));
    }
    // Moves the slider as the keyboard does: one step per press.
    void stepSlider(Qt::Key key) {
        on<SteppedSlider>(toolbar(), "masterVolume")->setFocus();
        // The parameter hides the inherited key() function, hence the explicit this.
        this->key(on<SteppedSlider>(toolbar(), "masterVolume"), key);
    }
};

TEST_F(MixerToolbarTest, StoppedAndRunningShowTheirButtonDotAndAB) {
    // The bus has to exist before Start is clicked; without an enabled output the start is
    // refused, as RefusedStartKeepsStartAndShowsWhy shows.
    addRunnableBus();
    open();
    MixerToolbar* bar = toolbar();
    // Asserted because the next line dereferences item 0, which is null in an empty layout.
    ASSERT_EQ(on(view, "toolbar")->layout()->count(), 1);
    EXPECT_EQ(on(view, "toolbar")->layout()->itemAt(0)->widget(), bar);
    QPushButton* startStop = on<QPushButton>(bar, "startStop");
    const int largePadding = controlSizeMetrics(ControlSize::Large).horizontalPadding;

    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));
    EXPECT_EQ(symbol(startStop), QStringLiteral("play.circle.fill"));
    // The style sheet must spell the colour as #AARRGGBB, alpha included; the same colour written
    // as #RRGGBB would not be found.
    EXPECT_TRUE(startStop->styleSheet().contains(role(ColorRole::Accent).name(QColor::HexArgb)));
    EXPECT_TRUE(startStop->font().bold());
    EXPECT_EQ(startStop->font().pixelSize(), controlSizeMetrics(ControlSize::Large).fontPixelSize);
    EXPECT_GE(startStop->width(), 64 + 2 * largePadding) << "the label is at least 64 wide";
    EXPECT_EQ(dotColor(), role(ColorRole::Grey));
    EXPECT_EQ(on(bar, "statusDot")->size(), QSize(8, 8));
    EXPECT_FALSE(on<QPushButton>(bar, "abCompare")->isVisible());
    EXPECT_EQ(left(on(bar, "statusDot")), right(startStop) + 10);
    captureToolbar("MixerToolbar-stopped");

    // The trailing items, 10 apart, end at the toolbar's right edge.
    const QWidget* trailing[] = {on<QLabel>(bar, "title"), on<QPushButton>(bar, "profileButton"), on(bar, "masterGroup"),
                                 on<QToolButton>(bar, "panic"), on<QToolButton>(bar, "operator")};
    // Starts at 1 because each item is compared with the one before it. The gap must be exactly
    // 10: if the title ends at x = 400, the profile button has to begin at 410.
    for (std::size_t i = 1; i < std::size(trailing); ++i) EXPECT_EQ(left(trailing[i]), right(trailing[i - 1]) + 10) << i;
    EXPECT_EQ(right(on<QToolButton>(bar, "operator")), bar->width());
    EXPECT_GT(left(on<QLabel>(bar, "title")), right(on(bar, "statusDot")) + 10) << "the flexible space follows the dot";

    click(startStop);
    // Asserted since the Stop look and the comparison button checked below depend on a start that
    // succeeded.
    ASSERT_TRUE(state().status().isProcessing.get());
    pump();
    EXPECT_EQ(startStop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(symbol(startStop), QStringLiteral("stop.circle.fill"));
    EXPECT_TRUE(startStop->styleSheet().contains(role(ColorRole::Red).name(QColor::HexArgb)));
    EXPECT_EQ(dotColor(), role(ColorRole::Green));
    ASSERT_TRUE(on<QPushButton>(bar, "abCompare")->isVisible());
    EXPECT_EQ(on<QPushButton>(bar, "abCompare")->text(), QStringLiteral("EQ ON"));
    EXPECT_EQ(left(on<QPushButton>(bar, "abCompare")), right(on(bar, "statusDot")) + 10);
    EXPECT_EQ(on<QPushButton>(bar, "abCompare")->toolTip(),
              plainToolTip(QStringLiteral("Compare user EQ and room correction; keep crossover, level, and speaker controls")));
    EXPECT_TRUE(startStop->isEnabled());

    click(startStop);
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(state().processing().lastStopReason.get(), "user") << "the button's stop is the user's";
    pump();
    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));
    EXPECT_FALSE(on<QPushButton>(bar, "abCompare")->isVisible());
}

TEST_F(MixerToolbarTest, BindsNoKeyAndEscapeDoesNotPanic) {
    addRunnableBus();
    open();
    // An "&" in a button's text would make Qt give it a mnemonic shortcut, so an empty shortcut()
    // rules that out as well as keys set explicitly.
    for (QAbstractButton* button : toolbar()->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(button->shortcut().isEmpty()) << button->objectName().toStdString();
        // Default and auto-default exist on QPushButton but not on QToolButton, hence the cast. In
        // a dialog either one lets Enter press the button.
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            EXPECT_FALSE(push->isDefault() || push->autoDefault()) << push->objectName().toStdString();
        }
    }
    EXPECT_TRUE(toolbar()->findChildren<QShortcut*>().isEmpty());
    for (QAction* action : toolbar()->findChildren<QAction*>()) EXPECT_TRUE(action->shortcuts().isEmpty());
    // Qt reports a key sequence bound twice in the same context as ambiguous and triggers neither
    // binding normally, so duplicates are looked for across the whole window.
    EXPECT_TRUE(duplicateShortcuts(&window).isEmpty());

    // The window's command table (not the toolbar) owns Ctrl+. and Ctrl+M; Escape is nobody's panic.
    for (const char* sequence : {"Ctrl+.", "Ctrl+M", "Esc"}) {
        shortcut(&window, QKeySequence(QString::fromLatin1(sequence)));
        EXPECT_FALSE(state().status().isProcessing.get()) << sequence;
        EXPECT_FALSE(state().master().isPanicActive.get()) << sequence;
        EXPECT_FALSE(state().master().isMasterMuted.get()) << sequence;
    }
}

TEST_F(MixerToolbarTest, RefusedStartKeepsStartAndShowsWhy) {
    // Set before open(), so the window comes up with no buses at all and Start has nothing to run.
    presetBuses({});
    open();
    click(on<QPushButton>(toolbar(), "startStop"));
    pump();
    EXPECT_FALSE(state().status().isProcessing.get());
    EXPECT_EQ(on<QPushButton>(toolbar(), "startStop")->text(), QStringLiteral("Start"));
    EXPECT_EQ(dotColor(), role(ColorRole::Grey));
    // The reason is checked at both ends: first in the status controller, then in the banner that
    // shows it.
    EXPECT_EQ(state().status().errorMessage.get(), std::string(kNoBusText));
    EXPECT_EQ(errorBannerText(), QString::fromUtf8(kNoBusText));
}

TEST_F(MixerToolbarTest, ABFollowsTheComparisonAndARefusalChangesNothing) {
    addRunnableBus();
    open();
    click(on<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    // Fetched once and used through a stop and a restart, so the toolbar must hide and show this
    // same button rather than rebuild it.
    QPushButton* ab = on<QPushButton>(toolbar(), "abCompare");

    click(ab);
    EXPECT_TRUE(state().master().isABComparing.get());
    pump();
    EXPECT_EQ(ab->text(), QStringLiteral("EQ BYPASSED"));
    EXPECT_TRUE(ab->styleSheet().contains(role(ColorRole::Orange).name(QColor::HexArgb))) << "orange text and tint";
    captureToolbar("MixerToolbar-running-bypassed");

    // Stopping hides it, starting again shows it as it was, and the buses start bypassed.
    click(on<QPushButton>(toolbar(), "startStop"));
    EXPECT_FALSE(ab->isVisible());
    click(on<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    EXPECT_TRUE(ab->isVisible());
    EXPECT_EQ(ab->text(), QStringLiteral("EQ BYPASSED"));
    // Asserted before indexing: an empty bus list would make the next line read out of bounds.
    ASSERT_EQ(state().router().outputBuses().size(), 1u);
    EXPECT_TRUE(state().router().outputBuses()[0]->bypassUserPEQ());

    click(ab);
    EXPECT_FALSE(state().master().isABComparing.get());
    pump();
    EXPECT_EQ(ab->text(), QStringLiteral("EQ ON"));
    // With the style sheet gone the text colour comes from the palette again, which is why the
    // next check reads the palette.
    EXPECT_TRUE(ab->styleSheet().isEmpty()) << "untinted";
    EXPECT_EQ(ab->palette().color(QPalette::ButtonText), role(ColorRole::Primary));

    // The running bus keeps a crossover above its Nyquist frequency: the comparison is refused.
    OutputBusConfig voicing = state().router().outputBuses()[0]->voicingConfig();
    // Nyquist is half the sample rate. At 48000 Hz, for example, it would be 24000 Hz, so a 30000
    // Hz low-pass cannot be realised.
    voicing.crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 30000.0f, 4};
    state().router().outputBuses()[0]->applyConfig(voicing);
    click(ab);
    // The click asked for a switch to bypass; the flag staying false and the text staying "EQ ON"
    // show that the refusal left no half-made change.
    EXPECT_FALSE(state().master().isABComparing.get());
    EXPECT_EQ(ab->text(), QStringLiteral("EQ ON"));
    EXPECT_EQ(errorBannerText(), QString::fromUtf8(kABRefusal));
}

TEST_F(MixerToolbarTest, ProfileButtonShowsTheActiveNameVerbatim) {
    open();
    QPushButton* button = on<QPushButton>(toolbar(), "profileButton");
    EXPECT_EQ(symbol(button), QStringLiteral("square.stack.3d.up"));
    // Here raw is the text as stored in the button, not as seen: "Rock && Roll" is drawn as "Rock
    // & Roll". The markup case must come through letter for letter, and no active name at all has
    // its own wording.
    const struct {
        std::optional<std::string> active;
        QString raw;
    } cases[] = {
        {std::nullopt, "No profile"},
        {"Club Night", "Club Night"},
        {"Rock & Roll", "Rock && Roll"},
        {"<b>x</b>", "<b>x</b>"},
    };
    for (const auto& c : cases) {
        // Writes the observed value directly, so no profile of that name has to exist.
        TestWrite::set(state().profiles().activeProfileName, c.active);
        pump();
        EXPECT_EQ(button->text(), c.raw) << "\"&\" is doubled so that it shows, never a mnemonic";
        EXPECT_TRUE(button->shortcut().isEmpty());
        EXPECT_TRUE(button->toolTip().isEmpty());
    }
    // The loop ended on the markup name. The search takes the text as the user sees it, with a
    // single "&", and the lines below prove that it does find the button once that name is active.
    EXPECT_EQ(byText(toolbar(), QStringLiteral("Rock & Roll")), nullptr) << "the previous name is gone";
    TestWrite::set(state().profiles().activeProfileName, "Rock & Roll");
    pump();
    EXPECT_EQ(byText(toolbar(), QStringLiteral("Rock & Roll")), button);

    // A very long name is cut; the window keeps its minimum width.
    const std::string longName(300, 'n');
    TestWrite::set(state().profiles().activeProfileName, longName);
    pump();
    EXPECT_TRUE(button->text().endsWith(QChar(0x2026)));
    // The tooltip carries the full name when the button cannot; the short names in the loop above
    // left it empty.
    EXPECT_EQ(button->toolTip(), plainToolTip(QString::fromStdString(longName)));
    EXPECT_LE(toolbar()->minimumSizeHint().width(), MixerContainerView::kMinimumWidth - 24);
    // A toolbar that needed more room would push the window's minimum size up, and the resize
    // would end wider than asked.
    window.resize(MixerContainerView::kMinimumWidth, MixerContainerView::kMinimumHeight);
    pump();
    EXPECT_EQ(window.width(), MixerContainerView::kMinimumWidth);
}

// The name is marked while the buses differ from the active profile; Save Current takes the mark away.
TEST_F(MixerToolbarTest, TheProfileNameIsMarkedWhileTheBusesDifferFromTheProfile) {
    addRunnableBus();
    open();
    QPushButton* button = on<QPushButton>(toolbar(), "profileButton");
    // Saving makes "Desk" the active profile with the current buses in it, which is the unmarked
    // state the later changes are measured against.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(button->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(button->toolTip().isEmpty());

    const Uuid bus = state().buses().outputBusConfigs.get()[0].id;
    state().buses().updateBusVolume(bus, -6.0f);
    pump();
    EXPECT_EQ(button->text(), QStringLiteral("Desk*"));
    EXPECT_EQ(button->toolTip(), plainToolTip(QStringLiteral(
                                     "Desk — changed since it was loaded or saved; Save Current keeps the changes in the profile")));
    EXPECT_EQ(button->accessibleDescription(),
              QStringLiteral("Desk — changed since it was loaded or saved; Save Current keeps the changes in the profile"));
    captureToolbar("MixerToolbar-profile-modified");

    // This pointer is used for a second save further down, so Save Current must leave the popover
    // open.
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    click(on<QToolButton>(popover, "saveCurrent"));
    pump();
    EXPECT_EQ(button->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_TRUE(button->accessibleDescription().isEmpty()) << "read as changed after the save";

    // The master level alone marks the profile too, until it is saved into it.
    state().master().setMasterVolume(state().master().masterVolumeDb.get() - 5.0f);
    pump();
    EXPECT_EQ(button->text(), QStringLiteral("Desk*"));
    click(on<QToolButton>(popover, "saveCurrent"));
    pump();
    EXPECT_EQ(button->text(), QStringLiteral("Desk"));

    // A long name is cut before the mark, which stays.
    ASSERT_TRUE(state().profiles().saveProfile(std::string(200, 'n')));
    state().buses().updateBusDelay(bus, 2.0);
    pump();
    EXPECT_TRUE(button->text().endsWith(QString(QChar(0x2026)) + QStringLiteral("*"))) << button->text().toStdString();
}

TEST_F(MixerToolbarTest, ProfileButtonOpensAndClosesThePopoverAndTheFlagFollows) {
    open();
    QPushButton* button = on<QPushButton>(toolbar(), "profileButton");
    EXPECT_FALSE(view->showingProfilePopover());

    // QPointer turns null when its object is deleted, so the isNull() checks below prove that the
    // popover and its content are destroyed, not merely hidden.
    QPointer<ProfilePopoverView> content = openPopover();
    QPointer<PopoverFrame> frame = popoverFrame();
    ASSERT_TRUE(frame && frame->isVisible());
    ASSERT_TRUE(content);
    EXPECT_TRUE(view->showingProfilePopover());
    EXPECT_EQ(on<PopoverFrame>(button, "profilePopover"), frame.data()) << "anchored at the button";
    // The frame is a window of its own with global geometry, so the button's lower edge is
    // converted to global coordinates before comparing.
    EXPECT_GE(frame->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());

    // A press on the button closes it without the press reaching the button again.
    bool noReplay = false;
    // Read inside the signal because the frame no longer exists after the click. By default Qt may
    // replay the press that closes a popup to the widget underneath, which here would open the
    // popover again. The flag stays false if closed is not emitted.
    QObject::connect(frame, &PopoverFrame::closed, [&] { noReplay = frame->testAttribute(Qt::WA_NoMouseReplay); });
    click(button);
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(noReplay);
    EXPECT_FALSE(view->showingProfilePopover());
    EXPECT_EQ(popoverFrame(), nullptr) << "not reopened";

    // Each opening makes a new content; a click elsewhere and Escape close it and clear the flag.
    const std::function<void(PopoverFrame*)> ways[] = {
        [&](PopoverFrame*) { click(on<QLabel>(toolbar(), "title")); },
        [&](PopoverFrame* f) { key(f, Qt::Key_Escape); },
    };
    for (const auto& close : ways) {
        EXPECT_TRUE(content.isNull()) << "the closed popover's content went with it";
        content = openPopover();
        ASSERT_TRUE(content) << "a new content at each opening";
        frame = popoverFrame();
        ASSERT_TRUE(view->showingProfilePopover());
        close(frame);
        pump();
        EXPECT_TRUE(frame.isNull());
        EXPECT_FALSE(view->showingProfilePopover());
    }

    // A panic or a refused start while it is open leaves it open.
    ASSERT_NE(openPopover(), nullptr);
    state().master().triggerPanic();
    state().processing().startProcessing();
    pump();
    EXPECT_TRUE(view->showingProfilePopover());
    EXPECT_NE(popoverFrame(), nullptr);
}

TEST_F(MixerToolbarTest, SliderWritesEveryStepAndTheReadoutFollows) {
    open();
    SteppedSlider* slider = on<SteppedSlider>(toolbar(), "masterVolume");
    QLabel* readout = on<QLabel>(toolbar(), "masterReadout");
    EXPECT_EQ(slider->width(), 100);
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Master volume"));
    EXPECT_EQ(readout->width(), 44);
    EXPECT_TRUE(readout->alignment() & Qt::AlignRight);
    EXPECT_EQ(readout->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(readout->font().pixelSize(), 10);
    EXPECT_EQ(readout->text(), QStringLiteral("0.0"));

    // Taken before the moves, so the check after the loop compares the final position with the end
    // of the original range.
    const int end = slider->maximum();
    // The order matters, as each move starts where the last one ended: from -60 one key press
    // gives -59.5, so a step is 0.5 dB. The shown text and the gain are separate at the bottom,
    // where the readout says minus infinity but the gain is still 10^(-60/20) = 0.001.
    const struct {
        const char* what;
        std::function<void()> move;
        float stored;
        QString shown;
        double gain;
    } steps[] = {
        {"dragged to the left end", [&] { dragHandleBeyond(-200); },
         -60.0f, QString::fromUtf8("-\u221E"), 0.001},
        {"one step up", [&] { stepSlider(Qt::Key_Right); }, -59.5f, QStringLiteral("-59.5"), std::pow(10.0, -59.5 / 20.0)},
        {"to 0 dB", [&] { slider->setValue(slider->scale().indexOf(0.0)); }, 0.0f, QStringLiteral("0.0"), 1.0},
        {"dragged to the right end", [&] { dragHandleBeyond(200); },
         12.0f, QStringLiteral("12.0"), std::pow(10.0, 12.0 / 20.0)},
    };
    for (const auto& step : steps) {
        step.move();
        pump();
        EXPECT_EQ(state().master().masterVolumeDb.get(), step.stored) << step.what;
        EXPECT_EQ(readout->text(), step.shown) << step.what;
        // The tolerance scales with the gain: about 1e-7 at 0.001 and about 4e-4 at 3.98. A fixed
        // one would be too loose at the quiet end or too tight at the loud end.
        EXPECT_NEAR(state().router().masterGain(), step.gain, 1e-4 * step.gain) << step.what;
        EXPECT_EQ(machine().settings.getDouble(UserPreferences::Key::lastMasterVolumeDb), static_cast<double>(step.stored))
            << step.what;
        EXPECT_EQ(machine().settings.getBool(UserPreferences::Key::lastMasterVolumeIsSet), true) << step.what;
    }
    EXPECT_EQ(slider->value(), end);

    // A level from elsewhere below the range: the handle at the left end, nothing written back.
    state().master().setMasterVolume(-80.0f);
    pump();
    EXPECT_EQ(readout->text(), QString::fromUtf8("-\u221E"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(state().master().masterVolumeDb.get(), -80.0f);
    // The step starts from the handle, not from the stored level: index 0 plus one step is -59.5,
    // not -79.5.
    stepSlider(Qt::Key_Right);
    EXPECT_EQ(state().master().masterVolumeDb.get(), -59.5f) << "the first touch writes a value of the range";
}

TEST_F(MixerToolbarTest, MuteAndPanicShowInTheMasterGroup) {
    state().master().setMasterVolume(-6.0f);
    open();
    QToolButton* mute = on<QToolButton>(toolbar(), "masterMute");
    QLabel* readout = on<QLabel>(toolbar(), "masterReadout");
    EXPECT_EQ(mute->accessibleName(), QStringLiteral("Master mute"));
    EXPECT_TRUE(mute->toolTip().isEmpty());
    EXPECT_EQ(symbol(mute), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(symbolColor(mute), role(ColorRole::Primary));
    EXPECT_EQ(textColor(readout), role(ColorRole::Primary));

    click(mute);
    EXPECT_TRUE(state().master().isMasterMuted.get());
    // Compared exactly, because a mute must give true zero and not just a very small gain.
    EXPECT_EQ(state().router().masterGain(), 0.0);
    pump();
    EXPECT_EQ(symbol(mute), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(symbolColor(mute), role(ColorRole::Red));
    EXPECT_EQ(textColor(readout), role(ColorRole::Red));
    EXPECT_EQ(state().master().masterVolumeDb.get(), -6.0f) << "the level itself is kept";
    captureToolbar("MixerToolbar-muted");
    // Level and mute are separate: one step takes -6.0 to -5.5 while the gain stays at zero, and
    // un-muting below brings in the new level, a gain of about 0.531.
    stepSlider(Qt::Key_Right);
    EXPECT_EQ(state().master().masterVolumeDb.get(), -5.5f) << "the slider still stores";
    EXPECT_EQ(state().router().masterGain(), 0.0);
    EXPECT_EQ(readout->text(), QStringLiteral("-5.5"));
    click(mute);
    EXPECT_FALSE(state().master().isMasterMuted.get());
    EXPECT_NEAR(state().router().masterGain(), std::pow(10.0, -5.5 / 20.0), 1e-6);

    // A panic flag alone is not what the toolbar shows.
    TestWrite::set(state().master().isPanicActive, true);
    pump();
    EXPECT_EQ(symbol(mute), QStringLiteral("speaker.wave.2.fill"));
    TestWrite::set(state().master().isPanicActive, false);

    // PANIC: no confirmation, the mute shows it; un-muting here keeps the master silent.
    QToolButton* panic = on<QToolButton>(toolbar(), "panic");
    EXPECT_EQ(panic->accessibleName(), QStringLiteral("Panic, mute all outputs"));
    EXPECT_EQ(panic->toolTip(), plainToolTip(QStringLiteral("Panic! Mute master instantly (Ctrl+M)")));
    EXPECT_EQ(symbol(panic), QStringLiteral("exclamationmark.octagon.fill"));
    EXPECT_EQ(symbolColor(panic), role(ColorRole::Red));
    EXPECT_TRUE(panic->text().isEmpty());
    click(panic);
    EXPECT_TRUE(state().master().isPanicActive.get());
    EXPECT_TRUE(state().master().isMasterMuted.get());
    EXPECT_EQ(state().router().masterGain(), 0.0);
    EXPECT_TRUE(byName(view, QStringLiteral("panicBar"))->isVisible());
    // A confirmation dialog would be the active modal widget at this point.
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
    EXPECT_EQ(symbol(mute), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(textColor(readout), role(ColorRole::Red));
    // Mute and panic silence the master independently. This click lifts the mute, so icon and
    // readout return to normal, but the gain stays at zero until the panic bar's button is
    // pressed.
    click(mute);
    pump();
    EXPECT_FALSE(state().master().isMasterMuted.get());
    EXPECT_EQ(symbol(mute), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(textColor(readout), role(ColorRole::Primary));
    EXPECT_EQ(state().router().masterGain(), 0.0) << "silent until the panic is cleared";
    click(byName<QPushButton>(view, QStringLiteral("unmute")));
    EXPECT_NEAR(state().router().masterGain(), std::pow(10.0, -5.5 / 20.0), 1e-6);
}

TEST_F(MixerToolbarTest, OperatorMakesOneWindowAndBringsItForward) {
    int windows = 0;
    // Installed before the button is used, so each window the controller asks for is counted. Two
    // clicks giving a count of 1 mean the second reused the first window.
    state().operatorWindow().setOperatorWindowFactory(std::make_unique<CountingWindowFactory>(windows));
    open();
    QToolButton* button = on<QToolButton>(toolbar(), "operator");
    EXPECT_EQ(button->text(), QStringLiteral("Operator"));
    EXPECT_EQ(symbol(button), QStringLiteral("slider.horizontal.3"));
    EXPECT_EQ(button->toolTip(), plainToolTip(QStringLiteral("Routing, parametric EQ, Measure, profiles and settings")));
    click(button);
    click(button);
    EXPECT_EQ(windows, 1);
}

TEST_F(MixerToolbarTest, TitleIsBoldMonospacedAndTracked) {
    open();
    QLabel* title = on<QLabel>(toolbar(), "title");
    EXPECT_EQ(title->text(), QStringLiteral("VELTRO DSP"));
    EXPECT_EQ(title->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->font().letterSpacing(), 3.0);
    // Makes the 3.0 above mean pixels; with percentage spacing the same number would squeeze the
    // letters to 3 percent.
    EXPECT_EQ(title->font().letterSpacingType(), QFont::AbsoluteSpacing);
    // The tracking adds about 30 pixels over the ten characters, so a width worked out without it
    // would cut the title.
    EXPECT_GE(title->width(), title->sizeHint().width()) << "not cut";
}

}  // namespace
}  // namespace veltro::testing
