/*
 * Maps a band's frequency and gain to a point on the EQ graph, and builds hit tests, edits and
 * drawing on that mapping. Hit tests, wheel edits and new band placement use the exact handle
 * centre, while drawing uses its rounded form. HandleDrag turns pointer moves into values for the
 * caller to write and leaves the band list alone. ResponseOutlines caches the evaluated curves,
 * and its update() must run with the current bands before the drawing functions read its outlines.
 */
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Models/ConsoleMapping.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/Widgets/Kit/Core/AudioBandAxis.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro::eqeditor {

namespace {

constexpr double kLabelRise = 18.0;
constexpr double kLabelTop = 10.0;
constexpr int kSmallTextPixels = 9;
// DejaVu Sans Mono advances 0.602 em per character; its line is about 1.17 em high.
constexpr double kMonoAdvance = 0.602 * kSmallTextPixels;
constexpr double kSmallLineHeight = 11.0;
constexpr double kTagInsetX = 4.0;
constexpr double kTagInsetY = 1.0;
constexpr double kTagRadius = 3.0;
// Handle discs and glow, at rest and hovered.
constexpr double kOuter = 22.0, kHoveredOuter = 28.0;
constexpr double kInner = 14.0, kHoveredInner = 18.0;
constexpr double kGlow = 3.0, kHoveredGlow = 8.0;

// Anything below 20 Hz counts as 20 Hz, which keeps zero and negative values out of the logarithm.
float logPosition(float frequency) { return std::log10(std::max(frequency, 20.0f)); }

PlanPath outlinePath(const EQOutline& outline) {
    PlanPath path;
    for (std::size_t i = 0; i < outline.points.size(); ++i) {
        if (i == 0) {
            path.moveTo(outline.points[i]);
        } else {
            path.lineTo(outline.points[i]);
        }
    }
    if (outline.closed && !outline.points.empty()) path.close();
    return path;
}

// A faint fill drawn in whole pixels: far cheaper for large areas, and its edge hardly shows.
void faintArea(DrawPlan& plan, const EQOutline& outline, PlanColor color) {
    PlanShape area;
    area.path = outlinePath(outline);
    area.fill = PlanFill{color, std::nullopt};
    area.antialiasedFill = false;
    plan.shape(std::move(area));
}

RectF centredSquare(PointF centre, double side) {
    return {centre.x - side / 2.0, centre.y - side / 2.0, side, side};
}

// A small tag: monospaced text on translucent black in a rounded box.
void tag(DrawPlan& plan, RectF box, std::string text, double textOpacity, FontWeight weight) {
    plan.roundedRect(box, kTagRadius, PlanFill{PlanColor::named(ColorRole::Black, 0.5), std::nullopt}, std::nullopt,
                     true);
    PlanText label;
    label.box = box;
    label.text = std::move(text);
    label.style = TextStyle::Caption2;
    label.alignment = AlignCenter;
    label.color = PlanColor::named(ColorRole::White, textOpacity);
    label.monospaced = true;
    label.pixelSize = kSmallTextPixels;
    label.weight = weight;
    plan.text(std::move(label));
}

// Sized by character count, not measured: five characters give 5 * 5.418 + 8 = 35.09 wide and 13
// high. That fits only the monospaced font at kSmallTextPixels that tag() sets.
RectF tagRect(PointF centre, std::size_t characters) {
    const double width = static_cast<double>(characters) * kMonoAdvance + 2.0 * kTagInsetX;
    const double height = kSmallLineHeight + 2.0 * kTagInsetY;
    return {centre.x - width / 2.0, centre.y - height / 2.0, width, height};
}

}  // namespace

// The width spans three decades from 20 Hz and the height 48 dB: 1000 Hz lands at (3 - 1.301) / 3
// = 0.566 of the width, +24 dB at the top, 0 dB in the middle. Gain is not clamped, so a larger
// one gives a point outside the graph.
PointF handleCentre(float frequency, float gainDb, double width, double height) {
    const float xFactor = (logPosition(frequency) - kLog10Of20) / 3.0f;
    const float yFactor = gainDb / -48.0f + 0.5f;
    return {width * static_cast<double>(xFactor), height * static_cast<double>(yFactor)};
}

// For drawing only; it can lie half a pixel per axis from the centre hitBand() measures.
PointF drawnHandleCentre(float frequency, float gainDb, double width, double height) {
    const PointF centre = handleCentre(frequency, gainDb, width, height);
    return {std::round(centre.x), std::round(centre.y)};
}

// A handle at y = 100 has its tag at 82; one at y = 5 has it at 10, held there so the tag stays
// inside the top edge.
PointF labelCentre(PointF handle) { return {handle.x, std::max(kLabelTop, handle.y - kLabelRise)}; }

std::string formatFreq(float frequency) { return support::frequencyLabel(static_cast<double>(frequency)); }

// Looks along the 0 dB line for a spot whose hit circle would overlap no other band's, trying 1
// kHz first. When every spot tried is taken it still returns 1 kHz, so the new handle may then
// overlap another.
float newBandFrequency(std::span<const EditableBand> bands, double width, double height) {
    constexpr float kHome = 1000.0f;
    // The negated tests also catch NaN; one bad side replaces both.
    if (!(width > 0.0) || !(height > 0.0)) {
        width = kPlacementWidth;
        height = kPlacementWidth / 2.0;
    }
    const double apart = 2.0 * kHitRadius;
    const auto seen = [&](float frequency) {
        const PointF at = handleCentre(frequency, 0.0f, width, height);
        if (at.x < kHitRadius || at.x > width - kHitRadius) return false;
        return std::none_of(bands.begin(), bands.end(), [&](const EditableBand& other) {
            const PointF centre = handleCentre(other.band.frequency, other.band.gain, width, height);
            return std::hypot(centre.x - at.x, centre.y - at.y) < apart;
        });
    };
    if (seen(kHome)) return kHome;
    // Whole handle widths to either side, nearest first (a pixel more, for the whole hertz).
    const double home = handleCentre(kHome, 0.0f, width, height).x;
    // Enough steps to cross the whole width from home either way; spots off the graph are skipped
    // below.
    const int reach = static_cast<int>(width / (apart + 1.0)) + 1;
    for (int k = 1; k <= reach; ++k) {
        for (const int side : {1, -1}) {
            const double x = home + side * k * (apart + 1.0);
            if (x < 0.0 || x > width) continue;
            // Rounded before the test, so the spot checked is that of the frequency returned.
            const float frequency = std::round(ConsoleMapping::frequency(x, width));
            if (seen(frequency)) return frequency;
        }
    }
    return kHome;
}

// An empty result stands alike for no selection, an unknown bus and a bus without a crossover;
// update() then adds nothing to the summed line.
EQBands crossoverBands(const std::vector<OutputBusConfig>& buses, const std::optional<Uuid>& selected) {
    if (!selected) return {};
    const auto bus = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == *selected; });
    if (bus == buses.end() || !bus->crossover) return {};
    return bus->crossover->stages();
}

