/*
 * Builds the crossover page: a response plot above a scrolling list of cards, one for a bus id.
 * Data comes down from the presenter: busesChanged runs refresh, which feeds the plot, reconciles
 * the cards by id and hands them their buses through setBus. Edits go up the other way, from a
 * control through the card's write to the presenter, and come back to the card as a changed bus
 * list. A card therefore holds a copy of its bus, used both to fill its controls and as the base
 * of the next edit.
 */
#include "Views/MixerPages/Crossover/ConsoleCrossover.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "Models/CrossoverConfig.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

constexpr int kMenuTitleSpacing = 8;
constexpr FloatRange kFrequencyRange{CrossoverConfig::kMinFrequency, CrossoverConfig::kMaxFrequency};

using FilterType = CrossoverConfig::FilterType;

// The filter menu's items after "Off".
constexpr std::array<FilterType, 2> kCrossoverFilterTypes{FilterType::highPass, FilterType::lowPass};
constexpr const auto& kCrossoverOrders = CrossoverConfig::kOrders;

// A menu with its title before it, the two together `width` wide.
QWidget* titledMenu(QLabel* title, QComboBox* menu, int width) {
    // Created without a parent; the card's row layout takes ownership when the block is added to
    // it.
    auto* block = new QWidget;
    block->setFixedWidth(width);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kMenuTitleSpacing);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addWidget(menu, 1, Qt::AlignVCenter);
    // Sizing by a minimum of one character keeps long item texts from asking for more room than
    // the fixed width of the block leaves beside the title.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(1);
    return block;
}

}  // namespace

ConsoleCrossoverCard::ConsoleCrossoverCard(ConsoleCrossoverPresenter& page, const OutputBusConfig& bus, int colorSlot,
                                           QWidget* parent)
    : QWidget(parent),
      page_(page),
      bus_(bus),
      color_(ConsoleStyle::color(colorSlot)),
      name_(new ElidedLabel),
      filter_(new QComboBox),
      knob_(nullptr),
      order_(new QComboBox),
      filterTitle_(new QLabel(QStringLiteral("Filter"))),
      orderTitle_(new QLabel(QStringLiteral("Order"))) {
    // The knob stores no frequency of its own here: it reads bus_ through the first callback and
    // sends a turn through the second. Without a crossover it reads the default of 80 Hz.
    knob_ = new RotaryControl(
        QStringLiteral("Frequency"),
        {[this]() { return bus_.crossover ? bus_.crossover->frequency : kDefaultCrossoverFrequency; },
         [this](float hz) { write(CrossoverFrequencyEdit{hz}); }},
        kFrequencyRange, RotaryControl::Options{support::kFrequencyFormat, true, color_, keysteps::kFrequency});

    setObjectName(QStringLiteral("crossoverCard"));
    name_->setObjectName(QStringLiteral("nameLabel"));
    filter_->setObjectName(QStringLiteral("filterBox"));
    knob_->setObjectName(QStringLiteral("frequencyKnob"));
    order_->setObjectName(QStringLiteral("orderBox"));
    name_->setFont(ViewTheme::font(TextStyle::Headline));
    filter_->addItem(QStringLiteral("Off"));
    filter_->addItem(QStringLiteral("High pass"));
    filter_->addItem(QStringLiteral("Low pass"));
    // Items follow kCrossoverOrders one to one, so an item's index is also the index of its order
    // in that array.
    for (const std::int64_t order : kCrossoverOrders)
        order_->addItem(QStringLiteral("%1 \u00b7 %2 dB/oct").arg(order).arg(CrossoverConfig::slopeDbPerOctave(order)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    row->addWidget(titledMenu(filterTitle_, filter_, kFilterWidth), 0, Qt::AlignVCenter);
    row->addWidget(knob_, 0, Qt::AlignVCenter);
    row->addWidget(titledMenu(orderTitle_, order_, kOrderWidth), 0, Qt::AlignVCenter);

    // QComboBox emits activated for a user's choice only, unlike currentIndexChanged, so the
    // indices showBus sets do not come back as writes.
    QObject::connect(filter_, &QComboBox::activated, this, [this](int index) {
        // Index 0 is "Off" and has no entry in the type array, hence the shift by one: choosing
        // "Low pass" gives index 2 and writes entry 1.
        if (index == 0) write(CrossoverOff{});
        else if (index > 0 && index <= static_cast<int>(kCrossoverFilterTypes.size())) write(kCrossoverFilterTypes[static_cast<std::size_t>(index - 1)]);
    });
    QObject::connect(order_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kCrossoverOrders.size())) write(CrossoverOrderEdit{kCrossoverOrders[static_cast<std::size_t>(index)]});
    });

    showBus();
    updateColors();
}

