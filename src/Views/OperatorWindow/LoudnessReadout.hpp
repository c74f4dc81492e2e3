#pragma once

#include <QWidget>

#include <array>

#include "Platform/Async/Connection.hpp"
#include "Views/OperatorWindow/Core/LoudnessFigures.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

class QLabel;

namespace veltro {

class Meters;

// Five read-only loudness figures in a row (M, S, I, LRA, Pk): a small grey label over a coloured
// number, the unit in the tooltip. The controller's loudness fields are polled, so while shown the
// readout reads them again at every instant of the clock's 0.1 s grid, processing or not.
class LoudnessReadout final : public QWidget {
public:
    static constexpr int kFigureSpacing = 12;
    static constexpr int kLabelSpacing = 1;
    static constexpr int kLabelPixelSize = 9;
    static constexpr int kValuePixelSize = 13;

    explicit LoudnessReadout(const Meters& meters, QWidget* parent = nullptr);
    ~LoudnessReadout() override;

    // The figures shown now, left to right.
    const std::array<LoudnessFigure, 5>& figures() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    const Meters& meters_;
    std::array<LoudnessFigure, 5> shown_;
    std::array<QWidget*, 5> figures_{};
    std::array<QLabel*, 5> labels_{};
    std::array<QLabel*, 5> values_{};
    Connection ticks_;
};

}  // namespace veltro
