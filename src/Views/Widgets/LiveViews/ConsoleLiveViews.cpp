#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Controller/Processing/Meters.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// Wakes the ticker whenever processing starts or stops or the buses change, for as long as `view`
// lives: what a settled meter or spectrum shows moves again then.
void wakeTickerOnChanges(QObject* view, StatusReadings& status, BusReadings& buses) {
    if (!ViewServices::installed()) return;
    watch(view, [] { ConsoleTicker::shared().wake(); }, status.processing().changed, buses.buses().changed);
}

}  // namespace

// Watches the windows of a parked ticker's views and wakes it when one comes on screen.
class ConsoleTicker::Waker final : public QObject {
public:
    explicit Waker(ConsoleTicker& ticker) : ticker_(ticker) {}
    void watch(QObject* object) {
        if (object != nullptr) object->installEventFilter(this);
    }
    void unwatchAll() {
        for (const QPointer<QObject>& object : watched_) {
            if (!object.isNull()) object->removeEventFilter(this);
        }
        watched_.clear();
    }
    void watchWindowOf(QWidget* view) {
        QWidget* window = view->window();
        for (QObject* object : {static_cast<QObject*>(window), static_cast<QObject*>(window->windowHandle())}) {
            if (object == nullptr || std::find(watched_.begin(), watched_.end(), object) != watched_.end()) continue;
            watched_.emplace_back(object);
            watch(object);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                // A window shown for the first time has its surface now: watch its exposure too.
                if (auto* window = qobject_cast<QWidget*>(watched)) watchWindowOf(window);
                [[fallthrough]];
            case QEvent::Expose:
            case QEvent::WindowStateChange:
                // After the event is handled: the window's state is the new one then.
                QMetaObject::invokeMethod(this, [this] { ticker_.wake(); }, Qt::QueuedConnection);
                break;
            default: break;
        }
        return false;
    }

private:
    ConsoleTicker& ticker_;
    std::vector<QPointer<QObject>> watched_;
};

ConsoleTicker::ConsoleTicker() : waker_(std::make_unique<Waker>(*this)) {}

ConsoleTicker::~ConsoleTicker() = default;

ConsoleTicker& ConsoleTicker::shared() {
    static ConsoleTicker ticker;
    return ticker;
}

void ConsoleTicker::add(QWidget* view) {
    if (view == nullptr) return;
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.emplace_back(view);
    if (parked_) waker_->watchWindowOf(view);
    wake();
}

void ConsoleTicker::remove(QWidget* view) {
    std::erase_if(views_, [view](const QPointer<QWidget>& v) { return v.isNull() || v.data() == view; });
    if (views_.empty()) {
        if (timer_ != 0) executor_->cancel(timer_);
        timer_ = 0;
        due_ = 0;
        parked_ = false;
        waker_->unwatchAll();
    }
}

std::size_t ConsoleTicker::viewCount() const {
    return static_cast<std::size_t>(std::count_if(views_.begin(), views_.end(), [](const auto& v) { return !v.isNull(); }));
}

void ConsoleTicker::arm() {
    executor_ = ViewServices::current().executor;
    const std::int64_t period = std::llround(1e9 / kRate);
    const std::int64_t now = executor_->now();
    // Each tick is due one period after the one before, however late that one ran, so the cadence
    // holds at the rate; a timer more than a period behind starts a fresh count rather than catch up.
    due_ = due_ == 0 || now - due_ >= period ? now + period : due_ + period;
    timer_ = executor_->postAfter(std::chrono::nanoseconds(std::max<std::int64_t>(due_ - now, 0)), [this] { onTimer(); });
}

void ConsoleTicker::onTimer() {
    timer_ = 0;
    arm();
    tick();
}

void ConsoleTicker::tick() {
    ++frame_;
    const std::vector<QPointer<QWidget>> snapshot = views_;
    bool anyOnScreen = false;
    bool anyMoving = false;
    for (const QPointer<QWidget>& view : snapshot) {
        if (view.isNull() || !isOnScreen(view)) continue;
        anyOnScreen = true;
        if (auto* ticking = dynamic_cast<ConsoleTicking*>(view.data())) anyMoving = ticking->consoleTick(frame_) || anyMoving;
    }
    if (timer_ == 0) return;
    if (!anyOnScreen) {
        park();
    } else if (!anyMoving) {
        // Everything on screen has settled: no timer until something changes.
        executor_->cancel(timer_);
        timer_ = 0;
        due_ = 0;
    }
}