std::optional<std::size_t> hitBand(std::span<const EditableBand> bands, PointF point, double width, double height,
                                   const std::optional<Uuid>& hovered) {
    // Backwards, as topLayerPlan() draws handles in list order and the last one lies on top where
    // they overlap.
    for (std::size_t i = bands.size(); i-- > 0;) {
        const PointF centre = handleCentre(bands[i].band.frequency, bands[i].band.gain, width, height);
        const double radius = hovered == bands[i].id ? kHoveredHitRadius : kHitRadius;
        if (std::hypot(point.x - centre.x, point.y - centre.y) <= radius) return i;
    }
    return std::nullopt;
}

// Picks the band nearest along the log-frequency axis, whatever the pointer's height, then gives
// up when its handle is kScrollReach or more away sideways. Of two equally near bands the earlier
// one wins.
std::optional<QEdit> scrollQ(std::span<const EditableBand> bands, PointF point, double deltaY, bool precise,
                             double width, double height) {
    if (bands.empty() || !(width > 0.0) || !std::isfinite(deltaY)) return std::nullopt;
    const auto r = static_cast<float>(std::clamp(point.x / width, 0.0, 1.0));
    // The inverse of handleCentre()'s x: the middle, r = 0.5, gives 10^(1.5 + 1.301), about 632
    // Hz.
    const float pointer = std::pow(10.0f, 3.0f * r + kLog10Of20);
    const float lp = logPosition(pointer);
    std::size_t nearest = 0;
    float best = std::abs(logPosition(bands[0].band.frequency) - lp);
    for (std::size_t i = 1; i < bands.size(); ++i) {
        const float distance = std::abs(logPosition(bands[i].band.frequency) - lp);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    const EQBand& band = bands[nearest].band;
    const PointF centre = handleCentre(band.frequency, band.gain, width, height);
    if (!(std::abs(point.x - centre.x) < kScrollReach)) return std::nullopt;
    const double moved = (precise ? kPreciseQStep : kWheelQStep) * deltaY;
    return QEdit{nearest, steppedQ(band.q, moved), moved};
}

float steppedQ(float q, double moved) {
    // On the grid both steps are multiples of, so notches up and down return the value exactly.
    const double units = std::round((static_cast<double>(q) + moved) / kQGrid);
    // Through float and back, so it equals a stored Q at the same grid value exactly; 0.1 as a
    // double differs from 0.1 widened from float.
    const auto onGrid = static_cast<double>(static_cast<float>(units * kQGrid));
    return static_cast<float>(limitedStep(static_cast<double>(q), onGrid, kMinQ, kMaxQ));
}

// Starts from the band's own values and lets the key change just one, so the other two come back
// untouched. The page keys use the wheel's step sizes and steppedQ(), which keeps keys and wheel
// on the same Q grid.
HandleStep handleKeyStep(const EQBand& band, HandleKey key, bool fine) {
    HandleStep step{band.frequency, band.gain, band.q};
    const double notch = fine ? kPreciseQStep : kWheelQStep;
    switch (key) {
        case HandleKey::left:
        case HandleKey::right:
            step.frequency = keysteps::kFrequency.after(band.frequency, key == HandleKey::right ? 1 : -1, fine,
                                                        kMinFrequencyHz, kMaxFrequencyHz);
            break;
        case HandleKey::up:
        case HandleKey::down:
            step.gainDb = keysteps::kGainDb.after(band.gain, key == HandleKey::up ? 1 : -1, fine, kMinGainDb, kMaxGainDb);
            break;
        case HandleKey::pageUp:
        case HandleKey::pageDown: step.q = steppedQ(band.q, key == HandleKey::pageUp ? notch : -notch); break;
    }
    return step;
}

// Only notes the band and the point; its values are read at the first move past the threshold.
// cancel() clears what an unfinished drag left behind.
void HandleDrag::press(Uuid band, PointF at) {
    cancel();
    band_ = band;
    pressedAt_ = at;
}

// Computes each write from the values and point the drag began with, not from the last write, so
// rounding does not add up over many moves.
std::optional<HandleDrag::Write> HandleDrag::move(PointF at, bool fine, std::span<const EditableBand> bands,
                                                  double width, double height) {
    if (!band_ || lost_) return std::nullopt;
    const double tx = at.x - pressedAt_.x;
    const double ty = at.y - pressedAt_.y;
    // The threshold counts only until the drag starts; later moves back near the press point still
    // write.
    if (!started_ && std::hypot(tx, ty) < kDragThreshold) return std::nullopt;
    started_ = true;
    const auto band = std::find_if(bands.begin(), bands.end(), [&](const EditableBand& b) { return b.id == *band_; });
    if (band == bands.end()) {
        // Stays lost for the rest of the drag, even if the id comes back into the list.
        lost_ = true;
        return std::nullopt;
    }
    if (!origin_) origin_ = std::pair{band->band.frequency, band->band.gain};
    const auto [frequency, gain] =
        ConsoleMapping::drag(origin_->first, origin_->second, tx, ty, width, height, fine);
    wrote_ = true;
    return Write{static_cast<std::size_t>(band - bands.begin()), frequency, gain};
}

// True only when a value was handed out, so a plain click gives false. The flags must be read
// before cancel() clears them.
bool HandleDrag::release() {
    const bool complete = started_ && wrote_;
    cancel();
    return complete;
}

void HandleDrag::cancel() {
    band_.reset();
    origin_.reset();
    started_ = false;
    lost_ = false;
    wrote_ = false;
}

ResponseOutlines::ResponseOutlines(EQResponseFunction response) : response_(std::move(response)) {}

// Redoes only what a change touches: a new point count or sample rate re-evaluates everything, a
// changed band only its own response, and a new size alone rebuilds outlines from the kept
// responses. Bands are matched by list position, so after a removal the later slots are compared
// with their old neighbours. False means nothing changed and the stamps stand.
bool ResponseOutlines::update(std::span<const EditableBand> bands, std::span<const EQBand> crossover, double width,
                              double height, double sampleRate) {
    const Grid grid{eqResponsePointCount(width), sampleRate};
    const Size size{width, height};
    const bool regridded = !(grid == grid_);
    const bool resized = !(size == size_);
    grid_ = grid;
    size_ = size;
    // Must be read before bandKeys_ is resized below: removing the last band changes no remaining
    // slot, so only the count shows it.
    bool responses = regridded || bands.size() != bandKeys_.size();
    if (regridded || !crossoverKeys_ || !sameBands(*crossoverKeys_, crossover)) {
        responses = true;
        // No crossover: nothing to evaluate, nothing added.
        crossoverResponse_ = crossover.empty() ? std::optional<std::vector<float>>(std::vector<float>())
                                               : evaluateEQResponse(crossover, width, sampleRate, response_);
        crossoverKeys_ = EQBands(crossover.begin(), crossover.end());
    }
    bandAreas_.resize(bands.size());
    // New slots get stamp 0, which forces a first evaluation even when the new band equals the
    // default key.
    bandAreaStamps_.resize(bands.size(), 0);
    bandResponses_.resize(bands.size());
    bandKeys_.resize(bands.size(), EQBand{});
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EQBand& band = bands[i].band;
        const bool evaluate = regridded || bandAreaStamps_[i] == 0 || !sameBand(bandKeys_[i], band);
        if (!evaluate && !resized) continue;
        if (evaluate) {
            bandResponses_[i] = evaluateEQResponse(std::span<const EQBand>(&band, 1), width, sampleRate, response_);
            bandKeys_[i] = band;
            responses = true;
        }
        bandAreas_[i] = eqAreaOutline(bandResponses_[i], width, height);
        // Only a rebuilt area gets a new stamp; the other bands keep theirs.
        bandAreaStamps_[i] = nextStamp_++;
    }
    if (!responses && !resized) return false;
    if (responses) {
        // Each response comes back in its own length or not at all; the flat line has none.
        const auto sum = [&](std::optional<std::vector<float>> total) -> std::optional<std::vector<float>> {
            for (const auto& part : bandResponses_) {
                if (!total || !part) return std::nullopt;
                if (total->empty()) total = std::vector<float>(part->size(), 0.0f);
                if (part->size() != total->size()) return std::nullopt;
                for (std::size_t k = 0; k < part->size(); ++k) (*total)[k] += (*part)[k];
            }
            return total;
        };
        // The line includes the crossover; the area holds the bands alone.
        summedLineResponse_ = sum(crossoverResponse_);
        summedAreaResponse_ = sum(std::vector<float>());
        // Nothing at all to sum: the flat line, as an evaluation of no bands gives.
        if (summedLineResponse_ && summedLineResponse_->empty()) summedLineResponse_.reset();
        if (summedAreaResponse_ && summedAreaResponse_->empty()) summedAreaResponse_.reset();
    }
    summedLine_ = eqCurveOutline(summedLineResponse_, width, height);
    summedArea_ = eqAreaOutline(summedAreaResponse_, width, height);
    sumsStamp_ = nextStamp_++;
    return true;
}

