/*
 * Turns peak readings into the drawing plan of a two-lane meter and finds the area in which two
 * such plans differ. tick() decides whether a redraw is due. paint() feeds the current levels into
 * per-channel ballistics, which persist from one paint to the next, and lays out rectangles for a
 * vertical meter that Orientation turns if needed. changedArea() compares plans primitive by
 * primitive, so it depends on paint() adding them in a fixed order.
 */
#include "Views/Widgets/LiveViews/Core/ConsoleMeter.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "Network/Documents/MeterReadings.hpp"
#include "Platform/Async/Clock.hpp"
#include "Views/Widgets/LiveViews/Core/MeterPreferences.hpp"

namespace veltro {

namespace {

constexpr double kFloorDb = -60.0;
constexpr float kRedFromDb = -0.1f;
constexpr float kYellowAboveDb = -6.0f;

// Turns the vertical drawing a quarter turn for a horizontal meter of `boundsWidth`: drawing point
// (x, y) lands at (boundsWidth − y, x).
struct Orientation {
    bool horizontal;
    double boundsWidth;

    PointF point(PointF p) const { return horizontal ? PointF{boundsWidth - p.y, p.x} : p; }
    RectF rect(const RectF& r) const {
        // The lower edge of the vertical drawing becomes the left edge. With boundsWidth 200, a
        // bar {0, 150, 9, 50} standing on the bottom becomes {0, 0, 50, 9}, growing from the left.
        return horizontal ? RectF{boundsWidth - r.y - r.height, r.x, r.height, r.width} : r;
    }
};

// Linear in decibels: −60 gives 0, −30 gives 0.5 and 0 gives 1, with levels outside that range
// clamped to its ends.
double fraction(float db) { return std::clamp((static_cast<double>(db) - kFloorDb) / -kFloorDb, 0.0, 1.0); }

}  // namespace

bool ConsoleMeter::tick(bool isProcessing) {
    if (isProcessing) {
        drewStopped_ = false;
        return true;
    }
    // The first idle tick passes and sets the flag; later ones stop here until a processing tick
    // clears it.
    if (drewStopped_) return false;
    drewStopped_ = true;
    return true;
}

std::pair<float, float> ConsoleMeter::levels(const MeterReadings& meters, const std::optional<Uuid>& busId) {
    const MeterReadings::PeakLevels& all = meters.peaks();
    if (busId) {
        const auto it = all.find(*busId);
        return it != all.end() ? it->second : std::pair<float, float>{0.0f, 0.0f};
    }
    // Starts from silence, which is also the answer without any bus. The channels are maximised
    // separately: buses at (0.5, 0.1) and (0.2, 0.4) give (0.5, 0.4).
    std::pair<float, float> master{0.0f, 0.0f};
    for (const auto& [id, peaks] : all) {
        master.first = std::max(master.first, peaks.first);
        master.second = std::max(master.second, peaks.second);
    }
    return master;
}

ColorRole ConsoleMeter::barColor(float levelDb) {
    if (levelDb >= kRedFromDb) return ColorRole::Red;
    if (levelDb > kYellowAboveDb) return ColorRole::Yellow;
    return ColorRole::Green;
}

bool ConsoleMeter::samePixels(const DrawPlan& a, const DrawPlan& b, double scale) {
    // The empty `whole` is harmless, because only the presence of an area is tested and not its
    // size.
    return !changedArea(a, b, scale, {}).has_value();
}

namespace {

// Device rows (or columns) from the lower to the higher of two edges, widened to whole pixels.
std::pair<double, double> between(double first, double second, double scale) {
    // At scale 2, edges 10.2 and 12.6 are 20.4 and 25.2 device rows, widened to 20 and 26, which
    // gives 10 to 13 in points.
    return {std::floor(std::min(first, second) * scale) / scale, std::ceil(std::max(first, second) * scale) / scale};
}

RectF united(const RectF& r, const RectF& q) {
    const double left = std::min(r.x, q.x), top = std::min(r.y, q.y);
    return {left, top, std::max(r.x + r.width, q.x + q.width) - left, std::max(r.y + r.height, q.y + q.height) - top};
}

// The pixels that differ between rectangle `r` filled and `q` filled in the same colour: where
// only one edge moved, the strip it swept; else both.
RectF sweptArea(const RectF& r, const RectF& q, double scale) {
    const double rRight = r.x + r.width, qRight = q.x + q.width, rBottom = r.y + r.height, qBottom = q.y + q.height;
    // A vertical bar keeps its sides and bottom, so a top rising from 120 to 100 needs only rows
    // 100 to 120. Edges are compared exactly: a bottom that differs by rounding falls through to
    // the union, which is larger but still covers the change.
    if (r.x == q.x && rRight == qRight) {
        std::optional<std::pair<double, double>> rows;
        if (rBottom == qBottom) rows = between(r.y, q.y, scale);
        else if (r.y == q.y) rows = between(rBottom, qBottom, scale);
        if (rows) return {r.x, rows->first, r.width, rows->second - rows->first};
    }
    // The same for a horizontal bar, whose left edge stays while the right one moves.
    if (r.y == q.y && rBottom == qBottom) {
        std::optional<std::pair<double, double>> columns;
        if (rRight == qRight) columns = between(r.x, q.x, scale);
        else if (r.x == q.x) columns = between(rRight, qRight, scale);
        if (columns) return {columns->first, r.y, columns->second - columns->first, r.height};
    }
    return united(r, q);
}

}  // namespace

std::optional<RectF> ConsoleMeter::changedArea(const DrawPlan& a, const DrawPlan& b, double scale, const RectF& whole) {
    // The count changes when a level bar leaves the floor or a clip mark appears or goes out.
    // Primitives then no longer pair up by index, so everything is redrawn.
    if (a.size() != b.size()) return whole;
    const auto edge = [scale](double v) { return std::lround(v * scale); };
    const auto sameRect = [&](const RectF& r, const RectF& q) {
        return edge(r.x) == edge(q.x) && edge(r.y) == edge(q.y) && edge(r.x + r.width) == edge(q.x + q.width) &&
               edge(r.y + r.height) == edge(q.y + q.height);
    };
    bool moved = false;
    std::optional<RectF> area;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PlanPrimitive& p = a.primitives()[i];
        const PlanPrimitive& q = b.primitives()[i];
        if (p.index() != q.index()) return whole;
        if (const auto* r = std::get_if<PlanFillRect>(&p)) {
            const auto& s = std::get<PlanFillRect>(q);
            if (r->color == s.color && r->rect == s.rect) continue;
            // Every difference is redrawn, also below a pixel, so the pixels are those of a whole redraw.
            const RectF swept = r->color == s.color ? sweptArea(r->rect, s.rect, scale) : united(r->rect, s.rect);
            area = area ? united(*area, swept) : swept;
            // Set only by a new colour or an edge that rounds to another pixel. At scale 1 a top
            // going from 100.2 to 100.4 stays on 100, while 100.4 to 100.6 moves to 101.
            moved = moved || !(r->color == s.color) || !sameRect(r->rect, s.rect);
        } else if (const auto* shape = std::get_if<PlanShape>(&p)) {
            // The hatch: it depends on the size alone.
            const auto& other = std::get<PlanShape>(q);
            const auto& e = shape->path.elements();
            const auto& f = other.path.elements();
            if (e.size() != f.size()) return whole;
            for (std::size_t k = 0; k < e.size(); ++k) {
                if (e[k].op != f[k].op || !(e[k].p1 == f[k].p1)) return whole;
            }
        } else {
            return whole;
        }
    }
    // Differences below a pixel are not worth a redraw alone, but they are part of the area once
    // something else has moved.
    if (!moved) return std::nullopt;
    return area;
}

