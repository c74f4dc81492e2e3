#pragma once

#include <QWidget>

#include <optional>

#include "Views/RoomWizard/Core/ResponseChartPlan.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/Support/Core/Theme.hpp"

class QPainter;

namespace veltro {


// The room-response chart: every position's response, their average, the corrected preview and
// the PEQ markers over the EQ grid, on an always-dark ground. The chart area is inset by the
// padding on every side; the widget covers the padding so that levels beyond +-24 dB still show
// there. Curves are cached per response and per size: the chart repaints when one of the fields it
// reads changes or it is resized, and paints nothing while hidden.
class ResponseChartView final : public QWidget {
public:
    static constexpr int kPadding = roomwizard::kChartPadding;
    static constexpr int kMinimumChartHeight = roomwizard::kChartMinHeight;

    // The positions and the correction it draws, as the wizard's presenter publishes them; they
    // outlive the chart.
    explicit ResponseChartView(const roomwizard::RoomWizardReadings& state, QWidget* parent = nullptr);

    // The chart area in widget coordinates.
    QRectF chartRect() const;
    // The layers for the current session at the chart area's size.
    ResponseChartPlan plan() const;

    // Draws a plan whose curves `cache` holds at `width` x `height`, in chart coordinates.
    static void paintChart(QPainter& painter, const ResponseChartPlan& plan, ResponseCurveCache& cache, double width,
                           double height, Appearance appearance);
    static ResponseChartTextMetrics textMetrics();

    // Test hooks: paint events handled and the curve cache.
    int paintCount() const { return paints_; }
    const ResponseCurveCache& curveCache() const { return cache_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshCache();

    const roomwizard::RoomWizardReadings& state_;
    ResponseCurveCache cache_;
    bool positionsChanged_ = true;
    bool averageChanged_ = true;
    bool correctedChanged_ = true;
    // The curves' levels, found again once a curve changed.
    mutable bool extentStale_ = true;
    mutable std::optional<roomwizard::ChartLevelExtent> extent_;
    int paints_ = 0;
};

}  // namespace veltro
