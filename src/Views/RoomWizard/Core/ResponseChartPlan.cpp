#include "Views/RoomWizard/Core/ResponseChartPlan.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "Measurement/Session/MeasurementPosition.hpp"
#include "Views/Widgets/Core/AudioBandAxis.hpp"

namespace veltro {

namespace responsechart {

namespace {
}

float frequencyFraction(float hz) { return (std::log10(std::max(hz, 20.0f)) - kLog10Of20) / 3.0f; }

float levelFraction(float db) { return db / -48.0f + 0.5f; }

PointF chartPoint(float hz, float db, double width, double height) {
    return {width * static_cast<double>(frequencyFraction(hz)), height * static_cast<double>(levelFraction(db))};
}

// A level of +inf passes "above -100 dB" but maps to no point a painter can draw.
bool keepsBin(float hz, float db) { return hz >= 20.0f && hz <= 20000.0f && db > -100.0f && std::isfinite(db); }

}  // namespace responsechart

// ---- curves ----

ResponseCurveFractions responseCurveFractions(const FrequencyResponse& response) {
    const std::size_t n = std::min(response.frequencies.size(), response.magnitudesDb.size());
    const float* f = response.frequencies.data();
    const float* g = response.magnitudesDb.data();
    ResponseCurveFractions out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) kept += responsechart::keepsBin(f[i], g[i]) ? 1 : 0;
    out.x.reserve(kept);
    out.y.reserve(kept);
    for (std::size_t i = 0; i < n; ++i) {
        if (!responsechart::keepsBin(f[i], g[i])) continue;
        out.x.push_back(responsechart::frequencyFraction(f[i]));
        out.y.push_back(responsechart::levelFraction(g[i]));
    }
    out.ascending = std::is_sorted(out.x.begin(), out.x.end());
    return out;
}

