/*
 * Checks that keyboard focus is visible: a ring appears on a control reached with Tab and stays
 * away after a mouse click. The fixture puts three controls in a window, and the test takes a
 * picture without a ring, tabs to each target in turn and compares the new picture with the first,
 * pixel by pixel. The comparison only works if nothing but the focus changes between the pictures.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro::testing {
namespace {

// Start/Stop, a fader and a knob side by side, each reached with Tab.
class KeyboardFocusTest : public ControllerViewTest {
protected:
    // The layout hands the controls to the window, which deletes them; the raw pointers below are
    // only for access.
    KeyboardFocusTest() {
        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(24);
        startStop = new StartStopButton([this] { state().processing().toggleProcessing(); });
        startStop->setLook("Start", "play.fill", ColorRole::Accent);
        fader = new VerticalFader({[this] { return level; }, [this](float db) { level = db; }}, {-60.0f, 12.0f}, [] {});
        fader->setFixedHeight(180);
        knob = new RotaryControl(QStringLiteral("Delay"), {[this] { return delay; }, [this](float ms) { delay = ms; }},
                                 {0.0f, 100.0f}, {"%.2f ms", false, ColorRole::Cyan});
        row->addWidget(startStop, 0, Qt::AlignVCenter);
        row->addWidget(fader);
        row->addWidget(knob, 0, Qt::AlignVCenter);
        window->show();
        activate(window.get());
    }
    // Pending repaints are handled first, so that the picture shows the current focus.
    QImage picture() {
        pump();
        return window->grab().toImage();
    }

    // The fader and the knob read and write these two through callbacks. Declared before the
    // window, they outlive the controls.
    float level = -6.0f;
    float delay = 12.5f;
    std::unique_ptr<QWidget> window;
    StartStopButton* startStop = nullptr;
    VerticalFader* fader = nullptr;
    RotaryControl* knob = nullptr;
};

// Each control draws a ring once Tab has brought the focus, and none while the window was only used
// with the mouse (the style's own rule for its focus frames).
TEST_F(KeyboardFocusTest, TabShowsARingOnStartStopTheFaderAndTheKnob) {
    // The click may move the fader, so it comes before the reference picture is taken.
    click(byName(fader, QStringLiteral("faderTrack")), QPoint(5, 90));
    EXPECT_TRUE(fader->hasFocus());
    EXPECT_FALSE(showsFocusRing(fader)) << "a click focuses without a ring";
    // Focus given by code with this reason must draw no ring, which makes the next picture the
    // reference.
    startStop->setFocus(Qt::OtherFocusReason);
    const QImage unfocused = picture();

    QWidget* const dial = byName(knob, QStringLiteral("rotaryKnob"));
    QWidget* const readout = byName(knob, QStringLiteral("readout"));
    // Each start is the stop just before its target, and the first case wraps round from the last
    // stop to Start/Stop. The knob has two stops, dial and readout.
    const struct {
        const char* name;
        QWidget* from;
        QWidget* target;
    } cases[] = {{"StartStop", readout, startStop}, {"fader", startStop, fader}, {"knob", fader, dial},
                 {"readout", dial, readout}};
    for (const auto& c : cases) {
        const auto visited = tabThrough(c.from, 1);
        ASSERT_EQ(visited.back(), c.target) << c.name;
        EXPECT_TRUE(showsFocusRing(c.target)) << c.name;
        // The ring changes the picture around the focused control only.
        const QImage focused = picture();
        ASSERT_EQ(focused.size(), unfocused.size());
        // Grows into the smallest rectangle that holds all differing pixels.
        QRect changed;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != unfocused.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        // The ring may reach 4 pixels beyond the control. A ring left on the previous control
        // would stretch the changed area past this.
        const QRect around = QRect(c.target->mapTo(window.get(), QPoint(0, 0)), c.target->size()).adjusted(-4, -4, 4, 4);
        EXPECT_FALSE(changed.isEmpty()) << c.name;
        EXPECT_TRUE(around.contains(changed)) << c.name << ": changed " << changed.x() << "," << changed.y() << " "
                                              << changed.width() << "x" << changed.height();
        capture(window.get(), QStringLiteral("KeyboardFocus-%1").arg(QString::fromLatin1(c.name)));
    }
}

}  // namespace
}  // namespace veltro::testing
