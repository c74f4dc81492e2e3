#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Router/SpectrumReadings.hpp"
#include "Models/Uuid.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

// The mixer pages' drawn spectrum: the master and bus spectra as filled curves over 20 Hz…20 kHz on a
// logarithmic axis and −80…0 dB, from the controller's spectrum readings in the analyser's band
// centres (bus entries keyed by Uuid::text()). A series whose length differs from the band count
// is left out.
namespace ConsoleSpectrumPlan {

inline constexpr double kFloorDb = -80.0;
inline constexpr double kLowestHz = 20.0;
inline constexpr double kDecades = 3.0;
inline constexpr double kCurveWidth = 1.6;
inline constexpr double kCurveOpacity = 0.9;
inline constexpr double kOverlayCurveOpacity = 0.3;
inline constexpr double kFillOpacity = 0.04;
inline constexpr double kOverlayFillOpacity = 0.055;
inline constexpr double kPeakOpacity = 0.4;
inline constexpr double kGridOpacity = 0.15;
inline constexpr double kDashOn = 3.0;
inline constexpr double kDashOff = 4.0;

struct Options {
    std::optional<Uuid> busId;  // one bus alone (cyan, no master); none: the master and every bus
    bool overlay = false;       // faint curves, no grid and no peak hold
    bool octave = false;        // third-octave bands instead of the analyser's
    bool peakHold = true;       // dashed held peaks
    bool grid = true;           // the level grid (off where it is drawn beneath the curves)
    friend bool operator==(const Options&, const Options&) = default;
};

// x of a frequency on a `width` axis: 20 Hz and below at 0, 20 kHz at `width`, higher beyond it.
double x(double hz, double width);
// y of a level on a `height` axis: 0 dB and above at 0, −80 dB and below (and NaN) at `height`.
double y(double db, double height);

// The level grid: a line every 20 dB from −80 to 0.
DrawPlan grid(double width, double height);

// What one plan draws, in drawing order: the grid lines (not in overlay, nor without `grid`), then per series its curve,
// its fill down to the bottom edge and its dashed peak-hold curve. `buses` are the configured buses'
// ids in list order; each bus's colour is the palette entry `slotOf` gives it (its place in the list
// without one).
DrawPlan plan(const SpectrumReadings& readings, const std::vector<Uuid>& buses, const Options& options, double width,
              double height, const std::function<int(const Uuid&)>& slotOf = {});

// The level scale drawn over the area: −80, −60, −40, −20 and 0, centred at x = 14 and at their
// level's height, kept 8 inside the top and bottom edges.
struct ScaleLabel {
    std::string text;
    PointF centre;
    friend bool operator==(const ScaleLabel&, const ScaleLabel&) = default;
};
inline constexpr int kScalePixelSize = 9;
inline constexpr double kFrequencyStripHeight = 12.0;
// The level labels' boxes end this far from the area's left edge.
inline constexpr double kLevelStripWidth = 34.0;
// The room a label takes: a 9-px monospaced figure is at most this wide and this tall; neighbours
// keep the gap between their boxes.
inline constexpr double kScaleCharWidth = 5.6;
inline constexpr double kScaleLineHeight = 11.0;
inline constexpr double kScaleLabelGap = 4.0;
double scaleLabelWidth(const std::string& text);
// Labels that would touch a neighbour are left out, the less telling first: on the level scale
// 0 and −80, then −40, then −20 and −60; on the frequency strip the two ends, then the decades,
// then the twos, then the fives. The rest keep their order.
std::vector<ScaleLabel> levelLabels(double height);
// The frequency strip below the area: 20 Hz…20 kHz in 1-2-5 steps on the curves' axis, kept 10
// inside the left and 14 inside the right edge, centred at y = 6.
std::vector<ScaleLabel> frequencyLabels(double width);
// "20", "500", "1k", "20k": whole hertz below 1 kHz, whole kilohertz (truncated) with "k" above.
std::string frequencyText(double hz);
// The labels as text boxes centred on their points, 9-px monospaced, secondary colour.
DrawPlan labelsPlan(const std::vector<ScaleLabel>& labels);

}  // namespace ConsoleSpectrumPlan

}  // namespace veltro
