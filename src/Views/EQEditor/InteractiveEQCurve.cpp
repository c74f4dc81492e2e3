/*
 * Draws an equalizer graph and lets pointer, wheel and keys edit its bands. The widget paints the
 * panel and grid; a spectrum child may lie over them, and a transparent child on top paints the
 * areas, the sums and the handles from outlines_. Edits are written through bands_, then
 * syncHandleElements() brings the invisible handle widgets into line and the top layer is asked to
 * repaint. Painting reuses images in kept_ while their keys hold, so a key has to name whatever
 * its drawing reads.
 */
#include "Views/EQEditor/InteractiveEQCurve.hpp"

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/Widgets/Kit/Core/EQGrid.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/EQPlotPainter.hpp"
#include "Views/EQEditor/FaintAreaPixels.hpp"
#include "Views/Support/ValueAccessible.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

// In logical pixels. paintEvent() also sizes its blended corner squares from it: 2 x 8 gives 16
// pixels a side.
constexpr double kPanelRadius = 8.0;
constexpr int kSpectrumInset = 2;
// Used for the response when there are no faces to ask for the console's rate.
constexpr double kDefaultSampleRate = 48000.0;

// Either key alone is enough; drags and handle keys share this rule.
bool isFine(Qt::KeyboardModifiers modifiers) { return (modifiers & (Qt::AltModifier | Qt::ShiftModifier)) != 0; }

// Callers pass only Alt or Shift: another key would come out as Shift.
Qt::KeyboardModifiers modifierOf(int key) { return key == Qt::Key_Alt ? Qt::AltModifier : Qt::ShiftModifier; }

PointF plotPoint(QPointF p) { return {p.x(), p.y()}; }

// The device pixels covering a logical rectangle.
QRect devicePixels(const RectF& r, double scale) {
    // Rounded outwards so that partly covered pixels count: at scale 2, an x from 1.25 to 3.25 is
    // 2.5 to 6.5 and becomes 2 to 7.
    const auto left = std::floor(r.x * scale), top = std::floor(r.y * scale);
    const auto right = std::ceil(r.right() * scale), bottom = std::ceil(r.bottom() * scale);
    // An infinite or NaN edge has no pixel, and the clamp below would not stop a NaN from reaching
    // the cast to int.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return {};
    const auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
    // QRect's two-point constructor takes the last pixel included, hence the -1: edges 2 and 7
    // give pixels 2 to 6, a width of 5. Equal edges give an empty rectangle.
    return QRect(QPoint(whole(left), whole(top)), QPoint(whole(right) - 1, whole(bottom) - 1));
}

// Where outlines lie, widened by `margin`: empty when none has a finite point.
struct Extent {
    // Starts inside out, so the first finite point sets all four edges, and left > right still
    // means that nothing was added.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;

    // The margin is applied to each point as it is added, so outlines with different reaches can
    // share one extent.
    void add(const EQOutline& outline, double margin) {
        for (const PointF& p : outline.points) {
            // An infinite point would stretch the box without end, so it is left out and the other
            // points still count.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            left = std::min(left, p.x - margin);
            right = std::max(right, p.x + margin);
            top = std::min(top, p.y - margin);
            bottom = std::max(bottom, p.y + margin);
        }
    }
    RectF rect() const { return left <= right ? RectF{left, top, right - left, bottom - top} : RectF{}; }
};

// A stroke's miter joins reach up to half its width times the miter limit beyond its points.
constexpr double kSummedLineReach = 1.0 * 10.0 + 1.0;
// Fills have no joins that stick out beyond their points, so one logical pixel around them is
// enough.
constexpr double kAreaReach = 1.0;

// A drawing done once into an image of the device pixels `area` gives and copied while its key holds.
template <class Key>
struct KeptImage {
    // Empty before the first paint and after drop(); an empty key equals no real one, so the next
    // paint draws anew.
    std::optional<Key> key;
    QImage image;
    // The image's place in the widget's device pixels; its corner is where the copy goes.
    QRect pixels;

    // `area` and `draw` run only when the key changes, so the key must cover what both of them
    // read. `draw` works in the widget's own logical coordinates, whatever part of it the image
    // holds.
    void paint(QPainter& painter, const Key& now, const std::function<QRect()>& area, double scale,
               const std::function<void(QPainter&)>& draw) {
        if (key != now) {
            // Stored even if the area turns out empty, so a drawing with nothing to show is not
            // worked out again on each paint.
            key = now;
            pixels = area();
            // Cleared first, so that an empty area leaves a null image and nothing old is copied
            // below.
            image = QImage();
            if (!pixels.isEmpty()) {
                image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
                // Set before the painter opens, so that `draw` works in logical units: at scale 2
                // an image 100 pixels wide is 50 units wide.
                image.setDevicePixelRatio(scale);
                // A new QImage holds undefined pixels until it is filled.
                image.fill(Qt::transparent);
                QPainter into(&image);
                into.setRenderHint(QPainter::Antialiasing);
                // Brings the area's corner to the image's origin: pixels.x() of 40 at scale 2
                // shifts the drawing by -20 units.
                into.translate(-pixels.x() / scale, -pixels.y() / scale);
                draw(into);
            }
        }
        // The corner is divided by the scale because the painter multiplies it again; the image
        // then lands on whole device pixels.
        if (!image.isNull()) painter.drawImage(QPointF(pixels.x() / scale, pixels.y() / scale), image);
    }
    // Frees the memory as well as forcing a redraw. `pixels` may keep its old value, as paint()
    // sets it again whenever the key is empty.
    void drop() {
        key.reset();
        image = QImage();
    }
};

