#pragma once

#include <QWidget>

#include "Views/Widgets/LiveViews/Core/LevelBarBallistics.hpp"

namespace veltro {

// A thin vertical bar meter for one linear level (1 = full scale), 5 wide and `height` tall. Each
// new level runs one ballistics step; with an unchanged level nothing moves.
class LevelBar final : public QWidget {
public:
    static constexpr double kWidth = 5.0;

    LevelBar(float level, double height, QWidget* parent = nullptr);

    void setLevel(float level);
    float level() const { return level_; }
    void setBarHeight(double height);
    const LevelBarBallistics& ballistics() const { return ballistics_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    float level_;
    double height_;
    LevelBarBallistics ballistics_;
};

}  // namespace veltro
