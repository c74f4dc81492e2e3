/*
 * Builds the drawing plans of a spectrum display and of its axis labels. plan() collects one
 * series for a chosen bus, or the master and every listed bus, maps the values through x() and
 * y(), and adds a curve, a fill and, if asked for, a dashed line of held peaks for each.
 * levelLabels() and frequencyLabels() place candidate labels on the same axes, keepApart() drops
 * those that would collide, and labelsPlan() draws what is left. No state is kept between calls.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleSpectrumPlan.hpp"

#include <algorithm>
#include <cmath>

#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Models/ConsoleMapping.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"

namespace veltro::ConsoleSpectrumPlan {

namespace {

std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

std::vector<double> busValues(const SpectrumReadings& readings, const std::string& key) {
    const auto it = std::find_if(readings.buses.begin(), readings.buses.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    // A bus without readings yields an empty list, which plan() skips because its size does not
    // match the bands.
    return it != readings.buses.end() ? widened(it->second) : std::vector<double>{};
}

std::vector<double> heldValues(const SpectrumReadings& readings, const std::string& key) {
    const auto it = readings.peakHold.find(key);
    return it != readings.peakHold.end() ? it->second : std::vector<double>{};
}

// One curve to draw. The key also finds its held peaks, which for the master are looked up under
// "master".
struct Series {
    std::string key;
    std::vector<double> values;
    ColorRole color;
};

PlanPath polyline(const std::vector<PointF>& points) {
    PlanPath path;
    // Needs at least one point, as front() on an empty vector is undefined; callers check first.
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    return path;
}

PlanStroke stroke(ColorRole color, double opacity, double width) {
    PlanStroke out;
    out.color = PlanColor::named(color, opacity);
    out.width = width;
    out.cap = LineCap::Butt;
    out.join = LineJoin::Miter;
    out.miterLimit = 10.0;
    return out;
}

}  // namespace

// Logarithmic, so each decade takes width / kDecades. Frequencies below kLowestHz, 0 included,
// land on the left edge instead of giving a negative or infinite position.
double x(double hz, double width) { return width * std::log10(std::max(hz, kLowestHz) / kLowestHz) / kDecades; }

double y(double db, double height) {
    // std::clamp would pass NaN through into the path, so such a value is drawn at the floor.
    if (std::isnan(db)) return height;
    return height * (1.0 - std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0));
}

DrawPlan grid(double width, double height) {
    DrawPlan out;
    const PlanStroke line = stroke(ColorRole::Secondary, kGridOpacity, 1.0);
    for (double db = kFloorDb; db <= 0.0; db += 20.0) out.line({0.0, y(db, height)}, {width, y(db, height)}, line);
    return out;
}

DrawPlan plan(const SpectrumReadings& readings, const std::vector<Uuid>& buses, const Options& options, double width,
              double height, const std::function<int(const Uuid&)>& slotOf) {
    const auto& centres = SpectrumAnalyzer::defaultBandCenters();
    const std::vector<double> bands(centres.begin(), centres.end());

    std::vector<Series> series;
    if (options.busId) {
        const std::string key = options.busId->text();
        series.push_back({key, busValues(readings, key), ColorRole::Cyan});
    } else {
        // The master goes first, so the curves of the buses are painted over it.
        series.push_back({"master", widened(readings.master), ColorRole::Yellow});
        for (std::size_t i = 0; i < buses.size(); ++i) {
            const std::string key = buses[i].text();
            // slotOf can give a bus a colour that does not depend on its place in `buses`; without
            // it the index decides.
            const int slot = slotOf ? slotOf(buses[i]) : static_cast<int>(i);
            series.push_back({key, busValues(readings, key), ConsoleStyle::color(slot)});
        }
    }

    DrawPlan out = !options.overlay && options.grid ? grid(width, height) : DrawPlan{};
    for (const Series& s : series) {
        // Bands and values are paired by index below, so a series of any other length is left out.
        if (s.values.size() != bands.size()) continue;
        std::vector<PointF> points;
        if (options.octave) {
            // The merged bands bring their own centres, so the points need not match `bands` in
            // number or position.
            for (const ConsoleMapping::Band& band : ConsoleMapping::thirdOctave(s.values, bands))
                points.push_back({x(band.centre, width), y(band.levelDb, height)});
        } else {
            for (std::size_t j = 0; j < bands.size(); ++j) points.push_back({x(bands[j], width), y(s.values[j], height)});
        }
        if (points.empty()) continue;

        // The curve's segments are stroked on their own and the faint fill, whose edge the curve
        // covers, on whole pixels: a joined, antialiased 800-wide frame costs many times more.
        PlanPath curve = polyline(points);
        PlanStroke line = stroke(s.color, options.overlay ? kOverlayCurveOpacity : kCurveOpacity, kCurveWidth);
        line.separateSegments = true;
        out.shape(curve, std::nullopt, line);
        // The open curve is already in the plan, so the path can now be extended through both
        // bottom corners and closed to form the filled area.
        curve.lineTo({width, height}).lineTo({0.0, height}).close();
        PlanShape fill{std::move(curve), PlanFill{PlanColor::named(s.color, options.overlay ? kOverlayFillOpacity : kFillOpacity), {}},
                       std::nullopt, FillRule::Winding, false};
        out.shape(std::move(fill));

        if (!options.peakHold || options.overlay) continue;
        const std::vector<double> held = heldValues(readings, s.key);
        // The length must match for the indexing below, and polyline() needs a point. Held peaks
        // are drawn per band even when the curve shows third octaves.
        if (held.size() != bands.size() || held.empty()) continue;
        std::vector<PointF> peakPoints;
        for (std::size_t j = 0; j < bands.size(); ++j) peakPoints.push_back({x(bands[j], width), y(held[j], height)});
        PlanStroke dashed = stroke(s.color, kPeakOpacity, 1.0);
        dashed.dashes = {kDashOn, kDashOff};
        dashed.dashPhase = 0.0;
        dashed.separateSegments = true;
        out.shape(polyline(peakPoints), std::nullopt, dashed);
    }
    return out;
}

double scaleLabelWidth(const std::string& text) {
    std::size_t glyphs = 0;
    // Counts UTF-8 characters, not bytes, by skipping continuation bytes (binary 10xxxxxx): "−60"
    // with a true minus sign has 5 bytes but counts as 3.
    for (const unsigned char c : text) glyphs += (c & 0xC0) != 0x80 ? 1 : 0;
    return static_cast<double>(glyphs) * kScaleCharWidth;
}

namespace {

// `candidates` in priority order; a label joins when its box, grown by the gap, meets no kept one.
// The kept labels come back in their axis order (`rank` ascending).
std::vector<ScaleLabel> keepApart(const std::vector<std::pair<int, ScaleLabel>>& candidates, bool horizontal) {
    std::vector<std::pair<int, ScaleLabel>> kept;
    // Greedy: a label once kept is never given up for a later one, so the order of the candidates
    // decides what survives on a short axis.
    for (const auto& [rank, label] : candidates) {
        const bool clear = std::none_of(kept.begin(), kept.end(), [&](const auto& other) {
            if (horizontal) {
                // Two centred boxes touch when their centres are half of both widths apart: widths
                // 10 and 20 give 15, and the gap is added to that.
                const double reach = (scaleLabelWidth(label.text) + scaleLabelWidth(other.second.text)) / 2.0;
                return std::abs(label.centre.x - other.second.centre.x) < reach + kScaleLabelGap;
            }
            return std::abs(label.centre.y - other.second.centre.y) < kScaleLineHeight;
        });
        if (clear) kept.emplace_back(rank, label);
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ScaleLabel> out;
    for (auto& entry : kept) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace

std::vector<ScaleLabel> levelLabels(double height) {
    // The ends come first, then the middle, so they win where space is short.
    constexpr int kByPriority[] = {0, -80, -40, -20, -60};
    std::vector<std::pair<int, ScaleLabel>> candidates;
    for (const int db : kByPriority) {
        // Keeps centres 8 from both edges. The inner maximum keeps the upper bound from falling
        // below the lower one, which std::clamp does not allow: at height 10 both are 8, not 8 and
        // 2.
        const double centre = std::clamp(height * (1.0 - (db - kFloorDb) / -kFloorDb), 8.0, std::max(8.0, height - 8.0));
        // The level is its own rank, so the labels come back from −80 up to 0.
        candidates.push_back({db, {numtext::integer(db), {14.0, centre}}});
    }
    return keepApart(candidates, false);
}

std::vector<ScaleLabel> frequencyLabels(double width) {
    // Both ends first, then the decades, then the steps of 2 and 5 between them.
    constexpr double kByPriority[] = {20.0, 20000.0, 100.0, 1000.0, 10000.0, 200.0, 2000.0, 50.0, 500.0, 5000.0};
    std::vector<std::pair<int, ScaleLabel>> candidates;
    for (const double hz : kByPriority) {
        // Guarded like the level axis: below a width of 24 the upper bound would otherwise drop
        // under 10.
        const double at = std::clamp(width * std::log10(hz / kLowestHz) / kDecades, 10.0, std::max(10.0, width - 14.0));
        candidates.push_back({static_cast<int>(hz), {frequencyText(hz), {at, kFrequencyStripHeight / 2.0}}});
    }
    return keepApart(candidates, true);
}

std::string frequencyText(double hz) {
    // The cast cuts off the fraction: 20000 gives "20k", but 1500 would give "1k".
    if (hz >= 1000.0) return numtext::integer(static_cast<long long>(hz / 1000.0)) + "k";
    return numtext::integer(static_cast<long long>(hz));
}

DrawPlan labelsPlan(const std::vector<ScaleLabel>& labels) {
    constexpr double kBoxWidth = 40.0, kBoxHeight = 14.0;
    DrawPlan out;
    for (const ScaleLabel& label : labels) {
        PlanText text;
        // The box has a fixed size around the centre and may reach past the edge: a centre of (14,
        // 8) puts its corner at (−6, 1), while the centred text stays at 14.
        text.box = {label.centre.x - kBoxWidth / 2.0, label.centre.y - kBoxHeight / 2.0, kBoxWidth, kBoxHeight};
        text.text = label.text;
        text.style = TextStyle::Caption2;
        text.alignment = AlignCenter;
        text.color = PlanColor::named(ColorRole::Secondary);
        text.monospaced = true;
        text.pixelSize = kScalePixelSize;
        out.text(std::move(text));
    }
    return out;
}

}  // namespace veltro::ConsoleSpectrumPlan
