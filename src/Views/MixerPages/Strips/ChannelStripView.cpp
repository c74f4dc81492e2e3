/*
 * Builds one bus's fixed-width channel strip and keeps it in step with its presenter. Control runs
 * in a circle: a click, a fader move or a submitted name goes to the presenter, whose `changed`
 * signal, like a call to `setBus`, leads to `refresh()`, which rewrites the controls from the
 * presenter's bus. `refresh()` also stores `silenced_`, which `restyle()` and `paintEvent()` read
 * later, so it must be set before either runs. Renaming swaps the name label for a text field in
 * the same column.
 */
#include "Views/MixerPages/Strips/ChannelStripView.hpp"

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
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"
#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerPages/Common/StripParts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {


namespace {

// Shared by the badges and by the badge row's minimum height, so that an empty row is as tall as a
// filled one.
QFont stripBadgeFont() { return stripFont(7, FontWeight::Bold, true); }

}  // namespace

// `bus` is moved into the presenter here, so the body reads it back through `presenter_.bus()`.
// The controls are added from top to bottom, and the order of the `add` calls is the order on
// screen.
ChannelStripView::ChannelStripView(Faces faces, OutputBusConfig bus, QWidget* parent)
    : QWidget(parent),
      meterSources_{faces.status, faces.buses, faces.meters},
      presenter_({faces.status, faces.buses, faces.stalls, faces.window}, std::move(bus)) {
    setObjectName(QStringLiteral("ChannelStripView"));
    // The column plus the same side padding that the layout's margins take off again, which leaves
    // exactly the column's width for the controls.
    setFixedWidth(mixerpages::kStripColumnWidth + 2 * mixerpages::kStripSidePadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(mixerpages::kStripSidePadding, 0, mixerpages::kStripSidePadding, mixerpages::kStripSpacing);
    stack->setSpacing(mixerpages::kStripSpacing);
    // Adding a widget to this layout also makes the strip its parent, which is why the controls
    // are created without one and never deleted by hand.
    const auto add = [stack](QWidget* widget) { stack->addWidget(widget, 0, Qt::AlignHCenter); };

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
    badges->setContentsMargins(0, mixerpages::kStripSpacing, 0, 0);
    badges->setSpacing(2);
    // Empty, the row keeps a badge's height: every strip's name sits at the same height.
    c_.badgeRow->setMinimumHeight(mixerpages::kStripSpacing + QFontMetrics(stripBadgeFont()).height() + 2);
    add(c_.badgeRow);

    c_.name = namedWrappedLabel(QStringLiteral("name"), stripFont(12, FontWeight::Semibold, false));
    c_.name->setFixedSize(mixerpages::kStripNameWidth, mixerpages::kStripNameHeight);
    c_.name->setAlignment(Qt::AlignCenter);
    // A QLabel has no double-click signal, so the strip watches the label's events and starts the
    // renaming in `eventFilter()`.
    c_.name->installEventFilter(this);
    add(c_.name);

    c_.nameField = new QLineEdit;
    c_.nameField->setObjectName(QStringLiteral("nameField"));
    c_.nameField->setFrame(false);
    c_.nameField->setFont(stripFont(12, FontWeight::Semibold, false));
    c_.nameField->setAlignment(Qt::AlignCenter);
    c_.nameField->setFixedWidth(mixerpages::kStripNameWidth);
    c_.nameField->hide();
    // `returnPressed` and not `editingFinished`, which Qt also emits when the field loses focus:
    // moving the focus away does not submit a half-typed name.
    connect(c_.nameField, &QLineEdit::returnPressed, this, [this] { submitName(); });
    add(c_.nameField);

    c_.device = namedWrappedLabel(QStringLiteral("device"), stripFont(10, FontWeight::Regular, false));
    c_.device->setFixedWidth(mixerpages::kStripNameWidth);
    c_.device->setAlignment(Qt::AlignCenter);
    add(c_.device);

    // The meter is given the bus id once, and `setBus()` does not pass it a new one, so a strip
    // has to stay with the same bus for its whole life.
    c_.meter = new BusMeterView(meterSources_, presenter_.bus().id, mixerpages::kStripMeterHeight, false);
    c_.meter->setObjectName(QStringLiteral("meter"));
    c_.meter->setFixedWidth(mixerpages::kStripMeterWidth);
    add(c_.meter);

    c_.readout = namedPlainLabel(QStringLiteral("readout"), stripFont(9, FontWeight::Medium, true));
    add(c_.readout);

    // The fader reads and writes through the presenter and is handed no value of its own, so a
    // level changed elsewhere reaches it when `refresh()` tells it to read again.
    c_.fader = new VerticalFader(FloatBinding{[this] { return presenter_.bus().volumeDb; },
                                              [this](float db) { presenter_.setLevel(db); }},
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
    markSilencingAction(c_.mute);
    markSilencingAction(c_.solo);
    connect(c_.mute, &QAbstractButton::clicked, this, [this] { presenter_.toggleMute(); });
    connect(c_.solo, &QAbstractButton::clicked, this, [this] { presenter_.toggleSolo(); });
    toggleRow->addWidget(c_.mute);
    toggleRow->addWidget(c_.solo);
    add(toggles);

    c_.limiter = namedPlainLabel(QStringLiteral("limiter"), stripFont(7, FontWeight::Regular, true));
    add(c_.limiter);
    c_.clip = namedPlainLabel(QStringLiteral("clip"), stripFont(7, FontWeight::Regular, true));
    add(c_.clip);

    c_.eq = new QPushButton;
    c_.eq->setObjectName(QStringLiteral("eq"));
    // In a dialog, an auto-default button can be pressed by Enter, which here belongs to the name
    // field.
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

    // Comes last because `refresh()` uses the controls without null checks. The direct call fills
    // the strip without waiting for a first change.
    watch(this, [this] { refresh(); }, presenter_.changed);
    refresh();
}

// Reads the texts back from the badge widgets in the order they were added, so what is on screen
// is itself the record that `showBadges()` compares with.
QStringList ChannelStripView::badgeTexts() const {
    QStringList out;
    for (auto* badge : c_.badgeRow->findChildren<StripBadge*>(QString(), Qt::FindDirectChildrenOnly))
        out << badge->text();
    return out;
}

ChannelStripView::~ChannelStripView() = default;

void ChannelStripView::setBus(OutputBusConfig bus) {
    presenter_.setBus(std::move(bus));
    refresh();
}

// Writes the whole strip from the presenter's state, whatever has changed, so it can be called at
// any time and any number of times.
void ChannelStripView::refresh() {
    const OutputBusConfig& bus = presenter_.bus();
    const bool renaming = presenter_.isRenaming();
    silenced_ = presenter_.isSilenced();
    c_.stallWarning->setVisible(presenter_.isStalled());
    showBadges();

    const QString name = qtext(bus.name);
    // The label's own text is cut to two lines, so the whole name is kept beside it as a property.
    c_.name->setProperty("fullText", name);
    c_.name->setText(cutToLines(name, c_.name->font(), mixerpages::kStripNameWidth, 2));
    c_.name->setVisible(!renaming);
    c_.nameField->setVisible(renaming);

    // The presenter may have no device for the bus. The label is then hidden with its old text
    // left in it, and the text is rewritten before it matters again.
    const AudioOutputDevice* device = presenter_.device();
    c_.device->setVisible(device != nullptr);
    if (device) {
        c_.device->setProperty("fullText", qtext(device->name));
        c_.device->setText(cutToLines(qtext(device->name), c_.device->font(), mixerpages::kStripNameWidth, 2));
    }

    c_.readout->setText(qtext(support::level(bus.volumeDb)));
    c_.fader->valueMayHaveChanged();

    c_.limiter->setVisible(bus.limiterEnabled);
    if (bus.limiterEnabled) c_.limiter->setText(qtext(mixerpages::limiterText(bus.limiterThresholdDb)));
    // Tests whether a cap is set, not its value: a cap of 0 dB still shows its line.
    c_.clip->setVisible(bus.outputCapDb.has_value());
    if (bus.outputCapDb) c_.clip->setText(qtext(mixerpages::clipText(*bus.outputCapDb)));

    // `restyle()` colours the child controls; `update()` is for the tint and outline that the
    // strip paints itself.
    restyle();
    update();
}

void ChannelStripView::showBadges() {
    const std::vector<mixerpages::Badge> wanted = mixerpages::badges(presenter_.bus());
    QStringList texts;
    for (const auto& badge : wanted) texts << qtext(badge.text);
    // `refresh()` runs on every change, a fader move included, so the badges are rebuilt only when
    // their texts or their order differ. Colour and help are not compared: a badge that changes in
    // those alone keeps its old widget.
    if (texts == badgeTexts()) return;
    // Deleted at once and not with `deleteLater()`, so the old badges have left the row and its
    // layout before the new ones go in.
    for (auto* old : c_.badgeRow->findChildren<StripBadge*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    auto* row = static_cast<QHBoxLayout*>(c_.badgeRow->layout());
    for (const auto& badge : wanted) {
        auto* shown = new StripBadge(qtext(badge.text), badge.color, stripBadgeFont(), 0.15, 2.0);
        shown->setObjectName(QStringLiteral("badge"));
        setPlainToolTip(shown, qtext(badge.help));
        row->addWidget(shown);
    }
}

// Resolves each colour role for the current appearance. It runs after every refresh and again on a
// palette change, when no bus data has changed, so it relies on the stored `silenced_`.
void ChannelStripView::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextRole(c_.stallWarning->findChild<QLabel*>(QStringLiteral("stallText")), ColorRole::Orange, appearance);
    setTextRole(c_.device, ColorRole::Tertiary, appearance);
    if (silenced_)
        setTextRole(c_.readout, ColorRole::Red, appearance, mixerpages::kStripSilencedReadoutOpacity);
    else
        setTextRole(c_.readout, ColorRole::Primary, appearance);
    setTextRole(c_.limiter, ColorRole::Green, appearance);
    setTextRole(c_.clip, ColorRole::Orange, appearance);
    const OutputBusConfig& bus = presenter_.bus();
    // Off, the switch has a secondary text colour and no tint at all; on, text and tint share one
    // colour.
    c_.mute->setLook(bus.isMuted ? ColorRole::Red : ColorRole::Secondary,
                     bus.isMuted ? std::optional(ColorRole::Red) : std::nullopt, 0.20);
    c_.solo->setLook(bus.isSoloed ? ColorRole::Yellow : ColorRole::Secondary,
                     bus.isSoloed ? std::optional(ColorRole::Yellow) : std::nullopt, 0.25);
    // The icon is drawn in a fixed colour, so it has to be made again for each appearance.
    c_.settings->setIcon(
        SymbolIcon(qtext(mixerpages::kStripSettingsSymbol), ViewTheme::color(ColorRole::Secondary, appearance), 10).icon());
}

void ChannelStripView::paintEvent(QPaintEvent*) {
    const bool soloed = presenter_.bus().isSoloed;
    if (!silenced_ && !soloed) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // A pen is centred on its path, so the shape moves in by half the pen's width to keep the
    // outline inside the widget: a pen 2 wide needs an inset of 1.
    const double inset = mixerpages::kStripSoloOutlineWidth / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), mixerpages::kStripCornerRadius, mixerpages::kStripCornerRadius);
    // The tint is filled first so that the outline lies over it when the strip is both silenced
    // and soloed.
    if (silenced_) painter.fillPath(shape, ViewTheme::color(ColorRole::Red, appearance, mixerpages::kStripSilencedTint));
    if (soloed) {
        painter.setPen(QPen(ViewTheme::color(ColorRole::Yellow, appearance, mixerpages::kStripSoloOutlineOpacity),
                            mixerpages::kStripSoloOutlineWidth));
        painter.drawPath(shape);
    }
}