DrawPlan ConsoleMeter::paint(const MeterReadings& meters, bool processing, double width, double height,
                             const Settings& settings, const Clock& clock) {
    DrawPlan plan;
    paint(meters, processing, width, height, settings, clock, plan);
    return plan;
}

void ConsoleMeter::paint(const MeterReadings& meters, bool processing, double width, double height,
                         const Settings& settings, const Clock& clock, DrawPlan& plan) {
    const Orientation turn{horizontal_, width};
    // W runs across the lanes and H along the level axis, whichever way the meter lies: a
    // horizontal 200 × 20 meter is laid out as W = 20, H = 200.
    const double W = horizontal_ ? height : width;
    const double H = horizontal_ ? width : height;
    plan.clear();

    // Drops held peaks and latched clip marks, so they do not reappear when processing starts
    // again.
    if (!processing) reset();

    // The master has no bus id and so never shows the hatch. The reset lets a bus that renders
    // again start with fresh ballistics.
    if (busId_ && !meters.rendering().contains(*busId_)) {
        reset();
        plan.fillRect(turn.rect({0.0, 0.0, W, H}), PlanColor::named(ColorRole::Grey, 0.25));
        PlanPath hatch;
        // Lines fall at 45 degrees and begin above the top edge, so the upper right corner gets
        // some too: with W = 20 the first runs from (0, −20) to (20, 0).
        for (double y = kHatchStart; y < H; y += kHatchStep) {
            hatch.moveTo(turn.point({0.0, y}));
            hatch.lineTo(turn.point({W, y + W}));
        }
        PlanStroke stroke;
        stroke.color = PlanColor::named(ColorRole::Grey);
        stroke.width = 1.0;
        stroke.cap = LineCap::Butt;
        stroke.join = LineJoin::Miter;
        plan.shape(std::move(hatch), std::nullopt, stroke);
        return;
    }

    const auto [left, right] = levels(meters, busId_);
    const double hold = meterPeakHoldSeconds(settings);
    const double clip = meterClipLatchSeconds(settings);
    const double now = clock.uptimeSeconds();
    // W = 20 gives two lanes 9 wide, at x = 0 and x = 11.
    const double laneWidth = (W - kLaneGap) / 2.0;
    const double segmentStep = horizontal_ ? 5.0 : 6.0;
    const float lanes[] = {left, right};

    for (std::size_t i = 0; i < 2; ++i) {
        MeterBallistics& channel = channels_.channels[i];
        channel.update(lanes[i], now, hold, clip);
        const double x = static_cast<double>(i) * (laneWidth + kLaneGap);

        plan.fillRect(turn.rect({x, 0.0, laneWidth, H}), PlanColor::named(ColorRole::Grey, 0.18));
        const double level = fraction(channel.levelDb);
        // A level at or below the floor adds no rectangle. Otherwise the bar hangs from its top
        // down to H: at −15 dB and H = 200 the level is 0.75, so y = 50 and the height is 150.
        if (level > 0.0) {
            plan.fillRect(turn.rect({x, H * (1.0 - level), laneWidth, H * level}), PlanColor::named(barColor(channel.levelDb)));
        }
        // Drawn over the bar, so the dark lines cut it into segments. The peak line and clip mark
        // come later and stay unbroken.
        for (double y = 0.0; y < H; y += segmentStep) {
            plan.fillRect(turn.rect({x, y, laneWidth, 1.0}), PlanColor::named(ColorRole::Black, 0.28));
        }
        const double peak = fraction(channel.peakDb);
        // The line sits just above its level: H = 200 at −30 dB gives y = 99. The maximum keeps it
        // inside the meter at 0 dB, where y would be −1.
        plan.fillRect(turn.rect({x, std::max(H * (1.0 - peak) - 1.0, 0.0), laneWidth, 1.0}),
                      PlanColor::named(ColorRole::White, 0.85));
        if (now < channel.clipUntil) {
            plan.fillRect(turn.rect({x, 0.0, laneWidth, kClipMarkHeight}), PlanColor::named(ColorRole::Red));
        }
    }
}

}  // namespace veltro