// Band areas [from, to) composed in device pixels (one alone filled from its rows), or filled from
// a plan where the painter cannot take them so. Onto a transparent image they are the plan's
// pixels; onto the graph, several composed and blended once differ from areas blended one by one
// by rounding.
void paintBandAreas(QPainter& painter, const eqeditor::ResponseOutlines& outlines, std::size_t from, std::size_t to,
                    Appearance appearance) {
    // The layers only point at the outlines' points, so the outlines must not be updated until the
    // fill is done.
    std::vector<FaintAreaLayer> layers;
    layers.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
        layers.push_back({&outlines.bandAreas()[i].points, ViewTheme::color(eqeditor::bandAreaColor(i), appearance)});
    // A false result means nothing was painted, so the plan below can paint the whole range
    // without blending an area twice.
    if (layers.size() == 1 ? fillFaintArea(painter, layers.front()) : paintFaintAreas(painter, layers)) return;
    DrawPlan plan;
    for (std::size_t i = from; i < to; ++i) eqeditor::addBandArea(plan, outlines, i);
    PlanPainter::paint(painter, plan, appearance);
}

// The summed line, then the summed area filled from its rows, or both from a plan where the
// painter cannot take the area so.
void paintSums(QPainter& painter, const eqeditor::ResponseOutlines& outlines, Appearance appearance) {
    const FaintAreaLayer area{&outlines.summedArea().points, ViewTheme::color(eqeditor::summedAreaColor(), appearance)};
    DrawPlan plan;
    // The line is painted apart from the area, so that when the fill is refused only the area has
    // to be painted again.
    eqeditor::addSummedLine(plan, outlines);
    PlanPainter::paint(painter, plan, appearance);
    if (fillFaintArea(painter, area)) return;
    // Starts afresh because the old plan still holds the line, which would otherwise be blended a
    // second time.
    plan = DrawPlan();
    eqeditor::addSummedArea(plan, outlines);
    PlanPainter::paint(painter, plan, appearance);
}

// What a whole-graph layer depends on besides its outlines.
struct Frame {
    int width = 0, height = 0;
    // paintEvent() puts 0 here when the painter has no whole-pixel scale, and then draws directly
    // without comparing frames.
    double scale = 0.0;
    Appearance appearance = Appearance::Light;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Relies on equal stamps meaning unchanged outlines, so a few numbers are compared instead of
// every point.
struct LayerKey {
    Frame frame;
    // The areas' stamps in band order, followed by one more number: the stamp of the sums, or the
    // dragged band's index for the layers under and over it.
    std::vector<std::uint64_t> stamps;
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
};

// One handle drawn once with its label and copied to wherever its band is. Handles are drawn on
// whole pixels, so the copy is the handle as it would be drawn there; its label is part of it.
struct HandleSprite {
    struct Key {
        // The handle is drawn by its index, so a sprite is not reused when the list shifts and
        // another index takes the band.
        std::size_t index = 0;
        bool hovered = false;
        // The frequency as shown, not its exact value: moves that leave the text the same keep the
        // sprite.
        std::string label;
        double labelRise = 0.0;  // the label's height over the handle: less near the top
        double scale = 0.0;
        Appearance appearance = Appearance::Light;
        double textScale = 1.0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<Key> key;
    QImage image;
    // Worked out when the image is drawn and then added to each new centre, so that moving the
    // handle needs no redraw.
    QPoint offset;  // the image's corner from the handle's centre, in device pixels
};

struct BackgroundKey {
    Frame frame;
    QRgb panel = 0;
    double textScale = 1.0;
    friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
};

// Stands for one handle to assistive technology and the keyboard; draws nothing and takes no pointer
// input. It has no size of its own, so repainting the graph under it sends it nothing; it reports
// the handle's box. Tab reaches it; its keys go to the graph, which rings the focused handle.
class HandleElement final : public QWidget {
public:
    explicit HandleElement(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Tab only: a click goes through to the graph, which does its own hit test.
        setFocusPolicy(Qt::TabFocus);
    }
    // Returns true when the key was used; otherwise QWidget handles it, and by default leaves it
    // to the parent.
    std::function<bool(QKeyEvent*)> onKey;
    // Called on gaining and on losing the focus, since the ring has to appear and to vanish.
    std::function<void()> onFocus;
    // The text HandleAccessible gives as the value; syncHandleElements() writes it.
    QString value;
    QRect box;  // in the parent's coordinates
    // What the box, name and value were last made from: unchanged, nothing is made again.
    std::optional<EQBand> shown;
    // Read when a key is pressed, not when onKey is set up, so the handler follows the band now at
    // this place.
    std::optional<std::size_t> index;
    // The graph's size when the box was made; another size moves the box even if the band stays
    // the same.
    QSize plot;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!onKey || !onKey(event)) QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        if (onFocus) onFocus();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        if (onFocus) onFocus();
    }
};

// Walks up the parents because a handle sits in the top layer, not directly in the graph. Gives
// null when there is no graph above it.
InteractiveEQCurve* curveOf(QWidget* handle) {
    for (QWidget* w = handle ? handle->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
        if (auto* curve = dynamic_cast<InteractiveEQCurve*>(w)) return curve;
    }
    return nullptr;
}

// Valued by its band's gain in decibels (the value text says frequency, gain and Q).
class HandleAccessible final : public ValueAccessible {
public:
    explicit HandleAccessible(HandleElement* handle) : ValueAccessible(handle, QAccessible::Slider) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return handle()->value;
        return ValueAccessible::text(kind);
    }
    // Invalid until syncHandleElements() has first filled in `shown`.
    QVariant currentValue() const override {
        return handle()->shown ? QVariant(static_cast<double>(handle()->shown->gain)) : QVariant();
    }
    // Only the keys move a handle.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return static_cast<double>(eqeditor::kMaxGainDb); }
    QVariant minimumValue() const override { return static_cast<double>(eqeditor::kMinGainDb); }
    QVariant minimumStepSize() const override { return keysteps::kGainDb.step; }
    // The widget has no size, so its own geometry would report nothing; the box is in the parent's
    // coordinates and is mapped from there.
    QRect rect() const override {
        const QWidget* parent = handle()->parentWidget();
        if (parent == nullptr) return {};
        return QRect(parent->mapToGlobal(handle()->box.topLeft()), handle()->box.size());
    }
    // Names the graph rather than the top layer, to agree with CurveAccessible, which lists the
    // handles as the graph's own children.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(curveOf(widget()));
    }

