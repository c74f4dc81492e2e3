#include "Views/EQEditor/FaintAreaPixels.hpp"

#include <QImage>
#include <QPaintEngine>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "Views/Support/DevicePixels.hpp"

namespace veltro {

namespace {

// Device coordinates well within the raster engine's reach, beyond which it cuts outlines first.
constexpr double kFaintAreaReach = 1e6;
// Rows composed before they are copied as one strip.
constexpr int kFaintStripRows = 32;
// The most rows filled at once: the engine hands a fill of 96 rows or more to worker threads.
constexpr int kFaintFillRows = 64;

// One edge as the raster engine walks it down its rows: its x in 16.16 at row `top`, its step per
// row, and the first and last row it crosses at the row's centre.
struct ScanEdge {
    std::int64_t x;
    std::int64_t step;
    int top, bottom;
    int layer;
};

// The raster engine's edges of a polygon given in 26.6 device coordinates, within device rows
// [rowTop, rowBottom] and columns [left, right]: an edge crosses a row where the row's centre lies
// at or below its upper end and above its lower end; its x is taken at the first row's centre and
// stepped from there; parts beyond the left or right column become upright edges at that column.
class EdgeMaker {
public:
    EdgeMaker(int rowTop, int rowBottom, int left, int right, std::vector<ScanEdge>& out)
        : rowTop_(rowTop), rowBottom_(rowBottom), leftFP_(std::int64_t{left} << 16),
          rightFP_((std::int64_t{right} + 1) << 16), out_(out) {}

    void edge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, int layer) {
        layer_ = layer;
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        int top = std::max(rowTop_, static_cast<int>((ay + 32) >> 6));
        int bottom = std::min(rowBottom_, static_cast<int>((by - 32) >> 6));
        if (top > bottom) return;
        const std::int64_t aFP = 32768 + ax * 1024;
        if (bx == ax) {
            add(std::clamp(aFP, leftFP_, rightFP_), 0, top, bottom);
            return;
        }
        const double slope = static_cast<double>(bx - ax) / static_cast<double>(by - ay);
        const auto slopeFP = static_cast<std::int64_t>(slope * 65536.0);
        std::int64_t xFP = aFP + ((slopeFP * ((std::int64_t{top} << 16) + 32768 - ay * 1024)) >> 16);
        if (clip(xFP, top, bottom, slopeFP, leftFP_)) return;
        if (clip(xFP, top, bottom, slopeFP, rightFP_)) return;
        add(xFP, slopeFP, top, bottom);
    }

private:
    void add(std::int64_t x, std::int64_t step, int top, int bottom) { out_.push_back({x, step, top, bottom, layer_}); }

    // Cuts the part of an edge beyond `edgeFP` into an upright edge there; true when nothing is left.
    bool clip(std::int64_t& xFP, int& top, int& bottom, std::int64_t slopeFP, std::int64_t edgeFP) {
        const bool right = edgeFP == rightFP_;
        if (xFP == edgeFP) {
            if ((slopeFP > 0) ^ right) return false;
            add(edgeFP, 0, top, bottom);
            return true;
        }
        const std::int64_t lastFP = xFP + slopeFP * (bottom - top);
        if (lastFP == edgeFP) {
            if ((slopeFP < 0) ^ right) return false;
            add(edgeFP, 0, top, bottom);
            return true;
        }
        if ((lastFP < edgeFP) ^ (xFP < edgeFP)) {
            const auto deltaY = static_cast<std::int64_t>(static_cast<double>(edgeFP - xFP) /
                                                          (static_cast<double>(slopeFP) * (1.0 / 65536.0)));
            if ((xFP < edgeFP) ^ right) {
                const auto height = static_cast<int>((deltaY + 1) >> 16);
                const int middle = top + height;
                add(edgeFP, 0, top, middle);
                if (middle == bottom) return true;
                xFP += slopeFP * (height + 1);
                top = middle + 1;
            } else {
                const auto height = static_cast<int>(deltaY >> 16);
                const int middle = top + height;
                if (middle != bottom) {
                    add(edgeFP, 0, middle + 1, bottom);
                    bottom = middle;
                }
            }
            return false;
        }
        if ((xFP < edgeFP) ^ right) {
            add(edgeFP, 0, top, bottom);
            return true;
        }
        return false;
    }