std::vector<PointF> mappedResponseCurve(const ResponseCurveFractions& fractions, double width, double height) {
    std::vector<PointF> out(fractions.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {width * static_cast<double>(fractions.x[i]), height * static_cast<double>(fractions.y[i])};
    return out;
}

std::vector<PointF> reducedResponseCurve(const ResponseCurveFractions& fractions, double width, double height) {
    const std::size_t n = fractions.size();
    const float* fx = fractions.x.data();
    const float* fy = fractions.y.data();
    const auto point = [&](std::size_t i) {
        return PointF{width * static_cast<double>(fx[i]), height * static_cast<double>(fy[i])};
    };
    std::vector<PointF> out;
    out.reserve(std::min<std::size_t>(n, 4 * (static_cast<std::size_t>(std::max(width, 0.0)) + 2)));
    // Bins in ascending frequency on a chart of positive size (as a measured response is): a
    // column's run ends at the first bin past it, found by bisection, and its lowest and highest
    // points are those of its smallest and largest level fraction.
    const bool ordered =
        fractions.ascending && width > 0.0 && height > 0.0 && std::isfinite(width) && std::isfinite(height);
    std::size_t i = 0;
    while (i < n) {
        const PointF first = point(i);
        const double column = std::floor(first.x);
        std::size_t low = i, high = i, j = i + 1;
        if (ordered) {
            j = static_cast<std::size_t>(
                std::partition_point(fx + i + 1, fx + n,
                                     [&](float f) { return std::floor(width * static_cast<double>(f)) == column; }) -
                fx);
            // The extremes first, in lanes the compiler can vectorise, then their first bins.
            constexpr std::size_t kLanes = 8;
            std::array<float, kLanes> lows, highs;
            lows.fill(fy[i]);
            highs.fill(fy[i]);
            std::size_t k = i + 1;
            for (; k + kLanes <= j; k += kLanes) {
                for (std::size_t l = 0; l < kLanes; ++l) {
                    lows[l] = fy[k + l] < lows[l] ? fy[k + l] : lows[l];
                    highs[l] = fy[k + l] > highs[l] ? fy[k + l] : highs[l];
                }
            }
            for (; k < j; ++k) {
                lows[0] = fy[k] < lows[0] ? fy[k] : lows[0];
                highs[0] = fy[k] > highs[0] ? fy[k] : highs[0];
            }
            const float lowF = *std::min_element(lows.begin(), lows.end());
            const float highF = *std::max_element(highs.begin(), highs.end());
            low = static_cast<std::size_t>(std::find(fy + i, fy + j, lowF) - fy);
            high = static_cast<std::size_t>(std::find(fy + i, fy + j, highF) - fy);
        } else {
            double lowY = first.y, highY = first.y;
            for (; j < n; ++j) {
                const double x = width * static_cast<double>(fx[j]);
                if (std::floor(x) != column) break;
                const double y = height * static_cast<double>(fy[j]);
                if (y < lowY) lowY = y, low = j;
                if (y > highY) highY = y, high = j;
            }
        }
        const std::size_t last = j - 1;
        std::array<std::size_t, 4> picks = {i, low, high, last};
        std::sort(picks.begin(), picks.end());
        const auto end = std::unique(picks.begin(), picks.end());
        for (auto it = picks.begin(); it != end; ++it) out.push_back(point(*it));
        i = j;
    }
    return out;
}

std::vector<PointF> ResponseCurve::points() const {
    return mappedResponseCurve(responseCurveFractions(*response_), width_, height_);
}

PlanPath ResponseCurve::path() const {
    PlanPath path;
    bool first = true;
    for (const PointF& p : points()) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    return path;
}

// ---- cache ----

ResponseCurveCache::Entry* ResponseCurveCache::find(const ResponseCurveKey& key) {
    for (auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

const ResponseCurveCache::Entry* ResponseCurveCache::find(const ResponseCurveKey& key) const {
    for (const auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

void ResponseCurveCache::build(Entry& entry, const FrequencyResponse& response) {
    entry.fractions = responseCurveFractions(response);
    entry.points.clear();
    entry.size.reset();
    ++entry.builds.fractions;
    ++total_.fractions;
}

void ResponseCurveCache::syncPositions(const std::vector<MeasurementPosition>& positions) {
    std::erase_if(entries_, [&](const Entry& e) {
        return e.key.kind == ResponseCurveKey::Kind::Position &&
               std::none_of(positions.begin(), positions.end(), [&](const auto& p) { return p.id() == e.key.id; });
    });
    for (const auto& p : positions) {
        const auto key = ResponseCurveKey::position(p.id());
        if (find(key) != nullptr) continue;
        entries_.push_back(Entry{key, {}, {}, {}, {}});
        build(entries_.back(), p.smoothedFrequencyResponse());
    }
}

void ResponseCurveCache::setResponse(const ResponseCurveKey& key, const std::optional<FrequencyResponse>& response) {
    if (!response) {
        std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
        return;
    }
    Entry* entry = find(key);
    if (entry == nullptr) {
        entries_.push_back(Entry{key, {}, {}, {}, {}});
        entry = &entries_.back();
    }
    build(*entry, *response);
}

bool ResponseCurveCache::contains(const ResponseCurveKey& key) const { return find(key) != nullptr; }

const std::vector<PointF>& ResponseCurveCache::reduced(const ResponseCurveKey& key, double width, double height) {
    static const std::vector<PointF> none;
    Entry* entry = find(key);
    if (entry == nullptr) return none;
    const std::pair<double, double> size{width, height};
    if (entry->size != size) {
        entry->points = reducedResponseCurve(entry->fractions, width, height);
        entry->size = size;
        ++entry->builds.reductions;
        ++total_.reductions;
    }
    return entry->points;
}

ResponseCurveCache::Builds ResponseCurveCache::builds(const ResponseCurveKey& key) const {
    const Entry* entry = find(key);
    return entry != nullptr ? entry->builds : Builds{};
}

// ---- plan ----

namespace {

PlanStroke chartStroke(PlanColor color, double width) {
    PlanStroke s;
    s.color = color;
    s.width = width;
    s.cap = LineCap::Butt;
    s.join = LineJoin::Miter;
    s.miterLimit = 10.0;
    return s;
}

// A curve's straight segments each stroked on their own: the joins of a smooth curve hardly show,
// and a noisy one's tall zig-zags cost a small fraction of a joined stroke.
PlanStroke curveStroke(PlanColor color, double width) {
    PlanStroke s = chartStroke(color, width);
    s.separateSegments = true;
    return s;
}

PlanColor chartWhite(double opacity) { return PlanColor::named(ColorRole::White, opacity); }

constexpr double kLegendSpacing = 3.0;
constexpr double kLegendPadding = 8.0;
constexpr double kLegendInset = 8.0;
constexpr double kLegendRadius = 6.0;
constexpr double kSwatchWidth = 14.0;
constexpr double kSwatchHeight = 2.0;
constexpr double kSwatchGap = 4.0;
constexpr double kEmptySpacing = 8.0;

}  // namespace

void legendItem(DrawPlan& plan, PointF origin, PlanColor color, const std::string& label, double labelWidth,
                double lineHeight) {
    const double rowHeight = std::max(lineHeight, kSwatchHeight);
    plan.roundedRect({origin.x, origin.y + (rowHeight - kSwatchHeight) / 2, kSwatchWidth, kSwatchHeight}, 1.0,
                     PlanFill{color, std::nullopt}, std::nullopt, true);
    PlanText text;
    text.box = {origin.x + kSwatchWidth + kSwatchGap, origin.y, labelWidth, rowHeight};
    text.text = label;
    text.style = TextStyle::Caption;
    text.pixelSize = responsechart::kLegendPixelSize;
    text.alignment = AlignLeft | AlignVCenter;
    text.color = chartWhite(0.6);
    plan.text(std::move(text));
}

ResponseChartPlan responseChartPlan(const ResponseChartContent& c, const ResponseChartTextMetrics& metrics) {
    using Plan = ResponseChartPlan;
    const double w = c.width, h = c.height;
    Plan plan;

    DrawPlan background;
    const std::uint8_t grey = static_cast<std::uint8_t>(std::lround(responsechart::kBackgroundWhite * 255.0));
    background.roundedRect({0.0, 0.0, w, h}, responsechart::kCornerRadius,
                           PlanFill{PlanColor::explicitValue({grey, grey, grey, 255}), std::nullopt}, std::nullopt, true);
    plan.layers.emplace_back(std::move(background));
    plan.layers.emplace_back(Plan::Grid{w, h});

    for (const Uuid& id : c.positions)
        plan.layers.emplace_back(Plan::Curve{ResponseCurveKey::position(id), curveStroke(chartWhite(0.15), 0.5)});
    if (c.hasAverage) plan.layers.emplace_back(Plan::Curve{ResponseCurveKey::average(), curveStroke(chartWhite(0.85), 1.5)});
    if (c.hasCorrected)
        plan.layers.emplace_back(
            Plan::Curve{ResponseCurveKey::corrected(), curveStroke(PlanColor::named(ColorRole::Green), 1.5)});

    DrawPlan front;
    if (c.hasAverage) {
        PlanStroke dashed = chartStroke(PlanColor::named(ColorRole::Green, 0.2), 1.0);
        dashed.dashes = {6.0, 4.0};
        front.line({0.0, h / 2}, {w, h / 2}, dashed);
    }
    if (c.bands && c.correctionType == CorrectionType::peq) {
        const double r = responsechart::kMarkerDiameter / 2;
        for (const CorrectionBand& band : *c.bands) {
            const PointF centre = responsechart::chartPoint(band.frequency(), band.gainDb(), w, h);
            if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) continue;
            PlanPath circle;
            circle.addEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
            front.shape(std::move(circle), std::nullopt, chartStroke(PlanColor::named(ColorRole::Orange), 1.5));
        }
    }

    if (!c.hasAverage) {
        const double symbol = metrics.titleSymbolSize;
        const double stack = symbol + kEmptySpacing + metrics.captionLineHeight;
        const double top = (h - stack) / 2;
        if (!front.primitives().empty()) {
            plan.layers.emplace_back(std::move(front));
            front = DrawPlan{};
        }
        plan.layers.emplace_back(
            Plan::Symbol{{(w - symbol) / 2, top, symbol, symbol}, responsechart::kEmptySymbol, chartWhite(0.15)});
        front.text({0.0, top + symbol + kEmptySpacing, w, metrics.captionLineHeight}, responsechart::kEmptyText,
                   TextStyle::Caption, chartWhite(0.25), AlignHCenter | AlignVCenter);
    } else {
        struct Entry {
            PlanColor color;
            const char* label;
        };
        std::vector<Entry> entries{{chartWhite(0.85), responsechart::kMeasuredLabel}};
        if (c.hasCorrected) entries.push_back({PlanColor::named(ColorRole::Green), responsechart::kCorrectedLabel});
        if (c.positions.size() >= 2) entries.push_back({chartWhite(0.15), responsechart::kPositionsLabel});
        const double row = std::max(metrics.legendLineHeight, kSwatchHeight);
        std::vector<double> widths;
        double contentWidth = 0.0;
        for (const Entry& e : entries) {
            const double label = metrics.legendLabelWidth ? std::ceil(metrics.legendLabelWidth(e.label)) : 0.0;
            widths.push_back(label);
            contentWidth = std::max(contentWidth, kSwatchWidth + kSwatchGap + label);
        }
        const double contentHeight =
            static_cast<double>(entries.size()) * row + static_cast<double>(entries.size() - 1) * kLegendSpacing;
        const RectF box{w - kLegendInset - contentWidth - 2 * kLegendPadding, kLegendInset,
                        contentWidth + 2 * kLegendPadding, contentHeight + 2 * kLegendPadding};
        front.roundedRect(box, kLegendRadius, PlanFill{PlanColor::named(ColorRole::Black, 0.5), std::nullopt},
                          std::nullopt, true);
        const double trailing = box.right() - kLegendPadding;
        double y = box.y + kLegendPadding;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const double itemWidth = kSwatchWidth + kSwatchGap + widths[i];
            legendItem(front, {trailing - itemWidth, y}, entries[i].color, entries[i].label, widths[i], row);
            y += row + kLegendSpacing;
        }
    }
    if (!front.primitives().empty()) plan.layers.emplace_back(std::move(front));
    return plan;
}

}  // namespace veltro
