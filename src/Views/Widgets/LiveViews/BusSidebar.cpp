/*
 * Shows the output buses as selectable rows, or an empty-state view when there are none. A change
 * of the bus list, the waiting set or the program-muted set runs one refresh, which matches row
 * widgets to bus ids, updates them in place, and then restores the tab order and the selection.
 * The selection is kept outside, behind a get/set binding: clicks and arrow keys write to it, and
 * the rows' checked state is then read back from it. Each row compares a small model of its bus
 * with the last one and redisplays only on a difference.
 */
#include "Views/Widgets/LiveViews/BusSidebar.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Network/Documents/BusReadings.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr double kSidebarBadgeCornerRadius = 2.0;
constexpr int kBadgeSpacing = 3;
constexpr int kNameSpacing = 2;
constexpr double kSelectionCornerRadius = 5.0;
constexpr int kAddIconSize = 16;
// A symbol beside caption text: as tall as the caption font's line.
constexpr int kMuteIconSize = 13;

// A small text badge: text in a named colour on an optional tinted rounded background.
class SidebarBadge final : public QLabel {
public:
    struct Look {
        QFont font;
        ColorRole text;
        std::optional<ColorRole> background;
        // Read only when a background is set.
        double backgroundOpacity = 0.0;
    };

    SidebarBadge(Look look, QWidget* parent) : QLabel(parent), look_(std::move(look)) {
        setFont(look_.font);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        // Only a tinted badge needs room around its text; the others stay as narrow as the text
        // itself.
        if (look_.background) setContentsMargins(3, 1, 3, 1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // Draws the text here instead of leaving it to QLabel, so that both colours are looked up for
    // the current appearance at each paint. The tint covers the full rectangle, and the text is
    // centred inside the margins.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        if (look_.background) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), kSidebarBadgeCornerRadius, kSidebarBadgeCornerRadius);
            painter.fillPath(shape, ViewTheme::color(*look_.background, appearance, look_.backgroundOpacity));
        }
        painter.setPen(ViewTheme::color(look_.text, appearance));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    Look look_;
};

// Without a text the badge is hidden but keeps its old text, so a reader must check whether it is
// hidden first, as badgeTexts() does.
void setBadge(QLabel* badge, const std::optional<std::string>& text) {
    if (text) setPlainLabel(badge, qtext(*text));
    badge->setVisible(text.has_value());
}

// The waiting text on a bus's dot, or none.
void setWaitingText(RoleDot& dot, bool waiting) {
    const QString text = waiting ? qtext(widgets::kBusWaitingText) : QString();
    if (dot.toolTip() == text) return;
    setPlainToolTip(&dot, text);
    // Gives screen readers the text that others see on hover; an empty text clears both.
    dot.setAccessibleDescription(text);
}

}  // namespace

// Works straight from the configuration, for a dot that has no row model behind it. The waiting
// state affects both the colour and the text, so the two are set together.
void showBusStatusDot(RoleDot& dot, const OutputBusConfig& bus, bool waiting) {
    dot.setRole(busStatusDotColor(bus.isEnabled, bus.deviceID, waiting));
    setWaitingText(dot, waiting);
}

// ---- Row

