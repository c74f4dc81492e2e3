/*
 * Checks the view that draws one response curve per bus over an optional grid. The fixture gives
 * the view a counting wrapper around the real response function, so tests see when curves are
 * computed, for how many frequencies and at which rate, apart from when they are painted. Curve
 * shapes are read from the view's paths, and painting is judged by the pixels of a transparent
 * image. Changes of buses, size or rate cost new evaluations, while colours and plain repaints do
 * not.
 */
#include <QAccessible>
#include <QImage>

#include <memory>
#include <span>
#include <vector>

#include "Models/EQBand.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

using FT = CrossoverConfig::FilterType;

class ConsoleResponseTest : public ViewTest {
protected:
    // Evaluates through the engine's response, counting the calls and their frequencies.
    EQResponseFunction counting() {
        // The wrapper keeps a pointer to the fixture and its own copy of the engine, so the
        // fixture must outlive a view made with it.
        return [this, engine = defaultEQResponseFunction()](std::span<const EQBand> bands, double rate,
                                                             const std::vector<float>& frequencies) {
            ++evaluations;
            sizes.push_back(frequencies.size());
            rates.push_back(rate);
            return engine(bands, rate, frequencies);
        };
    }
    // Shows the view and pumps before returning, so the first evaluations are already counted. The
    // options are, in order, crossover only, grid, sample rate and one colour for all curves.
    std::unique_ptr<ConsoleResponse> make(std::vector<OutputBusConfig> buses, ConsoleResponse::Options options,
                                          int width = 300, int height = 160) {
        auto view = std::make_unique<ConsoleResponse>(std::move(buses), options, counting());
        view->resize(width, height);
        view->show();
        pump();
        return view;
    }
    // Even buses get a high pass and odd ones a low pass, 100 Hz apart: bus 0 is a high pass at 80
    // Hz, bus 1 a low pass at 180 Hz. Tests rely on this order.
    static std::vector<OutputBusConfig> buses(int n) {
        std::vector<OutputBusConfig> out;
        for (int i = 0; i < n; ++i) {
            out.emplace_back("Bus " + std::to_string(i), "sink-" + std::to_string(i));
            out.back().crossover = CrossoverConfig{i % 2 == 0 ? FT::highPass : FT::lowPass, 80.0f + 100.0f * static_cast<float>(i), 4};
        }
        return out;
    }
    // The window background is left out, so a pixel with any alpha was painted by the view itself.
    // An offset and a larger image make paint outside the view's bounds visible.
    static QImage render(ConsoleResponse& view, QPoint offset = {}, QSize size = {}) {
        QImage image(size.isEmpty() ? view.size() : size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, offset, QRegion(), QWidget::DrawChildren);
        return image;
    }
    static int inked(const QImage& image, QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += qAlpha(image.pixel(x, y)) != 0 ? 1 : 0;
        return count;
    }
    static std::vector<double> ys(const QPainterPath& path) {
        std::vector<double> out;
        for (int i = 0; i < path.elementCount(); ++i) out.push_back(path.elementAt(i).y);
        return out;
    }

    int evaluations = 0;
    std::vector<std::size_t> sizes;
    std::vector<double> rates;
};

TEST_F(ConsoleResponseTest, OneEvaluationPerBusAtAboutOneFrequencyPerTwoPoints) {
    // 600 wide gives 600 / 2 + 1 = 301 frequencies. The same sum gives 21 for 40 wide, yet 33 are
    // expected, so narrow views have a floor.
    for (const auto& [width, expected] : {std::pair{40, 33u}, std::pair{600, 301u}}) {
        sizes.clear();
        auto view = make(buses(1), {true, true, 48000.0, {}}, width);
        ASSERT_EQ(sizes.size(), 1u) << width;
        EXPECT_EQ(sizes[0], expected) << width;
        EXPECT_EQ(view->curves()[0].path.elementCount(), static_cast<int>(expected));
    }
}

TEST_F(ConsoleResponseTest, NoBusesDrawsTheGridAloneAndKeepsItsName) {
    auto view = make({}, {true, true, 48000.0, {}});
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Crossover frequency responses"));
    EXPECT_TRUE(view->curves().empty());
    EXPECT_GT(inked(render(*view), view->rect()), 0);
    view->setGrid(false);
    EXPECT_EQ(inked(render(*view), view->rect()), 0);
    view->setCrossoverOnly(false);
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Combined equalizer and crossover response"));
    EXPECT_EQ(evaluations, 0);
}

