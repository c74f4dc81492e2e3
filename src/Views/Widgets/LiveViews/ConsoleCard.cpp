/*
 * Draws the rounded page card behind a content widget and supplies the console's colours and tick
 * schedules. A paint first asks for the card's draw plan at the current size and appearance, then
 * either fills just the exposed rectangle with the plan's gradient or paints the plan in full;
 * clearOfCardEdge decides which. Colours are resolved again at each call, so an appearance change
 * needs no cached state refreshed.
 */
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"

#include <QBrush>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QVBoxLayout>

#include <variant>

#include "Network/Documents/StatusReadings.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

QColor toQColor(const ColorComponents& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a));
}

}  // namespace

QColor ConsoleStyle::panelColor(const QWidget* widget) { return toQColor(panel(ViewTheme::appearanceOf(widget))); }

QColor ConsoleStyle::backgroundColor(const QWidget* widget) {
    return toQColor(background(ViewTheme::appearanceOf(widget)));
}

std::shared_ptr<ConsoleSchedule> ConsoleClock::schedule(double interval) {
    return schedule(*ViewServices::current().executor, interval);
}

// The watch holds a plain pointer to the ticks and the processing lambda a reference to `status`.
// The caller must therefore keep the returned ticks for as long as `owner` can be notified, and
// `status` for as long as the ticks live.
std::unique_ptr<SettlingTicks> ConsoleClock::settlingTicks(QObject* owner, double interval, StatusReadings& status,
                                                           std::function<bool()> refresh) {
    auto ticks = std::make_unique<SettlingTicks>([interval] { return schedule(interval); },
                                                 [&status] { return status.processing().get(); }, std::move(refresh));
    watch(owner, [ticks = ticks.get()] { ticks->wake(); }, status.processing().changed);
    return ticks;
}

ConsolePanel::ConsolePanel(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    const int padding = static_cast<int>(ConsoleCard::kPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content != nullptr) setContent(content);
}

void ConsolePanel::setContent(QWidget* content) {
    // Setting the same widget again must stop here, or the delete below would destroy the widget
    // about to be added.
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_ != nullptr) layout()->addWidget(content_);
}

void ConsolePanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const DrawPlan plan = ConsoleCard::plan(width(), height(), appearance);
    // `card` points into `plan`, so the plan has to stay alive until painting ends.
    const auto* card = plan.size() > 0 ? std::get_if<PlanShape>(&plan.primitives().front()) : nullptr;
    if (card != nullptr && card->fill && card->fill->gradient && clearOfCardEdge(event->rect(), size())) {
        // A live view repainting inside the card (a meter moving) shows the gradient alone there:
        // filled as a rectangle, it gives the pixels of the whole card without tracing its outline.
        const PlanGradient& g = *card->fill->gradient;
        // The end points are the whole card's, not the exposed area's, so a strip painted alone
        // continues the colours around it.
        QLinearGradient gradient(QPointF(g.start.x, g.start.y), QPointF(g.end.x, g.end.y));
        gradient.setColorAt(0, ViewTheme::color(g.from, appearance));
        gradient.setColorAt(1, ViewTheme::color(g.to, appearance));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(event->rect(), QBrush(gradient));
        return;
    }
    PlanPainter::paint(painter, plan, appearance);
}

bool clearOfCardEdge(const QRect& area, const QSize& card) {
    // The edge's stroke and antialiasing stay within 2 of the sides; a smoothed corner reaches
    // 1.53 radii along each side.
    constexpr int kEdge = 2;
    constexpr int kCorner = static_cast<int>(2 * ConsoleCard::kCornerRadius) + kEdge;
    const QRect bounds(QPoint(0, 0), card);
    // Two overlapping bands form a cross that leaves out the four corners. With a radius of 14,
    // kCorner is 30, so on a 200 by 100 card `upright` covers x 2 to 197 and y 30 to 69, and
    // `across` covers x 30 to 169 and y 2 to 97.
    const QRect upright = bounds.adjusted(kEdge, kCorner, -kEdge, -kCorner);
    const QRect across = bounds.adjusted(kCorner, kEdge, -kCorner, -kEdge);
    // The area must fit inside one band: one that lies in the cross but needs both bands is
    // refused and gets the full paint.
    return !area.isEmpty() && (upright.contains(area) || across.contains(area));
}

// The panel is created without a parent, so the caller has to give it one or delete it.
ConsolePanel* consolePanel(QWidget* content) { return new ConsolePanel(content); }

}  // namespace veltro