BusSidebarRow::BusSidebarRow(LiveMeterSources sources, const OutputBusConfig& bus, int bandCount, bool showPeakMeters,
                             std::function<void()> onUnmuteProgramMute, QWidget* parent)
    : QAbstractButton(parent),
      buses_(sources.buses),
      dot_(new RoleDot(ColorRole::Grey, kDotSize, this)),
      name_(new ElidedLabel(this)),
      mute_(new RoleSymbol(QStringLiteral("speaker.slash.fill"), ColorRole::Red, kMuteIconSize, this)) {
    setObjectName(QStringLiteral("sidebarRow"));
    setCheckable(true);
    // Both Tab and a click give a row the focus, which it needs to receive the arrow keys that the
    // sidebar filters.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dot_->setObjectName(QStringLiteral("statusDot"));
    mute_->setObjectName(QStringLiteral("muteIcon"));
    name_->setObjectName(QStringLiteral("busName"));
    name_->setFont(ViewTheme::font(TextStyle::Body));
    // The list keeps its width: a long name is cut with "…" to the row, never widening it.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    name_->setFullTextTip(true);

    const QFont bold = ViewTheme::font(TextStyle::Caption, FontWeight::Bold, false, 9);
    // The order here, in the names below and in badges_ must agree, because display() picks badges
    // by index: 0 crossover, 1 EQ, 2 delay, 3 polarity.
    const SidebarBadge::Look looks[] = {
        {bold, ColorRole::Primary, ColorRole::Blue, 0.22},
        {bold, ColorRole::Primary, ColorRole::Purple, 0.25},
        {ViewTheme::font(TextStyle::Caption, FontWeight::Regular, false, 9), ColorRole::Secondary, std::nullopt, 0.0},
        {ViewTheme::font(TextStyle::Caption, FontWeight::Bold, true, 10), ColorRole::Orange, std::nullopt, 0.0},
    };
    const char* names[] = {"crossoverBadge", "eqBadge", "delayBadge", "polarityBadge"};
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(kBadgeSpacing);
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        auto* badge = new SidebarBadge(looks[i], this);
        badge->setObjectName(QString::fromLatin1(names[i]));
        // Stays hidden until display() finds something to show in it.
        badge->hide();
        badgeRow->addWidget(badge, 0, Qt::AlignVCenter);
        badges_.push_back(badge);
    }
    // This text never changes, so it is set once and display() only shows or hides the badge.
    setPlainLabel(badges_[3], qtext(widgets::kPolarityBadge));
    badgeRow->addStretch(1);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(kNameSpacing);
    text->addWidget(name_);
    text->addLayout(badgeRow);
    // Without a callback no note is made, and showProgramMute() then changes only the tooltip of
    // the mute symbol.
    if (onUnmuteProgramMute) {
        programMute_ = new ProgramMuteNote(std::move(onUnmuteProgramMute), this);
        text->addWidget(programMute_);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(kSpacing);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    row->addWidget(mute_, 0, Qt::AlignVCenter);
    if (showPeakMeters) {
        meter_ = new BusMeterView(sources, bus.id, kMeterHeight, false, this);
        meter_->setObjectName(QStringLiteral("meter"));
        meter_->setFixedWidth(kMeterWidth);
        row->addWidget(meter_, 0, Qt::AlignVCenter);
    }
    // Called directly for the first display: setBus() would compare with a model that has shown
    // nothing yet, and could skip the drawing if the two happened to be equal.
    display(BusSidebarRowModel::make(bus, bandCount, buses_.waiting().get().contains(bus.id)));
    showProgramMute(bus);
}

// Redisplays the name, dot and badges only if the model differs. The program mute and the meter's
// help also depend on shared readings outside that model, so they are brought up to date on every
// call, even when the bus itself is unchanged.
void BusSidebarRow::setBus(const OutputBusConfig& bus, int bandCount) {
    const BusSidebarRowModel next = BusSidebarRowModel::make(bus, bandCount, buses_.waiting().get().contains(bus.id));
    if (!(next == model_)) display(next);
    showProgramMute(bus);
    if (meter_ != nullptr) meter_->refresh();
}

void BusSidebarRow::display(const BusSidebarRowModel& model) {
    model_ = model;
    name_->setFullText(qtext(model.name));
    setAccessibleName(qtext(model.name));
    dot_->setRole(model.dotColor);
    setWaitingText(*dot_, model.waiting);
    setBadge(badges_[0], model.crossoverBadge);
    setBadge(badges_[1], model.eqBadge);
    setBadge(badges_[2], model.delayBadge);
    badges_[3]->setVisible(model.polarityBadge);
    mute_->setVisible(model.muted);
}

// Sets the explanation only; whether the mute symbol is visible is decided by display(). When
// there is no look, the empty note removes an earlier tooltip.
void BusSidebarRow::showProgramMute(const OutputBusConfig& bus) {
    const auto look = support::programMuteLook(buses_, bus);
    const QString note = look ? qtext(look->note) : QString();
    if (mute_->toolTip() != note) setPlainToolTip(mute_, note);
    if (programMute_ != nullptr) programMute_->display(look);
}

