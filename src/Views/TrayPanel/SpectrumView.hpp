#pragma once

#include <QWidget>

#include <vector>

#include "Views/TrayPanel/Core/SpectrumPlan.hpp"

namespace veltro {

// A bar spectrum of band levels in dB: one bar per band, sharing the width equally, on a
// transparent background. Its owner hands it new bands; it has no timer and takes no input.
class SpectrumView final : public QWidget {
public:
    explicit SpectrumView(std::vector<float> bands, float dbFloor = -80.0f, float dbCeiling = 0.0f,
                          PlanColor color = PlanColor::named(ColorRole::Accent), double opacity = 0.45,
                          QWidget* parent = nullptr);

    void setBands(std::vector<float> bands);
    const std::vector<float>& bands() const { return bands_; }
    const SpectrumStyle& style() const { return style_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> bands_;
    SpectrumStyle style_;
};

}  // namespace veltro