RectF labelRect(PointF centre, const std::string& text) {
    // Count characters, not bytes (the dash is one character).
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return tagRect(centre, characters);
}

RectF frozenBadgeRect(double width) {
    // The 6 is the length of "FROZEN" in addFrozenBadge(), so the two must change together.
    const RectF box = tagRect({0.0, 0.0}, 6);
    return {width - kBadgeMargin - box.width, kBadgeMargin, box.width, box.height};
}

PlanColor bandAreaColor(std::size_t index) { return PlanColor::named(colorForBand(index), 0.12); }

void addBandArea(DrawPlan& plan, const ResponseOutlines& outlines, std::size_t index) {
    faintArea(plan, outlines.bandAreas()[index], bandAreaColor(index));
}

PlanColor summedAreaColor() { return PlanColor::named(ColorRole::Accent, 0.15); }

void addSummedLine(DrawPlan& plan, const ResponseOutlines& outlines) {
    PlanStroke line{PlanColor::named(ColorRole::Accent), 2.0, LineCap::Butt, LineJoin::Miter, 10.0};
    plan.shape(outlinePath(outlines.summedLine()), std::nullopt, line);
}

void addSummedArea(DrawPlan& plan, const ResponseOutlines& outlines) {
    faintArea(plan, outlines.summedArea(), summedAreaColor());
}

