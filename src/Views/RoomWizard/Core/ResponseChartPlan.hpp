#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Models/Uuid.hpp"
#include "Views/Support/Core/DrawPlan.hpp"

namespace veltro {

class MeasurementPosition;

// The room-response chart's mapping: three decades from 20 Hz at the left edge to 20 kHz at the
// right, +24 dB at the top to -24 dB at the bottom. Fractions are 32-bit, the sizes 64-bit; nothing
// is clamped.
namespace roomwizard {

float chartFrequencyFraction(float hz);
float chartLevelFraction(float db);
PointF chartPoint(float hz, float db, double width, double height);

// The levels the chart spans: whole 6 dB steps, 48 dB unless the data need more (then 12 dB more at
// a time, up to 96 dB).
struct ChartLevelRange {
    int top = 24, bottom = -24;
    friend bool operator==(const ChartLevelRange&, const ChartLevelRange&) = default;
};
inline constexpr int kChartMaximumSpanDb = 96;
// The lowest and highest level of the kept bins of `curves`; nothing without a kept bin.
struct ChartLevelExtent {
    float low = 0.0f, high = 0.0f;
};
std::optional<ChartLevelExtent> chartLevelExtent(const std::vector<const FrequencyResponse*>& curves);
// The range that holds `extent` and every level of `marks`, with at least 3 dB to spare at both
// ends, centred on them; ±24 dB without an extent. Data wider than the widest span keep their top:
// the deepest notches run off the bottom.
ChartLevelRange chartLevelRange(const std::optional<ChartLevelExtent>& extent, const std::vector<float>& marks);
// y of a level at `height` in `range`.
double chartLevelY(float db, const ChartLevelRange& range, double height);
// A curve whose fractions were made by chartLevelFraction drawn in `range`: reduced at `height` times
// `scale` and moved down by `offset`.
struct ChartCurvePlacement {
    double scale = 1.0, offset = 0.0;
};
ChartCurvePlacement chartCurvePlacement(const ChartLevelRange& range, double height);
// Whether bin (hz, db) is drawn: 20 Hz to 20 kHz inclusive and a finite level above -100 dB.
bool chartKeepsBin(float hz, float db);

inline constexpr double kChartCornerRadius = 8.0;
inline constexpr double kChartBackgroundWhite = 0.06;
inline constexpr double kChartMarkerDiameter = 8.0;
inline constexpr int kChartLegendPixelSize = 9;
inline constexpr const char* kChartEmptySymbol = "waveform.path.ecg";
inline constexpr const char* kChartEmptyText = "Run a measurement to see the room frequency response";
inline constexpr const char* kChartMeasuredLabel = "Measured";
inline constexpr const char* kChartCorrectedLabel = "Corrected";
inline constexpr const char* kChartPositionsLabel = "Positions";

}  // namespace roomwizard

// One response as the chart's line: the kept bins in index order, each joined to the next by a
// straight segment (skipped bins are bridged). Only the shorter of the two lists is walked.
class ResponseCurve {
public:
    ResponseCurve(const FrequencyResponse& response, double width, double height)
        : response_(&response), width_(width), height_(height) {}