TEST_F(ConsoleResponseTest, FlatLinesThroughTheMiddle) {
    // No crossover in crossover-only mode; a combined text whose user part is no bracketed array
    // stands alone, so even the crossover vanishes.
    auto bare = buses(2);
    bare[0].crossover.reset();
    bare[0].userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":9}])");
    bare[1].userBands = PEQBandText(R"({"type":"peaking","freq":1000,"q":1,"gain":9})");
    auto crossoverOnly = make({bare[0]}, {true, false, 48000.0, {}}, 300, 160);
    // 0 dB lies at half height, 160 / 2 = 80. The 9 dB user band plays no part in this mode.
    for (double y : ys(crossoverOnly->curves()[0].path)) EXPECT_DOUBLE_EQ(y, 80.0);
    auto combined = make({bare[1]}, {false, false, 48000.0, {}}, 300, 160);
    for (double y : ys(combined->curves()[0].path)) EXPECT_DOUBLE_EQ(y, 80.0);
    // The same bus with its crossover in crossover-only mode does bend.
    auto bent = make({bare[1]}, {true, false, 48000.0, {}}, 300, 160);
    // Bus 1 is a low pass at 180 Hz, so its last point, at the highest frequency, lies well below
    // the middle; y grows downwards.
    EXPECT_GT(ys(bent->curves()[0].path).back(), 100.0);
}

TEST_F(ConsoleResponseTest, ColoursFollowThePaletteOrOneColour) {
    auto view = make(buses(7), {true, true, 48000.0, {}});
    // Six colours are used in turn, so the seventh bus starts again at cyan.
    const ColorRole expected[] = {ColorRole::Cyan, ColorRole::Orange, ColorRole::Purple, ColorRole::Mint,
                                  ColorRole::Pink, ColorRole::Blue,   ColorRole::Cyan};
    ASSERT_EQ(view->curves().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(view->curves()[i].color, expected[i]) << i;
    const int before = evaluations;
    view->setSingleColor(ColorRole::Red);
    for (const auto& curve : view->curves()) EXPECT_EQ(curve.color, ColorRole::Red);
    EXPECT_EQ(evaluations, before) << "a colour is not a reason to evaluate";

    // Drawn in that colour: the red line of a lone high pass shows on the right at half height.
    auto lone = make(buses(1), {true, false, 48000.0, ColorRole::Red}, 300, 160);
    // The kept lines take the new appearance's colour without being evaluated again.
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        lone->setPalette(ViewTheme::palette(appearance));
        const int evaluated = evaluations;
        // The far right is the passband of the 80 Hz high pass, so the line sits at 0 dB, y = 80.
        // The grid is off, which leaves the line's own ink there.
        const QColor ink = render(*lone).pixelColor(290, 80);
        const QColor red = ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(lone.get()));
        EXPECT_EQ(ink.red(), red.red());
        EXPECT_EQ(ink.green(), red.green());
        EXPECT_EQ(ink.blue(), red.blue());
        EXPECT_EQ(evaluations, evaluated);
    }
    // If both appearances shared one red, the loop above could not notice a line kept in the old
    // colour.
    EXPECT_NE(ViewTheme::color(ColorRole::Red, Appearance::Light), ViewTheme::color(ColorRole::Red, Appearance::Dark));
}

TEST_F(ConsoleResponseTest, ABoostAboveTwentyFourDecibelsIsClippedAtTheTop) {
    OutputBusConfig bus("Boost", "sink");
    bus.userBands = PEQBandText(R"([{"type":"low_shelf","freq":500,"q":0.7,"gain":30}])");
    auto view = make({bus}, {false, false, 48000.0, {}}, 300, 160);
    // With 24 dB at the top edge, 30 dB lies near 80 - 30 × 80 / 24 = -20, clear of the -5 limit.
    EXPECT_LT(view->curves()[0].path.boundingRect().top(), -5.0) << "the line itself runs off the top";
    // The view is drawn 40 rows down in a taller image, so ink that escaped upwards would land in
    // rows 0 to 39.
    const QImage image = render(*view, QPoint(0, 40), QSize(300, 240));
    EXPECT_EQ(inked(image, QRect(0, 0, 300, 40)), 0) << "nothing above the view";
    EXPECT_GT(inked(image, QRect(0, 40, 300, 3)), 0) << "the line reaches the top edge";
}

TEST_F(ConsoleResponseTest, InputsAndSizeReevaluateButRepaintsReuseTheLines) {
    auto view = make(buses(3), {true, true, 48000.0, {}});
    EXPECT_EQ(evaluations, 3);

    evaluations = 0;
    view->repaint();
    view->repaint();
    EXPECT_EQ(evaluations, 0);

    rates.clear();
    view->setSampleRate(96000.0);
    view->repaint();
    EXPECT_EQ(evaluations, 3);
    EXPECT_EQ(rates, (std::vector<double>{96000.0, 96000.0, 96000.0}));
    view->setSampleRate(96000.0);
    view->repaint();
    // The count was not reset after the first change, so 3 means the second call added nothing.
    EXPECT_EQ(evaluations, 3) << "the same rate again";

    evaluations = 0;
    view->resize(420, 200);
    view->repaint();
    EXPECT_EQ(evaluations, 3);

    evaluations = 0;
    auto edited = buses(3);
    // One bus is edited, yet all three curves are expected to be evaluated again.
    edited[1].crossover->frequency = 1000.0f;
    view->setConfigs(edited);
    view->repaint();
    EXPECT_EQ(evaluations, 3);
}

}  // namespace
}  // namespace veltro::testing
