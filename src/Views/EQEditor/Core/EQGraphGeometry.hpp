#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

// Geometry, edits and drawing of the interactive EQ graph, on a plot of w × h: 20 Hz to 20 kHz
// across, +24 dB at the top to -24 dB at the bottom.
namespace veltro::eqeditor {

inline constexpr double kHitRadius = 11.0;
inline constexpr double kHoveredHitRadius = 14.0;
inline constexpr double kDragThreshold = 10.0;
inline constexpr double kScrollReach = 50.0;
inline constexpr double kPreciseQStep = 0.015;
inline constexpr double kWheelQStep = 0.25;
// The wheel's Q lies on this grid (the steps above are whole multiples of it).
inline constexpr double kQGrid = 0.001;
inline constexpr float kMinQ = 0.1f;
inline constexpr float kMaxQ = 20.0f;
inline constexpr double kBadgeMargin = 8.0;

// Where a band's handle sits: frequencies below 20 Hz at x = 0; nothing else is clamped.
PointF handleCentre(float frequency, float gainDb, double width, double height);
// Where a handle is drawn: its centre on whole pixels, so the drawing of a handle moves with its
// band by whole pixels and looks the same wherever it is.
PointF drawnHandleCentre(float frequency, float gainDb, double width, double height);
// The frequency label 18 above the handle, never above y = 10.
PointF labelCentre(PointF handle);

// The handle's label: support::frequencyLabel ("179", "1.0k").
std::string formatFreq(float frequency);

// Where "Add Band" puts a new band (peaking, Q 1, 0 dB) on a graph of `width` × `height`: at 1000 Hz,
// or else at the nearest whole-hertz frequency to either side where its handle is seen: its disc
// overlaps no other band's (their centres a handle's width, 2 × kHitRadius, apart) and lies inside
// the plot. A graph not yet laid out counts as `kPlacementWidth` wide; with no such place, 1000 Hz.
inline constexpr double kPlacementWidth = 600.0;
float newBandFrequency(std::span<const EditableBand> bands, double width, double height);

// The selected bus's crossover as bands, for the summed line only; empty without a selection, for
// a bus missing from the list or one without a crossover.
EQBands crossoverBands(const std::vector<OutputBusConfig>& buses, const std::optional<Uuid>& selected);

// The band whose handle is under `point`: later handles lie on top and are hit first. The hovered
// band's handle is hit within a larger radius.
std::optional<std::size_t> hitBand(std::span<const EditableBand> bands, PointF point, double width, double height,
                                   const std::optional<Uuid>& hovered);

// The scroll edit: the band nearest the pointer on the frequency axis (the earlier on a tie) and its
// new Q on the grid of `kQGrid`, or nothing when there are no bands or the nearest handle is 50 or more away.
struct QEdit {
    std::size_t index;
    float q;
    // What the scroll adds to a Q.
    double moved;
};
// `q` moved by `moved` onto the wheel's grid, within kMinQ…kMaxQ; a Q outside that range steps into
// it, or stays when the step leads away.
float steppedQ(float q, double moved);
std::optional<QEdit> scrollQ(std::span<const EditableBand> bands, PointF point, double deltaY, bool precise,
                             double width, double height);

// A key on a focused handle steps as the band's knobs do: left and right the frequency by a twelfth
// of an octave (fine: a 48th) on whole hertz within 20 Hz–20 kHz, up and down the gain by 0.5 dB
// (fine: 0.1 dB) within ±24 dB, each onto the next round value; Page Up and Down the Q by a wheel
// notch (fine: a trackpad step) on the wheel's grid.
enum class HandleKey { left, right, up, down, pageUp, pageDown };
struct HandleStep {
    float frequency;
    float gainDb;
    float q;
};
HandleStep handleKeyStep(const EQBand& band, HandleKey key, bool fine);
inline constexpr float kMinGainDb = -24.0f;
inline constexpr float kMaxGainDb = 24.0f;
inline constexpr float kMinFrequencyHz = 20.0f;
inline constexpr float kMaxFrequencyHz = 20000.0f;

// One handle drag. It starts once the pointer is 10 from the press and measures from the press
// point throughout; it works from the band's values at its first change and writes only the pressed
// band, found by id: once that band is gone the drag writes nothing more.
class HandleDrag {
public:
    struct Write {
        std::size_t index;
        float frequency;
        float gainDb;
    };

    void press(Uuid band, PointF at);
    // The values to write for a move, or nothing (no press, below the threshold, band gone).
    std::optional<Write> move(PointF at, bool fine, std::span<const EditableBand> bands, double width, double height);
    // Ends the drag; true when it wrote something, so the edit is complete.
    bool release();
    // Forgets the drag without completing it.
    void cancel();