QStringList BusSidebarRow::badgeTexts() const {
    QStringList texts;
    for (const QLabel* badge : badges_) {
        // isHidden() is true only for a badge hidden itself, whereas isVisible() would also be
        // false for every badge while the window is not shown.
        if (!badge->isHidden()) texts.append(badge->text());
    }
    return texts;
}

void BusSidebarRow::paintEvent(QPaintEvent*) {
    // The row paints just its selection and focus marks; the child widgets draw the content on
    // top. An unmarked row leaves the background as it is.
    if (!isChecked() && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Half a pixel inwards puts the one-pixel outline on pixel centres, so it is sharp and not cut
    // at the edge: a row 100 pixels wide gets its lines at 0.5 and 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(box, kSelectionCornerRadius, kSelectionCornerRadius);
        painter.fillPath(shape, ViewTheme::color(ColorRole::Accent, appearance, 0.22));
    }
    if (hasFocus()) {
        painter.setPen(QPen(ViewTheme::color(ColorRole::Accent, appearance, 0.7), 1.0));
        painter.drawRoundedRect(box, kSelectionCornerRadius, kSelectionCornerRadius);
    }
}

// ---- Sidebar

BusSidebar::BusSidebar(LiveMeterSources sources, BusSelectionBinding selection, BusSidebarOptions options,
                       QWidget* parent)
    : QWidget(parent), sources_(sources), selection_(std::move(selection)), options_(std::move(options)),
      header_(new QLabel(this)),
      empty_(new UnavailableView(options_.emptyStateIcon, options_.emptyStateTitle, options_.emptyStateDescription, this)),
      list_(new QScrollArea(this)), rowsLayout_(nullptr) {
    header_->setObjectName(QStringLiteral("headerTitle"));
    empty_->setObjectName(QStringLiteral("emptyState"));
    header_->setFont(ViewTheme::font(TextStyle::Headline));
    setPlainLabel(header_, options_.headerTitle);

    auto* headerRow = new QHBoxLayout;
    // The style's default padding on every side.
    headerRow->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                                  style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                                  style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    // One of the two callbacks is enough. With neither, no button is made, as a click would have
    // nothing to call.
    const bool canAdd = static_cast<bool>(options_.addButtonPopover) || static_cast<bool>(options_.onAdd);
    if (options_.showAddButton && canAdd) {
        addButton_ = new QToolButton(this);
        addButton_->setObjectName(QStringLiteral("addButton"));
        addButton_->setAutoRaise(true);
        addButton_->setAccessibleName(QStringLiteral("Add"));
        connect(addButton_, &QToolButton::clicked, this, [this] {
            // The popover takes precedence if both callbacks are given.
            if (options_.addButtonPopover)
                toggleAddPopover();
            else
                options_.onAdd();
        });
        headerRow->addWidget(addButton_);
        updateAddIcon();
    }

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(body);
    rowsLayout_->setContentsMargins(6, 6, 6, 6);
    rowsLayout_->setSpacing(2);
    // Takes up the spare height so that a short list stays at the top.
    rowsLayout_->addStretch(1);
    QScrollArea* scroll = list_;
    scroll->setObjectName(QStringLiteral("busList"));
    scrollWithItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // Lets the sidebar's own background show through behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    // The reconciler calls makeRow() for an id that needs a new row, during reconcile() in
    // refresh().
    rows_ = std::make_unique<RowReconciler<Uuid>>(rowsLayout_, [this](const Uuid& id) { return makeRow(id); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(headerRow);
    layout->addWidget(new DividerLine(this));
    // The empty view and the list have the same stretch, and refresh() shows exactly one of them,
    // which then gets all the height below the divider.
    layout->addWidget(empty_, 1);
    layout->addWidget(list_, 1);

    watch(this, [this] { refresh(); }, sources_.buses.buses().changed, sources_.buses.waiting().changed,
          sources_.buses.programMuted().changed);
    // Must come after the layout, the reconciler and the add button are set up, since refresh()
    // uses all three.
    refresh();
}

BusSidebar::~BusSidebar() {
    // Done while the members still exist, because the handler of the popover's closed signal
    // writes to addPopoverActive_.
    if (addPopover_) addPopover_->close();
}

void BusSidebar::refresh() {
    const std::vector<OutputBusConfig>& buses = sources_.buses.buses().get();
    empty_->setVisible(buses.empty());
    list_->setVisible(!buses.empty());
    std::vector<Uuid> ids;
    ids.reserve(buses.size());
    // Has to be filled before reconcile(), since makeRow() reads the counts for new rows.
    bandCounts_.clear();
    for (const OutputBusConfig& bus : buses) {
        ids.push_back(bus.id);
        // emplace() keeps the first entry of a repeated id. With buses A, B, A the count belongs
        // to the first A, and the loop below skips the second A as well, so count and
        // configuration match.
        bandCounts_.emplace(bus.id, sidebarBandCount(bus, options_.bandCountOverride));
    }
    // New rows are made with their count; kept rows are updated in place (a new row's update
    // finds nothing to change). A repeated id shows its first configuration.
    rows_->reconcile(ids);
    std::set<Uuid> updated;
    for (const OutputBusConfig& bus : buses) {
        BusSidebarRow* r = row(bus.id);
        if (r != nullptr && updated.insert(bus.id).second) r->setBus(bus, bandCounts_[bus.id]);
    }
    // Tab reads the header's add button, then the rows as listed, whenever each was made.
    std::vector<QWidget*> stops{addButton_, list_};
    for (const Uuid& id : rows_->order()) stops.push_back(rows_->row(id));
    chainTabOrder(stops);
    // Comes last, because new rows start unchecked and need the selection applied to them too.
    applySelection();
}

// The cast holds because makeRow() is the reconciler's only source of rows and makes nothing but
// this type; a null pointer stays null.
BusSidebarRow* BusSidebar::row(const Uuid& id) const { return static_cast<BusSidebarRow*>(rows_->row(id)); }

std::vector<Uuid> BusSidebar::rowOrder() const { return rows_->order(); }

// Looks the bus up by id in the current list and returns null if it is not there. The handlers
// copy the id, because the reference passed in need not last as long as the row. A missing band
// count is taken as 0.
QWidget* BusSidebar::makeRow(const Uuid& id) {
    const OutputBusConfig* bus = findOutputBus(sources_.buses.buses().get(), id);
    if (bus == nullptr) return nullptr;
    const auto count = bandCounts_.find(id);
    std::function<void()> unmute;
    // Left empty without an option for it, which tells the row to make no unmute note.
    if (options_.onUnmuteProgramMute) unmute = [this, id] { options_.onUnmuteProgramMute(id); };
    auto* r = new BusSidebarRow(sources_, *bus, count == bandCounts_.end() ? 0 : count->second, options_.showPeakMeters,
                                std::move(unmute));
    r->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sends the row's key presses through eventFilter(), where the arrow keys are handled.
    r->installEventFilter(this);
    // Toggled rather than clicked: the accessible toggle action selects a row as a click does.
    connect(r, &QAbstractButton::toggled, this, [this, id] { select(id); });
    connect(r, &QWidget::customContextMenuRequested, this,
            [this, id, r](const QPoint& pos) { showContextMenu(id, r->mapToGlobal(pos)); });
    return r;
}

// Writes the selection and then shows what the binding reports, so a choice its owner turns down
// does not stay checked. This also covers a click on the selected row: the button unchecks itself,
// toggled fires, and applySelection() checks it again.
void BusSidebar::select(const Uuid& id) {
    if (selection_.set) selection_.set(id);
    applySelection();
}

void BusSidebar::applySelection() {
    const std::optional<Uuid> selected = selection_.get ? selection_.get() : std::nullopt;
    for (const Uuid& id : rows_->order()) {
        BusSidebarRow* r = row(id);
        // An empty selection equals no id, so every row is then unchecked.
        const bool checked = selected == id;
        // A bare setChecked() emits toggled for unchecking too, and the handler from makeRow()
        // would then select the old row again. Rows already in the right state are not touched.
        if (r->isChecked() != checked) applyFromModel(r, [checked](BusSidebarRow* w) { w->setChecked(checked); });
    }
}

bool BusSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Up and down on a row move the selection (the scroll area would take them otherwise).
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? -1 : 1);
            // Also consumed at either end of the list, where the selection cannot move any
            // further.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the selection one row and stops at the ends instead of wrapping round. With three rows and
// index 2 selected, down gives 3, which is clamped to 2. If nothing is selected, or the selected
// id is not listed, down starts at the first row and up at the last.
void BusSidebar::step(int offset) {
    const std::vector<Uuid>& order = rows_->order();
    if (order.empty()) return;
    const std::optional<Uuid> selected = selection_.get ? selection_.get() : std::nullopt;
    const auto at = selected ? std::find(order.begin(), order.end(), *selected) : order.end();
    std::size_t index = 0;
    if (at != order.end()) {
        // Signed, because up from the first row gives -1, which must clamp to 0; an unsigned index
        // would wrap to a huge number and land on the last row.
        const auto current = static_cast<std::ptrdiff_t>(at - order.begin());
        index = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(current + offset, 0,
                                                                     static_cast<std::ptrdiff_t>(order.size()) - 1));
    } else if (offset < 0) {
        index = order.size() - 1;
    }
    select(order[index]);
    if (BusSidebarRow* r = row(order[index])) {
        // The focus goes along with the selection, so the outline and the next Tab start from the
        // new row, and the list scrolls if that row is out of view.
        r->setFocus(Qt::OtherFocusReason);
        list_->ensureWidgetVisible(r);
    }
}

void BusSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is drawn in a fixed colour, unlike the row highlights, which look theirs up at each
    // paint.
    if (event->type() == QEvent::PaletteChange) updateAddIcon();
}

void BusSidebar::updateAddIcon() {
    // Palette changes arrive whether or not there is an add button.
    if (addButton_ == nullptr) return;
    const QColor tint = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    addButton_->setIcon(SymbolIcon(QStringLiteral("plus"), tint, kAddIconSize).icon());
}

// Opens the popover, or closes it if one is open. The flag stays set until the popover emits
// closed, so a click before that cannot open a second one.
void BusSidebar::toggleAddPopover() {
    if (addPopoverActive_) {
        if (addPopover_) addPopover_->close();
        return;
    }
    addPopoverActive_ = true;
    addPopover_ = PopoverFrame::present(addButton_, options_.addButtonPopover);
    addPopover_->setObjectName(QStringLiteral("addPopover"));
    connect(addPopover_, &PopoverFrame::closed, this, [this] { addPopoverActive_ = false; });
}

// Returns null when removal is not offered, and the caller then shows no menu. Otherwise the menu
// belongs to the given parent.
QMenu* BusSidebar::contextMenu(const Uuid& id, QWidget* parent) {
    if (!options_.onRemove) return nullptr;
    auto* menu = new QMenu(parent);
    QAction* remove = menu->addAction(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeAction"));
    markRemovingAction(remove);
    // The id is copied and the sidebar is the receiver, so the action does not depend on the row
    // that was clicked.
    connect(remove, &QAction::triggered, this, [this, id] {
        if (options_.onRemove) options_.onRemove(id);
    });
    return menu;
}

void BusSidebar::showContextMenu(const Uuid& id, const QPoint& globalPos) {
    QMenu* menu = contextMenu(id, this);
    if (menu == nullptr) return;
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each
    // right click would leave one more menu behind until the sidebar is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Fills the host with the two panes side by side. The host must not have a layout yet, as a widget
// accepts only one.
QSplitter* placeBesideBusList(QWidget& host, BusSidebar* sidebar, QWidget* pane) {
    auto* splitter = new QSplitter(Qt::Horizontal, &host);
    splitter->addWidget(sidebar);
    splitter->addWidget(pane);
    // Neither pane can be dragged down to nothing.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 0);
    // With stretch 0 against 1, extra width goes to the pane: a host made 200 pixels wider leaves
    // the sidebar as it was.
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    return splitter;
}

}  // namespace veltro