    std::vector<PointF> points() const;
    // Empty when no bin is kept.
    PlanPath path() const;

private:
    const FrequencyResponse* response_;
    double width_;
    double height_;
};

// The size-independent part of a curve: the kept bins' fractions, one log10 per kept bin, and for
// ascending x the lowest and highest level fraction of each whole block of `kBlock` bins and of each
// whole group of `kGroup` blocks, so that a run of bins' extremes cost a few bins, blocks and groups.
// With each extreme, its first bin (counted from the block's or group's first) and that bin's x, so
// that placing it reads no bins.
//
// For ascending x the levels and the block extremes are stored by whole blocks (the last one padded)
// from a cache line's start: a block is one line.
struct ResponseCurveFractions {
    static constexpr std::size_t kBlock = 16;
    static constexpr std::size_t kGroup = 16;
    static constexpr std::size_t kLine = 64;
    template <class T>
    struct LineAllocator {
        using value_type = T;
        LineAllocator() = default;
        template <class U>
        LineAllocator(const LineAllocator<U>&) {}
        T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kLine})); }
        void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{kLine}); }
        friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
    };
    using Lines = std::vector<float, LineAllocator<float>>;
    Lines x, y, blockLow, blockHigh;
    std::vector<float> groupLow, groupHigh;
    std::vector<std::uint8_t> blockLowAt, blockHighAt, groupLowAt, groupHighAt;
    Lines blockLowX, blockHighX;
    std::vector<float> groupLowX, groupHighX;
    bool ascending = false;  // x never decreases: the reduction may bisect
    // The level turns more often than once in `kWigglyBins` bins (noise): a column's extremes are
    // then found without branches, whose outcome could not be foreseen. Either way finds the same.
    static constexpr std::size_t kWigglyBins = 16;
    bool wiggly = false;
    std::size_t size() const { return x.size(); }
};
// The bins the chart keeps, up to the response's measured top.
ResponseCurveFractions responseCurveFractions(const FrequencyResponse& response);
// The exact points of `fractions` at a size.
std::vector<PointF> mappedResponseCurve(const ResponseCurveFractions& fractions, double width, double height);
// The curve reduced to what a raster shows: each run of consecutive points in one column (floor of x
// times `scale`, the device pixels per unit) keeps at most its first, lowest, highest and last point,
// in index order. Every point is an exact point. Given `runEnds`, the end of each run (one past its
// last bin) is kept there when it is empty or does not end at the last bin, and otherwise taken from
// it: curves with the same x at the same width and scale share their runs.
std::vector<PointF> reducedResponseCurve(const ResponseCurveFractions& fractions, double width, double height,
                                         double scale = 1.0, std::vector<std::uint32_t>* runEnds = nullptr);
// The same into `out`, whose storage is kept.
void reducedResponseCurve(const ResponseCurveFractions& fractions, double width, double height, double scale,
                          std::vector<std::uint32_t>* runEnds, std::vector<PointF>& out);

// A reduced curve as painted with a pen of `lineWidth` at `scale` device pixels per unit: polylines to
// stroke where the line reads as a line, and where it doubles back within a device column by more
// than a device pixel (noise, dense ripple), that column's extent widened by half the pen, to fill
// in the pen's colour. The polylines are simplified to within a tenth of a device pixel; every
// column's extremes stay drawn.
struct ResponseCurveSpan {
    double column = 0.0;  // device column: x from column / scale to (column + 1) / scale
    double top = 0.0, bottom = 0.0;
    friend bool operator==(const ResponseCurveSpan&, const ResponseCurveSpan&) = default;
};
struct ResponseCurveDrawing {
    PlanPath lines;
    std::vector<ResponseCurveSpan> spans;  // in column order for ascending curves
};
ResponseCurveDrawing responseCurveDrawing(const std::vector<PointF>& reduced, double scale, double lineWidth);

// The size of a drawn curve: the chart's, the device pixels per unit and the pen's width.
struct ResponseCurveGeometry {
    double width = 0.0, height = 0.0;
    double scale = 1.0;
    double lineWidth = 1.0;
    friend bool operator==(const ResponseCurveGeometry&, const ResponseCurveGeometry&) = default;
};

// Names one curve of the chart: a position by its id, the average or the corrected preview.
struct ResponseCurveKey {
    enum class Kind { Position, Average, Corrected };
    Kind kind = Kind::Position;
    Uuid id{};
    static ResponseCurveKey position(const Uuid& id) { return {Kind::Position, id}; }
    static ResponseCurveKey average() { return {Kind::Average, {}}; }
    static ResponseCurveKey corrected() { return {Kind::Corrected, {}}; }
    friend bool operator==(const ResponseCurveKey&, const ResponseCurveKey&) = default;
};

