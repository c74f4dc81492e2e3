/*
 * Shows a scrolling page with one card per bus: delay knob, lock badge, five latency figures, the
 * last recovery and recent events. Data arrives by two routes: the presenter's `changed` runs
 * `refresh`, which matches the cards to the bus list and hands each its bus, while two clocks,
 * started on show and stopped on hide, reread the timing records for figures and for events. Each
 * card remembers the record it last drew for either part, so an unchanged record touches no label.
 * A turn of the knob goes out through the presenter, and the delay that comes back is kept in the
 * card's own copy.
 */
#include "Views/MixerPages/Timing/ConsoleTiming.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/MixerPages/Common/Core/DelayKnob.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/MixerPages/Timing/Core/ConsoleTimingTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/Core/QuantityText.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

// Upper end of the delay knob, whose range starts at 0.
constexpr float kMaxDelayMs = 100.0f;
constexpr int kMetricTitlePixelSize = 10;
constexpr int kMetricValuePixelSize = 22;
constexpr int kMetricTextSpacing = 8;
constexpr int kEventPixelSize = 11;

// One metric cell: its heading, the field of the record it shows and the unit. The pointer to
// member lets a single loop read a different field for each cell.
struct MetricSpec {
    const char* title;
    std::optional<TimingNumber> TimingRecord::*value;
    const char* unit;
};

// Table order is the cells' order from left to right. The loops index the card's `metrics_` by
// this table's size, so adding an entry needs room in that array too. The raised 1 in the last
// heading points to the page's footnote.
constexpr std::array<MetricSpec, 5> kMetrics{{
    {"TARGET", &TimingRecord::latencyTargetMs, "ms"},
    {"MEASURED", &TimingRecord::latencyMeasuredMs, "ms"},
    {"RELOCKS", &TimingRecord::latencyRelocks, ""},
    {"UNDERRUNS", &TimingRecord::latencyUnderruns, ""},
    {"SAFETY RAISES\u00b9", &TimingRecord::safetyRaises, ""},
}};

// Takes the font by value, so the caller's font keeps its size; the pixel size passes through
// `textPixels` first.
QFont sized(QFont font, int pixelSize) {
    font.setPixelSize(ViewTheme::textPixels(pixelSize));
    return font;
}

// Plain text keeps Qt from reading markup into the content. The label has no parent yet; the
// layout it is added to gives it one.
QLabel* selectableLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    return label;
}

// The metric cell as one element: "TITLE, value", its two labels not presented on their own.
class MetricAccessible final : public QAccessibleWidget {
public:
    explicit MetricAccessible(ConsoleTimingMetric* metric) : QAccessibleWidget(metric, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        // Only the name is composed here; descriptions, values and other kinds keep the base
        // class's answer. A cell titled TARGET that shows 20 ms reads as "TARGET, 20 ms".
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        const auto* metric = static_cast<const ConsoleTimingMetric*>(widget());
        return metric->title() + QStringLiteral(", ") + metric->valueText();
    }
    // These three answers have to agree: no children, none to fetch and no index for one.
    // Otherwise the title and value labels could be presented a second time beside the combined
    // name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Qt asks the installed factories about objects of other classes as well, so null here means "not
// mine" and lets another factory answer. Qt takes ownership of the returned interface.
QAccessibleInterface* metricAccessible(const QString&, QObject* object) {
    if (auto* metric = qobject_cast<ConsoleTimingMetric*>(object)) return new MetricAccessible(metric);
    return nullptr;
}

}  // namespace

ConsoleTimingMetric::ConsoleTimingMetric(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), value_(new QLabel(this)) {
    // Every cell's constructor asks for this, so the factory is in place before assistive
    // technology can query the first one.
    installAccessibleFactoryOnce<metricAccessible>();
    title_->setTextFormat(Qt::PlainText);
    title_->setText(title);
    title_->setFont(sized(ViewTheme::font(TextStyle::Caption, FontWeight::Semibold, true), kMetricTitlePixelSize));
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(sized(ViewTheme::font(TextStyle::Title, FontWeight::Medium, true), kMetricValuePixelSize));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kMetricTextSpacing);
    layout->addWidget(title_, 0, Qt::AlignLeft);
    layout->addWidget(value_, 0, Qt::AlignLeft);
    setTextAndWindowTextRole(title_, ColorRole::Secondary, ViewTheme::appearanceOf(this));
}

