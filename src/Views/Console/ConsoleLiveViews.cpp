/*
 * Drives the console's meter and spectrum views from one shared timer and paints them. A view
 * joins the ticker when shown and leaves it when hidden or destroyed; the timer starts with the
 * first view and is cancelled when a removal empties the list. Each tick raises a frame count and
 * calls the views that are on screen, which then decide whether to ask Qt for a repaint. Painting
 * reads the current state, builds a draw plan and paints it, and the spectrum overlay can reuse an
 * image kept from an earlier paint.
 */
#include "Views/Console/ConsoleLiveViews.hpp"

#include <QImage>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

ConsoleTicker& ConsoleTicker::shared() {
    static ConsoleTicker ticker;
    return ticker;
}

void ConsoleTicker::add(QWidget* view) {
    if (view == nullptr) return;
    // Adding a view twice has no effect, so it still gets one call per tick and one remove is
    // enough.
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.emplace_back(view);
    if (timer_ == 0) arm();
}

void ConsoleTicker::remove(QWidget* view) {
    // Entries whose widget has been destroyed are swept out here too, so they cannot keep the list
    // from becoming empty and the timer running.
    std::erase_if(views_, [view](const QPointer<QWidget>& v) { return v.isNull() || v.data() == view; });
    if (views_.empty() && timer_ != 0) {
        executor_->cancel(timer_);
        timer_ = 0;
    }
}

std::size_t ConsoleTicker::viewCount() const {
    return static_cast<std::size_t>(std::count_if(views_.begin(), views_.end(), [](const auto& v) { return !v.isNull(); }));
}

void ConsoleTicker::arm() {
    // The executor is remembered so that remove cancels the timer on the same one that issued it.
    executor_ = ViewServices::current().executor;
    const auto period = std::chrono::nanoseconds(std::llround(1e9 / kRate));
    timer_ = executor_->postAfter(period, [this] { onTimer(); });
}

void ConsoleTicker::onTimer() {
    // The timer that has just fired is forgotten and the next one armed before the views are
    // called. If a view's tick removes the last view, remove then finds a pending timer to cancel;
    // armed afterwards, it would run on with no views.
    timer_ = 0;
    arm();
    tick();
}

void ConsoleTicker::tick() {
    ++frame_;
    // A tick may add, remove or destroy views, so the loop runs over a copy. Its guarded pointers
    // turn null for a view destroyed on the way.
    const std::vector<QPointer<QWidget>> snapshot = views_;
    for (const QPointer<QWidget>& view : snapshot) {
        if (view.isNull() || !isOnScreen(view)) continue;
        if (auto* ticking = dynamic_cast<ConsoleTicking*>(view.data())) ticking->consoleTick(frame_);
    }
}

bool ConsoleTicker::isOnScreen(const QWidget* view) {
    if (!view->isVisible()) return false;
    const QWidget* window = view->window();
    // A widget in a minimized window can still count as visible, so the window's state is asked as
    // well. The native handle is null until the window has been created.
    if (window->isMinimized()) return false;
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed();
}

ConsoleMeterView::ConsoleMeterView(DspAppState* state, std::optional<Uuid> busId, bool horizontal, QWidget* parent)
    : QWidget(parent), state_(state), meter_(std::move(busId), horizontal) {}

// When the QWidget destructor runs, this class's hideEvent can no longer be reached, so the ticker
// is told here.
ConsoleMeterView::~ConsoleMeterView() { ConsoleTicker::shared().remove(this); }

void ConsoleMeterView::setValues(DspAppState* state, std::optional<Uuid> busId, bool horizontal) {
    state_ = state;
    meter_.setBus(std::move(busId));
    meter_.setHorizontal(horizontal);
    update();
}

void ConsoleMeterView::consoleTick(std::int64_t) {
    // The meter advances on each tick it gets, but a repaint is requested just when its tick
    // returns true.
    if (state_ != nullptr && meter_.tick(state_->isProcessing().get())) update();
}

void ConsoleMeterView::paintEvent(QPaintEvent*) {
    if (state_ == nullptr) return;
    const ViewServices& services = ViewServices::current();
    const DrawPlan plan = meter_.paint(state_->readModel(), width(), height(), *services.settings, services.clock());
    QPainter painter(this);
    PlanPainter::paint(painter, plan, ViewTheme::appearanceOf(this));
}

void ConsoleMeterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ConsoleTicker::shared().add(this);
}

void ConsoleMeterView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ConsoleTicker::shared().remove(this);
}