    bool pressed() const { return band_.has_value(); }
    bool dragging() const { return started_; }
    std::optional<Uuid> band() const { return band_; }
    const std::optional<std::pair<float, float>>& origin() const { return origin_; }

private:
    std::optional<Uuid> band_;
    PointF pressedAt_;
    bool started_ = false;
    bool lost_ = false;
    bool wrote_ = false;
    std::optional<std::pair<float, float>> origin_;
};

// The response outlines of one graph. A band's response is evaluated again only when that band,
// the frequencies (the number of points the width gives) or the sample rate change, the
// crossover's when it, the frequencies or the rate change; a new size that keeps the frequencies
// only redraws the outlines from the kept responses. The summed line and area are the sums of
// those responses in band order (the crossover first), as one evaluation of all of them sums its
// bands, and are drawn again whenever any part or the size changes; when any part is refused, so
// are they. Each outline carries a stamp that changes whenever it is drawn anew, so a drawing kept
// from it can tell whether it is still current.
class ResponseOutlines {
public:
    explicit ResponseOutlines(EQResponseFunction response = defaultEQResponseFunction());

    // Brings the outlines up to date; true when any was evaluated anew.
    bool update(std::span<const EditableBand> bands, std::span<const EQBand> crossover, double width,
                double height, double sampleRate);

    const std::vector<EQOutline>& bandAreas() const { return bandAreas_; }
    const EQOutline& summedLine() const { return summedLine_; }
    const EQOutline& summedArea() const { return summedArea_; }
    const std::vector<std::uint64_t>& bandAreaStamps() const { return bandAreaStamps_; }
    std::uint64_t sumsStamp() const { return sumsStamp_; }

private:
    // What the responses are evaluated at.
    struct Grid {
        std::size_t points = 0;
        double sampleRate = -1.0;
        friend bool operator==(const Grid&, const Grid&) = default;
    };
    // What the outlines are drawn at.
    struct Size {
        double width = -1.0, height = -1.0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    EQResponseFunction response_;
    Grid grid_;
    Size size_;
    EQBands bandKeys_;
    std::optional<EQBands> crossoverKeys_;
    std::vector<std::optional<std::vector<float>>> bandResponses_;
    std::optional<std::vector<float>> crossoverResponse_;
    std::vector<EQOutline> bandAreas_;
    std::vector<std::uint64_t> bandAreaStamps_;
    std::optional<std::vector<float>> summedLineResponse_;
    std::optional<std::vector<float>> summedAreaResponse_;
    EQOutline summedLine_;
    EQOutline summedArea_;
    std::uint64_t sumsStamp_ = 0;
    std::uint64_t nextStamp_ = 1;
};

// Layers 4 to 7 and the badge, the part drawn over the spectrum: band areas, summed line, summed
// area, then each handle followed by its label, then "FROZEN" when asked.
DrawPlan topLayerPlan(const ResponseOutlines& outlines, std::span<const EditableBand> bands, double width,
                      double height, const std::optional<Uuid>& hovered, bool frozen);

// The pieces of that plan, in its order, for a painter that keeps some of them as images.
void addBandArea(DrawPlan& plan, const ResponseOutlines& outlines, std::size_t index);
// The summed line, then the summed area.
void addSums(DrawPlan& plan, const ResponseOutlines& outlines);
// Its two pieces, for a painter that fills the summed area itself where it can.
void addSummedLine(DrawPlan& plan, const ResponseOutlines& outlines);
void addSummedArea(DrawPlan& plan, const ResponseOutlines& outlines);
// The colours of band `index`'s area and of the summed area, filled without antialiasing.
PlanColor bandAreaColor(std::size_t index);
PlanColor summedAreaColor();
// Band `index`'s handle followed by its label.
void addHandle(DrawPlan& plan, const EditableBand& band, std::size_t index, double width, double height, bool hovered);
void addFrozenBadge(DrawPlan& plan, double width);
// What `addHandle` covers, with a pixel to spare for antialiasing.
RectF handleBounds(const EditableBand& band, double width, double height, bool hovered);

// The rectangle of the "FROZEN" badge on a graph `width` wide.
RectF frozenBadgeRect(double width);
// The box of a label centred on `centre`.
RectF labelRect(PointF centre, const std::string& text);

// "Band N, frequency and gain" and "1000 Hz, 0.0 dB, Q 1.00".
std::string handleName(std::size_t index);
std::string handleValue(const EditableBand& band);

}  // namespace veltro::eqeditor
