#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// A banner, bar or question on a translucent tint of a colour role, resolved for the widget's
// appearance at every paint, so it follows a light/dark switch. Main thread only.
class TintedPanel : public QWidget {
public:
    // The tint of the banners that warn or offer something.
    static constexpr double kBannerOpacity = 0.12;

    TintedPanel(ColorRole role, double opacity, QWidget* parent = nullptr);

    // A banner's title above its text, 2 pixels apart, for the banner's row.
    static QVBoxLayout* titleAndText(QLabel* title, QLabel* text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorRole role_;
    double opacity_;
};

}  // namespace veltro
