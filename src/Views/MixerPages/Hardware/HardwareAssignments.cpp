/*
 * Builds the hardware page and keeps it in step with the presenter. HardwareAssignments::refresh()
 * is the path for updates: the constructor, the presenter's `changed` signal and the rescan button
 * call it, and it reads processing, buses and devices afresh. It then reconciles the bus rows and
 * the device rows by id, fills them, rebuilds the "Add output" menu and chains the Tab order.
 * Colours run apart from data: a palette change calls restyle(), which works from the state last
 * shown and does not ask the controller.
 */
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/Controls/BusRemoval.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

constexpr int kTrashIconSize = 16;
constexpr int kDeviceListTopSpace = 6;
// Used twice: between the device entries, and inside an entry between its first line and the UID.
constexpr int kDeviceListSpacing = 4;
constexpr int kDeviceFontPixelSize = 11;
constexpr int kUidFontPixelSize = 10;
constexpr int kPageInset = 20;
constexpr int kPageSpacing = 18;

// One bus row followed by its divider.
class BusEntry final : public QWidget {
public:
    // The reconciler handles one widget per bus, so the row and its divider are wrapped to move
    // and vanish together. Adding the row to the layout makes this entry its parent, and so its
    // owner.
    BusEntry(BusHardwareRow* row, QWidget* parent = nullptr) : QWidget(parent), row_(row) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(HardwareAssignments::kSpacing);
        column->addWidget(row);
        auto* divider = new DividerLine(this);
        divider->setObjectName(QStringLiteral("busDivider"));
        column->addWidget(divider);
    }
    BusHardwareRow* row() const { return row_; }

private:
    BusHardwareRow* row_;
};

// One detected device: label, device line and users on a line aligned on the first baseline, and
// the selectable UID below.
class DeviceEntry final : public QWidget {
public:
    explicit DeviceEntry(QWidget* parent = nullptr)
        : QWidget(parent),
          label_(namedPlainLabel(QStringLiteral("deviceLabel"), pixelFont(kDeviceFontPixelSize), this)),
          line_(namedPlainLabel(QStringLiteral("deviceLine"), pixelFont(kDeviceFontPixelSize), this)),
          users_(namedPlainLabel(QStringLiteral("deviceUsers"), pixelFont(kDeviceFontPixelSize), this)),
          uid_(namedPlainLabel(QStringLiteral("deviceUid"), pixelFont(kUidFontPixelSize, FontWeight::Regular, true), this)) {
        uid_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* first = new QHBoxLayout;
        first->setContentsMargins(0, 0, 0, 0);
        first->addWidget(label_, 0, Qt::AlignBaseline);
        first->addWidget(line_, 0, Qt::AlignBaseline);
        // The stretch pushes the users to the right edge and keeps the label and the device line
        // together on the left.
        first->addStretch(1);
        first->addWidget(users_, 0, Qt::AlignBaseline);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kDeviceListSpacing);
        column->addLayout(first);
        column->addWidget(uid_);
    }

    // Runs at every refresh of the page, so unchanged texts are left alone and the palettes are
    // touched only when a role differs from the one last applied.
    void set(const QString& label, const QString& line, const mixerpages::DeviceUsers& users, const QString& uid) {
        setPlainLabelIfChanged(label_, label);
        setPlainLabelIfChanged(line_, line);
        setPlainLabelIfChanged(users_, qtext(users.text));
        setPlainLabelIfChanged(uid_, uid);
        // Both are compared because they are stored apart: `usersRole_` colours the users label,
        // `roles_` the name and the channel line.
        if (usersRole_ != users.color || roles_ != mixerpages::deviceRoles(users)) {
            usersRole_ = users.color;
            roles_ = mixerpages::deviceRoles(users);
            restyle();
        }
    }
    HardwareAssignments::DeviceLines lines() const { return {label_->text(), line_->text(), users_->text(), uid_->text()}; }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The roles stay the same in a new appearance, but the colours they stand for do not.
        // restyle() recolours the child labels, not this widget, so the handler does not set
        // itself off again.
        if (event->type() == QEvent::PaletteChange) restyle();
    }