    int rowTop_, rowBottom_;
    std::int64_t leftFP_, rightFP_;
    std::vector<ScanEdge>& out_;
    int layer_ = 0;
};

// `over` blended onto `under` as the raster engine blends a solid colour: each channel of `under`
// scaled by the colour's transparency and rounded, then the colour added.
QRgb blendOnto(QRgb over, QRgb under) {
    const std::uint32_t a = 255u - qAlpha(over);
    std::uint32_t rb = (under & 0xff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((under >> 8) & 0xff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return over + (rb | ag);
}

// The pixel of each set of layers, worked out on first use: the layers of a set in order, each
// blended onto the pixel the earlier ones left. A set is taken 64 layers at a time, each group's
// pixel worked out from the pixel the earlier groups left.
class LayerPixels {
public:
    explicit LayerPixels(std::vector<QRgb> colors) : colors_(std::move(colors)) {}

    QRgb group(std::size_t g, std::uint64_t mask, QRgb under) {
        const std::uint64_t h = (mask ^ (std::uint64_t{under} << 7) ^ (std::uint64_t{g} << 59)) * 0x9E3779B97F4A7C15ull;
        Entry& e = table_[static_cast<std::size_t>(h >> (64 - kBits))];
        if (e.used && e.mask == mask && e.under == under && e.group == g) return e.pixel;
        QRgb pixel = under;
        for (std::uint64_t m = mask; m != 0; m &= m - 1) {
            pixel = blendOnto(colors_[g * 64 + static_cast<std::size_t>(std::countr_zero(m))], pixel);
        }
        e = {mask, under, pixel, static_cast<std::uint32_t>(g), true};
        return pixel;
    }

private:
    static constexpr int kBits = 12;
    struct Entry {
        std::uint64_t mask = 0;
        QRgb under = 0, pixel = 0;
        std::uint32_t group = 0;
        bool used = false;
    };
    std::vector<QRgb> colors_;
    std::array<Entry, std::size_t{1} << kBits> table_{};
};

// Sets the pixels [from, to) to `pixel`, four at a time.
void setPixelRun(QRgb* from, QRgb* to, QRgb pixel) {
    const std::array<QRgb, 4> four{pixel, pixel, pixel, pixel};
    for (; to - from >= 4; from += 4) std::memcpy(from, four.data(), sizeof four);
    for (; from < to; ++from) *from = pixel;
}

// A solid colour as the raster engine blends it: premultiplied, eight bits a channel.
QRgb premultipliedPixel(const QColor& color) { return qPremultiply(color.rgba64()).toArgb32(); }

// What the raster engine would walk to fill layers: every edge of every layer in row order, the
// device rows and columns it walks and the pixels the painter's clip leaves, in device pixels.
struct FaintScan {
    QTransform device;
    QRect walked, painted;
    std::vector<ScanEdge> edges;
};

// Nothing when the painter does not fill as scanned here (see paintFaintAreas).
std::optional<FaintScan> scanFaintAreas(QPainter& painter, const std::vector<FaintAreaLayer>& layers) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return std::nullopt;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
    const auto* image = static_cast<const QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) return std::nullopt;
    // Whole device pixels per unit, from a whole-pixel offset.
    const auto scale = wholePixelScale(painter);
    if (!scale || *scale != std::round(*scale)) return std::nullopt;
    FaintScan scan;
    const QTransform t = painter.deviceTransform();
    scan.device = t;
    for (const FaintAreaLayer& layer : layers) {
        for (const PointF& p : *layer.points) {
            if (!(std::abs(p.x) < 1e9 && std::abs(p.y) < 1e9)) return std::nullopt;
            const double x = t.m11() * p.x + t.dx(), y = t.m22() * p.y + t.dy();
            if (!(std::abs(x) < kFaintAreaReach && std::abs(y) < kFaintAreaReach)) return std::nullopt;
        }
    }

    // The rows and columns the raster engine walks: the device, or the part the system clip bounds.
    scan.walked = QRect(0, 0, image->width(), image->height());
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) scan.walked = (system & scan.walked).boundingRect();
    // The pixels painted: those the painter's clip leaves.
    scan.painted = scan.walked;
    if (painter.hasClipping()) {
        const QRectF clip = t.mapRect(painter.clipBoundingRect());
        scan.painted = scan.painted.intersected(
            QRect(QPoint(static_cast<int>(std::floor(std::max(clip.left(), -1e6))),
                         static_cast<int>(std::floor(std::max(clip.top(), -1e6)))),
                  QPoint(static_cast<int>(std::ceil(std::min(clip.right(), 1e6))) - 1,
                         static_cast<int>(std::ceil(std::min(clip.bottom(), 1e6))) - 1)));
    }
    if (scan.painted.isEmpty() || scan.walked.isEmpty()) return scan;

