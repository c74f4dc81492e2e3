// Steps one way and as many back from a value off the steps' grid (a stored value the control did
// not set, as a measurement leaves it): every stepped control writes that value back exactly, so
// what is stored, and the profile holding it, is as it was.
#include <QKeyEvent>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Models/EQBand.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"
#include "Views/Widgets/Kit/Core/SteppedScale.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "support/SourceTree.hpp"

namespace veltro::testing {
namespace {

TEST(StepReturn, AStepBackToWhereTheGivenValueShowsWritesItAndTheFirstStepAwayMoves) {
    StepReturn q(0.01);
    double value = 2.8095512;
    const double given = value;
    for (const double grid : {2.81, 2.82, 2.83}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_DOUBLE_EQ(value, 2.83);
    for (const double grid : {2.82, 2.81}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_EQ(value, given) << "back where it shows: the value itself";
    EXPECT_DOUBLE_EQ(q.land(value, [](double v) { return v + 0.1; }), 2.9095512) << "the first step from it moves";
    // Steps on a coarser grid pass it on the way back: they stop on it once.
    value = given;
    for (const double grid : {2.9, 3.0, 3.1, 3.0, 2.9}) value = q.land(value, [grid](double) { return grid; });
    EXPECT_EQ(q.land(value, [](double) { return 2.8; }), given);
    EXPECT_DOUBLE_EQ(q.land(given, [](double) { return 2.8; }), 2.8);
    // A first step that would show no change goes a step further.
    value = q.land(2.0, [](double) { return 2.5; });
    EXPECT_DOUBLE_EQ(q.land(2.503, [](double v) { return v < 2.505 ? 2.505 : 2.6; }), 2.6);
    // A value set from elsewhere (a drag, the API) is the given value from then on.
    value = q.land(3.0, [](double) { return 3.02; });
    EXPECT_DOUBLE_EQ(q.land(value, [](double) { return 3.0; }), 3.0);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%.2f"), 0.01);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%+.1f dB"), 0.1);
    EXPECT_DOUBLE_EQ(StepReturn::resolutionOf("%.0f Hz"), 1.0);
    // Shown on a slider's steps: a given value between two steps shows on the one it rounds to.
    StepReturn slider([](double v, double g) { return std::lround(v * 2.0) == std::lround(g * 2.0); });
    EXPECT_DOUBLE_EQ(slider.land(-7.25, [](double) { return -7.5; }), -7.5) << "-7.25 shows as -7.0";
    EXPECT_EQ(slider.land(-7.5, [](double) { return -7.0; }), -7.25);
}

// One band whose `field` is the test's value, as the EQ page's list of bands.
struct OneBand final : InteractiveEQCurve::BandAccess {
    OneBand(float& value, float EQBand::* field) : value(value), field(field) {}
    const std::vector<EditableBand>& bands() const override {
        list[0].band.*field = value;
        return list;
    }
    void setFrequencyAndGain(const Uuid&, float frequency, float gainDb) override {
        list[0].band.frequency = frequency;
        list[0].band.gain = gainDb;
        value = list[0].band.*field;
    }
    void setQ(const Uuid&, float q) override {
        list[0].band.q = q;
        value = list[0].band.*field;
    }
    float& value;
    float EQBand::* field;
    mutable std::vector<EditableBand> list{
        EditableBand{Uuid::random(), makeEQBand(EQBandType::Peaking, 101.7f, 2.8095512f, -3.0312f)}};
};

class SteppedReturnTest : public ViewTest {
public:
    // A window holding `control`, shown and active, with the focus on `focus`.
    void hold(QWidget* control, QWidget* focus) {
        window = std::make_unique<QWidget>();
        control->setParent(window.get());
        control->adjustSize();
        window->resize(400, 400);
        window->show();
        activate(window.get());
        focus->setFocus(Qt::TabFocusReason);
        pump();
    }
    float value = 0.0f;
    std::unique_ptr<OneBand> band;
    std::unique_ptr<QWidget> window;
    RotaryControl* knob = nullptr;
    VerticalFader* fader = nullptr;
    SteppedSlider* slider = nullptr;
    InteractiveEQCurve* graph = nullptr;
};

// Each stepped control, made on `value`, and its way one step forth and one back.
struct SteppedControl {
    const char* name;
    // The source file where the kind takes its steps.
    const char* file;
    float given;
    std::function<void(SteppedReturnTest&)> make;
    std::function<void(SteppedReturnTest&, bool forth)> step;
    // From a value outside the control's range: where the first step lands, one step inside.
    std::optional<float> first = std::nullopt;
};

std::vector<SteppedControl> steppedControls() {
    constexpr const char* kKnob = "src/Views/Widgets/Kit/RotaryControl.cpp";
    constexpr const char* kFader = "src/Views/MixerPages/Common/VerticalFader.cpp";
    constexpr const char* kSlider = "src/Views/Widgets/Kit/SteppedSlider.hpp";
    constexpr const char* kGridSlider = "src/Views/Widgets/Kit/SteppedSlider.cpp";
    constexpr const char* kGraph = "src/Views/EQEditor/Core/EQGraphGeometry.cpp";
    const auto makeKnob = [](RotaryControl::Options options, FloatRange range) {
        return [options, range](SteppedReturnTest& t) {
            t.knob = new RotaryControl(QStringLiteral("Q"), {[&t] { return t.value; }, [&t](float v) { t.value = v; }}, range, options);
            t.hold(t.knob, ViewHarness::byName(t.knob, QStringLiteral("rotaryKnob")));
        };
    };
    const auto knobKey = [](Qt::Key forth, Qt::Key back) {
        return [forth, back](SteppedReturnTest& t, bool isForth) {
            t.key(ViewHarness::byName(t.knob, QStringLiteral("rotaryKnob")), isForth ? forth : back);
            t.knob->valueMayHaveChanged();
        };
    };
    // The model keeps what the slider reports as a float and shows it back.
    const auto makeSlider = [](SteppedScale scale, std::optional<double> keyGrid = std::nullopt) {
        return [scale, keyGrid](SteppedReturnTest& t) {
            t.slider = new SteppedSlider(scale);
            if (keyGrid) t.slider->setKeyGrid(*keyGrid);
            QObject::connect(t.slider, &SteppedSlider::valueChosen, t.slider, [&t](double v) {
                t.value = static_cast<float>(v);
                t.slider->setModelValue(t.value);
            });
            t.slider->setModelValue(t.value);
            t.hold(t.slider, t.slider);
        };
    };
    const auto sliderKey = [](Qt::Key forth, Qt::Key back) {
        return [forth, back](SteppedReturnTest& t, bool isForth) { t.key(t.slider, isForth ? forth : back); };
    };
    const auto makeGraph = [](float EQBand::* field) {
        return [field](SteppedReturnTest& t) {
            t.band = std::make_unique<OneBand>(t.value, field);
            t.graph = new InteractiveEQCurve(*t.band, std::nullopt, false, false, [] {});
            t.graph->setFixedSize(400, 300);
            t.hold(t.graph, t.graph);
            t.graph->handleElements()[0]->setFocus(Qt::TabFocusReason);
            t.pump();
        };
    };
    const auto makeFader = [](SteppedReturnTest& t) {
        t.fader = new VerticalFader({[&t] { return t.value; }, [&t](float v) { t.value = v; }}, {-60.0f, 12.0f}, [] {});
        t.hold(t.fader, t.fader);
    };
    const auto faderKey = [](SteppedReturnTest& t, bool forth) {
        t.key(t.fader, forth ? Qt::Key_Up : Qt::Key_Down);
        t.fader->valueMayHaveChanged();
    };
    const auto graphKey = [](Qt::Key forth, Qt::Key back) {
        return [forth, back](SteppedReturnTest& t, bool isForth) { t.key(t.graph->handleElements()[0], isForth ? forth : back); };
    };
    return {
        {"Q knob, arrows", kKnob, 2.8095512f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         knobKey(Qt::Key_Up, Qt::Key_Down)},
        {"Q knob, Shift+arrows", kKnob, 2.8095512f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         [](SteppedReturnTest& t, bool forth) {
             t.key(ViewHarness::byName(t.knob, QStringLiteral("rotaryKnob")), forth ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
         }},
        {"gain knob, pages", kKnob, -3.0312f, makeKnob({"%+.1f dB", false, ColorRole::Purple, keysteps::kGainDb}, {-24.0f, 24.0f}),
         knobKey(Qt::Key_PageUp, Qt::Key_PageDown)},
        {"frequency knob, arrows", kKnob, 101.7f, makeKnob({"%.0f Hz", true, ColorRole::Cyan, keysteps::kFrequency}, {20.0f, 20000.0f}),
         knobKey(Qt::Key_Right, Qt::Key_Left)},
        // Values a file or the API holds past a knob's range (a band's Q to 100, gain to ±30 dB,
        // frequency from above 0 to 24 kHz).
        {"Q knob from past its end, arrows", kKnob, 50.0f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         knobKey(Qt::Key_Down, Qt::Key_Up), 19.9f},
        {"Q knob from below its range, arrows", kKnob, 0.001f, makeKnob({"%.2f", true, ColorRole::Orange, keysteps::kQ}, {0.1f, 20.0f}),
         knobKey(Qt::Key_Up, Qt::Key_Down), 0.2f},
        {"gain knob from past its end, pages", kKnob, 30.0f,
         makeKnob({"%+.1f dB", false, ColorRole::Purple, keysteps::kGainDb}, {-24.0f, 24.0f}), knobKey(Qt::Key_PageDown, Qt::Key_PageUp),
         19.0f},
        {"frequency knob from below its range, arrows", kKnob, 10.0f,
         makeKnob({"%.0f Hz", true, ColorRole::Cyan, keysteps::kFrequency}, {20.0f, 20000.0f}), knobKey(Qt::Key_Right, Qt::Key_Left),
         21.0f},
        {"delay knob, arrows", kKnob, 12.345f, makeKnob({"%.2f ms", false, ColorRole::Cyan, keysteps::kDelayMs}, {0.0f, 500.0f}),
         knobKey(Qt::Key_Up, Qt::Key_Down)},
        {"fader, arrows", kFader, -7.26f, makeFader, faderKey},
        // A bus or the master at -80 dB (the API, a profile, the console) under the fader's -60.
        {"fader from below its range, arrows", kFader, -80.0f, makeFader, faderKey, -59.5f},
        {"volume slider, arrows", kSlider, -7.26f, makeSlider(SteppedScale(-60.0, 12.0, 0.5)), sliderKey(Qt::Key_Up, Qt::Key_Down)},
        {"volume slider, pages", kSlider, -7.26f, makeSlider(SteppedScale(-60.0, 12.0, 0.5)),
         sliderKey(Qt::Key_PageUp, Qt::Key_PageDown)},
        {"volume slider, wheel", kSlider, -7.26f, makeSlider(SteppedScale(-60.0, 12.0, 0.5)),
         [](SteppedReturnTest& t, bool forth) { t.wheel(t.slider, t.slider->rect().center(), {}, {0, forth ? 120 : -120}); }},
        {"volume slider from past its end, arrows", kSlider, 13.2f, makeSlider(SteppedScale(-60.0, 12.0, 0.5)),
         sliderKey(Qt::Key_Down, Qt::Key_Up)},
        {"volume slider from below its range, arrows", kSlider, -80.0f, makeSlider(SteppedScale(-60.0, 12.0, 0.5)),
         sliderKey(Qt::Key_Up, Qt::Key_Down), -59.5f},
        // As fine as a pointer, stepped by keys in half decibels (the tray panel's sliders).
        {"pointer-fine slider on a key grid, arrows", kGridSlider, -7.26f, makeSlider(SteppedScale(-60.0, 12.0, 0.01), 0.5),
         sliderKey(Qt::Key_Up, Qt::Key_Down)},
        {"pointer-fine slider on a key grid from below its range, wheel", kGridSlider, -80.0f,
         makeSlider(SteppedScale(-60.0, 12.0, 0.01), 0.5),
         [](SteppedReturnTest& t, bool forth) { t.wheel(t.slider, t.slider->rect().center(), {}, {0, forth ? 120 : -120}); },
         -58.5f},
        {"fine slider, arrows", kSlider, 0.0425f, makeSlider(SteppedScale(0.001, 0.1, 0.001)), sliderKey(Qt::Key_Right, Qt::Key_Left)},
        {"EQ handle, arrows", kGraph, -3.0312f, makeGraph(&EQBand::gain), graphKey(Qt::Key_Up, Qt::Key_Down)},
        {"EQ handle, pages", kGraph, 2.8095512f, makeGraph(&EQBand::q), graphKey(Qt::Key_PageUp, Qt::Key_PageDown)},
        {"EQ handle from past its gain range, arrows", kGraph, 30.0f, makeGraph(&EQBand::gain), graphKey(Qt::Key_Down, Qt::Key_Up),
         23.5f},
        {"EQ handle from past its frequency range, arrows", kGraph, 22000.0f, makeGraph(&EQBand::frequency),
         graphKey(Qt::Key_Left, Qt::Key_Right), 19027.0f},
        {"EQ handle from past its Q range, pages", kGraph, 50.0f, makeGraph(&EQBand::q), graphKey(Qt::Key_PageDown, Qt::Key_PageUp),
         19.75f},
        {"EQ graph, wheel", kGraph, 2.8095512f, makeGraph(&EQBand::q),
         [](SteppedReturnTest& t, bool forth) {
             const EQBand& b = t.band->bands()[0].band;
             const PointF c = eqeditor::handleCentre(b.frequency, b.gain, t.graph->width(), t.graph->height());
             t.wheel(t.graph, QPoint(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))), {},
                     {0, forth ? 120 : -120});
         }},
    };
}

TEST_F(SteppedReturnTest, EveryStepGoesBackToTheGivenValueExactly) {
    for (const SteppedControl& row : steppedControls()) {
        SCOPED_TRACE(row.name);
        value = row.given;
        row.make(*this);
        if (row.first) {
            row.step(*this, false);
            EXPECT_EQ(value, row.given) << "a step away from the range leaves the value";
            row.step(*this, true);
            EXPECT_FLOAT_EQ(value, *row.first) << "the first step goes one step into the range";
            row.step(*this, false);
            EXPECT_EQ(value, row.given) << "one step back";
        }
        for (int i = 0; i < 3; ++i) row.step(*this, true);
        EXPECT_NE(value, row.given) << "the steps moved it";
        for (int i = 0; i < 3; ++i) row.step(*this, false);
        EXPECT_EQ(value, row.given) << "three steps back";
        window.reset();
    }
}

// Every source file that steps a value by keys or the wheel (a key step's `after`, a slider, a spin
// box or a dial) is a kind with a row above.
TEST(SteppedKinds, EveryKindThatStepsAValueHasARow) {
    std::set<std::string> listed;
    for (const SteppedControl& row : steppedControls()) listed.insert(row.file);
    const std::vector<std::string> marks = {".after(",   "public QSlider", "public QAbstractSlider", "new QSlider",
                                            "QSpinBox", "QDoubleSpinBox", "QDial*", "QDial(", "QDial>", "QDial "};
    std::set<std::string> stepping;
    const int scanned = test::forEachSourceFile([&](const std::string& path, const std::string& text) {
        if (path.starts_with("src/Views/Widgets/Kit/Core/KeySteps.")) return;
        for (const std::string& mark : marks)
            if (text.find(mark) != std::string::npos) stepping.insert(path);
    });
    ASSERT_GT(scanned, 300) << "the source tree was not found";
    for (const std::string& path : stepping) EXPECT_TRUE(listed.contains(path)) << path << " steps values: give it a row";
    for (const std::string& path : listed) EXPECT_TRUE(stepping.contains(path)) << path << " has a row but steps nothing";
}

}  // namespace
}  // namespace veltro::testing