private:
    void restyle() {
        const Appearance appearance = ViewTheme::appearanceOf(this);
        setPaletteTextRole(label_, roles_.name, appearance);
        setPaletteTextRole(line_, roles_.line, appearance);
        setPaletteTextRole(users_, usersRole_, appearance);
        setPaletteTextRole(uid_, ColorRole::Tertiary, appearance);
    }

    QLabel* label_;
    QLabel* line_;
    QLabel* users_;
    QLabel* uid_;
    // This start value and the one below never occur together in a real result: an unused device
    // has Tertiary users but a Secondary name, a used one has Secondary users. The first set()
    // therefore always finds a difference and colours the new labels.
    ColorRole usersRole_ = ColorRole::Tertiary;
    mixerpages::DeviceRoles roles_{ColorRole::Primary, ColorRole::Secondary};
};

}  // namespace

// ---- Bus row

BusHardwareRow::BusHardwareRow(HardwareAssignmentsPresenter& page, OutputBusConfig bus, ColorRole tint,
                               const mixerpages::HardwareTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), page_(page), bus_(std::move(bus)), tint_(tint),
      dot_(new RoleDot(ColorRole::Orange, kDotSize, this)),
      name_(namedPlainLabel(QStringLiteral("busName"), ViewTheme::font(TextStyle::Headline), this)),
      remove_(new QToolButton(this)),
      devicePicker_(new BusDevicePicker(busHardwareFaces(page.faces().status, page.faces().buses), bus_, this)),
      pairPicker_(new DeviceChannelPairPicker(busHardwareFaces(page.faces().status, page.faces().buses), bus_, this)) {
    // The pickers in the list above are built from the member `bus_`, not from the parameter,
    // which has been moved from by then. `page_` and `bus_` are declared before the pickers in the
    // class, and that order must stay, since members are initialised in it.
    setObjectName(QStringLiteral("busHardwareRow"));
    devicePicker_->setObjectName(QStringLiteral("devicePicker"));
    pairPicker_->setObjectName(QStringLiteral("channelPairPicker"));
    dot_->setObjectName(QStringLiteral("connectionDot"));
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents, false);  // it carries a tooltip
    remove_->setObjectName(QStringLiteral("removeBus"));
    markRemovingAction(remove_);
    remove_->setAutoRaise(true);
    remove_->setIconSize(QSize(kTrashIconSize, kTrashIconSize));
    setPlainToolTip(remove_, qtext(texts_.removeHelp));
    // The id is read at the click, from the copy setBus() stored last.
    connect(remove_, &QToolButton::clicked, this, [this] { askToRemoveBus(this, busHardwareFaces(page_.faces().status, page_.faces().buses), bus_.id); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(dot_, 0, Qt::AlignVCenter);
    header->addWidget(name_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(remove_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(header);
    column->addWidget(devicePicker_);
    column->addWidget(pairPicker_);

    // Both are needed once here, since setBus() calls restyle() later only when the tint changes.
    display();
    restyle();
}

void BusHardwareRow::setBus(OutputBusConfig bus, ColorRole tint) {
    bus_ = std::move(bus);
    // The pickers read the device list when they get a copy: hand it over at every redraw.
    devicePicker_->setBus(bus_);
    pairPicker_->setBus(bus_);
    // Compared before `tint_` is overwritten; afterwards the two would be equal and the name would
    // keep its old colour.
    const bool recolour = tint != tint_;
    tint_ = tint;
    display();
    if (recolour) restyle();
}

// Writes what depends on the bus and on the controller's state: connection, name and whether
// removing is allowed. It reads the detected devices and processing again at each call, so a row
// is current only as of its last setBus().
void BusHardwareRow::display() {
    connected_ = page_.isConnected(bus_);
    auto* dot = static_cast<RoleDot*>(dot_);
    const ColorRole role = connected_ ? ColorRole::Green : ColorRole::Orange;
    // The empty tooltip marks the first run. The dot is built Orange, so for a bus whose device is
    // not connected the role test alone would see no change and leave the dot without its tooltip.
    if (dot->role() != role || dot_->toolTip().isEmpty()) {
        dot->setRole(role);
        setPlainToolTip(dot_, qtext(connected_ ? texts_.connected : texts_.notConnected));
    }
    setPlainLabelIfChanged(name_, qtext(bus_.name));
    // One Remove a bus: each says whose it is.
    remove_->setAccessibleName(qtext(ownedActionName("Remove", bus_.name)));
    // No signal of its own reaches the row: the button follows processing because
    // HardwareAssignments::refresh() calls setBus() again when processing flips.
    remove_->setEnabled(!page_.isProcessing());
}

void BusHardwareRow::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setPaletteTextRole(name_, tint_, appearance);
    // The icon is drawn in a colour fixed at this moment, so a new appearance needs a newly made
    // icon, not just a new palette.
    remove_->setIcon(SymbolIcon(QStringLiteral("trash"), ViewTheme::color(ColorRole::Red, appearance), kTrashIconSize).icon());
}

void BusHardwareRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// ---- Assignments

HardwareAssignments::HardwareAssignments(ConsoleHardwareFaces faces, const mixerpages::HardwareTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), presenter_(faces),
      lockSymbol_(new RoleSymbol(QString(), ColorRole::Secondary, textStyleMetrics(TextStyle::Callout).pixelSize + 3, this)),
      lockText_(namedPlainLabel(QStringLiteral("lockText"), ViewTheme::font(TextStyle::Callout), this)),
      processing_(new QPushButton(this)),
      rescan_(new QPushButton(this)),
      busLayout_(nullptr),
      addOutput_(new QPushButton(this)),
      addMenu_(new QMenu(addOutput_)),
      devicesToggle_(new QToolButton(this)),
      deviceList_(new QWidget(this)),
      deviceLayout_(new QVBoxLayout(deviceList_)) {
    // The order below matters: a reconciler needs its layout, and refresh() needs both
    // reconcilers, the menu and `busLayout_`, which is null until its container exists. The first
    // refresh() therefore comes after all of them.
    setObjectName(QStringLiteral("HardwareAssignments"));
    processing_->setObjectName(QStringLiteral("processingButton"));
    markWindowWideAction(processing_);
    rescan_->setObjectName(QStringLiteral("rescanDevices"));
    addMenu_->setObjectName(QStringLiteral("addOutputMenu"));
    setPlainButtonText(rescan_, qtext(texts_.rescan));
    // `processingShown_` is what refresh() last wrote on the button. It is passed instead of a
    // fresh reading, which could differ if processing changed and the button had not yet been
    // redrawn.
    connect(processing_, &QPushButton::clicked, this, [this] {
        presenter_.pressProcessing(processingShown_);
    });
    connect(rescan_, &QPushButton::clicked, this, [this] {
        presenter_.rescan();
        // Without this call a newly found device would stay unseen until processing or the bus
        // list next changed.
        refresh();
    });

    auto* lockRow = new QHBoxLayout;
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->addWidget(lockSymbol_, 0, Qt::AlignVCenter);
    lockRow->addWidget(lockText_, 0, Qt::AlignVCenter);
    lockRow->addStretch(1);
    lockRow->addWidget(processing_, 0, Qt::AlignVCenter);
    lockRow->addWidget(rescan_, 0, Qt::AlignVCenter);

    auto* buses = new QWidget(this);
    buses->setObjectName(QStringLiteral("busRows"));
    // The rows get a container of their own so that refresh() can hide the whole block through the
    // layout's parent widget.
    busLayout_ = new QVBoxLayout(buses);
    busLayout_->setContentsMargins(0, 0, 0, 0);
    busLayout_->setSpacing(kSpacing);
    busRows_ = std::make_unique<RowReconciler<Uuid>>(busLayout_, [this](const Uuid& id) { return makeBusEntry(id); });

    addOutput_->setObjectName(QStringLiteral("addOutput"));
    setPlainButtonText(addOutput_, qtext(texts_.addOutput));
    addOutput_->setMenu(addMenu_);
    addOutput_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addWidget(addOutput_, 0, Qt::AlignVCenter);
    addRow->addStretch(1);

    devicesToggle_->setObjectName(QStringLiteral("detectedDevicesToggle"));
    devicesToggle_->setAutoRaise(true);
    devicesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The right arrow and the hidden list match the presenter's collapsed start. After that only
    // the toggle below changes them, so refresh() can refill the list without opening or closing
    // it.
    devicesToggle_->setArrowType(Qt::RightArrow);
    deviceList_->setObjectName(QStringLiteral("detectedDevices"));
    deviceList_->hide();
    deviceLayout_->setContentsMargins(0, 0, 0, 0);
    deviceLayout_->setSpacing(kDeviceListSpacing);
    deviceRows_ = std::make_unique<RowReconciler<AudioObjectID>>(
        deviceLayout_, [this](const AudioObjectID& id) { return makeDeviceEntry(id); });
    connect(devicesToggle_, &QToolButton::clicked, this, [this] {
        presenter_.toggleDeviceList();
        const bool expanded = presenter_.isDeviceListExpanded();
        devicesToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        deviceList_->setVisible(expanded);
    });
    // Nested so that the list sits 6 pixels below its toggle instead of the 14 that part the other
    // blocks of the column.
    auto* group = new QVBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(kDeviceListTopSpace);
    group->addWidget(devicesToggle_, 0, Qt::AlignLeft);
    group->addWidget(deviceList_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addLayout(lockRow);
    column->addWidget(buses);
    column->addLayout(addRow);
    column->addLayout(group);

    watch(this, [this] { refresh(); }, presenter_.changed);
    refresh();
    restyle();
}

HardwareAssignments::~HardwareAssignments() = default;

void HardwareAssignments::refresh() {
    // Read afresh at every redraw: the list sends no notice of its own.
    const std::vector<AudioOutputDevice> devices = presenter_.devices();
    const bool processing = presenter_.isProcessing();
    // A reference to the controller's own list, not a copy: nothing in this method may add or
    // remove buses while it is in use.
    const std::vector<OutputBusConfig>& buses = presenter_.buses();

    // Lock row.
    const mixerpages::LockRow lock = mixerpages::lockRow(processing);
    // An empty button text marks the first run. `processingShown_` starts false, so with
    // processing stopped the comparison alone would leave the lock row blank.
    const bool flipped = processing != processingShown_ || processing_->text().isEmpty();
    // Stored before restyle(), which works out the lock symbol and colour from this field and
    // would otherwise show the previous state.
    processingShown_ = processing;
    if (flipped) {
        setPlainLabelIfChanged(lockText_, qtext(lock.text));
        setPlainButtonText(processing_, qtext(lock.button));
        restyle();
    }

    // Bus rows, coloured by position.
    std::vector<Uuid> ids;
    ids.reserve(buses.size());
    for (const OutputBusConfig& bus : buses) ids.push_back(bus.id);
    busRows_->reconcile(ids);
    // Guards against a repeated id: with buses A, B, A the row of A is filled from the first and
    // the third is passed over, so a later duplicate cannot overwrite it.
    std::set<Uuid> updated;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        BusHardwareRow* r = row(buses[i].id);
        if (r != nullptr && updated.insert(buses[i].id).second) r->setBus(buses[i], ConsoleStyle::color(presenter_.colorSlot(buses[i].id)));
    }
    // Hidden, the empty container drops out of the column. Left visible with no height it would
    // still cost one more gap of 14 pixels above the add button.
    busLayout_->parentWidget()->setVisible(!buses.empty());

    // Every detected device is offered, also one that already carries buses.
    addMenu_->clear();
    for (const AudioOutputDevice& device : devices) {
        QAction* action = addMenu_->addAction(QString());
        setPlainActionText(action, qtext(presenter_.deviceLabel(device)));
        // The device is captured by value: `devices` is local to this call and gone by the time an
        // entry is chosen.
        connect(action, &QAction::triggered, this, [this, device] { presenter_.addBus(device); });
    }
    addOutput_->setEnabled(!processing);
    addMenu_->setEnabled(!processing);

    // Detected devices.
    setPlainButtonText(devicesToggle_, qtext(mixerpages::detectedTitle(devices.size())));
    std::vector<AudioObjectID> deviceIds;
    deviceIds.reserve(devices.size());
    for (const AudioOutputDevice& device : devices) deviceIds.push_back(device.id);
    // Rows are keyed by the device's id, while a bus names its device by UID. That is why
    // deviceUsers() below gets the UID and not the row's key.
    deviceRows_->reconcile(deviceIds);
    for (const AudioOutputDevice& device : devices) {
        // The cast relies on makeDeviceEntry() being what fills this reconciler; another kind of
        // row there would break it.
        if (auto* entry = static_cast<DeviceEntry*>(deviceRows_->row(device.id)))
            entry->set(qtext(presenter_.deviceLabel(device)), qtext(mixerpages::hardwareDeviceLine(device.channelCount, device.sampleRate)),
                       mixerpages::deviceUsers(device.uid, buses), qtext(device.uid));
    }

    // Tab reads the rows as shown, whenever they were made.
    std::vector<QWidget*> stops{processing_, rescan_};
    // Qt's own Tab order follows the creation of the widgets, so a bus added later would be
    // reached after the device toggle. Walking the reconciler's order puts it back in its visible
    // place.
    for (const Uuid& id : busRows_->order()) {
        if (QWidget* entry = busRows_->row(id)) {
            const auto own = tabStopsWithin(entry);
            stops.insert(stops.end(), own.begin(), own.end());
        }
    }
    stops.push_back(addOutput_);
    stops.push_back(devicesToggle_);
    const auto listed = tabStopsWithin(deviceList_);
    stops.insert(stops.end(), listed.begin(), listed.end());
    chainTabOrder(stops);
}

// The reconciler calls this for an id that has no row yet. The first match wins, so a repeated id
// gets the bus of its first place; an id that is not in the list gives null.
QWidget* HardwareAssignments::makeBusEntry(const Uuid& id) {
    const std::vector<OutputBusConfig>& buses = presenter_.buses();
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (buses[i].id == id)
            return new BusEntry(new BusHardwareRow(presenter_, buses[i], ConsoleStyle::color(presenter_.colorSlot(buses[i].id)), texts_));
    }
    return nullptr;
}

// Made blank and without the id, because refresh() fills the entries right after reconcile().
QWidget* HardwareAssignments::makeDeviceEntry(const AudioObjectID&) { return new DeviceEntry; }

// Null when the id has no row. The cast holds because makeBusEntry() makes nothing but BusEntry.
BusHardwareRow* HardwareAssignments::row(const Uuid& busId) const {
    auto* entry = static_cast<BusEntry*>(busRows_->row(busId));
    return entry == nullptr ? nullptr : entry->row();
}

std::vector<Uuid> HardwareAssignments::rowOrder() const { return busRows_->order(); }

std::vector<HardwareAssignments::DeviceLines> HardwareAssignments::deviceLines() const {
    std::vector<DeviceLines> lines;
    for (const AudioObjectID& id : deviceRows_->order())
        if (auto* entry = static_cast<DeviceEntry*>(deviceRows_->row(id))) lines.push_back(entry->lines());
    return lines;
}

// Works from `processingShown_`, so a palette change recolours the lock row for the state its
// button still names.
void HardwareAssignments::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const mixerpages::LockRow lock = mixerpages::lockRow(processingShown_);
    setPaletteTextRole(lockText_, lock.color, appearance);
    static_cast<RoleSymbol*>(lockSymbol_)->set(qtext(lock.symbol), lock.color);
}

