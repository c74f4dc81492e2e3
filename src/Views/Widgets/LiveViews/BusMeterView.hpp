#pragma once

#include <QWidget>

#include <optional>

#include "Models/Uuid.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"

namespace veltro {

class ConsoleMeterView;
class MeterReadings;


// The live stereo peak meter other views embed: the ticker's drawn meter of one bus, or of the
// master without a bus, fixed to `height` (a vertical meter is that tall and as wide as its container
// allows; a horizontal one that thick and as long as offered). Its hover help follows the polled
// rendering set each time the meter is drawn, so it says what the meter shows.
class BusMeterView final : public QWidget {
public:
    explicit BusMeterView(LiveMeterSources sources, std::optional<Uuid> busId = std::nullopt, double height = 80.0,
                          bool horizontal = false, QWidget* parent = nullptr);

    // Chooses the help text again from the meters' rendering set.
    void refresh();

    const std::optional<Uuid>& busId() const { return busId_; }
    bool isHorizontal() const { return horizontal_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const MeterReadings& meters_;
    std::optional<Uuid> busId_;
    bool horizontal_;
    ConsoleMeterView* meter_;
};

}  // namespace veltro