// The overlay's last drawing and what it was drawn from. A new size, scale or appearance is painted
// directly, without keeping anything, so a window being resized paints each size once.
struct ConsoleSpectrumView::Kept {
    struct Frame {
        int width = 0, height = 0;
        double scale = 0.0;
        Appearance appearance = Appearance::Light;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    // What the last paint saw, whether or not it kept an image; paintEvent compares it to tell
    // whether the size, scale and appearance have settled.
    std::optional<Frame> lastFrame;
    // What the kept image was drawn for, which can lag behind lastFrame while paints go directly
    // to the widget.
    std::optional<Frame> frame;
    nlohmann::json snapshot;
    std::vector<Uuid> buses;
    ConsoleSpectrumPlan::Options options;
    QImage image;
    int top = 0;  // the device row the image starts at
};

ConsoleSpectrumView::ConsoleSpectrumView(DspAppState* state, std::optional<Uuid> busId, bool overlay, QWidget* parent)
    : QWidget(parent), state_(state), kept_(std::make_unique<Kept>()) {
    options_.busId = std::move(busId);
    options_.overlay = overlay;
}

ConsoleSpectrumView::~ConsoleSpectrumView() { ConsoleTicker::shared().remove(this); }

void ConsoleSpectrumView::setState(DspAppState* state) {
    state_ = state;
    update();
}

void ConsoleSpectrumView::setBusId(std::optional<Uuid> busId) {
    options_.busId = std::move(busId);
    update();
}

void ConsoleSpectrumView::setOverlay(bool overlay) {
    options_.overlay = overlay;
    update();
}

void ConsoleSpectrumView::setOctave(bool octave) {
    options_.octave = octave;
    update();
}

void ConsoleSpectrumView::setPeakHold(bool peakHold) {
    options_.peakHold = peakHold;
    update();
}

namespace {

std::vector<Uuid> busIdsOf(DspAppState& state) {
    std::vector<Uuid> buses;
    for (const OutputBusConfig& bus : state.outputBusConfigs().get()) buses.push_back(bus.id);
    return buses;
}

// The highest logical y a plan of shapes may touch, widened by its strokes and their antialiasing;
// 0 for anything else.
double topOf(const DrawPlan& plan, double height) {
    // Starts at the bottom and moves up with each point. A stroke 1.5 wide reaches 1.5 * 2 + 2 =
    // 5, so a point at y 40 gives 35. A plan without shapes leaves the full height, meaning no
    // rows at all.
    double top = height;
    for (const PlanPrimitive& primitive : plan.primitives()) {
        const auto* shape = std::get_if<PlanShape>(&primitive);
        if (shape == nullptr) return 0.0;
        const double reach = shape->stroke ? shape->stroke->width * 2.0 + 2.0 : 2.0;
        for (const PlanPath::Element& e : shape->path.elements()) {
            // All three points count, whatever the element uses; an extra one can only raise the
            // top, which costs rows but cuts nothing off.
            for (const PointF& p : {e.p1, e.p2, e.p3}) {
                if (!std::isfinite(p.y)) return 0.0;
                top = std::min(top, p.y - reach);
            }
        }
    }
    return std::max(top, 0.0);
}

}  // namespace

DrawPlan ConsoleSpectrumView::plan() const {
    if (state_ == nullptr) return {};
    return ConsoleSpectrumPlan::plan(state_->consoleSpectrum(), busIdsOf(*state_), options_, width(), height());
}

void ConsoleSpectrumView::consoleTick(std::int64_t frame) {
    // Repaints on even frames only, half the ticker's rate. The frame count is shared, so the
    // spectrum views refresh on the same ticks.
    if (frame % 2 == 0) update();
}

void ConsoleSpectrumView::paintEvent(QPaintEvent*) {
    if (state_ == nullptr) return;
    QPainter painter(this);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const auto scale = wholePixelScale(painter);
    const Kept::Frame frame{width(), height(), scale.value_or(0.0), appearance};
    // After a resize the first paint at the new size is not settled and draws directly, the second
    // draws and keeps an image, and later ones reuse it while the data stays equal.
    const bool settled = kept_->lastFrame == frame;
    kept_->lastFrame = frame;
    if (!options_.overlay || !scale || !settled || width() <= 0 || height() <= 0) {
        PlanPainter::paint(painter, plan(), appearance);
        return;
    }
    Kept& kept = *kept_;
    std::vector<Uuid> buses = busIdsOf(*state_);
    const nlohmann::json& snapshot = state_->consoleSpectrum();
    // The image depends on all four, so a difference in one redraws it. The bus ids compare in
    // order, so reordering the buses counts as a change.
    if (kept.frame != frame || kept.options != options_ || kept.buses != buses || kept.snapshot != snapshot) {
        kept.frame = frame;
        kept.options = options_;
        kept.buses = std::move(buses);
        kept.snapshot = snapshot;
        // Only the rows from the highest curve down are kept and copied.
        const DrawPlan drawn = ConsoleSpectrumPlan::plan(snapshot, kept.buses, options_, width(), height());
        const int bottom = static_cast<int>(std::lround(height() * *scale));
        // Rounded down so that a partly covered row is kept. At height 200, scale 1.5 and a top of
        // 35, bottom is 300 and 52.5 becomes row 52, leaving 248 rows. The cap at bottom keeps
        // that count from going negative.
        kept.top = std::min(static_cast<int>(std::floor(topOf(drawn, height()) * *scale)), bottom);
        const QSize pixels(static_cast<int>(std::lround(width() * *scale)), bottom - kept.top);
        if (kept.image.size() != pixels) kept.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before a painter opens on the image, so that the plan's logical coordinates land on
        // device pixels.
        kept.image.setDevicePixelRatio(*scale);
        kept.image.fill(Qt::transparent);
        // An image without rows is null and cannot be painted on; that happens when the plan draws
        // nothing.
        if (!kept.image.isNull()) {
            QPainter into(&kept.image);
            // Moves the drawing up so that device row kept.top becomes the image's first row;
            // drawImage below puts the same offset back.
            into.translate(0.0, -kept.top / *scale);
            PlanPainter::paint(into, drawn, appearance);
        }
    }
    if (!kept.image.isNull()) painter.drawImage(QPointF(0.0, kept.top / *scale), kept.image);
}

void ConsoleSpectrumView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ConsoleTicker::shared().add(this);
}

void ConsoleSpectrumView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ConsoleTicker::shared().remove(this);
}

}  // namespace veltro