void HardwareAssignments::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// ---- Page

ConsoleHardware::ConsoleHardware(ConsoleHardwareFaces faces, const mixerpages::HardwareTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), scroll_(new QScrollArea(this)), title_(new QLabel), help_(new WrappedLabel),
      assignments_(new HardwareAssignments(faces, texts_)) {
    setObjectName(QStringLiteral("ConsoleHardware"));
    QFont titleFont = ViewTheme::font(TextStyle::Body, FontWeight::Bold, true);
    titleFont.setPixelSize(ViewTheme::textPixels(ConsoleStyle::kPageTitlePixelSize));
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, ConsoleStyle::kPageTitleTracking);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setFont(titleFont);
    title_->setText(qtext(texts_.hardwareTitle));
    help_->setObjectName(QStringLiteral("pageHelp"));
    help_->setFont(ViewTheme::font(TextStyle::Body));
    help_->setText(qtext(texts_.hardwareHelp));

    // Made without a parent: setWidget() below hands it to the scroll area, which owns it from
    // then on.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("hardwarePageContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPageInset, kPageInset, kPageInset, kPageInset);
    column->setSpacing(kPageSpacing);
    column->addWidget(title_);
    column->addWidget(help_);
    column->addWidget(consolePanel(assignments_));
    // Takes up the spare height, so on a tall window the title, help and card stay at the top.
    column->addStretch(1);

    scroll_->setObjectName(QStringLiteral("hardwareScroll"));
    scrollWithItsControls(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. The horizontal bar is off, so the page has to fit
    // by wrapping its texts, not by scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(content);
    // Has to stay after setWidget(), which would switch the fill back on and cover the background
    // paintEvent() draws.
    content->setAutoFillBackground(false);  // the scroll area turned it on
    scroll_->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    restyle();
}

// Fills the background for the entire page; it shows through because the viewport and the content
// do not fill their own.
void ConsoleHardware::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ConsoleStyle::backgroundColor(this));
}

void ConsoleHardware::restyle() { setPaletteTextRole(help_, ColorRole::Secondary, ViewTheme::appearanceOf(this)); }

void ConsoleHardware::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace veltro
