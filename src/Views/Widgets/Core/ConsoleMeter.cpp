/*
 * Draws a two-lane peak meter as a DrawPlan, for one bus or, without a bus id, for the highest
 * peaks among all buses. paint() takes the peaks from levels(), runs each lane through its
 * ballistics in channels_ and lays the parts over one another. It changes channels_, so a repaint
 * advances the meter's state as well as drawing it. tick() says whether a frame is due, and
 * samePixels() whether two plans would differ once rounded to pixels.
 */
#include "Views/Widgets/Core/ConsoleMeter.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "Controller/ControllerReadModel.hpp"
#include "Platform/Async/Clock.hpp"
#include "Views/Widgets/Core/MeterPreferences.hpp"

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
        // The bottom edge, y + height, becomes the left edge, so a bar standing on the bottom
        // grows from the left instead. With boundsWidth 200, {0, 100, 8, 100} turns into {0, 0,
        // 100, 8}.
        return horizontal ? RectF{boundsWidth - r.y - r.height, r.x, r.height, r.width} : r;
    }
};

// Share of the meter's length a level fills: -60 dB and below give 0, -6 dB gives 0.9, 0 dB and
// above give 1.
double fraction(float db) { return std::clamp((static_cast<double>(db) - kFloorDb) / -kFloorDb, 0.0, 1.0); }

}  // namespace

// Asks for one more frame after processing stops, so that paint() can reset and show the meter at
// rest, then returns false until processing resumes.
bool ConsoleMeter::tick(bool isProcessing) {
    if (isProcessing) {
        drewStopped_ = false;
        return true;
    }
    if (drewStopped_) return false;
    drewStopped_ = true;
    return true;
}

// A bus without an entry reads as zero on both sides. The master takes each side's maximum
// separately, so its values may come from different buses: {0.5, 0.2} and {0.3, 0.4} give {0.5,
// 0.4}.
std::pair<float, float> ConsoleMeter::levels(const ControllerReadModel& state, const std::optional<Uuid>& busId) {
    if (busId) {
        const auto it = state.peakLevels().find(*busId);
        return it != state.peakLevels().end() ? it->second : std::pair<float, float>{0.0f, 0.0f};
    }
    std::pair<float, float> master{0.0f, 0.0f};
    for (const auto& [id, peaks] : state.peakLevels()) {
        master.first = std::max(master.first, peaks.first);
        master.second = std::max(master.second, peaks.second);
    }
    return master;
}

// One level colours the whole bar; -0.1 dB is already red, while exactly -6 dB is still green.
ColorRole ConsoleMeter::barColor(float levelDb) {
    if (levelDb >= kRedFromDb) return ColorRole::Red;
    if (levelDb > kYellowAboveDb) return ColorRole::Yellow;
    return ColorRole::Green;
}

bool ConsoleMeter::samePixels(const DrawPlan& a, const DrawPlan& b, double scale) {
    if (a.size() != b.size()) return false;
    // At scale 2, positions 10.1 and 10.2 both round to 20 and count as equal. Rectangles compare
    // their far edges rather than their sizes, since the edges decide which pixels are covered.
    const auto edge = [scale](double v) { return std::lround(v * scale); };
    const auto sameRect = [&](const RectF& r, const RectF& q) {
        return edge(r.x) == edge(q.x) && edge(r.y) == edge(q.y) && edge(r.x + r.width) == edge(q.x + q.width) &&
               edge(r.y + r.height) == edge(q.y + q.height);
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PlanPrimitive& p = a.primitives()[i];
        const PlanPrimitive& q = b.primitives()[i];
        if (p.index() != q.index()) return false;
        if (const auto* r = std::get_if<PlanFillRect>(&p)) {
            const auto& s = std::get<PlanFillRect>(q);
            if (!(r->color == s.color) || !sameRect(r->rect, s.rect)) return false;
        } else if (const auto* shape = std::get_if<PlanShape>(&p)) {
            // The hatch: it depends on the size alone.
            const auto& other = std::get<PlanShape>(q);
            const auto& e = shape->path.elements();
            const auto& f = other.path.elements();
            if (e.size() != f.size()) return false;
            for (std::size_t k = 0; k < e.size(); ++k) {
                if (e[k].op != f[k].op || !(e[k].p1 == f[k].p1)) return false;
            }
        } else {
            // Kinds of primitive that paint() does not emit count as different, which costs a
            // redraw but never leaves an old picture standing.
            return false;
        }
    }
    return true;
}

DrawPlan ConsoleMeter::paint(const ControllerReadModel& state, double width, double height, const Settings& settings,
                             const Clock& clock) {
    const Orientation turn{horizontal_, width};
    // From here on W runs across the lanes and H along the level, whichever way the meter lies;
    // each shape goes through `turn` just before it enters the plan.
    const double W = horizontal_ ? height : width;
    const double H = horizontal_ ? width : height;
    DrawPlan plan;

    if (!state.isProcessing()) reset();

    if (busId_ && !state.renderingBuses().contains(*busId_)) {
        reset();
        plan.fillRect(turn.rect({0.0, 0.0, W, H}), PlanColor::named(ColorRole::Grey, 0.25));
        PlanPath hatch;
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
        return plan;
    }

    const auto [left, right] = levels(state, busId_);
    const double hold = meterPeakHoldSeconds(settings);
    const double clip = meterClipLatchSeconds(settings);
    const double now = clock.uptimeSeconds();
    const double laneWidth = (W - kLaneGap) / 2.0;
    const double segmentStep = horizontal_ ? 5.0 : 6.0;
    const float lanes[] = {left, right};

    for (std::size_t i = 0; i < 2; ++i) {
        MeterBallistics& channel = channels_.channels[i];
        // The update has to precede the drawing below, which reads levelDb, peakDb and clipUntil
        // from the channel.
        channel.update(lanes[i], now, hold, clip);
        const double x = static_cast<double>(i) * (laneWidth + kLaneGap);

        plan.fillRect(turn.rect({x, 0.0, laneWidth, H}), PlanColor::named(ColorRole::Grey, 0.18));
        const double level = fraction(channel.levelDb);
        if (level > 0.0) {
            plan.fillRect(turn.rect({x, H * (1.0 - level), laneWidth, H * level}), PlanColor::named(barColor(channel.levelDb)));
        }
        // Drawn after the bar, so the dark lines cut both it and the background into segments.
        for (double y = 0.0; y < H; y += segmentStep) {
            plan.fillRect(turn.rect({x, y, laneWidth, 1.0}), PlanColor::named(ColorRole::Black, 0.28));
        }
        const double peak = fraction(channel.peakDb);
        // The line sits 1 above the peak's height: with H 200, -6 dB puts it at 19. The max keeps
        // it inside at full scale, where it would start at -1.
        plan.fillRect(turn.rect({x, std::max(H * (1.0 - peak) - 1.0, 0.0), laneWidth, 1.0}),
                      PlanColor::named(ColorRole::White, 0.85));
        if (now < channel.clipUntil) {
            plan.fillRect(turn.rect({x, 0.0, laneWidth, kClipMarkHeight}), PlanColor::named(ColorRole::Red));
        }
    }
    return plan;
}

}  // namespace veltro
