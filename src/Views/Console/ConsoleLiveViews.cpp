#include "Views/Console/ConsoleLiveViews.hpp"

#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

ConsoleTicker& ConsoleTicker::shared() {
    static ConsoleTicker ticker;
    return ticker;
}

void ConsoleTicker::add(QWidget* view) {
    if (view == nullptr) return;
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.emplace_back(view);
    if (timer_ == 0) arm();
}

void ConsoleTicker::remove(QWidget* view) {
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
    executor_ = ViewServices::current().executor;
    const auto period = std::chrono::nanoseconds(std::llround(1e9 / kRate));
    timer_ = executor_->postAfter(period, [this] { onTimer(); });
}

void ConsoleTicker::onTimer() {
    timer_ = 0;
    arm();
    tick();
}

void ConsoleTicker::tick() {
    ++frame_;
    const std::vector<QPointer<QWidget>> snapshot = views_;
    for (const QPointer<QWidget>& view : snapshot) {
        if (view.isNull() || !isOnScreen(view)) continue;
        if (auto* ticking = dynamic_cast<ConsoleTicking*>(view.data())) ticking->consoleTick(frame_);
    }
}

bool ConsoleTicker::isOnScreen(const QWidget* view) {
    if (!view->isVisible()) return false;
    const QWidget* window = view->window();
    if (window->isMinimized()) return false;
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed();
}

ConsoleMeterView::ConsoleMeterView(DspAppState* state, std::optional<Uuid> busId, bool horizontal, QWidget* parent)
    : QWidget(parent), state_(state), meter_(std::move(busId), horizontal) {}

ConsoleMeterView::~ConsoleMeterView() { ConsoleTicker::shared().remove(this); }

void ConsoleMeterView::setValues(DspAppState* state, std::optional<Uuid> busId, bool horizontal) {
    state_ = state;
    meter_.setBus(std::move(busId));
    meter_.setHorizontal(horizontal);
    update();
}

void ConsoleMeterView::consoleTick(std::int64_t) {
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

ConsoleSpectrumView::ConsoleSpectrumView(DspAppState* state, std::optional<Uuid> busId, bool overlay, QWidget* parent)
    : QWidget(parent), state_(state) {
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

DrawPlan ConsoleSpectrumView::plan() const {
    if (state_ == nullptr) return {};
    std::vector<Uuid> buses;
    for (const OutputBusConfig& bus : state_->outputBusConfigs().get()) buses.push_back(bus.id);
    return ConsoleSpectrumPlan::plan(state_->consoleSpectrum(), buses, options_, width(), height());
}

void ConsoleSpectrumView::consoleTick(std::int64_t frame) {
    if (frame % 2 == 0) update();
}

void ConsoleSpectrumView::paintEvent(QPaintEvent*) {
    if (state_ == nullptr) return;
    QPainter painter(this);
    PlanPainter::paint(painter, plan(), ViewTheme::appearanceOf(this));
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
