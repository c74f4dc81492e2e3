/*
 * Shows one bus as a vertical mixer strip and passes the user's actions to the controller. The
 * strip renders from its own copy, bus_, which only setBus() replaces; refresh() combines that
 * copy with live controller state (solo over all buses, stalls, the device list) to set texts,
 * visibility and colours. Fader moves, mute, solo and renaming are written to the bus editor by id
 * and leave bus_ as it was, so their result appears once setBus() brings the new configuration.
 */
#include "Views/MixerPages/ChannelStripView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/BusName.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Controls/Core/BusNameNote.hpp"
#include "Views/Widgets/Controls/RoleShapes.hpp"
#include "Views/Widgets/Controls/Sheet.hpp"
#include "Views/Widgets/Controls/SymbolIcon.hpp"
#include "Views/MixerPages/VerticalFader.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/MixerPages/Core/BusDetailRules.hpp"
#include "Views/MixerPages/Core/ChannelStripRules.hpp"
#include "Views/MixerPages/BusDetailSheet.hpp"
#include "Views/MixerPages/StripParts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {


namespace {

// Shared by the badges and by the row's reserved height, so the two cannot drift apart.
QFont stripBadgeFont() { return stripFont(7, FontWeight::Bold, true); }

}  // namespace

ChannelStripView::ChannelStripView(Faces faces, OutputBusConfig bus, QWidget* parent)
    : QWidget(parent), faces_(faces), bus_(std::move(bus)) {
    setObjectName(QStringLiteral("ChannelStripView"));
    setFixedWidth(mixerpages::kStripColumnWidth + 2 * mixerpages::kStripSidePadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(mixerpages::kStripSidePadding, 0, mixerpages::kStripSidePadding, mixerpages::kStripSpacing);
    stack->setSpacing(mixerpages::kStripSpacing);
    // Calls to this helper set the strip's order from top to bottom.
    const auto add = [stack](QWidget* widget) { stack->addWidget(widget, 0, Qt::AlignHCenter); };

    // Created without a parent, like the widgets below; adding it to the layout makes the strip
    // its owner.
    c_.stallWarning = new QWidget;
    c_.stallWarning->setObjectName(QStringLiteral("stallWarning"));
    {
        auto* row = new QHBoxLayout(c_.stallWarning);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        const QFont caption = ViewTheme::font(TextStyle::Caption);
        row->addWidget(new RoleSymbol(qtext(mixerpages::kStripStalledSymbol), ColorRole::Orange, QFontMetrics(caption).ascent()));
        auto* text = namedPlainLabel(QStringLiteral("stallText"), caption);
        text->setText(qtext(mixerpages::kStripStalled));
        row->addWidget(text);
    }
    add(c_.stallWarning);

    c_.badgeRow = new QWidget;
    c_.badgeRow->setObjectName(QStringLiteral("badgeRow"));
    auto* badges = new QHBoxLayout(c_.badgeRow);
    // This top margin is counted again in the row's minimum height below, because a widget's
    // height includes its layout's margins.
    badges->setContentsMargins(0, mixerpages::kStripSpacing, 0, 0);
    badges->setSpacing(2);
    // Empty, the row keeps a badge's height: every strip's name sits at the same height.
    c_.badgeRow->setMinimumHeight(mixerpages::kStripSpacing + QFontMetrics(stripBadgeFont()).height() + 2);
    add(c_.badgeRow);

    c_.name = namedPlainLabel(QStringLiteral("name"), stripFont(12, FontWeight::Semibold, false));
    c_.name->setFixedSize(mixerpages::kStripNameWidth, mixerpages::kStripNameHeight);
    c_.name->setAlignment(Qt::AlignCenter);
    c_.name->setWordWrap(true);
    // QLabel has no double-click signal, so eventFilter() catches the event that starts renaming.
    c_.name->installEventFilter(this);
    add(c_.name);

    c_.nameField = new QLineEdit;
    c_.nameField->setObjectName(QStringLiteral("nameField"));
    c_.nameField->setFrame(false);
    c_.nameField->setFont(stripFont(12, FontWeight::Semibold, false));
    c_.nameField->setAlignment(Qt::AlignCenter);
    c_.nameField->setFixedWidth(mixerpages::kStripNameWidth);
    c_.nameField->hide();
    connect(c_.nameField, &QLineEdit::returnPressed, this, [this] { submitName(); });
    add(c_.nameField);

    c_.device = namedPlainLabel(QStringLiteral("device"), stripFont(10, FontWeight::Regular, false));
    c_.device->setFixedWidth(mixerpages::kStripNameWidth);
    c_.device->setAlignment(Qt::AlignCenter);
    c_.device->setWordWrap(true);
    add(c_.device);

    c_.meter = new BusMeterView(faces_.model, bus_.id, mixerpages::kStripMeterHeight, false);
    c_.meter->setObjectName(QStringLiteral("meter"));
    c_.meter->setFixedWidth(mixerpages::kStripMeterWidth);
    add(c_.meter);

    c_.readout = namedPlainLabel(QStringLiteral("readout"), stripFont(9, FontWeight::Medium, true));
    add(c_.readout);

    // Captured by value in the handlers below, and the meter is also built with the first id.
    // setBus() must therefore be given configurations of the same bus; with another one the strip
    // would show that bus while its fader, mute and solo still wrote to the first.
    const Uuid id = bus_.id;
    // The getter reads bus_ on each call, so it follows setBus() without being bound again.
    c_.fader = new VerticalFader(FloatBinding{[this] { return bus_.volumeDb; },
                                              [this, id](float db) { faces_.buses.updateBusVolume(id, db); }},
                                 FaderScale::Range{mixerpages::kStripFaderLower, mixerpages::kStripFaderUpper}, [] {});
    c_.fader->setObjectName(QStringLiteral("fader"));
    c_.fader->setFixedHeight(mixerpages::kStripFaderHeight);
    add(c_.fader);

    auto* toggles = new QWidget;
    toggles->setObjectName(QStringLiteral("muteSolo"));
    auto* toggleRow = new QHBoxLayout(toggles);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(2);
    const QFont toggleFont = stripFont(9, FontWeight::Bold, true);
    const QSize toggleSize{mixerpages::kStripToggleWidth, mixerpages::kStripToggleHeight};
    c_.mute = new StripToggle(qtext(mixerpages::kStripMute), toggleSize, toggleFont, 3.0);
    c_.mute->setObjectName(QStringLiteral("mute"));
    c_.solo = new StripToggle(qtext(mixerpages::kStripSolo), toggleSize, toggleFont, 3.0);
    c_.solo->setObjectName(QStringLiteral("solo"));
    // The click sends no target state, only a request to flip; the button's look comes from bus_
    // in restyle().
    connect(c_.mute, &QAbstractButton::clicked, this, [this, id] { faces_.buses.toggleBusMute(id); });
    connect(c_.solo, &QAbstractButton::clicked, this, [this, id] { faces_.buses.toggleBusSolo(id); });
    toggleRow->addWidget(c_.mute);
    toggleRow->addWidget(c_.solo);
    add(toggles);

    c_.limiter = namedPlainLabel(QStringLiteral("limiter"), stripFont(7, FontWeight::Regular, true));
    add(c_.limiter);
    c_.clip = namedPlainLabel(QStringLiteral("clip"), stripFont(7, FontWeight::Regular, true));
    add(c_.clip);

    c_.eq = new QPushButton;
    c_.eq->setObjectName(QStringLiteral("eq"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
    // press it.
    c_.eq->setAutoDefault(false);
    setPlainButtonText(c_.eq, qtext(mixerpages::kStripEQ));
    setPlainToolTip(c_.eq, qtext(mixerpages::kStripEQHelp));
    connect(c_.eq, &QPushButton::clicked, this, [this] { openEQ(); });
    add(c_.eq);

    c_.settings = new QToolButton;
    c_.settings->setObjectName(QStringLiteral("settings"));
    c_.settings->setAutoRaise(true);
    c_.settings->setIconSize({10, 10});
    setPlainToolTip(c_.settings, qtext(mixerpages::kStripSettingsHelp));
    connect(c_.settings, &QToolButton::clicked, this, [this] { openSettings(); });
    add(c_.settings);

    // The whole bus list is followed, not just this bus, because a solo on another bus can change
    // whether this strip counts as silenced.
    watch(this, [this] { refresh(); }, faces_.buses.outputBusConfigs.changed, faces_.stalls.stalledBuses.changed);
    // Has to come after all widgets exist, since refresh() and restyle() dereference them without
    // checks.
    refresh();
}

// Reads the texts back from the badge widgets themselves, so there is no second list to keep in
// step. Children come in creation order, which is the order showBadges() added them in.
QStringList ChannelStripView::badgeTexts() const {
    QStringList out;
    for (auto* badge : c_.badgeRow->findChildren<StripBadge*>(QString(), Qt::FindDirectChildrenOnly))
        out << badge->text();
    return out;
}

void ChannelStripView::setBus(OutputBusConfig bus) {
    bus_ = std::move(bus);
    refresh();
}

void ChannelStripView::refresh() {
    // Computed before the rest because restyle() and paintEvent() both rely on it.
    silenced_ = mixerpages::isSilenced(bus_, mixerpages::isSoloActive(faces_.buses.outputBusConfigs.get()));
    c_.stallWarning->setVisible(faces_.stalls.stalledBuses.get().count(bus_.id) > 0);
    showBadges();

    const QString name = qtext(bus_.name);
    // Keeps the uncut name on the label, as the visible text may be shortened to fit two lines.
    c_.name->setProperty("fullText", name);
    c_.name->setText(cutToLines(name, c_.name->font(), mixerpages::kStripNameWidth, 2));
    // Only visibility is set here, so a refresh in the middle of a rename keeps the field open
    // with what has been typed.
    c_.name->setVisible(!renaming_);
    c_.nameField->setVisible(renaming_);

    const AudioOutputDevice* device = mixerpages::listedDevice(bus_, faces_.buses.deviceManager().devices());
    c_.device->setVisible(device != nullptr);
    if (device) {
        c_.device->setProperty("fullText", qtext(device->name));
        c_.device->setText(cutToLines(qtext(device->name), c_.device->font(), mixerpages::kStripNameWidth, 2));
    }

    c_.readout->setText(qtext(support::level(bus_.volumeDb)));
    // The fader is handed no value; it is told to look at its binding again, so bus_ must already
    // hold the new volume.
    c_.fader->valueMayHaveChanged();

    c_.limiter->setVisible(bus_.limiterEnabled);
    if (bus_.limiterEnabled) c_.limiter->setText(qtext(mixerpages::limiterText(bus_.limiterThresholdDb)));
    // The cap's presence is the switch, not its value: a cap of 0 dB still shows the label.
    c_.clip->setVisible(bus_.outputCapDb.has_value());
    if (bus_.outputCapDb) c_.clip->setText(qtext(mixerpages::clipText(*bus_.outputCapDb)));

    restyle();
    // The silenced tint and solo outline are painted by the strip itself, so they need a repaint
    // of their own.
    update();
}

void ChannelStripView::showBadges() {
    const std::vector<mixerpages::Badge> wanted = mixerpages::badges(bus_);
    QStringList texts;
    for (const auto& badge : wanted) texts << qtext(badge.text);
    // Leaves the widgets alone when the texts match, which spares a rebuild on every volume
    // change. Text is all that is compared: a badge whose colour or help changed under the same
    // text would keep its old widget.
    if (texts == badgeTexts()) return;
    // Deleted at once, not with deleteLater(), because badgeTexts() would still find badges
    // waiting for deletion. Deleting a widget also takes it out of the layout, and findChildren()
    // returned a separate list, so the loop is not disturbed.
    for (auto* old : c_.badgeRow->findChildren<StripBadge*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    // The cast relies on the constructor having given this row a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(c_.badgeRow->layout());
    for (const auto& badge : wanted) {
        auto* shown = new StripBadge(qtext(badge.text), badge.color, stripBadgeFont(), 0.15, 2.0);
        shown->setObjectName(QStringLiteral("badge"));
        setPlainToolTip(shown, qtext(badge.help));
        row->addWidget(shown);
    }
}

void ChannelStripView::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Found by the object name given in the constructor; the two strings must stay equal.
    setTextRole(c_.stallWarning->findChild<QLabel*>(QStringLiteral("stallText")), ColorRole::Orange, appearance);
    setTextRole(c_.device, ColorRole::Tertiary, appearance);
    if (silenced_)
        setTextRole(c_.readout, ColorRole::Red, appearance, mixerpages::kStripSilencedReadoutOpacity);
    else
        setTextRole(c_.readout, ColorRole::Primary, appearance);
    setTextRole(c_.limiter, ColorRole::Green, appearance);
    setTextRole(c_.clip, ColorRole::Orange, appearance);
    c_.mute->setLook(bus_.isMuted ? ColorRole::Red : ColorRole::Secondary,
                     bus_.isMuted ? std::optional(ColorRole::Red) : std::nullopt, 0.20);
    c_.solo->setLook(bus_.isSoloed ? ColorRole::Yellow : ColorRole::Secondary,
                     bus_.isSoloed ? std::optional(ColorRole::Yellow) : std::nullopt, 0.25);
    // The icon is made in a fixed colour, so it is built anew for the current appearance.
    c_.settings->setIcon(
        SymbolIcon(qtext(mixerpages::kStripSettingsSymbol), ViewTheme::color(ColorRole::Secondary, appearance), 10).icon());
}

void ChannelStripView::paintEvent(QPaintEvent*) {
    if (!silenced_ && !bus_.isSoloed) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // A pen is centred on its path, so half its width would fall outside the widget and be cut
    // off. With a 2 px pen, for example, an inset of 1 keeps the whole stroke visible.
    const double inset = mixerpages::kStripSoloOutlineWidth / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), mixerpages::kStripCornerRadius, mixerpages::kStripCornerRadius);
    // Tint first, outline second: when both apply, the outline stays on top.
    if (silenced_) painter.fillPath(shape, ViewTheme::color(ColorRole::Red, appearance, mixerpages::kStripSilencedTint));
    if (bus_.isSoloed) {
        painter.setPen(QPen(ViewTheme::color(ColorRole::Yellow, appearance, mixerpages::kStripSoloOutlineOpacity),
                            mixerpages::kStripSoloOutlineWidth));
        painter.drawPath(shape);
    }
}

void ChannelStripView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // restyle() recolours child widgets only, and their palette changes are not delivered to this
    // widget, so this does not call itself again.
    if (event->type() == QEvent::PaletteChange) restyle();
}