void ChannelStripView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

bool ChannelStripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == c_.name && event->type() == QEvent::MouseButtonDblClick) {
        startRenaming();
        // Returning true ends the event here; all other events go on to the base class.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The field takes the bus's full name, not the label's text, which may be cut. It is filled before
// the presenter enters renaming, so that a refresh which shows the field finds the name already in
// it.
void ChannelStripView::startRenaming() {
    c_.nameField->setText(qtext(presenter_.bus().name));
    presenter_.startRenaming();
    c_.name->hide();
    c_.nameField->show();
}

// Only swaps the two widgets back. The label's text is not set here; it follows the presenter's
// bus at the next `refresh()`.
void ChannelStripView::submitName() {
    presenter_.submitName(c_.nameField->text().toStdString());
    c_.nameField->hide();
    c_.name->show();
}

void ChannelStripView::openEQ() {
    presenter_.openEQ();
}

void ChannelStripView::openSettings() {
    // One settings sheet per strip: further clicks do nothing until the callback below has cleared
    // `sheet_`.
    if (sheet_) return;
    // The callback may run after the strip is gone. The guarded pointer is then null and the
    // callback does nothing, where a captured `this` would dangle.
    QPointer<ChannelStripView> self(this);
    sheet_ = presentBusDetailSheet(this, presenter_.faces().status, presenter_.faces().buses, presenter_.bus().id, [self] {
        if (self) self->sheet_.clear();
    });
}

}  // namespace veltro
