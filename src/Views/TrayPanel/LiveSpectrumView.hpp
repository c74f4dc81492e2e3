#pragma once

#include <QWidget>

#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"

namespace veltro {

class Meters;
class SpectrumView;

// The master spectrum as a small green bar graph. While shown it copies the controller's polled
// band list into its spectrum at every instant of the clock's 1/15 s grid; hidden, it holds no
// subscription. Live, the bars are drawn at opacity 0.35, otherwise at 0.18.
class LiveSpectrumView final : public QWidget {
public:
    static constexpr float kFloorDb = -80.0f;
    static constexpr float kCeilingDb = 0.0f;
    static constexpr double kLiveOpacity = 0.35;
    static constexpr double kIdleOpacity = 0.18;

    LiveSpectrumView(const Meters& meters, bool isLive, QWidget* parent = nullptr);
    ~LiveSpectrumView() override;

    bool isLive() const { return isLive_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    const Meters& meters_;
    bool isLive_;
    SpectrumView* spectrum_;
    Connection ticks_;
};

}  // namespace veltro
