#pragma once

#include <QWidget>

#include "Views/Widgets/LiveViews/Core/LevelMeterBallistics.hpp"

namespace veltro {

// A compact stereo level meter for linear levels: two 10-wide channel meters side by side, each
// coloured by its level, with a held peak line and a shared clip mark. New levels run the
// ballistics once for each level that changed, left first.
class LevelMeterView final : public QWidget {
public:
    static constexpr double kChannelWidth = 10.0;
    static constexpr double kSpacing = 1.0;

    LevelMeterView(float leftLevel, float rightLevel, double height, QWidget* parent = nullptr);

    void setLevels(float leftLevel, float rightLevel);
    float leftLevel() const { return left_; }
    float rightLevel() const { return right_; }
    void setMeterHeight(double height);
    const LevelMeterBallistics& ballistics() const { return ballistics_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float left_;
    float right_;
    double height_;
    LevelMeterBallistics ballistics_;
};

}  // namespace veltro