void addSums(DrawPlan& plan, const ResponseOutlines& outlines) {
    addSummedLine(plan, outlines);
    addSummedArea(plan, outlines);
}

// Paints from back to front: glow, translucent disc, solid disc, number, frequency tag.
// handleBounds() works out its box from the same sizes, so a part added or enlarged here must be
// counted there too.
void addHandle(DrawPlan& plan, const EditableBand& band, std::size_t index, double width, double height, bool hovered) {
    const ColorRole color = colorForBand(index);
    const PointF centre = drawnHandleCentre(band.band.frequency, band.band.gain, width, height);
    const double outer = hovered ? kHoveredOuter : kOuter;
    const double inner = hovered ? kHoveredInner : kInner;
    const double glowRadius = inner / 2.0 + (hovered ? kHoveredGlow : kGlow);
    PlanGradient gradient{PlanGradient::Kind::Radial, centre, centre, glowRadius,
                          PlanColor::named(color, 0.7), PlanColor::named(color, 0.0)};
    plan.shape(PlanPath().addEllipse(centredSquare(centre, 2.0 * glowRadius)), PlanFill{{}, gradient});
    plan.shape(PlanPath().addEllipse(centredSquare(centre, outer)), PlanFill{PlanColor::named(color, hovered ? 0.45 : 0.25), std::nullopt});
    plan.shape(PlanPath().addEllipse(centredSquare(centre, inner)), PlanFill{PlanColor::named(color), std::nullopt});
    PlanText number;
    number.box = centredSquare(centre, inner);
    number.text = numtext::integer(static_cast<long long>(index + 1));
    number.style = TextStyle::Caption2;
    number.alignment = AlignCenter;
    number.color = PlanColor::named(ColorRole::Black);
    number.pixelSize = kSmallTextPixels;
    number.weight = FontWeight::Bold;
    plan.text(std::move(number));

    const std::string text = formatFreq(band.band.frequency);
    tag(plan, labelRect(labelCentre(centre), text), text, 0.85, FontWeight::Semibold);
}