private:
    // The cast holds because the constructor takes only a HandleElement.
    const HandleElement* handle() const { return static_cast<const HandleElement*>(widget()); }
};

// The graph presents its handles as its children, in band order.
class CurveAccessible final : public QAccessibleWidget {
public:
    explicit CurveAccessible(InteractiveEQCurve* curve) : QAccessibleWidget(curve, QAccessible::Graphic) {}
    // Counts the handles only: the top layer and the spectrum are not presented as children.
    int childCount() const override { return static_cast<int>(curve()->handleElements().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto handles = curve()->handleElements();
        if (index < 0 || index >= static_cast<int>(handles.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(handles[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto handles = curve()->handleElements();
        // A null child is looked up as a null pointer, which matches no handle and so gives -1.
        const auto it = std::find(handles.begin(), handles.end(), child ? child->object() : nullptr);
        return it == handles.end() ? -1 : static_cast<int>(it - handles.begin());
    }

private:
    InteractiveEQCurve* curve() const { return static_cast<InteractiveEQCurve*>(widget()); }
};

// Qt offers it objects of other classes too; null leaves those to the other factories.
QAccessibleInterface* curveAccessible(const QString&, QObject* object) {
    if (auto* handle = dynamic_cast<HandleElement*>(object)) return new HandleAccessible(handle);
    if (auto* curve = dynamic_cast<InteractiveEQCurve*>(object)) return new CurveAccessible(curve);
    return nullptr;
}

}  // namespace

// The graph's drawing kept as images in device pixels: the background, the areas and summed line
// (while a handle is dragged, the areas under and over the dragged band's area), and each handle
// with its label, kept through new sizes too. Only what changed is drawn again; the rest is copied.
struct InteractiveEQCurve::KeptLayers {
    KeptImage<BackgroundKey> background;
    KeptImage<LayerKey> shapes;
    KeptImage<LayerKey> under;
    KeptImage<LayerKey> over;
    // One per band, in band order. paintHandles() fits the length, and paintTopLayer() empties it
    // at a scale that is not whole.
    std::vector<HandleSprite> handles;
    // The frame each layer was last painted in. A new size, scale or appearance is painted
    // directly, without keeping anything: a window being resized paints each size once.
    std::optional<Frame> backgroundFrame;
    // Apart from backgroundFrame because the graph and the top layer are two widgets that repaint
    // at their own times.
    std::optional<Frame> topFrame;

    // True when `frame` was painted last time too, so what is drawn now is worth keeping.
    static bool settled(std::optional<Frame>& last, const Frame& frame) {
        // Compares before it overwrites: the first paint in a new frame gives false, the second
        // true. A second call within one paint would give true too early.
        const bool same = last == frame;
        last = frame;
        return same;
    }
};

// Draws over the spectrum; the graph itself takes the pointer.
class InteractiveEQCurve::TopLayer final : public QWidget {
public:
    explicit TopLayer(InteractiveEQCurve* curve) : QWidget(curve), curve_(curve) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Nothing may be filled in behind the drawing, as the spectrum and the grid have to show
        // through.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        curve_->paintTopLayer(painter);
    }

private:
    InteractiveEQCurve* curve_;
};

InteractiveEQCurve::InteractiveEQCurve(BandAccess& bands, std::optional<Faces> faces, bool showSpectrum, bool spectrumIsLive,
                                       std::function<void()> onChanged, EQResponseFunction response, QWidget* parent)
    : QWidget(parent),
      bands_(bands),
      faces_(std::move(faces)),
      showSpectrum_(showSpectrum),
      spectrumIsLive_(spectrumIsLive),
      onChanged_(std::move(onChanged)),
      outlines_(std::move(response)),
      top_(new TopLayer(this)),
      kept_(std::make_unique<KeptLayers>()) {
    installAccessibleFactoryOnce<curveAccessible>();
    setAccessibleName(QStringLiteral("EQ response"));
    top_->setObjectName(QStringLiteral("topLayer"));
    // Hovering needs move events while no button is down.
    setMouseTracking(true);
    // A click gives the graph the keyboard, so Alt and Shift reach it during a drag; Tab goes to
    // the handles instead.
    setFocusPolicy(Qt::ClickFocus);
    new ScrollWheelCatcher(this, [this](QPointF point, double deltaY, bool precise) { scroll(point, deltaY, precise); });
    // Without faces there is nothing to watch: no crossover, a fixed sample rate and no spectrum.
    if (faces_) {
        watch(this, [this] { refresh(); }, faces_->buses.selectedBusId.changed, faces_->buses.outputBusConfigs.changed,
              faces_->meters.consoleSampleRate.changed);
    }
    // This and the next call need top_: one raises it over a new spectrum, the other puts the
    // handles into it.
    updateSpectrumLayer();
    syncHandleElements();
}

// Defined here because destroying kept_ needs the whole KeptLayers type, which only this file has.
InteractiveEQCurve::~InteractiveEQCurve() = default;

void InteractiveEQCurve::setShowSpectrum(bool show) {
    if (show == showSpectrum_) return;
    showSpectrum_ = show;
    updateSpectrumLayer();
    // The frozen badge depends on whether there is a spectrum, and the top layer paints it.
    top_->update();
}

void InteractiveEQCurve::setSpectrumIsLive(bool live) {
    if (live == spectrumIsLive_) return;
    spectrumIsLive_ = live;
    top_->update();
}

// May be called in the middle of dragTo()'s own write, so it must not count on the drag having
// finished its update.
void InteractiveEQCurve::bandsMayHaveChanged() {
    if (hovered_) {
        const auto& list = bands_.bands();
        // The hover is kept as an id, which could outlive its band.
        if (std::none_of(list.begin(), list.end(), [&](const EditableBand& b) { return b.id == *hovered_; })) hovered_.reset();
    }
    syncHandleElements();
    // dragTo() asks for a smaller repaint itself; a full one here would undo that saving.
    if (!writingMove_) top_->update();
}

bool InteractiveEQCurve::frozenBadgeShown() const { return spectrum_ != nullptr && !spectrumIsLive_; }

double InteractiveEQCurve::sampleRate() const {
    return faces_ ? faces_->meters.consoleSampleRate.get() : kDefaultSampleRate;
}

EQBands InteractiveEQCurve::crossover() const {
    if (!faces_) return {};
    return eqeditor::crossoverBands(faces_->buses.outputBusConfigs.get(), faces_->buses.selectedBusId.get());
}

// The whole top layer as one plan, with no images kept: the way taken at scales that are not
// whole. It brings the outlines up to date itself.
DrawPlan InteractiveEQCurve::topLayerPlan() {
    const auto& bands = bands_.bands();
    outlines_.update(bands, crossover(), width(), height(), sampleRate());
    return eqeditor::topLayerPlan(outlines_, bands, width(), height(), hovered_, frozenBadgeShown());
}


// Looked up by id on each call, since the list may change during a drag. Nothing is returned for a
// press that is not yet a drag, or when the band is gone.
std::optional<std::size_t> InteractiveEQCurve::movingBand() const {
    if (!drag_.dragging() || !drag_.band()) return std::nullopt;
    const auto& bands = bands_.bands();
    const auto it = std::find_if(bands.begin(), bands.end(), [&](const EditableBand& b) { return b.id == *drag_.band(); });
    if (it == bands.end()) return std::nullopt;
    return static_cast<std::size_t>(it - bands.begin());
}

void InteractiveEQCurve::paintTopLayer(QPainter& painter) {
    const Appearance appearance = ViewTheme::appearanceOf(top_);
    const auto scale = wholePixelScale(painter);
    // Handles are copied at whole device pixels: a scale of whole device pixels per pixel.
    if (!scale || *scale != std::round(*scale)) {
        // At a scale such as 1.5 a handle on a whole logical pixel can fall between device pixels,
        // where a copied sprite would not match, so the sprites are let go.
        kept_->handles.clear();
        PlanPainter::paint(painter, topLayerPlan(), appearance);
        paintHandleFocus(painter);
        return;
    }
    const auto& bands = bands_.bands();
    // Must come before the painting below, which reads the outlines and their stamps.
    outlines_.update(bands, crossover(), width(), height(), sampleRate());
    const auto live = [&](const std::function<void(DrawPlan&)>& draw) {
        DrawPlan plan;
        draw(plan);
        PlanPainter::paint(painter, plan, appearance);
    };
    // The first paint at a new size draws directly; the next one at the same size starts keeping
    // images.
    if (KeptLayers::settled(kept_->topFrame, {width(), height(), *scale, appearance})) {
        paintKeptShapes(painter, *scale, appearance);
    } else {
        paintBandAreas(painter, outlines_, 0, outlines_.bandAreas().size(), appearance);
        paintSums(painter, outlines_, appearance);
    }
    // Order counts from here on: handles cover the shapes, the badge covers the handles, and the
    // focus ring comes last.
    paintHandles(painter, *scale, appearance);
    if (frozenBadgeShown()) live([&](DrawPlan& plan) { eqeditor::addFrozenBadge(plan, width()); });
    paintHandleFocus(painter);
}

void InteractiveEQCurve::paintHandleFocus(QPainter& painter) {
    for (QWidget* element : handleElements_) {
        if (!showsFocusRing(element)) continue;
        const QRect box = static_cast<HandleElement*>(element)->box;
        // The box is 22 wide; with 2 more on each side it is 26, and the radius of 11 + 2 = 13
        // makes the ring a circle.
        paintFocusRing(painter, QRectF(box).adjusted(-2.0, -2.0, 2.0, 2.0), box.width() / 2.0 + 2.0, this);
    }
}

void InteractiveEQCurve::paintKeptShapes(QPainter& painter, double scale, Appearance appearance) {
    const Frame frame{width(), height(), scale, appearance};
    // Limits the kept images to the widget, however far the outlines run beyond it.
    const QRect whole = devicePixels({0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())}, scale);
    const auto& stamps = outlines_.bandAreaStamps();
    // A dragged band without an area of its own falls through to the single image below.
    if (const auto moving = movingBand(); moving && *moving < stamps.size()) {
        // The dragged band's area and the sums change with every move; the other areas keep.
        const std::size_t k = *moving;
        // `from` and `to` are copied because they end with the outer call, while the inner
        // function runs later, inside KeptImage::paint().
        const auto areas = [&](std::size_t from, std::size_t to) {
            return [&, from, to](QPainter& into) { paintBandAreas(into, outlines_, from, to, appearance); };
        };
        // Worked out only when the image is drawn anew: it walks every point of the areas.
        const auto extent = [&](std::size_t from, std::size_t to) {
            return [&, from, to] {
                Extent e;
                for (std::size_t i = from; i < to; ++i) e.add(outlines_.bandAreas()[i], kAreaReach);
                return devicePixels(e.rect(), scale).intersected(whole);
            };
        };
        // With five bands and k = 2, this key holds stamps 0 and 1, and the one for `over` holds 3
        // and 4.
        LayerKey under{frame, {stamps.begin(), stamps.begin() + static_cast<std::ptrdiff_t>(k)}};
        // The index belongs to the key because it decides which areas the image holds.
        under.stamps.push_back(k);
        kept_->under.paint(painter, under, extent(0, k), scale, areas(0, k));
        // Painted between the two kept images so that the areas stack in band order, as they do
        // when nothing is dragged.
        paintBandAreas(painter, outlines_, k, k + 1, appearance);
        LayerKey over{frame, {stamps.begin() + static_cast<std::ptrdiff_t>(k) + 1, stamps.end()}};
        // Area colours go by index, so the same stamps after a different k would stand for another
        // drawing.
        over.stamps.push_back(k);
        kept_->over.paint(painter, over, extent(k + 1, stamps.size()), scale, areas(k + 1, stamps.size()));
        paintSums(painter, outlines_, appearance);
    } else {
        // Frees both images once no band is being dragged; the next drag draws them anew.
        kept_->under.drop();
        kept_->over.drop();
        LayerKey key{frame, stamps};
        // The sums are part of this image, so their stamp joins the key. During a drag they are
        // painted directly and need none.
        key.stamps.push_back(outlines_.sumsStamp());
        const auto pixels = [&] {
            Extent e;
            for (const auto& area : outlines_.bandAreas()) e.add(area, kAreaReach);
            e.add(outlines_.summedArea(), kAreaReach);
            e.add(outlines_.summedLine(), kSummedLineReach);
            return devicePixels(e.rect(), scale).intersected(whole);
        };
        kept_->shapes.paint(painter, key, pixels, scale, [&](QPainter& into) {
            paintBandAreas(into, outlines_, 0, stamps.size(), appearance);
            paintSums(into, outlines_, appearance);
        });
    }
}

void InteractiveEQCurve::paintHandles(QPainter& painter, double scale, Appearance appearance) {
    const auto& bands = bands_.bands();
    const RectF whole{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
    // Keeps the sprites already there; added ones have no key yet and so get drawn below.
    kept_->handles.resize(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const EditableBand& band = bands[i];
        const bool hot = hovered_ == band.id;
        const PointF centre = eqeditor::drawnHandleCentre(band.band.frequency, band.band.gain, width(), height());
        const RectF bounds = eqeditor::handleBounds(band, width(), height(), hot);
        // Off the graph (or nowhere): nothing of it shows.
        if (!(std::abs(centre.x) < 1e5 && std::abs(centre.y) < 1e5) || bounds.right() <= 0.0 || bounds.bottom() <= 0.0 ||
            bounds.x >= whole.width || bounds.y >= whole.height) {
            // The sprite stays as it is, so a handle that comes back with the same key is simply
            // copied.
            continue;
        }
        // The centre is on whole pixels and the scale is whole, so the cast loses nothing: 120 at
        // scale 2 is 240.
        const QPoint at(static_cast<int>(centre.x * scale), static_cast<int>(centre.y * scale));
        HandleSprite& sprite = kept_->handles[i];
        // The label's height goes in as a difference from the centre, so the key holds no position
        // and a move up or down need not change it.
        HandleSprite::Key key{i, hot, eqeditor::formatFreq(band.band.frequency), centre.y - eqeditor::labelCentre(centre).y,
                              scale, appearance, ViewTheme::textScale()};
        if (sprite.key != key) {
            const QRect pixels = devicePixels(bounds, scale);
            sprite.key = std::move(key);
            // With the centre at (240, 100) and the image's corner at (216, 60), the offset is
            // (-24, -40); a centre at (300, 100) then puts the corner at (276, 60).
            sprite.offset = pixels.topLeft() - at;
            sprite.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            sprite.image.setDevicePixelRatio(scale);
            sprite.image.fill(Qt::transparent);
            DrawPlan plan;
            eqeditor::addHandle(plan, band, i, width(), height(), hot);
            QPainter into(&sprite.image);
            into.setRenderHint(QPainter::Antialiasing);
            // The plan is in the graph's coordinates, so it is shifted until the handle's bounds
            // start at the image's origin.
            into.translate(-pixels.x() / scale, -pixels.y() / scale);
            PlanPainter::paint(into, plan, appearance);
        }
        const QPoint corner = at + sprite.offset;
        painter.drawImage(QPointF(corner.x() / scale, corner.y() / scale), sprite.image);
    }
}

std::vector<QWidget*> InteractiveEQCurve::handleElements() const { return handleElements_; }

void InteractiveEQCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const RectF whole{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
    const QColor panel = ConsoleStyle::panelColor(this);
    // Shared by the direct and the kept way, so both give the same drawing.
    const auto draw = [&](QPainter& p) {
        p.fillPath(PlanPainter::toPainterPath(continuousCornerPath(whole, kPanelRadius)), panel);
        EQPlotPainter::paintGrid(p, EQPlotPainter::grid(width(), height()), appearance);
    };
    const auto scale = wholePixelScale(painter);
    const Frame frame{width(), height(), scale.value_or(0.0), appearance};
    // The order of the tests matters: without a scale, the remembered frame is left untouched.
    if (!scale || !KeptLayers::settled(kept_->backgroundFrame, frame)) {
        draw(painter);
        return;
    }
    auto& kept = kept_->background;
    const BackgroundKey key{frame, panel.rgba(), ViewTheme::textScale()};
    if (kept.key != key) {
        kept.key = key;
        // The area starts at the widget's origin, so unlike in KeptImage::paint() no shift is
        // needed.
        kept.pixels = devicePixels(whole, *scale);
        kept.image = QImage(kept.pixels.size(), QImage::Format_ARGB32_Premultiplied);
        kept.image.setDevicePixelRatio(*scale);
        kept.image.fill(Qt::transparent);
        QPainter into(&kept.image);
        into.setRenderHint(QPainter::Antialiasing);
        draw(into);
    }
    // An opaque panel is copied inside its rounded corners and blended only at them: a drag
    // repaints most of the graph on every move.
    const int corner = static_cast<int>(std::ceil(2.0 * kPanelRadius));
    // A translucent panel has to be blended everywhere. Below 32 pixels either way the corner
    // squares would overlap, so the image is copied whole.
    if (panel.alpha() != 255 || width() < 2 * corner || height() < 2 * corner) {
        painter.drawImage(QPointF(0.0, 0.0), kept.image);
        return;
    }
    // The target is in logical units, the source in the image's own pixels, hence the scaling of
    // the source alone.
    const auto copy = [&](QRect r) {
        const QRectF source(r.x() * *scale, r.y() * *scale, r.width() * *scale, r.height() * *scale);
        painter.drawImage(QRectF(r), kept.image, source);
    };
    const int w = width(), h = height();
    // Replaces what is there without reading it. That is right only where the image is opaque, so
    // it must not reach the corners.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // For a graph of 400 x 200 these are the middle at 400 x 168, then the top and bottom at 368 x
    // 16 between the corners.
    for (const QRect r : {QRect(0, corner, w, h - 2 * corner), QRect(corner, 0, w - 2 * corner, corner),
                          QRect(corner, h - corner, w - 2 * corner, corner)}) {
        copy(r);
    }
    // The corner squares hold transparent and half-covered pixels, which must be blended over what
    // lies behind.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect r : {QRect(0, 0, corner, corner), QRect(w - corner, 0, corner, corner),
                          QRect(0, h - corner, corner, corner), QRect(w - corner, h - corner, corner, corner)}) {
        copy(r);
    }
}

void InteractiveEQCurve::resizeEvent(QResizeEvent*) {
    top_->setGeometry(rect());
    top_->raise();
    if (spectrum_ != nullptr) {
        spectrum_->setGeometry(rect().adjusted(kSpectrumInset, kSpectrumInset, -kSpectrumInset, -kSpectrumInset));
    }
    // The handles' boxes are worked out from the graph's size.
    syncHandleElements();
}

void InteractiveEQCurve::mousePressEvent(QMouseEvent* event) {
    // Comes before the test of the button, so pressing another button during a drag ends it.
    cancelDrag();
    if (event->button() != Qt::LeftButton) return;
    const auto& bands = bands_.bands();
    const auto hit = eqeditor::hitBand(bands, plotPoint(event->position()), width(), height(), hovered_);
    // The drag holds the band's id, not its index, as the list may change before the next move.
    if (hit) drag_.press(bands[*hit].id, plotPoint(event->position()));
    // Kept even without a hit; a press of Alt or Shift during a drag moves the band from here.
    lastPointer_ = event->position();
}

void InteractiveEQCurve::mouseMoveEvent(QMouseEvent* event) {
    // While a button holds a handle, the hover stays where it was, even if the pointer crosses
    // other handles.
    if (drag_.pressed()) {
        dragTo(event->position(), event->modifiers());
        return;
    }
    const auto& bands = bands_.bands();
    const auto hit = eqeditor::hitBand(bands, plotPoint(event->position()), width(), height(), hovered_);
    setHovered(hit ? std::optional<Uuid>(bands[*hit].id) : std::nullopt);
}

void InteractiveEQCurve::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag_.pressed()) return;
    // Released before the repaint is asked for, so the next paint no longer sees a moving band.
    const bool complete = drag_.release();
    top_->update();
    // A drag is reported once, at its end, not on each move.
    if (complete && onChanged_) onChanged_();
}

