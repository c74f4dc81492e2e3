#include "Views/RoomWizard/ResponseChart.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Measurement/Session/MeasurementPosition.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/EQPlotPainter.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The columns of a band image: the rasterizer walks every edge of a shape once per strip of rows
// its cells fill, so shapes and images stay narrow.
constexpr std::size_t kBandColumns = 32;

// Makes the painter take device pixels from the chart's origin, whole pixels from the device's
// origin, so that an image is copied without scaling; false, and the painter unchanged, when its
// transform cannot be made one.
bool toDevicePixels(QPainter& painter) {
    const QTransform device = painter.deviceTransform();
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform::fromTranslate(device.dx(), device.dy()) * device.inverted() * world);
    if (painter.deviceTransform().type() <= QTransform::TxTranslate) return true;
    painter.setWorldTransform(world);
    return false;
}

// A curve's filled columns and the opacity of its colour.
struct ComposedSpans {
    const std::vector<ResponseCurveSpan>* spans;
    double opacity;
};

// The filled columns of curves drawn in one colour (at one or more opacities), the painter taking
// device pixels from the chart's origin. Layers of one colour compose alike in any order, so each
// column's bands are composed once for all the curves into runs of rows of one pixel, a pixel's
// opacity that of the bands over it (a band's top and bottom pixel covered in part). The runs are
// laid into strips of whole rows across the columns, row by row (a row changes only where a run
// starts or ends), and each strip is copied in one blend: a blend walks a strip's rows through
// memory in order, where narrow images jump from row to row. (Filled as shapes, a translucent
// band's many short spans are blended in batches handed to worker threads, which costs more than
// the pixels.) Only rows and columns in `visible` (chart units) are composed. Each curve's spans
// are in ascending columns.
void fillSpanImages(QPainter& painter, const std::vector<ComposedSpans>& curves, double scale, const QColor& color,
                    const QRectF& visible) {
    // Rows a strip holds, and the fewest empty columns that split a strip into two images.
    constexpr std::size_t kStripRows = 32;
    constexpr std::size_t kStripGap = 64;
    const int red = color.red(), green = color.green(), blue = color.blue();
    const auto pixel = [red, green, blue](double alpha) {
        // Rounds half up as lround does: every value is positive.
        const auto channel = [alpha](int value) { return static_cast<unsigned>(value * alpha + 0.5); };
        return qRgba(static_cast<int>(channel(red)), static_cast<int>(channel(green)), static_cast<int>(channel(blue)),
                     static_cast<int>(channel(255)));
    };
    // The opacities, each curve's, and how many curves have each. A pixel under whole bands is
    // counted in one number, a digit per opacity: `stride` is an opacity's place.
    std::vector<double> opacities;
    std::vector<std::uint16_t> level(curves.size());
    std::vector<std::size_t> counts;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        auto at = std::find(opacities.begin(), opacities.end(), curves[k].opacity);
        if (at == opacities.end()) {
            opacities.push_back(curves[k].opacity);
            counts.push_back(0);
            at = opacities.end() - 1;
        }
        level[k] = static_cast<std::uint16_t>(at - opacities.begin());
        ++counts[level[k]];
    }
    std::vector<int> stride(opacities.size());
    std::size_t states = 1;
    for (std::size_t l = 0; l < opacities.size(); ++l) {
        stride[l] = static_cast<int>(states);
        states *= counts[l] + 1;
    }
    // The share a pixel under whole bands shows through, and that pixel.
    std::vector<double> through(states);
    std::vector<QRgb> under(states);
    for (std::size_t n = 0; n < states; ++n) {
        double share = 1.0;
        for (std::size_t l = 0, rest = n; l < opacities.size(); rest /= counts[l] + 1, ++l)
            share *= std::pow(1.0 - opacities[l], static_cast<double>(rest % (counts[l] + 1)));
        through[n] = share;
        under[n] = pixel(1.0 - share);
    }
    const double firstRow = std::floor(visible.top() * scale), lastRow = std::ceil(visible.bottom() * scale);
    const double firstColumn = std::floor(visible.left() * scale), lastColumn = std::ceil(visible.right() * scale);
    if (!(lastRow > firstRow) || !(lastColumn > firstColumn) || lastColumn - firstColumn > 1e6) return;
    const auto columns = static_cast<std::size_t>(lastColumn - firstColumn);
    const int rows = static_cast<int>(std::min(lastRow - firstRow, 1e6));

    // The visible spans by column, each column's in the curves' order.
    std::vector<std::uint32_t> spanStart(columns + 1, 0);
    const auto columnOf = [&](const ResponseCurveSpan& span) {
        return static_cast<std::size_t>(span.column - firstColumn);
    };
    const auto seen = [&](const ResponseCurveSpan& span) {
        return span.column >= firstColumn && span.column < lastColumn;
    };
    for (const ComposedSpans& curve : curves)
        for (const ResponseCurveSpan& span : *curve.spans)
            if (seen(span)) ++spanStart[columnOf(span) + 1];
    for (std::size_t c = 0; c < columns; ++c) spanStart[c + 1] += spanStart[c];
    struct Band {
        const ResponseCurveSpan* span;
        std::uint16_t level;
    };
    std::vector<Band> byColumn(spanStart[columns]);
    {
        std::vector<std::uint32_t> fill(spanStart.begin(), spanStart.end() - 1);
        for (std::size_t k = 0; k < curves.size(); ++k)
            for (const ResponseCurveSpan& span : *curves[k].spans)
                if (seen(span)) byColumn[fill[columnOf(span)]++] = {&span, level[k]};
    }

    // Each band's rows as changes by row, in rows from `firstRow`: whole bands entering or leaving
    // from a row (their opacity's place added or taken), and bands covering a row in part. Taken
    // column by column, so a row's changes are in column order and a column's in the curves' order.
    struct Change {
        std::uint32_t column;
        int step;       // in the count of whole bands
        double clear;   // when `step` is 0: the share of the row's pixel the band leaves uncovered
    };
    std::vector<std::uint32_t> changesAt(static_cast<std::size_t>(rows) + 2, 0);
    std::vector<Change> changes;
    std::vector<int> columnTop(columns, rows), columnBottom(columns, 0);
    const auto bandChanges = [&](auto&& add) {
        for (std::size_t c = 0; c < columns; ++c)
            for (std::uint32_t k = spanStart[c]; k < spanStart[c + 1]; ++k) {
                const ResponseCurveSpan& span = *byColumn[k].span;
                const double opacity = opacities[byColumn[k].level];
                const int step = stride[byColumn[k].level];
                const auto part = [opacity](double cover) { return 1.0 - opacity * std::min(cover, 1.0); };
                const double from = std::max(span.top * scale - firstRow, 0.0);
                const double to = std::min(span.bottom * scale - firstRow, static_cast<double>(rows));
                if (!(to > from)) continue;
                const double wholeFrom = std::ceil(from), wholeTo = std::floor(to);
                if (wholeFrom > wholeTo) {
                    add(c, static_cast<int>(std::floor(from)), 0, part(to - from));
                    continue;
                }
                if (wholeFrom < wholeTo) {
                    add(c, static_cast<int>(wholeFrom), step, 1.0);
                    add(c, static_cast<int>(wholeTo), -step, 1.0);
                }
                if (from < wholeFrom) add(c, static_cast<int>(std::floor(from)), 0, part(wholeFrom - from));
                if (to > wholeTo) add(c, static_cast<int>(wholeTo), 0, part(to - wholeTo));
            }
    };
    bandChanges([&](std::size_t c, int row, int step, double) {
        ++changesAt[static_cast<std::size_t>(row) + 1];
        columnTop[c] = std::min(columnTop[c], row);
        columnBottom[c] = std::max(columnBottom[c], step == 0 ? row + 1 : row);
    });
    for (std::size_t r = 1; r < changesAt.size(); ++r) changesAt[r] += changesAt[r - 1];
    changes.resize(changesAt.back());
    {
        std::vector<std::uint32_t> placed(changesAt.begin(), changesAt.end() - 1);
        bandChanges([&](std::size_t c, int row, int step, double clear) {
            changes[placed[static_cast<std::size_t>(row)]++] = {static_cast<std::uint32_t>(c), step, clear};
        });
    }
    int usedTop = rows, usedBottom = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        usedTop = std::min(usedTop, columnTop[c]);
        usedBottom = std::max(usedBottom, columnBottom[c]);
    }

    // The strips, top to bottom, row by row: each row's pixels are the last row's, changed where a
    // band enters or leaves whole or covers the row in part (and back after a row covered in part).
    // A strip is laid into images of the columns with bands in it, split at gaps of empty columns,
    // and each row of an image is copied whole.
    std::vector<QRgb> row(columns, 0u), pixels;
    std::vector<int> whole(columns, 0);
    std::vector<std::uint32_t> partLast, partNow;  // columns covered in part in the last row, this row
    struct Piece {
        std::size_t from, to, at;  // columns [from, to), pixels from `at`
    };
    std::vector<Piece> pieces;
    for (int top = usedTop; top < usedBottom; top += static_cast<int>(kStripRows)) {
        const int height = std::min(static_cast<int>(kStripRows), usedBottom - top);
        const auto held = [&](std::size_t c) { return columnTop[c] < top + height && columnBottom[c] > top; };
        pieces.clear();
        std::size_t size = 0;
        for (std::size_t c = 0; c < columns;) {
            if (!held(c)) {
                ++c;
                continue;
            }
            std::size_t end = c + 1;
            for (std::size_t k = end; k < columns && k - end < kStripGap; ++k)
                if (held(k)) end = k + 1;
            pieces.push_back({c, end, size});
            size += (end - c) * static_cast<std::size_t>(height);
            c = end;
        }
        pixels.resize(size);
        for (int r = 0; r < height; ++r) {
            const auto at = static_cast<std::size_t>(top + r);
            for (const std::uint32_t c : partLast) row[c] = under[static_cast<std::size_t>(whole[c])];
            partNow.clear();
            for (std::uint32_t e = changesAt[at]; e < changesAt[at + 1];) {
                const std::uint32_t c = changes[e].column;
                double clear = 1.0;  // the share of the pixel no band in part covers
                bool part = false;
                for (; e < changesAt[at + 1] && changes[e].column == c; ++e) {
                    whole[c] += changes[e].step;
                    if (changes[e].step == 0) {
                        clear *= changes[e].clear;
                        part = true;
                    }
                }
                const auto n = static_cast<std::size_t>(whole[c]);
                if (part) {
                    row[c] = pixel(1.0 - clear * through[n]);
                    partNow.push_back(c);
                } else {
                    row[c] = under[n];
                }
            }
            std::swap(partLast, partNow);
            for (const Piece& piece : pieces) {
                const std::size_t width = piece.to - piece.from;
                std::copy(row.begin() + static_cast<std::ptrdiff_t>(piece.from),
                          row.begin() + static_cast<std::ptrdiff_t>(piece.to),
                          pixels.begin() + static_cast<std::ptrdiff_t>(piece.at + static_cast<std::size_t>(r) * width));
            }
        }
        for (const Piece& piece : pieces) {
            const int width = static_cast<int>(piece.to - piece.from);
            const QImage image(reinterpret_cast<const uchar*>(pixels.data() + piece.at), width, height,
                               width * static_cast<int>(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
            painter.drawImage(QPointF(firstColumn + static_cast<double>(piece.from), firstRow + top), image);
        }
    }
}

// The same columns as shapes, a few columns each, for a painter that does not map onto whole pixels.
void fillSpanShapes(QPainter& painter, const std::vector<ResponseCurveSpan>& spans, double scale, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    std::size_t start = 0;
    while (start < spans.size()) {
        std::size_t end = start + 1;
        while (end < spans.size() && end - start < kBandColumns && spans[end].column == spans[end - 1].column + 1.0)
            ++end;
        QPainterPath band;
        band.moveTo(spans[start].column / scale, spans[start].top);
        for (std::size_t k = start; k < end; ++k) {
            band.lineTo(spans[k].column / scale, spans[k].top);
            band.lineTo((spans[k].column + 1.0) / scale, spans[k].top);
        }
        for (std::size_t k = end; k-- > start;) {
            band.lineTo((spans[k].column + 1.0) / scale, spans[k].bottom);
            band.lineTo(spans[k].column / scale, spans[k].bottom);
        }
        band.closeSubpath();
        painter.fillPath(band, color);
        start = end;
    }
    painter.restore();
}

// Curves drawn in one stroke.
struct CurveGroup {
    std::vector<const ResponseCurveDrawing*> drawings;
    PlanStroke stroke;
};

// Groups of curves drawn in one colour, at one or more opacities: their filled columns together
// (one colour's layers compose alike in any order), then each group's lines.
void drawCurves(QPainter& painter, const std::vector<CurveGroup>& groups, double scale, const QRectF& visible,
                Appearance appearance) {
    std::vector<ComposedSpans> composed;
    for (const CurveGroup& group : groups) {
        const double opacity = ViewTheme::color(group.stroke.color, appearance).alphaF();
        for (const ResponseCurveDrawing* drawing : group.drawings) {
            const auto& spans = drawing->spans;
            if (spans.empty()) continue;
            const bool ascending = std::adjacent_find(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
                                       return !(a.column < b.column);
                                   }) == spans.end();
            if (ascending) composed.push_back({&spans, opacity});
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool devicePixels = wholePixelScale(painter) == scale && toDevicePixels(painter);
    if (devicePixels && !composed.empty())
        fillSpanImages(painter, composed, scale, ViewTheme::color(groups.front().stroke.color, appearance), visible);
    painter.restore();
    for (const CurveGroup& group : groups) {
        const QColor color = ViewTheme::color(group.stroke.color, appearance);
        for (const ResponseCurveDrawing* drawing : group.drawings) {
            const bool done = devicePixels && std::any_of(composed.begin(), composed.end(), [&](const ComposedSpans& c) {
                                  return c.spans == &drawing->spans;
                              });
            if (!done && !drawing->spans.empty()) fillSpanShapes(painter, drawing->spans, scale, color);
        }
    }
    for (const CurveGroup& group : groups)
        for (const ResponseCurveDrawing* drawing : group.drawings) {
            if (drawing->lines.empty()) continue;
            DrawPlan plan;
            plan.shape(drawing->lines, std::nullopt, group.stroke);
            PlanPainter::paint(painter, plan, appearance);
        }
}

// Device pixels per chart unit: the columns a curve is reduced to.
double deviceColumns(const QPainter& painter) {
    if (const auto scale = wholePixelScale(painter)) return *scale;
    const QTransform& t = painter.deviceTransform();
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

}  // namespace

ResponseChartView::ResponseChartView(const roomwizard::RoomWizardReadings& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("responseChart"));
    setMinimumHeight(kMinimumChartHeight + 2 * kPadding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each curve field marks its own curves stale; the rebuild waits for a paint, so a hidden chart
    // does no work.
    const auto stale = [this](bool& flag) {
        return [this, &flag] {
            flag = true;
            extentStale_ = true;
            update();
        };
    };
    watch(this, stale(positionsChanged_), state.positions.changed);
    watch(this, stale(averageChanged_), state.averagedSmoothedResponse.changed);
    watch(this, stale(correctedChanged_), state.correctedResponse.changed);
    watch(this, [this] { update(); }, state.correctionPEQBands.changed, state.correctionType.changed);
}

QRectF ResponseChartView::chartRect() const {
    return QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

ResponseChartTextMetrics ResponseChartView::textMetrics() {
    QFont legend = ViewTheme::font(TextStyle::Caption);
    legend.setPixelSize(ViewTheme::textPixels(roomwizard::kChartLegendPixelSize));
    const QFontMetricsF legendMetrics(legend);
    ResponseChartTextMetrics m;
    m.legendLabelWidth = [legendMetrics](const std::string& text) {
        return legendMetrics.horizontalAdvance(qtext(text));
    };
    m.legendLineHeight = legendMetrics.height();
    m.captionLineHeight = QFontMetricsF(ViewTheme::font(TextStyle::Caption)).height();
    m.titleSymbolSize = ViewTheme::font(TextStyle::Title).pixelSize();
    return m;
}

ResponseChartPlan ResponseChartView::plan() const {
    const QRectF area = chartRect();
    ResponseChartContent content;
    content.width = area.width();
    content.height = area.height();
    for (const auto& p : state_.positions.get()) content.positions.push_back(p.id());
    content.hasAverage = state_.averagedSmoothedResponse.get().has_value();
    content.hasCorrected = state_.correctedResponse.get().has_value();
    content.bands = state_.correctionPEQBands.get();
    content.correctionType = state_.correctionType.get();
    if (extentStale_) {
        std::vector<const FrequencyResponse*> curves;
        for (const auto& p : state_.positions.get()) curves.push_back(&p.smoothedFrequencyResponse());
        if (const auto& average = state_.averagedSmoothedResponse.get()) curves.push_back(&*average);
        if (const auto& corrected = state_.correctedResponse.get()) curves.push_back(&*corrected);
        extent_ = roomwizard::chartLevelExtent(curves);
        extentStale_ = false;
    }
    // The range holds the curves, the target line at 0 dB and the bands' marks.
    std::vector<float> marks{0.0f};
    if (content.bands && content.correctionType == CorrectionType::peq)
        for (const CorrectionBand& band : *content.bands) marks.push_back(band.gainDb());
    content.range = roomwizard::chartLevelRange(extent_, marks);
    return responseChartPlan(content, textMetrics());
}

void ResponseChartView::refreshCache() {
    if (positionsChanged_) cache_.syncPositions(state_.positions.get());
    if (averageChanged_) cache_.setResponse(ResponseCurveKey::average(), state_.averagedSmoothedResponse.get());
    if (correctedChanged_) cache_.setResponse(ResponseCurveKey::corrected(), state_.correctedResponse.get());
    positionsChanged_ = averageChanged_ = correctedChanged_ = false;
}

void ResponseChartView::paintChart(QPainter& painter, const ResponseChartPlan& plan, ResponseCurveCache& cache,
                                   double width, double height, Appearance appearance) {
    // What lies beyond the chart shows in its padding, and no further.
    const QRectF visible(-kPadding, -kPadding, width + 2 * kPadding, height + 2 * kPadding);
    const double scale = deviceColumns(painter);
    roomwizard::ChartLevelRange range;
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        const auto& layer = plan.layers[i];
        if (const auto* draw = std::get_if<DrawPlan>(&layer)) {
            PlanPainter::paint(painter, *draw, appearance);
        } else if (const auto* grid = std::get_if<ResponseChartPlan::Grid>(&layer)) {
            // The ground is dark in both appearances: so is the grid's appearance.
            range = grid->range;
            EQPlotPainter::paintGrid(painter, EQPlotPainter::grid(grid->width, grid->height, range.top, range.bottom), Appearance::Dark);
        } else if (std::holds_alternative<ResponseChartPlan::Curve>(layer)) {
            // This curve and the next ones drawn in a stroke of the same colour, whatever its
            // opacity, together; those in the same stroke as a group.
            const auto rgb = [&](const ResponseChartPlan::Curve& c) {
                return ViewTheme::color(c.stroke.color, appearance).rgb();
            };
            const auto& first = std::get<ResponseChartPlan::Curve>(layer);
            // The curves' fractions span ±24 dB: the range scales and moves them, by whole device pixels.
            const roomwizard::ChartCurvePlacement place = roomwizard::chartCurvePlacement(range, height);
            const double offset = std::round(place.offset * scale) / scale;
            std::vector<CurveGroup> groups;
            for (; i < plan.layers.size(); ++i) {
                const auto* next = std::get_if<ResponseChartPlan::Curve>(&plan.layers[i]);
                if (next == nullptr || rgb(*next) != rgb(first)) break;
                if (groups.empty() || !(next->stroke.color == groups.back().stroke.color) ||
                    next->stroke.width != groups.back().stroke.width)
                    groups.push_back({{}, next->stroke});
                const ResponseCurveGeometry geometry{width, height * place.scale, scale, next->stroke.width};
                groups.back().drawings.push_back(&cache.curve(next->key, geometry).drawing);
            }
            --i;
            painter.save();
            painter.translate(0.0, offset);
            drawCurves(painter, groups, scale, visible.translated(0.0, -offset), appearance);
            painter.restore();
        } else if (const auto* symbol = std::get_if<ResponseChartPlan::Symbol>(&layer)) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            const RectF& b = symbol->box;
            SymbolIcon::paint(painter, QRectF(b.x, b.y, b.width, b.height), qtext(symbol->name),
                              ViewTheme::color(symbol->color, appearance));
        }
    }
}

void ResponseChartView::paintEvent(QPaintEvent*) {
    ++paints_;
    refreshCache();
    const QRectF area = chartRect();
    if (area.width() <= 0.0 || area.height() <= 0.0) return;
    QPainter painter(this);
    painter.translate(area.topLeft());
    paintChart(painter, plan(), cache_, area.width(), area.height(), ViewTheme::appearanceOf(this));
}

void frequencyResponseChart(RoomCorrectionView& wizard, QWidget& slot) {
    // The chart covers the slot's padding itself, to draw what lies beyond its area's edges there.
    auto* layout = qobject_cast<QVBoxLayout*>(slot.layout());
    if (layout == nullptr) layout = new QVBoxLayout(&slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ResponseChartView(wizard.presenter().readings()));
}

}  // namespace veltro
