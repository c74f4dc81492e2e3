#pragma once

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The magnitude responses of several buses on one plane, 20 Hz to 20 kHz across and ±24 dB high,
// one line per bus in list order (a later bus over an earlier one), optionally over the EQ grid:
// the crossover alone, or the crossover followed by the user's bands. It takes the space its host
// gives it. The lines are computed and drawn when an input, the size or the palette changes and
// kept for every repaint.
class ConsoleResponse final : public QWidget {
public:
    static constexpr double kStrokeWidth = 2.0;
    static constexpr double kMiterLimit = 10.0;

    struct Options {
        bool crossoverOnly = false;
        bool grid = true;
        double sampleRate = 48000.0;
        // Every line in this colour; otherwise each bus takes its palette colour.
        std::optional<ColorRole> singleColor;
    };

    struct Curve {
        QPainterPath path;
        ColorRole color;
    };

    ConsoleResponse(std::vector<OutputBusConfig> configs, Options options,
                    EQResponseFunction response = defaultEQResponseFunction(), QWidget* parent = nullptr);
    explicit ConsoleResponse(std::vector<OutputBusConfig> configs = {}, QWidget* parent = nullptr)
        : ConsoleResponse(std::move(configs), Options{}, defaultEQResponseFunction(), parent) {}

    void setConfigs(std::vector<OutputBusConfig> configs);
    void setCrossoverOnly(bool crossoverOnly);
    void setGrid(bool grid);
    void setSampleRate(double sampleRate);
    void setSingleColor(std::optional<ColorRole> color);
    // Where each bus's colour comes from (BusEditor::colorSlot); without it, from its place in the list.
    void setColorSlots(std::function<int(const Uuid&)> slotOf);

    const std::vector<OutputBusConfig>& configs() const { return configs_; }
    const Options& options() const { return options_; }
    // The kept lines for the current inputs and size, computed now if they are out of date.
    const std::vector<Curve>& curves() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void invalidate();
    // The lines drawn once into an image of the view's size, redrawn only when they or their
    // colours change: stroking them is the costly part of a repaint.
    const QImage& layer();
    void updateAccessibleName();

    ColorRole busColor(std::size_t index) const;

    std::vector<OutputBusConfig> configs_;
    std::function<int(const Uuid&)> slotOf_;
    Options options_;
    EQResponseFunction response_;
    mutable std::vector<Curve> curves_;
    mutable bool stale_ = true;
    QImage layer_;
    bool layerStale_ = true;
};

}  // namespace veltro