// The chart's curves in two stages: the fractions when a response changes, the reduction and its
// drawing when the geometry changes. A position's response never changes, so positions are kept by
// id and a new one costs one curve.
class ResponseCurveCache {
public:
    struct Builds {
        int fractions = 0;
        int reductions = 0;
        friend bool operator==(const Builds&, const Builds&) = default;
    };
    struct Curve {
        std::vector<PointF> points;  // the reduction
        ResponseCurveDrawing drawing;
    };

    // Adds the positions not held yet and drops those gone.
    void syncPositions(const std::vector<MeasurementPosition>& positions);
    // Rebuilds the curve's first stage, or drops the curve without a response.
    void setResponse(const ResponseCurveKey& key, const std::optional<FrequencyResponse>& response);
    bool contains(const ResponseCurveKey& key) const;
    // The curve at a geometry, rebuilt when the geometry differs from the last; empty for an unknown
    // key.
    const Curve& curve(const ResponseCurveKey& key, const ResponseCurveGeometry& geometry);

    // Test hooks: the builds of one curve (kept while it is held) and of all curves ever.
    Builds builds(const ResponseCurveKey& key) const;
    Builds totalBuilds() const { return total_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        ResponseCurveKey key;
        ResponseCurveFractions fractions;
        Curve curve;
        std::optional<ResponseCurveGeometry> geometry;
        Builds builds;
        std::size_t xGroup = 0;  // shared by the entries whose fractions have the same x
    };
    Entry* find(const ResponseCurveKey& key);
    const Entry* find(const ResponseCurveKey& key) const;
    void build(Entry& entry, const FrequencyResponse& response);
    std::vector<std::uint32_t>& runEnds(const Entry& entry, const ResponseCurveGeometry& geometry);

    // The run ends of the curves with one x, at the width and scale last reduced to.
    struct SharedRuns {
        std::size_t xGroup = 0;
        double width = 0.0, scale = 0.0;
        std::vector<std::uint32_t> ends;
    };
    std::vector<Entry> entries_;
    std::vector<SharedRuns> runs_;
    std::size_t groups_ = 0;
    Builds total_;
};

// What the chart shows, read from the session.
struct ResponseChartContent {
    double width = 0.0, height = 0.0;
    std::vector<Uuid> positions;
    bool hasAverage = false;
    bool hasCorrected = false;
    std::optional<std::vector<CorrectionBand>> bands;
    CorrectionType correctionType = CorrectionType::fir;
    roomwizard::ChartLevelRange range;  // the levels the grid, the curves and the marks span
};

// Text sizes the host measures with its fonts.
struct ResponseChartTextMetrics {
    std::function<double(const std::string&)> legendLabelWidth;  // at the legend's 9 px
    double legendLineHeight = 11.0;
    double captionLineHeight = 13.0;
    double titleSymbolSize = 22.0;
};

// The chart's layers back to front. Curves are named, not copied: the painter takes their points
// from the cache. The grid is drawn light whatever the window's appearance (the ground is dark).
struct ResponseChartPlan {
    struct Grid {
        double width = 0.0, height = 0.0;
        roomwizard::ChartLevelRange range;
    };
    struct Curve {
        ResponseCurveKey key;
        PlanStroke stroke;
    };
    struct Symbol {
        RectF box;
        std::string name;
        PlanColor color;
    };
    using Layer = std::variant<DrawPlan, Grid, Curve, Symbol>;
    std::vector<Layer> layers;
};

ResponseChartPlan responseChartPlan(const ResponseChartContent& content, const ResponseChartTextMetrics& metrics);

// A legend entry: a 14 x 2 swatch of radius 1, 4 px, the label at 9 px in white 0.6; `origin` is the
// entry's top-left corner, `labelWidth` and `lineHeight` the label's measured size.
void legendItem(DrawPlan& plan, PointF origin, PlanColor color, const std::string& label, double labelWidth,
                double lineHeight);

}  // namespace veltro