    // Every edge of every layer, in 26.6 device coordinates as the raster engine takes them.
    const auto fixed = [](double v) { return std::int64_t{qRound(v * 64.0)}; };
    std::vector<std::array<std::int64_t, 2>> corners;
    std::vector<ScanEdge> edges;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const auto& points = *layers[l].points;
        if (points.size() < 3) continue;
        // The rows the layer's outline spans bound its edges as they bound the engine's.
        std::int64_t minY = INT64_MAX, maxY = INT64_MIN;
        corners.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            corners[i] = {fixed(t.m11() * points[i].x + t.dx()), fixed(t.m22() * points[i].y + t.dy())};
            minY = std::min(minY, corners[i][1]);
            maxY = std::max(maxY, corners[i][1]);
        }
        const int top = std::max(scan.walked.top(), static_cast<int>((minY + 32) >> 6));
        const int bottom = std::min(scan.walked.bottom(), static_cast<int>((maxY - 32) >> 6));
        if (top > bottom) continue;
        EdgeMaker bounded(top, bottom, scan.walked.left(), scan.walked.right(), edges);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const auto& a = corners[i];
            const auto& b = corners[(i + 1) % corners.size()];
            bounded.edge(a[0], a[1], b[0], b[1], static_cast<int>(l));
        }
    }
    // By first row, counted into place.
    std::vector<std::uint32_t> at(static_cast<std::size_t>(scan.walked.height()) + 1, 0);
    for (const ScanEdge& e : edges) ++at[static_cast<std::size_t>(e.top - scan.walked.top()) + 1];
    for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
    scan.edges.resize(edges.size());
    for (const ScanEdge& e : edges) scan.edges[at[static_cast<std::size_t>(e.top - scan.walked.top())]++] = e;
    return scan;
}

// One row's run of pixels under the same layers.
struct FaintRun {
    int from, to;
    QRgb pixel;
};

// Walks the painted rows the edges reach, top to bottom, handing each row's runs to `row(y, runs)`:
// between crossings, the pixels lie under the layers crossed an odd number of times. A run's pixel
// is worked out only where the run shows.
template <class Row>
void sweepFaintAreas(const FaintScan& scan, std::size_t layerCount, LayerPixels& pixels, Row&& row) {
    if (scan.edges.empty() || scan.painted.isEmpty()) return;
    const std::size_t groups = (layerCount + 63) / 64;
    std::vector<std::uint64_t> inside(groups, 0);
    struct Active {
        std::int64_t x;
        const ScanEdge* edge;
    };
    std::vector<Active> active;
    std::vector<FaintRun> runs;
    std::size_t next = 0;
    const int firstRow = std::max(scan.painted.top(), scan.edges.front().top);
    int lastRow = scan.painted.bottom();
    {
        int lowest = scan.edges.front().bottom;
        for (const ScanEdge& e : scan.edges) lowest = std::max(lowest, e.bottom);
        lastRow = std::min(lastRow, lowest);
    }
    const int left = scan.painted.left(), right = scan.painted.right() + 1;
    for (int y = firstRow; y <= lastRow; ++y) {
        std::fill(inside.begin(), inside.end(), 0);
        runs.clear();
        // Edges ending above this row leave; those starting by it join at their x here.
        std::erase_if(active, [y](const Active& a) { return a.edge->bottom < y; });
        for (; next < scan.edges.size() && scan.edges[next].top <= y; ++next) {
            const ScanEdge& e = scan.edges[next];
            if (e.bottom < y) continue;
            active.push_back({e.x + e.step * (y - e.top), &e});
        }
        for (std::size_t i = 1; i < active.size(); ++i) {
            const Active a = active[i];
            std::size_t j = i;
            for (; j > 0 && a.x < active[j - 1].x; --j) active[j] = active[j - 1];
            active[j] = a;
        }
        int at = 0, under = 0;
        QRgb pixel = 0;
        bool known = true;
        for (const Active& a : active) {
            const int x = static_cast<int>(a.x >> 16);
            const int runFrom = std::max(at, left), runTo = std::min(x, right);
            if (under != 0 && runFrom < runTo) {
                if (!known) {
                    pixel = 0;
                    for (std::size_t g = 0; g < groups; ++g) {
                        if (inside[g] != 0) pixel = pixels.group(g, inside[g], pixel);
                    }
                    known = true;
                }
                if (!runs.empty() && runs.back().to == runFrom && runs.back().pixel == pixel) {
                    runs.back().to = runTo;
                } else {
                    runs.push_back({runFrom, runTo, pixel});
                }
            }
            at = std::max(at, x);
            const auto layer = static_cast<std::size_t>(a.edge->layer);
            const std::uint64_t bit = std::uint64_t{1} << (layer % 64);
            inside[layer / 64] ^= bit;
            under += (inside[layer / 64] & bit) != 0 ? 1 : -1;
            known = false;
        }
        row(y, runs);
        for (Active& a : active) a.x += a.edge->step;
    }
}