void ConsoleTimingMetric::setValueText(const QString& text) {
    // An equal text stops here, so rewriting the same figure raises no name change for a screen
    // reader.
    if (value_->text() == text) return;
    value_->setText(text);
    // The value is part of the cell's accessible name, so a new value is announced as a new name.
    // The event is built only while accessibility is in use.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString ConsoleTimingMetric::title() const { return title_->text(); }
QString ConsoleTimingMetric::valueText() const { return value_->text(); }

void ConsoleTimingMetric::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) setTextAndWindowTextRole(title_, ColorRole::Secondary, ViewTheme::appearanceOf(this));
}

ConsoleTimingCard::ConsoleTimingCard(ConsoleTimingPresenter& page, const OutputBusConfig& bus, int colorSlot,
                                     QWidget* parent)
    : QWidget(parent),
      page_(page),
      bus_(bus),
      color_(ConsoleStyle::color(colorSlot)),
      name_(new ElidedLabel),
      badge_(new ConsoleLockBadge(page.faces().status, page.faces().stalls, page.faces().buses, page.faces().meters, bus.id)),
      knob_(nullptr),
      recovery_(selectableLabel(ViewTheme::font(TextStyle::Caption, FontWeight::Regular, true))),
      eventsHeading_(new QLabel(QStringLiteral("RECENT RT EVENTS \u00b7 host seconds / reason code"))),
      noEvents_(new QLabel(QStringLiteral("No events in the current snapshot"))) {
    const Uuid id = bus.id;
    // The knob reads the card's `bus_` and writes through the page. The setter hands over the
    // requested delay with the one held so far, then stores whatever `setDelay` returns, so the
    // knob follows the accepted value even if it differs from the request. The id is captured by
    // value and stays that of the bus the card was built for.
    knob_ = new RotaryControl(
        QStringLiteral("Delay"),
        {[this]() { return mixerpages::delayKnobValue(bus_.delayMs); },
         [this, id](float ms) {
             // The stored delay shows at once, not only when the page hears the list change.
             bus_.delayMs = page_.setDelay(id, ms, bus_.delayMs);
         }},
        {0.0f, kMaxDelayMs}, RotaryControl::Options{support::kDelayFormat, false, color_, keysteps::kDelayMs});

    setObjectName(QStringLiteral("timingCard"));
    name_->setObjectName(QStringLiteral("nameLabel"));
    badge_->setObjectName(QStringLiteral("badge"));
    knob_->setObjectName(QStringLiteral("delayKnob"));
    name_->setFont(ViewTheme::font(TextStyle::Headline));
    name_->setFullText(qtext(bus.name));
    knob_->setAccessibleTitle(qtext(ownedControlName(bus.name, "delay")));
    auto* header = new QHBoxLayout;
    header->addWidget(name_, 1);
    header->addStretch(0);
    header->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* metricsBlock = new QWidget;
    auto* metricsRow = new QHBoxLayout(metricsBlock);
    metricsRow->setContentsMargins(0, 0, 0, 0);
    metricsRow->setSpacing(ConsoleTimingCard::kMetricSpacing);
    metricsRow->addStretch(1);
    for (std::size_t i = 0; i < kMetrics.size(); ++i) {
        metrics_[i] = new ConsoleTimingMetric(qtext(kMetrics[i].title));
        metrics_[i]->setObjectName(QStringLiteral("metric"));
        metricsRow->addWidget(metrics_[i], 0, Qt::AlignVCenter);
    }
    // This stretch and the one before the cells share the spare width equally, which centres the
    // five metrics beside the knob.
    metricsRow->addStretch(1);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(kControlSpacing);
    controls->addWidget(knob_, 0, Qt::AlignVCenter);
    controls->addWidget(metricsBlock, 1, Qt::AlignVCenter);

    recovery_->setObjectName(QStringLiteral("lastRecovery"));
    recovery_->hide();

    auto* eventsBlock = new QVBoxLayout;
    eventsBlock->setSpacing(kEventSpacing);
    eventsHeading_->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Semibold));
    noEvents_->setObjectName(QStringLiteral("noEventsLabel"));
    noEvents_->setFont(ViewTheme::font(TextStyle::Caption));
    eventsBlock->addWidget(eventsHeading_);
    eventsBlock->addWidget(noEvents_);
    QFont eventFont = ViewTheme::font(TextStyle::Body, FontWeight::Regular, true);
    eventFont.setPixelSize(ViewTheme::textPixels(kEventPixelSize));
    // All event rows are made once and start hidden; later updates only change their text and
    // visibility, so the card never builds labels while it is being refreshed.
    for (QLabel*& row : events_) {
        row = selectableLabel(eventFont);
        row->setObjectName(QStringLiteral("eventRow"));
        row->hide();
        eventsBlock->addWidget(row);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    layout->addLayout(header);
    layout->addLayout(controls);
    layout->addWidget(recovery_);
    layout->addLayout(eventsBlock);

    // Filling both parts now means a card added while the page is already open does not wait for
    // the next tick to show its figures.
    const TimingRecord& record = page_.timing(bus_.id);
    refreshMetrics(record);
    refreshEvents(record);
    updateColors();
}