// Takes a fresh copy of the bus and shows it in the existing controls. bus_ has to be replaced
// before showBus, which reads it directly and through the knob's callback. The tint and text
// colours are touched only when the slot leads to another colour.
void ConsoleCrossoverCard::setBus(const OutputBusConfig& bus, int colorSlot) {
    bus_ = bus;
    const ColorRole color = ConsoleStyle::color(colorSlot);
    if (color != color_) {
        color_ = color;
        knob_->setTint(color_);
        updateColors();
    }
    showBus();
}

// The bus passed on is the card's copy, so the fields an edit leaves alone keep the values the
// card last showed.
void ConsoleCrossoverCard::write(const CrossoverEdit& edit) {
    page_.edit(bus_, edit);
}

void ConsoleCrossoverCard::showBus() {
    name_->setFullText(qtext(bus_.name));
    filter_->setAccessibleName(qtext(ownedControlName(bus_.name, "crossover type")));
    order_->setAccessibleName(qtext(ownedControlName(bus_.name, "crossover order")));
    knob_->setAccessibleTitle(qtext(ownedControlName(bus_.name, "crossover frequency")));
    const auto& crossover = bus_.crossover;
    applyFromModel(filter_, [&](QComboBox* box) {
        int index = 0;
        // Any type other than high pass selects "Low pass", so a further filter type would need
        // its own index here.
        if (crossover) index = crossover->type == FilterType::highPass ? 1 : 2;
        box->setCurrentIndex(index);
    });
    applyFromModel(order_, [&](QComboBox* box) {
        const std::int64_t order = crossover ? crossover->order : kDefaultCrossoverOrder;
        // An order outside the list selects -1, which leaves the menu blank instead of showing a
        // wrong order.
        const auto it = std::find(kCrossoverOrders.begin(), kCrossoverOrders.end(), order);
        box->setCurrentIndex(it == kCrossoverOrders.end() ? -1 : static_cast<int>(it - kCrossoverOrders.begin()));
        box->setEnabled(crossover.has_value());
    });
    // Frequency and order have nothing to change while the filter is off, so both controls are
    // disabled; the filter menu stays enabled, as it is the way to switch a crossover on.
    knob_->setEnabled(crossover.has_value());
    // The knob pulls its value, so it has to be told that bus_ may now hold another frequency.
    knob_->valueMayHaveChanged();
}

void ConsoleCrossoverCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label colours are resolved for one appearance when they are set, so a palette change
    // needs them set again.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void ConsoleCrossoverCard::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextAndWindowTextRole(name_, color_, appearance);
    setTextAndWindowTextRole(filterTitle_, ColorRole::Primary, appearance);
    setTextAndWindowTextRole(orderTitle_, ColorRole::Primary, appearance);
}