bool ChannelStripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == c_.name && event->type() == QEvent::MouseButtonDblClick) {
        startRenaming();
        // Consumes the double-click, so the label does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChannelStripView::startRenaming() {
    // Starts from the stored name, not from the label's text, which may have been cut.
    c_.nameField->setText(qtext(bus_.name));
    renaming_ = true;
    c_.name->hide();
    c_.nameField->show();
}

void ChannelStripView::submitName() {
    const std::string typed = c_.nameField->text().toStdString();
    const Uuid id = bus_.id;
    // A refused name is not taken: the strip shows the stored one again and the banner says why.
    if (const auto refusal = busNameRefusal(typed))
        faces_.status.report(widgets::busNameRefusalNote(*refusal, bus_.name));
    else
        faces_.buses.updateBusName(id, typed);
    // Reached whether the name was refused or passed on. The label still carries the text of its
    // last refresh; an accepted name replaces it when setBus() delivers it.
    renaming_ = false;
    c_.nameField->hide();
    c_.name->show();
}

void ChannelStripView::openEQ() {
    // The bus is selected before the tab and window are brought up, so the editor appears with
    // this bus already chosen.
    faces_.buses.selectBus(bus_.id);
    faces_.window.selectOperatorTab(mixerpages::kStripEQTab);
    faces_.window.showDetailWindow();
}

void ChannelStripView::openSettings() {
    // One sheet per strip: further clicks do nothing until the close callback clears sheet_.
    if (sheet_) return;
    // The strip may be destroyed while its sheet is open. The QPointer then turns null and the
    // callback does nothing, where a captured `this` would dangle.
    QPointer<ChannelStripView> self(this);
    sheet_ = presentBusDetailSheet(this, faces_.status, faces_.buses, bus_.id, [self] {
        if (self) self->sheet_.clear();
    });
}

}  // namespace veltro
