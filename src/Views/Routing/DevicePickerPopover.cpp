/*
 * Builds the add-bus popover as a column of clickable device rows, with a note in their place when
 * nothing can be offered. The popover asks the page for its offered devices, makes one row for
 * each, and makes them all anew whenever the page reports a bus change. A click travels from the
 * row's clicked signal to add(), which hands the device to the page and then calls the close
 * callback. Rows paint their own highlight, and both classes reapply their colours when the
 * palette changes.
 */
#include "Views/Routing/DevicePickerPopover.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include "Views/Routing/Core/RoutingPresenter.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

constexpr int kPickerSymbolSize = 16;
constexpr double kHighlightRadius = 5.0;

}  // namespace

// ---- Row

DevicePickerRow::DevicePickerRow(const AudioOutputDevice& device, const QString& label, const QString& detail,
                                 const routing::RoutingTexts& texts, QWidget* parent)
    : QAbstractButton(parent),
      texts_(texts),
      device_(device),
      label_(new QLabel(this)),
      detail_(new QLabel(this)),
      symbol_(new QLabel(this)) {
    setObjectName(QStringLiteral("deviceRow"));
    setFocusPolicy(Qt::StrongFocus);
    // Has Qt repaint the row when the pointer enters or leaves, which paintEvent relies on to draw
    // and clear the highlight.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    label_->setObjectName(QStringLiteral("deviceLabel"));
    detail_->setObjectName(QStringLiteral("deviceDetail"));
    symbol_->setObjectName(QStringLiteral("addSymbol"));
    label_->setFont(ViewTheme::font(TextStyle::Body));
    detail_->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainLabel(label_, label);
    setPlainLabel(detail_, detail);
    for (QLabel* l : {label_, detail_, symbol_}) {
        // Lets presses and hovering over the text or the symbol reach the row itself; otherwise
        // the labels would be the widgets under the pointer.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setForegroundRole(QPalette::WindowText);  // a button's child would draw in the button text colour
    }

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(1);
    text->addWidget(label_);
    text->addWidget(detail_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->addLayout(text);
    row->addStretch(1);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The symbol has no pixmap until this first call, so it must come before the row is shown.
    updateColors();
}

void DevicePickerRow::paintEvent(QPaintEvent*) {
    // Borderless: only the pointer or keyboard focus shows where a click would go.
    const bool hovered = underMouse();
    if (!hovered && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // The half-pixel inset puts the centre of the 1-pixel focus outline on pixel centres, so the
    // line stays sharp and is not cut at the widget's edge. A row 280 wide gets a box from 0.5 to
    // 279.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered) {
        QPainterPath shape;
        shape.addRoundedRect(box, kHighlightRadius, kHighlightRadius);
        // The tint doubles in strength, from 0.15 to 0.3, while the button is held down.
        painter.fillPath(shape, ViewTheme::color(ColorRole::Accent, appearance, isDown() ? 0.3 : 0.15));
    }
    // Drawn after the fill and independently of it, so a row that is both hovered and focused
    // shows the outline on top of the tint.
    if (hasFocus()) {
        painter.setPen(QPen(ViewTheme::color(ColorRole::Accent, appearance, 0.7), 1.0));
        painter.drawRoundedRect(box, kHighlightRadius, kHighlightRadius);
    }
}

void DevicePickerRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

// The plus sign is a pixmap with its colour drawn in, so it can't follow a palette change by
// itself and has to be made again.
void DevicePickerRow::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setWindowTextRole(detail_, ColorRole::Secondary, appearance);
    symbol_->setPixmap(SymbolIcon(QString::fromLatin1(texts_.addSymbol), ViewTheme::color(ColorRole::Primary, appearance),
                                  kPickerSymbolSize)
                           .pixmap());
}

// ---- Popover

DevicePickerPopover::DevicePickerPopover(RoutingPresenter& page, std::function<void()> close,
                                         const routing::RoutingTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      page_(page),
      close_(std::move(close)),
      title_(new QLabel(qtext(texts_.popoverTitle), this)),
      allAssigned_(new QLabel(qtext(texts_.allAssigned), this)),
      allAssignedBlock_(new QWidget(this)),
      rowsLayout_(new QVBoxLayout) {
    setObjectName(QStringLiteral("devicePickerPopover"));
    setMinimumWidth(routing::kPopoverMinWidth);
    title_->setObjectName(QStringLiteral("popoverTitle"));
    title_->setFont(ViewTheme::font(TextStyle::Headline));
    allAssigned_->setObjectName(QStringLiteral("allAssigned"));
    // The note moves into its block so that hiding the block also takes away the margins above and
    // below it.
    allAssigned_->setParent(allAssignedBlock_);

    auto* block = new QVBoxLayout(allAssignedBlock_);
    block->setContentsMargins(0, routing::kPopoverAllAssignedGap, 0, routing::kPopoverAllAssignedGap);
    block->addWidget(allAssigned_);

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(routing::kPopoverSpacing);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                               style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                               style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    layout->setSpacing(routing::kPopoverSpacing);
    layout->addWidget(title_);
    layout->addSpacing(routing::kPopoverTitleGap);
    layout->addWidget(allAssignedBlock_);
    layout->addLayout(rowsLayout_);

    // Later bus changes arrive here; the direct rebuild() below fills the list for the first time.
    watch(this, [this] { rebuild(); }, page_.busesChanged);
    updateColors();
    rebuild();
}

PopoverFrame::Content DevicePickerPopover::content(RoutingPresenter& page, const routing::RoutingTexts& texts) {
    // Captures the page and texts by reference, and makes a new popover at each call, so each one
    // opens with the current devices.
    return [&page, &texts](std::function<void()> close) -> QWidget* {
        return new DevicePickerPopover(page, std::move(close), texts);
    };
}

// Replaces all rows instead of comparing old and new, so a device's changed label or rate is
// picked up too.
void DevicePickerPopover::rebuild() {
    for (DevicePickerRow* row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        // Deletion waits for the event loop because a rebuild may run while a row's own clicked
        // signal is still being delivered, if adding a bus notifies at once. The row is hidden
        // first, since it stays a child of the popover until then.
        row->deleteLater();
    }
    rows_.clear();
    const auto offered = page_.offeredDevices();
    for (const routing::OfferedDevice& o : offered) {
        auto* row = new DevicePickerRow(o.device, qtext(o.label), qtext(o.detail), texts_, this);
        // The handler needs its own copy, because the offered list is gone when this method
        // returns.
        const AudioOutputDevice device = o.device;
        connect(row, &QAbstractButton::clicked, this, [this, device] { add(device); });
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    allAssignedBlock_->setVisible(offered.empty());
    // A popover window follows its content's size.
    if (QWidget* frame = window(); frame != this && frame->isVisible()) frame->adjustSize();
}

void DevicePickerPopover::add(const AudioOutputDevice& device) {
    page_.addBus(device);
    // The bus is added first, while the popover still exists; nothing of the popover is used after
    // closing. An empty callback is skipped, since calling it would throw.
    if (close_) close_();
}

void DevicePickerPopover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void DevicePickerPopover::updateColors() {
    setWindowTextRole(allAssigned_, ColorRole::Secondary, ViewTheme::appearanceOf(this));
}

}  // namespace veltro
