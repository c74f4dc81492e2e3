#pragma once

#include <QWidget>

#include <memory>

#include "Models/Uuid.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleClock.hpp"
#include "Views/MixerPages/Common/Core/LockWord.hpp"

namespace veltro {

class BusReadings;
class MeterReadings;
class StallReadings;
class StatusReadings;

// One bus's output and latency-lock word with a coloured dot. It reads the stalled set at once when
// it changes, and the waiting set and the meters' polled rendering set and timing record on the
// clock's 0.5 s status grid, so badges on one page change together. With processing stopped the
// grid rests once the word has settled.
class ConsoleLockBadge final : public QWidget {
public:
    static constexpr int kFontPixelSize = 9;

    ConsoleLockBadge(StatusReadings& status, StallReadings& stalls, BusReadings& buses, const MeterReadings& meters,
                     Uuid busId, QWidget* parent = nullptr);
    ~ConsoleLockBadge() override;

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
    // Whether the word changed.
    bool refresh();
    void showName();

    StallReadings& stalls_;
    BusReadings& buses_;
    const MeterReadings& meters_;
    Uuid busId_;
    LockWord shown_;
    std::unique_ptr<SettlingTicks> ticks_;
};

}  // namespace veltro