void ConsoleTicker::park() {
    executor_->cancel(timer_);
    timer_ = 0;
    due_ = 0;
    parked_ = true;
    for (const QPointer<QWidget>& view : views_) {
        if (!view.isNull()) waker_->watchWindowOf(view);
    }
}

void ConsoleTicker::wake() {
    if (views_.empty() || timer_ != 0) return;
    if (parked_) {
        const bool anyOnScreen =
            std::any_of(views_.begin(), views_.end(), [](const auto& v) { return !v.isNull() && isOnScreen(v); });
        if (!anyOnScreen) return;
        parked_ = false;
        waker_->unwatchAll();
    }
    arm();
}

bool ConsoleTicker::isOnScreen(const QWidget* view) {
    if (!view->isVisible()) return false;
    const QWidget* window = view->window();
    if (window->isMinimized()) return false;
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed();
}

ConsoleMeterView::ConsoleMeterView(LiveMeterSources sources, std::optional<Uuid> busId, bool horizontal, QWidget* parent)
    : QWidget(parent), sources_(sources), meter_(std::move(busId), horizontal) {
    wakeTickerOnChanges(this, sources_.status, sources_.buses);
}

ConsoleMeterView::~ConsoleMeterView() { ConsoleTicker::shared().remove(this); }

void ConsoleMeterView::setValues(std::optional<Uuid> busId, bool horizontal) {
    meter_.setBus(std::move(busId));
    meter_.setHorizontal(horizontal);
    pending_.reset();
    shown_.reset();
    update();
}