std::vector<QRgb> premultipliedPixels(const std::vector<FaintAreaLayer>& layers) {
    std::vector<QRgb> colors;
    colors.reserve(layers.size());
    for (const FaintAreaLayer& layer : layers) colors.push_back(premultipliedPixel(layer.color));
    return colors;
}

}  // namespace

bool paintFaintAreas(QPainter& painter, const std::vector<FaintAreaLayer>& layers) {
    const std::optional<FaintScan> scan = scanFaintAreas(painter, layers);
    if (!scan) return false;
    LayerPixels pixels(premultipliedPixels(layers));
    const QTransform& t = scan->device;

    // Rows are laid into strips, each copied as one image of the columns its runs reach.
    std::vector<FaintRun> runs;
    std::vector<std::uint32_t> rowRuns{0};
    std::vector<QRgb> strip;
    int stripTop = 0, from = INT_MAX, to = INT_MIN;
    painter.save();
    // Strips are copied in device pixels from the painter's origin.
    painter.setWorldTransform(QTransform::fromTranslate(t.dx(), t.dy()) * t.inverted() * painter.worldTransform());
    const auto copy = [&] {
        const int height = static_cast<int>(rowRuns.size()) - 1;
        if (from < to && height > 0) {
            const int width = to - from;
            strip.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (int r = 0; r < height; ++r) {
                QRgb* line = strip.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) - from;
                int x = from;
                for (std::uint32_t k = rowRuns[static_cast<std::size_t>(r)]; k < rowRuns[static_cast<std::size_t>(r) + 1];
                     ++k) {
                    setPixelRun(line + x, line + runs[k].from, 0u);
                    setPixelRun(line + runs[k].from, line + runs[k].to, runs[k].pixel);
                    x = runs[k].to;
                }
                setPixelRun(line + x, line + to, 0u);
            }
            QImage piece(reinterpret_cast<uchar*>(strip.data()), width, height, width * static_cast<int>(sizeof(QRgb)),
                         QImage::Format_ARGB32_Premultiplied);
            painter.drawImage(QPointF(from - t.dx(), stripTop - t.dy()), piece);
        }
        runs.clear();
        rowRuns.assign(1, 0);
        from = INT_MAX;
        to = INT_MIN;
    };
    sweepFaintAreas(*scan, layers.size(), pixels, [&](int y, const std::vector<FaintRun>& row) {
        if (rowRuns.size() == 1) stripTop = y;
        runs.insert(runs.end(), row.begin(), row.end());
        rowRuns.push_back(static_cast<std::uint32_t>(runs.size()));
        if (!row.empty()) {
            from = std::min(from, row.front().from);
            to = std::max(to, row.back().to);
        }
        if (static_cast<int>(rowRuns.size()) - 1 == kFaintStripRows) copy();
    });
    copy();
    painter.restore();
    return true;
}

bool fillFaintArea(QPainter& painter, const FaintAreaLayer& layer) {
    const std::vector<FaintAreaLayer> layers{layer};
    const std::optional<FaintScan> scan = scanFaintAreas(painter, layers);
    if (!scan) return false;
    LayerPixels pixels(premultipliedPixels(layers));
    const QTransform& t = scan->device;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setWorldTransform(QTransform::fromTranslate(t.dx(), t.dy()) * t.inverted() * painter.worldTransform());
    // Rows with the same runs are filled together, a few rows at a time: the engine hands a fill
    // of many rows to worker threads.
    std::vector<FaintRun> runs;
    int top = 0, rows = 0;
    const auto fill = [&] {
        for (const FaintRun& run : runs)
            painter.fillRect(QRect(static_cast<int>(run.from - t.dx()), static_cast<int>(top - t.dy()), run.to - run.from, rows),
                             layer.color);
        rows = 0;
    };
    sweepFaintAreas(*scan, 1, pixels, [&](int y, const std::vector<FaintRun>& row) {
        const bool same = rows > 0 && rows < kFaintFillRows && top + rows == y && row.size() == runs.size() &&
                          std::equal(row.begin(), row.end(), runs.begin(), [](const FaintRun& a, const FaintRun& b) {
                              return a.from == b.from && a.to == b.to;
                          });
        if (same) {
            ++rows;
            return;
        }
        fill();
        runs = row;
        top = y;
        rows = 1;
    });
    fill();
    painter.restore();
    return true;
}

}  // namespace veltro
