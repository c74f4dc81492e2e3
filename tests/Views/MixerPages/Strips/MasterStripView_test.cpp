/*
 * Opens a MasterStripView in a small window and checks it from the outside: its layout, its
 * readout and colours, and what clicks and drags do to the master control, the saved settings and
 * the router's gain. Each test calls `open()` before it looks up any control, and `pump()` stands
 * between a change and the reading of what the view shows. Level, mute and panic are separate
 * inputs to the gain, so several tests change one and check that the others survive.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include "Controller/Master/MasterControl.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/MixerPages/Strips/MasterStripView.hpp"
#include "Views/MixerPages/Common/StripParts.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

// Reads the colour from the palette, not from painted pixels; the capture test covers the
// painting.
QColor masterTextColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

class MasterStripViewTest : public ControllerViewTest {
protected:
    MasterStripView& open() {
        strip = new MasterStripView(state().master(), {state().status(), state().buses(), state().meters()});
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(8, 8, 8, 8);
        // Adding the strip to the window's layout makes the window its parent, so the window
        // deletes it and `strip` is a plain observer.
        row->addWidget(strip);
        // Taller than the stacked controls need, which leaves the spare space that the layout test
        // looks for.
        window.resize(100, 320);
        window.show();
        activate(&window);
        pump();
        return *strip;
    }
    // The strip's controls, by object name.
    struct Controls {
        QLabel* title;
        BusMeterView* meter;
        QLabel* readout;
        VerticalFader* fader;
        StripToggle* mute;
    };
    // Looks the controls up afresh on each call, through `strip`, so it can be used only after
    // `open()`.
    Controls c() const {
        return {byName<QLabel>(strip, QStringLiteral("title")), byName<BusMeterView>(strip, QStringLiteral("meter")),
                byName<QLabel>(strip, QStringLiteral("readout")), byName<VerticalFader>(strip, QStringLiteral("fader")),
                byName<StripToggle>(strip, QStringLiteral("mute"))};
    }
    // A linear factor, not decibels: 0 is silence and 12 dB is about 3.981.
    double masterGain() { return state().router().masterGain(); }

    QWidget window;
    MasterStripView* strip = nullptr;
};

TEST_F(MasterStripViewTest, StacksTitleMeterReadoutFaderAndMuteOnTheDarkPanel) {
    open();
    EXPECT_EQ(strip->width(), 68);
    EXPECT_EQ(c().title->text(), QStringLiteral("MASTER"));
    EXPECT_EQ(c().title->y(), 4);
    // The master meter belongs to no bus, so its id is empty.
    EXPECT_EQ(c().meter->busId(), std::nullopt);
    EXPECT_EQ(c().meter->size(), QSize(22, 80));
    EXPECT_EQ(c().fader->height(), 100);
    EXPECT_EQ(c().fader->range().lower, -60.0f);
    EXPECT_EQ(c().fader->range().upper, 12.0f);
    EXPECT_EQ(c().mute->size(), QSize(24, 20));
    // Qt's `bottom()` is the last row inside the rectangle, so 1 is added to reach the first row
    // below it; the 4 is the gap between controls.
    EXPECT_EQ(c().meter->y(), c().title->geometry().bottom() + 1 + 4);
    EXPECT_EQ(c().mute->y(), c().fader->geometry().bottom() + 1 + 4);
    EXPECT_GT(strip->height(), c().mute->geometry().bottom() + 1) << "the flexible space takes the rest";
    const QImage image = strip->grab().toImage();
    // Samples four pixels above the lower edge, in the spare space under the mute button, where
    // only the panel is painted.
    EXPECT_EQ(QColor(image.pixel(strip->width() / 2, strip->height() - 4)), QColor(31, 31, 31));
}

TEST_F(MasterStripViewTest, ReadoutFollowsTheMasterWhoeverChangesIt) {
    open();
    const Appearance appearance = ViewTheme::appearanceOf(strip);
    const struct {
        float db;
        bool muted;
        const char* text;
    } cases[] = {{-60.0f, false, "-∞"},  {-59.96f, false, "-60.0"}, {-0.04f, false, "-0.0"}, {-80.0f, false, "-∞"},
                 {-12.5f, false, "-12.5"}, {6.0f, false, "6.0"},     {-12.5f, true, "MUTED"}};
    for (const auto& row : cases) {
        // Level and mute are set on the controller, not through the strip's own controls, so the
        // view has to follow changes it did not make.
        TestWrite::set(state().master().masterVolumeDb, row.db);
        TestWrite::set(state().master().isMasterMuted, row.muted);
        pump();
        EXPECT_EQ(c().readout->text(), QString::fromUtf8(row.text)) << row.db;
        EXPECT_EQ(masterTextColor(c().readout), ViewTheme::color(row.muted ? ColorRole::Red : ColorRole::Primary, appearance));
        EXPECT_EQ(c().mute->textRole(), row.muted ? ColorRole::Red : ColorRole::Secondary);
        // An unmuted button has no background role at all, rather than a neutral one.
        EXPECT_EQ(c().mute->backgroundRole(), row.muted ? std::optional(ColorRole::Red) : std::nullopt);
    }
}

TEST_F(MasterStripViewTest, TheFaderStoresAndAppliesTheVolumeWhileMutedAndTheReadoutStaysMuted) {
    open();
    click(c().mute);
    pump();
    ASSERT_TRUE(state().master().isMasterMuted.get());
    QWidget* track = byName(c().fader, QStringLiteral("faderTrack"));
    ASSERT_NE(track, nullptr);
    // Dragging from the middle of the track to its top edge takes the fader to the upper end of
    // its range, 12 dB.
    drag(track, QPoint(track->width() / 2, track->height() / 2), QPoint(track->width() / 2, 0));
    pump();
    EXPECT_EQ(state().master().masterVolumeDb.get(), 12.0f);
    EXPECT_EQ(machine().settings.getDouble("lastMasterVolumeDb"), 12.0);
    EXPECT_EQ(c().readout->text(), QStringLiteral("MUTED"));
    // The new volume is stored and saved, but the mute still holds the gain at zero until the
    // click below.
    EXPECT_EQ(masterGain(), 0.0);

    click(c().mute);
    pump();
    EXPECT_FALSE(state().master().isMasterMuted.get());
    EXPECT_EQ(c().readout->text(), QStringLiteral("12.0"));
    // 12 dB is 10^(12/20), about 3.981.
    EXPECT_NEAR(masterGain(), 3.981, 1e-3);

    // Twice round the mute applies the volume again and stores nothing.
    machine().settings.remove("lastMasterVolumeDb");
    // Two clicks end unmuted again. The saved key was removed first, so its absence afterwards
    // shows that muting does not write the volume.
    click(c().mute);
    click(c().mute);
    pump();
    EXPECT_FALSE(state().master().isMasterMuted.get());
    EXPECT_NEAR(masterGain(), 3.981, 1e-3);
    EXPECT_FALSE(machine().settings.contains("lastMasterVolumeDb"));
}

TEST_F(MasterStripViewTest, MuteDuringPanicClearsOnlyTheMute) {
    open();
    state().master().setMasterVolume(-6.0f);
    state().master().triggerPanic();
    pump();
    // The readout shows the mute that comes with the panic; the click below takes that mute away
    // and leaves the panic active.
    EXPECT_EQ(c().readout->text(), QStringLiteral("MUTED"));
    click(c().mute);
    pump();
    EXPECT_FALSE(state().master().isMasterMuted.get());
    EXPECT_TRUE(state().master().isPanicActive.get());
    EXPECT_EQ(c().readout->text(), QStringLiteral("-6.0"));
    EXPECT_EQ(masterGain(), 0.0) << "panic keeps the master silent";
    state().master().clearPanic();
    // With mute and panic both gone, the -6 dB set at the start applies again: 10^(-6/20) is about
    // 0.501.
    EXPECT_NEAR(masterGain(), 0.501, 1e-3);
}

TEST_F(MasterStripViewTest, Captures) {
    const auto a = Uuid::random();
    presetProcessing(true);
    presetPeakLevels({{a, {0.6f, 0.45f}}});
    state().master().setMasterVolume(-8.5f);
    open();
    // Whether the readout, as painted, holds a red pixel.
    const auto readoutIsRed = [&] {
        const QImage image = c().readout->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The limits are loose so that softened text edges do not matter; one clearly red
                // pixel is enough.
                if (pixel.red() > 180 && pixel.green() < 120 && pixel.blue() < 120) return true;
            }
        return false;
    };
    // Samples near the left edge at mid-height rather than at the centre, to read the button's
    // fill instead of its label.
    const auto muteFill = [&] { return c().mute->grab().toImage().pixelColor(4, c().mute->height() / 2); };
    EXPECT_EQ(c().readout->text(), QStringLiteral("-8.5"));
    EXPECT_FALSE(readoutIsRed());
    // Taken before the click, since the test only requires that the lit fill differs from this
    // one.
    const QColor unlit = muteFill();
    capture(&window, QStringLiteral("MasterStripView-unmuted"));
    click(c().mute);
    pump();
    EXPECT_EQ(c().readout->text(), QStringLiteral("MUTED"));
    EXPECT_TRUE(readoutIsRed()) << "the muted readout is drawn in red";
    EXPECT_NE(muteFill(), unlit) << "the mute button is lit";
    capture(&window, QStringLiteral("MasterStripView-muted"));
}

}  // namespace
}  // namespace veltro::testing