bool ConsoleMeterView::consoleTick(std::int64_t) {
    const bool processing = sources_.status.processing().get();
    if (!meter_.tick(processing)) return false;
    if (!processing) {
        // The stopped meter is drawn once and stays so.
        pending_.reset();
        update();
        return false;
    }
    const ViewServices& services = ViewServices::current();
    // The tick draws into the storage the plans before it left behind.
    if (pending_) scratch_ = std::move(pending_->plan);
    pending_.reset();
    meter_.paint(sources_.meters, processing, width(), height(), *services.settings, services.clock(), scratch_);
    if (!shown_ || shown_->size != size()) {
        pending_ = Drawn{std::move(scratch_), size()};
        update();
        return true;
    }
    // Only the pixels that change are repainted: a moving bar's rows between its old and new top.
    const RectF whole{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
    const auto area = ConsoleMeter::changedArea(shown_->plan, scratch_, devicePixelRatioF(), whole);
    if (!area) return true;
    pending_ = Drawn{std::move(scratch_), size()};
    update(QRectF(area->x, area->y, area->width, area->height).toAlignedRect());
    return true;
}

void ConsoleMeterView::paintEvent(QPaintEvent* event) {
    Drawn drawn;
    if (pending_ && pending_->size == size()) {
        drawn = std::move(*pending_);
    } else if (shown_ && shown_->size == size() && !event->rect().contains(rect())) {
        // A part exposed again shows what the rest shows.
        drawn = std::move(*shown_);
    } else {
        const ViewServices& services = ViewServices::current();
        drawn = {meter_.paint(sources_.meters, sources_.status.processing().get(), width(), height(), *services.settings,
                              services.clock()),
                 size()};
    }
    pending_.reset();
    QPainter painter(this);
    PlanPainter::paint(painter, drawn.plan, ViewTheme::appearanceOf(this));
    if (shown_) scratch_ = std::move(shown_->plan);
    shown_ = std::move(drawn);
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
    std::optional<Frame> lastFrame;
    std::optional<Frame> frame;
    SpectrumReadings snapshot;
    std::vector<Uuid> buses;
    ConsoleSpectrumPlan::Options options;
    QImage image;
    int top = 0;  // the device row the image starts at
    // What the last paint drew from, overlay or not.
    bool drewAny = false;
    SpectrumReadings drawnSnapshot;
    std::vector<Uuid> drawnBuses;
    // Checks in a row that found nothing new while processing was stopped.
    int stillChecks = 0;
};

ConsoleSpectrumView::ConsoleSpectrumView(const Meters& meters, StatusReadings& status, BusReadings& buses,
                                         std::optional<Uuid> busId, bool overlay, QWidget* parent)
    : QWidget(parent), meters_(meters), status_(status), buses_(buses), kept_(std::make_unique<Kept>()) {
    options_.busId = std::move(busId);
    options_.overlay = overlay;
    wakeTickerOnChanges(this, status_, buses_);
}

ConsoleSpectrumView::~ConsoleSpectrumView() { ConsoleTicker::shared().remove(this); }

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

void ConsoleSpectrumView::setGrid(bool grid) {
    options_.grid = grid;
    update();
}

namespace {

std::vector<Uuid> busIdsOf(BusReadings& readings) {
    std::vector<Uuid> buses;
    for (const OutputBusConfig& bus : readings.buses().get()) buses.push_back(bus.id);
    return buses;
}

// The highest logical y a plan of shapes may touch, widened by its strokes and their antialiasing;
// 0 for anything else.
double topOf(const DrawPlan& plan, double height) {
    double top = height;
    for (const PlanPrimitive& primitive : plan.primitives()) {
        const auto* shape = std::get_if<PlanShape>(&primitive);
        if (shape == nullptr) return 0.0;
        const double reach = shape->stroke ? shape->stroke->width * 2.0 + 2.0 : 2.0;
        for (const PlanPath::Element& e : shape->path.elements()) {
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
    return ConsoleSpectrumPlan::plan(meters_.consoleSpectrum, busIdsOf(buses_), options_, width(), height(),
                                     [this](const Uuid& id) { return buses_.colorSlot(id); });
}

bool ConsoleSpectrumView::consoleTick(std::int64_t frame) {
    if (frame % 2 != 0) return true;
    if (kept_->drewAny && kept_->drawnSnapshot.sameLevels(meters_.consoleSpectrum) &&
        kept_->drawnBuses == busIdsOf(buses_)) {
        // Stopped, the snapshot settles within the controller's ticks after the stop, then stays.
        if (status_.processing().get()) kept_->stillChecks = 0;
        else ++kept_->stillChecks;
        return kept_->stillChecks < kSettledChecks;
    }
    kept_->stillChecks = 0;
    update();
    return true;
}

void ConsoleSpectrumView::paintEvent(QPaintEvent*) {
    kept_->drewAny = true;
    if (kept_->drawnSnapshot != meters_.consoleSpectrum) kept_->drawnSnapshot = meters_.consoleSpectrum;
    kept_->drawnBuses = busIdsOf(buses_);
    QPainter painter(this);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const auto scale = wholePixelScale(painter);
    const Kept::Frame frame{width(), height(), scale.value_or(0.0), appearance};
    const bool settled = kept_->lastFrame == frame;
    kept_->lastFrame = frame;
    if (!options_.overlay || !scale || !settled || width() <= 0 || height() <= 0) {
        PlanPainter::paint(painter, plan(), appearance);
        return;
    }
    Kept& kept = *kept_;
    std::vector<Uuid> buses = busIdsOf(buses_);
    const SpectrumReadings& snapshot = meters_.consoleSpectrum;
    if (kept.frame != frame || kept.options != options_ || kept.buses != buses || kept.snapshot != snapshot) {
        kept.frame = frame;
        kept.options = options_;
        kept.buses = std::move(buses);
        kept.snapshot = snapshot;
        // Only the rows from the highest curve down are kept and copied.
        const DrawPlan drawn = ConsoleSpectrumPlan::plan(snapshot, kept.buses, options_, width(), height(),
                                                         [this](const Uuid& id) { return buses_.colorSlot(id); });
        const int bottom = static_cast<int>(std::lround(height() * *scale));
        kept.top = std::min(static_cast<int>(std::floor(topOf(drawn, height()) * *scale)), bottom);
        const QSize pixels(static_cast<int>(std::lround(width() * *scale)), bottom - kept.top);
        if (kept.image.size() != pixels) kept.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        kept.image.setDevicePixelRatio(*scale);
        kept.image.fill(Qt::transparent);
        if (!kept.image.isNull()) {
            QPainter into(&kept.image);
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