ConsoleCrossoverList::ConsoleCrossoverList(QWidget* parent) : QScrollArea(parent) {
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kMaximumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Follows the height of the cards within the limits: without a frame, cards 200 high give 200,
// cards 500 high give 380 and the rest scrolls, and an empty list still gets 150.
QSize ConsoleCrossoverList::sizeHint() const {
    const int content = widget() != nullptr ? widget()->sizeHint().height() : 0;
    const int frame = 2 * frameWidth();
    return {QScrollArea::sizeHint().width(), std::clamp(content + frame, kMinimumHeight, kMaximumHeight)};
}

ConsoleCrossover::ConsoleCrossover(BusEditor& editor, Meters& meters, QWidget* parent)
    : QWidget(parent),
      presenter_(editor, meters),
      title_(new QLabel(QStringLiteral("CROSSOVER"))),
      subtitle_(new QLabel(QStringLiteral("All outputs \u00b7 cascaded second-order sections \u00b7 20 Hz\u201320 kHz "
                                          "\u00b7 \u00b124 dB"))),
      response_(new ConsoleResponse({}, ConsoleResponse::Options{true, true, presenter_.sampleRate(), {}})),
      plotPanel_(nullptr),
      list_(new ConsoleCrossoverList),
      cardsLayout_(nullptr) {
    title_->setObjectName(QStringLiteral("title"));
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    response_->setObjectName(QStringLiteral("response"));
    // Slots are looked up by bus id through the presenter, as for the cards, so a bus has the same
    // colour in the plot and in the list. Set before refresh passes the first buses.
    response_->setColorSlots([this](const Uuid& id) { return presenter_.colorSlot(id); });
    QFont titleFont = ViewTheme::font(TextStyle::Title, FontWeight::Bold, true);
    titleFont.setPixelSize(ViewTheme::textPixels(ConsoleStyle::kPageTitlePixelSize));
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, ConsoleStyle::kPageTitleTracking);
    title_->setFont(titleFont);
    subtitle_->setFont(ViewTheme::font(TextStyle::Caption));
    subtitle_->setTextFormat(Qt::PlainText);

    response_->setMinimumHeight(kPlotMinimumHeight);
    plotPanel_ = consolePanel(response_);
    plotPanel_->setObjectName(QStringLiteral("crossoverPlot"));

    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("crossoverCards"));
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(kCardSpacing);
    // Takes up spare height when the cards are lower than the viewport, so that they are not
    // stretched to fill it.
    cardsLayout_->addStretch(1);
    list_->setObjectName(QStringLiteral("crossoverList"));
    scrollWithItsControls(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setWidget(cards);
    list_->viewport()->setAutoFillBackground(false);
    cards->setAutoFillBackground(false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kSpacing);
    stack->addWidget(title_, 0, Qt::AlignLeft);
    stack->addWidget(subtitle_, 0, Qt::AlignLeft);
    stack->addWidget(plotPanel_, 1);
    stack->addWidget(list_, 0);

    // The factory dereferences the bus lookup without a check, so it may only be asked for ids in
    // the presenter's current list; refresh takes its ids from there. card() relies on the widget
    // made here being a panel with a ConsoleCrossoverCard as content.
    rows_ = std::make_unique<RowReconciler<Uuid>>(cardsLayout_, [this](const Uuid& id) -> QWidget* {
        return consolePanel(new ConsoleCrossoverCard(presenter_, *presenter_.bus(id), presenter_.colorSlot(id)));
    });
    refresh();
    updateColors();
    watch(this, [this] { refresh(); }, presenter_.busesChanged);
    // A new sample rate affects the curves alone, so the cards are left as they are.
    watch(this, [this] { response_->setSampleRate(presenter_.sampleRate()); }, presenter_.sampleRateChanged);
}

// Defined here because the header only forward declares RowReconciler, and unique_ptr needs the
// complete type to delete it.
ConsoleCrossover::~ConsoleCrossover() = default;

// Brings plot and cards in line with the current bus list. Also run once by the constructor, after
// rows_ exists.
void ConsoleCrossover::refresh() {
    const auto& buses = presenter_.buses();
    response_->setConfigs(buses);
    std::vector<Uuid> ids;
    ids.reserve(buses.size());
    for (const auto& bus : buses) ids.push_back(bus.id);
    // Has to come before the loop below, which looks up cards by id and can only fill those
    // already made.
    rows_->reconcile(ids);
    std::vector<Uuid> placed;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        // A repeated id keeps the card of its first place.
        if (std::find(placed.begin(), placed.end(), buses[i].id) != placed.end()) continue;
        placed.push_back(buses[i].id);
        if (ConsoleCrossoverCard* card = this->card(buses[i].id)) card->setBus(buses[i], presenter_.colorSlot(buses[i].id));
    }
    // The list's size hint depends on the height of its cards, so the page's layout is asked to
    // query it again.
    list_->updateGeometry();
}

// Null when no row exists for the id. The casts are unchecked and hold because rows come only from
// the factory in the constructor.
ConsoleCrossoverCard* ConsoleCrossover::card(const Uuid& busId) const {
    auto* panel = static_cast<ConsolePanel*>(rows_->row(busId));
    return panel != nullptr ? static_cast<ConsoleCrossoverCard*>(panel->content()) : nullptr;
}

void ConsoleCrossover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void ConsoleCrossover::updateColors() { setTextAndWindowTextRole(subtitle_, ColorRole::Secondary, ViewTheme::appearanceOf(this)); }

}  // namespace veltro
