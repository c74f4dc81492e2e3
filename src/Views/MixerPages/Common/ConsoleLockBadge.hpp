#pragma once

#include <QWidget>

#include "Models/Uuid.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"
#include "Views/MixerPages/Common/Core/LockWord.hpp"

namespace veltro {

class ControllerReadModel;
class StallMonitor;

// One bus's output and latency-lock word with a coloured dot. It reads the controller's stalled set
// at once when it changes, and the polled rendering set and timing record on the clock's 0.5 s
// status grid, so badges on one page change together.
class ConsoleLockBadge final : public QWidget {
public:
    static constexpr int kFontPixelSize = 9;

    ConsoleLockBadge(const ControllerReadModel& model, StallMonitor& stalls, Uuid busId, QWidget* parent = nullptr);

    static LockWord lockWord(bool stalled, bool rendering, double targetMs, double measuredMs) {
        return veltro::lockWord(stalled, rendering, targetMs, measuredMs);
    }
    // The word shown now, and for which bus.
    const LockWord& shown() const { return shown_; }
    const Uuid& busId() const { return busId_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    const ControllerReadModel& model_;
    Uuid busId_;
    LockWord shown_;
    Connection status_;
};

}  // namespace veltro
