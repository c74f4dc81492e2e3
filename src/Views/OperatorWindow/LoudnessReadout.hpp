#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "Views/OperatorWindow/Core/LoudnessFigures.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

class QLabel;

namespace veltro {

class Meters;
class StatusReadings;

// Five read-only loudness figures in a row (M, S, I, LRA, Pk): a small grey label over a coloured
// number, the unit in the tooltip. The controller's loudness fields are polled, so while shown the
// readout reads them again at every instant of the clock's 0.1 s grid; with processing stopped, where
// they stand still, the grid rests once the figures have settled.
class LoudnessReadout final : public QWidget {
public:
    static constexpr int kFigureSpacing = 12;
    static constexpr int kLabelSpacing = 1;
    static constexpr int kLabelPixelSize = 9;
    static constexpr int kValuePixelSize = 13;

    LoudnessReadout(StatusReadings& status, const Meters& meters, QWidget* parent = nullptr);
    ~LoudnessReadout() override;

    // The figures shown now, left to right.
    const std::array<LoudnessFigure, 5>& figures() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether a figure changed.
    bool refresh();
    void applyColors();

    const Meters& meters_;
    std::array<LoudnessFigure, 5> shown_;
    std::array<QWidget*, 5> figures_{};
    std::array<QLabel*, 5> labels_{};
    std::array<QLabel*, 5> values_{};
    std::unique_ptr<SettlingTicks> ticks_;
};

}  // namespace veltro