void addFrozenBadge(DrawPlan& plan, double width) { tag(plan, frozenBadgeRect(width), "FROZEN", 0.5, FontWeight::Bold); }

RectF handleBounds(const EditableBand& band, double width, double height, bool hovered) {
    const PointF centre = drawnHandleCentre(band.band.frequency, band.band.gain, width, height);
    // The wider of disc and glow: at rest max(22, 14 + 6) / 2 = 11, hovered max(28, 18 + 16) / 2 =
    // 17.
    const double reach = std::max(hovered ? kHoveredOuter : kOuter, (hovered ? kHoveredInner : kInner) +
                                                                         2.0 * (hovered ? kHoveredGlow : kGlow)) / 2.0;
    const RectF disc = centredSquare(centre, 2.0 * reach);
    const RectF label = labelRect(labelCentre(centre), formatFreq(band.band.frequency));
    const double left = std::min(disc.x, label.x) - 1.0;
    const double top = std::min(disc.y, label.y) - 1.0;
    const double right = std::max(disc.right(), label.right()) + 1.0;
    const double bottom = std::max(disc.bottom(), label.bottom()) + 1.0;
    return {left, top, right - left, bottom - top};
}

// Layers from the bottom up, with the badge over everything. The areas are counted from the
// outlines and the handles from `bands`, so the two agree only after update() with the same bands.
DrawPlan topLayerPlan(const ResponseOutlines& outlines, std::span<const EditableBand> bands, double width,
                      double height, const std::optional<Uuid>& hovered, bool frozen) {
    DrawPlan plan;
    for (std::size_t i = 0; i < outlines.bandAreas().size(); ++i) addBandArea(plan, outlines, i);
    addSums(plan, outlines);
    for (std::size_t i = 0; i < bands.size(); ++i) addHandle(plan, bands[i], i, width, height, hovered == bands[i].id);
    if (frozen) addFrozenBadge(plan, width);
    return plan;
}

// Counts from 1 like the number addHandle() draws, so index 0 is "Band 1".
std::string handleName(std::size_t index) { return "Band " + numtext::integer(static_cast<long long>(index + 1)) + ", frequency and gain"; }

std::string handleValue(const EditableBand& band) {
    return support::frequencyText(static_cast<double>(band.band.frequency)) + ", " +
           support::levelText(static_cast<double>(band.band.gain)) + ", " + support::qualityText(static_cast<double>(band.band.q));
}

}  // namespace veltro::eqeditor