// Expects the same bus id the card was built with, since the badge and the knob's setter keep
// using that one. Name, delay and colour may differ.
void ConsoleTimingCard::setBus(const OutputBusConfig& bus, int colorSlot) {
    bus_ = bus;
    name_->setFullText(qtext(bus_.name));
    knob_->setAccessibleTitle(qtext(ownedControlName(bus_.name, "delay")));
    const ColorRole color = ConsoleStyle::color(colorSlot);
    // The tint and label colours are redone only when the slot maps to another colour role.
    if (color != color_) {
        color_ = color;
        knob_->setTint(color_);
        updateColors();
    }
    // Comes after `bus_` is replaced, because the knob's binding reads the delay from there.
    knob_->valueMayHaveChanged();
}

// A null entry means there is no recovery to report and hides the line; the card keeps no pointer
// to the entry.
void ConsoleTimingCard::setRecovery(const StallRecovery* entry) {
    if (entry == nullptr) {
        recovery_->hide();
        return;
    }
    setPlainLabel(recovery_, qtext(mixerpages::recoveryText(*entry)));
    recovery_->show();
}

// Returns whether the record differed from the last one drawn, not whether a visible figure
// changed: a difference elsewhere in the record still gives true, while `setValueText` drops the
// equal texts.
bool ConsoleTimingCard::refreshMetrics(const TimingRecord& record) {
    if (metricsFrom_ == record) return false;
    metricsFrom_ = record;
    for (std::size_t i = 0; i < kMetrics.size(); ++i) {
        metrics_[i]->setValueText(
            qtext(mixerpages::metricValueText(record.*kMetrics[i].value, kMetrics[i].unit)));
    }
    return true;
}

// Keeps its own remembered record, apart from the one for the metrics. The two parts are refreshed
// by different clocks, and with a shared record the first to run would make the other skip its
// update.
bool ConsoleTimingCard::refreshEvents(const TimingRecord& record) {
    if (eventsFrom_ == record) return false;
    eventsFrom_ = record;
    const std::vector<TimingEvent> recent = mixerpages::recentEvents(record);
    noEvents_->setVisible(recent.empty());
    // Rows beyond the recent events are hidden, and events beyond the last row are not shown. With
    // two events, rows 0 and 1 are filled and the rest disappear; with none, the placeholder label
    // stands in for them.
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (i < recent.size()) {
            setPlainLabel(events_[i], qtext(mixerpages::eventLabel(recent[i])));
            events_[i]->show();
        } else {
            events_[i]->hide();
        }
    }
    return true;
}

void ConsoleTimingCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void ConsoleTimingCard::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextAndWindowTextRole(name_, color_, appearance);
    setTextAndWindowTextRole(recovery_, ColorRole::Orange, appearance);
    setTextAndWindowTextRole(eventsHeading_, ColorRole::Secondary, appearance);
    setTextAndWindowTextRole(noEvents_, ColorRole::Secondary, appearance);
    for (QLabel* row : events_) setTextAndWindowTextRole(row, ColorRole::Primary, appearance);
}

ConsoleTiming::ConsoleTiming(ConsoleTimingFaces faces, QWidget* parent)
    : QWidget(parent),
      presenter_(faces),
      help_(new WrappedLabel(QStringLiteral("Delay aligns speakers. Latency lock tracks the transport; LOCKED means "
                                            "rendering and measured latency within 0.25 ms of target."))),
      footnote_(new WrappedLabel(
          QStringLiteral("\u00b9 Safety raises are transport-wide; the same count applies to every bus."))),
      cardsLayout_(nullptr) {
    auto* title = new QLabel(QStringLiteral("TIME ALIGNMENT"));
    QFont titleFont = ViewTheme::font(TextStyle::Title, FontWeight::Bold, true);
    titleFont.setPixelSize(ViewTheme::textPixels(ConsoleStyle::kPageTitlePixelSize));
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, ConsoleStyle::kPageTitleTracking);
    title->setFont(titleFont);
    help_->setFont(ViewTheme::systemFont());
    footnote_->setFont(ViewTheme::font(TextStyle::Caption));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("timingContent"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kSpacing);
    stack->addWidget(title);
    stack->addWidget(help_);
    auto* cards = new QWidget;
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(kSpacing);
    stack->addWidget(cards);
    stack->addWidget(footnote_);
    stack->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("timingScroll"));
    scrollWithItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the wrapped texts reflow; that is also what
    // lets the page do without a horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow `setWidget`, which turns background filling on for the widget it is given.
    // With it off here and on the viewport, the page's own background shows through.
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Builds the row for an id that has none yet. The presenter's bus is dereferenced unchecked,
    // so only ids from its current list may be reconciled. Each row is a panel with the card as
    // its content, which is the shape `card` relies on.
    rows_ = std::make_unique<RowReconciler<Uuid>>(cardsLayout_, [this](const Uuid& id) -> QWidget* {
        return consolePanel(new ConsoleTimingCard(presenter_, *presenter_.bus(id), presenter_.colorSlot(id)));
    });
    // Both clocks receive the result of their refresh, true when some card's record had changed.
    // They are only created here; `showEvent` starts them.
    status_ = ConsoleClock::settlingTicks(this, ConsoleClock::status, faces.status, [this] { return refreshMetrics(); });
    events_ = ConsoleClock::settlingTicks(this, ConsoleClock::events, faces.status, [this] { return refreshEvents(); });
    // Needs `rows_` to exist already, and draws the starting list, as the `watch` below covers
    // later changes.
    refresh();
    updateColors();
    watch(this, [this] { refresh(); }, presenter_.changed);
}