void InteractiveEQCurve::keyPressEvent(QKeyEvent* event) {
    // A modifier's own press may not carry it yet.
    if (drag_.dragging() && (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Shift)) {
        // Repeats the move at the last position, so that the change to fine steps takes effect
        // without moving the pointer.
        dragTo(lastPointer_, event->modifiers() | modifierOf(event->key()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void InteractiveEQCurve::keyReleaseEvent(QKeyEvent* event) {
    if (drag_.dragging() && (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Shift)) {
        // Only the released key is taken out: with Alt and Shift both held, letting go of Alt
        // leaves the drag fine.
        dragTo(lastPointer_, event->modifiers() & ~modifierOf(event->key()));
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void InteractiveEQCurve::leaveEvent(QEvent* event) {
    // A drag may leave the graph and keeps its handle highlighted.
    if (!drag_.pressed()) setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void InteractiveEQCurve::hideEvent(QHideEvent* event) {
    // A hidden widget cannot count on a release or a leave event, so both the drag and the hover
    // end here.
    cancelDrag();
    setHovered(std::nullopt);
    QWidget::hideEvent(event);
}

bool InteractiveEQCurve::event(QEvent* event) {
    // With the mouse grab gone, the release may never arrive. When nothing is pressed,
    // cancelDrag() does nothing.
    if (event->type() == QEvent::UngrabMouse) cancelDrag();
    return QWidget::event(event);
}

void InteractiveEQCurve::dragTo(QPointF at, Qt::KeyboardModifiers modifiers) {
    lastPointer_ = at;
    const auto& bands = bands_.bands();
    const auto write = drag_.move(plotPoint(at), isFine(modifiers), bands, width(), height());
    if (!write) return;
    // The id and the count are copied before the write, which may change the list that `bands`
    // refers to.
    const Uuid id = bands[write->index].id;
    const std::size_t count = bands.size();
    // Must be measured before the write: moveExtent() brings the outlines up to date, and the old
    // place would then be lost.
    const QRect before = moveExtent(write->index);
    // Tells bandsMayHaveChanged(), if the write leads back to it, to leave the repaint to this
    // method.
    writingMove_ = true;
    bands_.setFrequencyAndGain(id, write->frequency, write->gainDb);
    writingMove_ = false;
    syncHandleElements();
    // The same list with the band in its place: only what the move changed is repainted.
    const auto& now = bands_.bands();
    if (now.size() == count && now[write->index].id == id) {
        // Both places are needed: the old one to wipe what was drawn there, the new one to draw
        // it.
        top_->update(before.united(moveExtent(write->index)));
    } else {
        top_->update();
    }
}

QRect InteractiveEQCurve::moveExtent(std::size_t index) {
    const auto& bands = bands_.bands();
    // An index outside the list gives the whole widget, so too much is repainted rather than too
    // little.
    if (index >= bands.size()) return rect();
    outlines_.update(bands, crossover(), width(), height(), sampleRate());
    Extent e;
    if (index < outlines_.bandAreas().size()) e.add(outlines_.bandAreas()[index], kAreaReach);
    // The sums are taken in whole, since moving one band can change them far from its handle.
    e.add(outlines_.summedArea(), kAreaReach);
    e.add(outlines_.summedLine(), kSummedLineReach);
    const RectF handle = eqeditor::handleBounds(bands[index], width(), height(), hovered_ == bands[index].id);
    const RectF area = e.rect();
    // Rounds outwards to whole pixels, as the union below does.
    QRect extent = QRectF(handle.x, handle.y, handle.width, handle.height).toAlignedRect();
    // With no finite point the area is empty, and the handle alone decides the extent.
    if (area.width > 0.0 && area.height > 0.0) {
        extent = extent.united(QRectF(area.x, area.y, area.width, area.height).toAlignedRect());
    }
    return extent.adjusted(-1, -1, 1, 1).intersected(rect());
}

void InteractiveEQCurve::scroll(QPointF point, double deltaY, bool precise) {
    const auto& bands = bands_.bands();
    const auto edit = eqeditor::scrollQ(bands, plotPoint(point), deltaY, precise, width(), height());
    if (!edit) return;
    const EditableBand& band = bands[edit->index];
    // The band's own StepReturn is used, found by id, so steps on different bands do not mix. The
    // new value is worked out before setQ() is entered.
    bands_.setQ(band.id, land(stepReturns_[band.id].q, band.band.q, [moved = edit->moved](float from) {
                     return eqeditor::steppedQ(from, moved);
                 }));
    syncHandleElements();
    top_->update();
    if (onChanged_) onChanged_();
}

// Returns true when the key is one of the handle's, even if nothing moved; false lets other keys
// go on to QWidget.
bool InteractiveEQCurve::pressHandleKey(std::size_t index, int key, Qt::KeyboardModifiers modifiers) {
    using eqeditor::HandleKey;
    std::optional<HandleKey> which;
    switch (key) {
        case Qt::Key_Left: which = HandleKey::left; break;
        case Qt::Key_Right: which = HandleKey::right; break;
        case Qt::Key_Up: which = HandleKey::up; break;
        case Qt::Key_Down: which = HandleKey::down; break;
        case Qt::Key_PageUp: which = HandleKey::pageUp; break;
        case Qt::Key_PageDown: which = HandleKey::pageDown; break;
        default: return false;
    }
    const auto& bands = bands_.bands();
    // The key still counts as used, and a drag in progress is not disturbed by a second edit.
    if (index >= bands.size() || drag_.pressed()) return true;
    const Uuid id = bands[index].id;
    const EQBand& band = bands[index].band;
    // Worked out first only to see which value the key moves; the value written comes from land().
    const eqeditor::HandleStep step = eqeditor::handleKeyStep(band, *which, isFine(modifiers));
    HandleReturns& back = stepReturns_[id];
    const bool fine = isFine(modifiers);
    // One key moves one of the band's values: each steps from a copy of the band with it set.
    const auto stepOf = [&](float EQBand::* field, float eqeditor::HandleStep::* moved) {
        // Reads the band through a reference, so it has to run before the write. It does, as
        // land() is evaluated as the setter's argument.
        return [&band, field, moved, which, fine](float from) {
            EQBand at = band;
            at.*field = from;
            return eqeditor::handleKeyStep(at, *which, fine).*moved;
        };
    };
    // Q has a setter of its own, so a key that changes it leaves frequency and gain unwritten.
    if (step.q != band.q) {
        bands_.setQ(id, land(back.q, band.q, stepOf(&EQBand::q, &eqeditor::HandleStep::q)));
    } else {
        // land() runs only for a value the key changes; the other is passed on as it is, and its
        // StepReturn is left alone.
        const float frequency = step.frequency != band.frequency
                                    ? land(back.frequency, band.frequency, stepOf(&EQBand::frequency, &eqeditor::HandleStep::frequency))
                                    : band.frequency;
        const float gain =
            step.gainDb != band.gain ? land(back.gain, band.gain, stepOf(&EQBand::gain, &eqeditor::HandleStep::gainDb)) : band.gain;
        bands_.setFrequencyAndGain(id, frequency, gain);
    }
    syncHandleElements();
    top_->update();
    if (onChanged_) onChanged_();
    return true;
}

// StepReturn works in doubles and the bands in floats, so the step is wrapped to convert both
// ways.
float InteractiveEQCurve::land(StepReturn& back, float current, const std::function<float(float)>& step) {
    const auto stepped = [&step](double from) { return static_cast<double>(step(static_cast<float>(from))); };
    return static_cast<float>(back.land(static_cast<double>(current), stepped));
}

void InteractiveEQCurve::setHovered(std::optional<Uuid> band) {
    if (band == hovered_) return;
    // Changed before the repaints are asked for; `was` keeps the old id so its handle can be
    // redrawn without the highlight.
    const std::optional<Uuid> was = std::exchange(hovered_, band);
    // Only the two handles change: the spectrum beneath need not repaint elsewhere.
    for (const auto& id : {was, band}) {
        if (!id) continue;
        const auto& bands = bands_.bands();
        const auto it = std::find_if(bands.begin(), bands.end(), [&](const EditableBand& b) { return b.id == *id; });
        // The band left behind may have been deleted meanwhile, and then has no handle to redraw.
        if (it == bands.end()) continue;
        // Asked for as hovered for both handles: one is leaving that state and the other entering
        // it.
        const RectF r = eqeditor::handleBounds(*it, width(), height(), true);
        if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height)) {
            top_->update(QRectF(r.x, r.y, r.width, r.height).toAlignedRect().intersected(rect()));
        } else {
            // Bounds that are not finite cannot become a rectangle, so everything is repainted.
            top_->update();
        }
    }
}

// Ends the press without calling onChanged_. It writes nothing to the bands itself.
void InteractiveEQCurve::cancelDrag() {
    if (!drag_.pressed()) return;
    drag_.cancel();
    top_->update();
}

void InteractiveEQCurve::refresh() {
    // The spectrum repaints whenever told its bus, so it is told only of a new one.
    if (spectrum_ != nullptr && faces_->buses.selectedBusId.get() != spectrumBus_) {
        spectrumBus_ = faces_->buses.selectedBusId.get();
        spectrum_->setBusId(spectrumBus_);
    }
    // Another bus's edit changes nothing drawn here: no repaint.
    if (outlines_.update(bands_.bands(), crossover(), width(), height(), sampleRate())) top_->update();
}

void InteractiveEQCurve::updateSpectrumLayer() {
    // A spectrum exists only with faces, which is why refresh() may use faces_ once it has checked
    // spectrum_.
    const bool wanted = showSpectrum_ && faces_.has_value();
    if (wanted && spectrum_ == nullptr) {
        spectrumBus_ = faces_->buses.selectedBusId.get();
        spectrum_ = new ConsoleSpectrum({faces_->status, faces_->meters, faces_->buses}, spectrumBus_, true, this);
        spectrum_->setObjectName(QStringLiteral("spectrum"));
        spectrum_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Set here as well as in resizeEvent(), since the graph may already have its size.
        spectrum_->setGeometry(rect().adjusted(kSpectrumInset, kSpectrumInset, -kSpectrumInset, -kSpectrumInset));
        // A child made after its parent is shown stays hidden until told otherwise.
        spectrum_->show();
        // A new child is placed above its siblings and would cover the handles and the curve.
        top_->raise();
    } else if (!wanted && spectrum_ != nullptr) {
        delete spectrum_;
        // Other methods test this pointer to learn whether there is a spectrum.
        spectrum_ = nullptr;
    }
}

void InteractiveEQCurve::syncHandleElements() {
    const auto& bands = bands_.bands();
    // Elements stand for places in the list, not for particular bands: after a band in the middle
    // goes, the last element is deleted and the rest take new values below.
    while (handleElements_.size() > bands.size()) {
        delete handleElements_.back();
        handleElements_.pop_back();
    }
    while (handleElements_.size() < bands.size()) {
        auto* element = new HandleElement(top_);
        // The element owns this function, so the captured pointer lasts as long as the function
        // does.
        element->onKey = [this, element](QKeyEvent* event) {
            return element->index && pressHandleKey(*element->index, event->key(), event->modifiers());
        };
        // Not through this: a handle may lose the focus while the curve is being destroyed.
        element->onFocus = [top = QPointer<QWidget>(top_)] {
            if (top) top->update();
        };
        // Hidden widgets are passed over by Tab, so each element is shown although it draws
        // nothing.
        element->show();
        handleElements_.push_back(element);
    }
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto* element = static_cast<HandleElement*>(handleElements_[i]);
        // All of these have to match to skip the element; a different index, size or band makes
        // its box, name and value again.
        if (element->index == i && element->plot == size() && element->shown && sameBand(*element->shown, bands[i].band))
            continue;
        element->index = i;
        element->plot = size();
        element->shown = bands[i].band;
        const PointF centre = eqeditor::handleCentre(bands[i].band.frequency, bands[i].band.gain, width(), height());
        // Without a finite centre the old box stays, while the name and value below are still
        // brought up to date.
        if (std::isfinite(centre.x) && std::isfinite(centre.y)) {
            // The clamp keeps the rounded position well within an int, even for a band far off the
            // graph.
            const auto x = static_cast<int>(std::lround(std::clamp(centre.x, -1e5, 1e5)));
            const auto y = static_cast<int>(std::lround(std::clamp(centre.y, -1e5, 1e5)));
            // Eleven pixels each way: a centre at x = 100 gives a box over pixels 89 to 110.
            element->box = QRect(x - 11, y - 11, 22, 22);
            // Moves the widget only when its place has changed, and keeps it without size so that
            // it covers nothing.
            if (element->geometry() != QRect(element->box.center(), QSize(0, 0))) {
                element->setGeometry(QRect(element->box.center(), QSize(0, 0)));
            }
        }
        const QString name = QString::fromStdString(eqeditor::handleName(i));
        // Setting a name notifies assistive technology, so an unchanged one is not set again.
        if (element->accessibleName() != name) element->setAccessibleName(name);
        element->value = QString::fromStdString(eqeditor::handleValue(bands[i]));
    }
}

}  // namespace veltro
