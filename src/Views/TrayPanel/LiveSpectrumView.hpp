#pragma once

#include <QWidget>

#include <memory>

#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

namespace veltro {

class Meters;
class StatusReadings;
class SpectrumView;

// The master spectrum as a small green bar graph. While shown it copies the controller's polled
// band list into its spectrum at every instant of the clock's 1/15 s grid, redrawing when it
// changed; with processing stopped, where the bands stand still, the grid rests once they have
// settled; hidden, it holds no subscription. Live, the bars are drawn at opacity 0.35, otherwise at
// 0.18.
class LiveSpectrumView final : public QWidget {
public:
    static constexpr float kFloorDb = -80.0f;
    static constexpr float kCeilingDb = 0.0f;
    static constexpr double kLiveOpacity = 0.35;
    static constexpr double kIdleOpacity = 0.18;

    LiveSpectrumView(StatusReadings& status, const Meters& meters, bool isLive, QWidget* parent = nullptr);
    ~LiveSpectrumView() override;

    bool isLive() const { return isLive_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether the bands changed.
    bool refresh();

    const Meters& meters_;
    bool isLive_;
    SpectrumView* spectrum_;
    std::unique_ptr<SettlingTicks> ticks_;
};

}  // namespace veltro