ConsoleTiming::~ConsoleTiming() = default;

void ConsoleTiming::refresh() {
    const auto& buses = presenter_.buses();
    std::vector<Uuid> ids;
    ids.reserve(buses.size());
    for (const auto& bus : buses) ids.push_back(bus.id);
    // Rows are matched first, so that the loop below finds a card for a bus that has just
    // appeared.
    rows_->reconcile(ids);
    std::vector<Uuid> placed;
    // For ids A, B, A the card of A gets the values of the first entry and the third is skipped;
    // without that, the later duplicate would overwrite them.
    for (std::size_t i = 0; i < buses.size(); ++i) {
        // A repeated id keeps the card of its first place.
        if (std::find(placed.begin(), placed.end(), buses[i].id) != placed.end()) continue;
        placed.push_back(buses[i].id);
        ConsoleTimingCard* card = this->card(buses[i].id);
        if (card == nullptr) continue;
        card->setBus(buses[i], presenter_.colorSlot(buses[i].id));
        card->setRecovery(presenter_.recovery(buses[i].id));
    }
}

bool ConsoleTiming::refreshMetrics() {
    bool changed = false;
    // The call stands left of `||` so that it runs for every card; with `changed` first, the cards
    // after the first changed one would be skipped.
    for (ConsoleTimingCard* card : cards()) changed = card->refreshMetrics(presenter_.timing(card->busId())) || changed;
    return changed;
}

bool ConsoleTiming::refreshEvents() {
    bool changed = false;
    // As with the metrics, the refresh comes before `|| changed` so that no card is left out.
    for (ConsoleTimingCard* card : cards()) changed = card->refreshEvents(presenter_.timing(card->busId())) || changed;
    return changed;
}

bool ConsoleTiming::isTicking() const { return status_->ticking() || events_->ticking(); }

// Follows the reconciler's row order and leaves out ids without a card, so callers may use the
// pointers unchecked.
std::vector<ConsoleTimingCard*> ConsoleTiming::cards() const {
    std::vector<ConsoleTimingCard*> out;
    for (const Uuid& id : rows_->order())
        if (ConsoleTimingCard* c = card(id)) out.push_back(c);
    return out;
}

// An id without a row gives null. The unchecked casts hold because the factory in the constructor
// returns nothing but panels around timing cards.
ConsoleTimingCard* ConsoleTiming::card(const Uuid& busId) const {
    auto* panel = static_cast<ConsolePanel*>(rows_->row(busId));
    return panel != nullptr ? static_cast<ConsoleTimingCard*>(panel->content()) : nullptr;
}

void ConsoleTiming::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A second show without a hide between leaves the running clocks alone. Testing one clock is
    // enough, since both are started and stopped together.
    if (status_->started()) return;
    // Records may have moved on while the page was hidden and nothing ticked, so both parts are
    // brought up to date before the clocks start.
    refreshMetrics();
    refreshEvents();
    status_->start();
    events_->start();
}

void ConsoleTiming::hideEvent(QHideEvent* event) {
    status_->stop();
    events_->stop();
    QWidget::hideEvent(event);
}

void ConsoleTiming::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

// Covers only the page's own two texts; the cards recolour themselves on their own palette change.
void ConsoleTiming::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextAndWindowTextRole(help_, ColorRole::Secondary, appearance);
    setTextAndWindowTextRole(footnote_, ColorRole::Secondary, appearance);
}

}  // namespace veltro
