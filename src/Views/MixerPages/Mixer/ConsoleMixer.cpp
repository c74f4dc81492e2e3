/*
 * Draws the mixer page: a meter bridge on top, the bus strips and the master beside a spectrum,
 * and a crossover plot below. A control writes through the presenter; its `busesChanged` signal
 * runs ConsoleMixer::refresh(), which reconciles strips and bridge items by bus id and hands each
 * strip a new copy of its bus through setBus(). Strips show that copy and do not follow the bus
 * list themselves. Sizes are worked out in arrange(), which runs after a refresh, a resize or a
 * font change and fixes the strips, the scroll areas and the content.
 */
#include "Views/MixerPages/Mixer/ConsoleMixer.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"
#include "Views/MixerPages/Common/ConsoleResponse.hpp"
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"
#include "Views/Widgets/Kit/Core/KeySteps.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/MixerPages/Common/Core/ConsoleResponsePlan.hpp"
#include "Views/MixerPages/Common/Core/DelayKnob.hpp"
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"
#include "Views/Support/Core/DrawPlan.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerPages/Common/StripParts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WrappedLabel.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {
namespace {

constexpr double kCardRadius = 14.0;
constexpr double kMiterLimit = 10.0;
constexpr double kResponseRadius = 6.0;
constexpr int kMasterMeterSpacing = 24;
constexpr int kStripMeterSpacing = 20;
constexpr int kLevelSpacing = 6;
constexpr int kBridgeItemSpacing = 5;
constexpr int kBridgeMeterHeight = 28;
constexpr int kCrossoverSpacing = 8;
// In dB, and shared by the strips' faders and the master's, so the same relative position means
// the same level on both.
constexpr FaderScale::Range kFaderRange{-60.0f, 12.0f};
// In milliseconds, the travel of a strip's delay knob.
constexpr FloatRange kDelayRange{0.0f, 100.0f};

// The size passes through textPixels(), so callers give the design size and not the final one.
// Tracking is in pixels added between letters; 0.0 leaves the font's own spacing alone.
QFont consoleFont(int pixelSize, FontWeight weight, bool monospaced, double tracking = 0.0) {
    QFont font = ViewTheme::font(TextStyle::Body, weight, monospaced);
    font.setPixelSize(ViewTheme::textPixels(pixelSize));
    if (tracking != 0.0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// Hands `buses` to `plot` only when its lines would change: a level or mute write leaves the
// curves as they are, so a fader drag evaluates no response.
void showResponses(ConsoleResponse* plot, const std::vector<OutputBusConfig>& buses) {
    // The plot keeps the configs it was last given, so when only levels or mutes changed its copy
    // is older than `buses`. Only the parts that responseBandText() covers can be relied on in it.
    const auto& shown = plot->configs();
    const bool crossoverOnly = plot->options().crossoverOnly;
    // The sizes are compared first, and `same` guards the loop, so `shown[i]` stays in range.
    // Buses are compared by position: a swap of two buses with different bands counts as a change.
    bool same = shown.size() == buses.size();
    for (std::size_t i = 0; same && i < buses.size(); ++i)
        same = mixerpages::responseBandText(shown[i], crossoverOnly) == mixerpages::responseBandText(buses[i], crossoverOnly);
    if (!same) plot->setConfigs(buses);
}

QLabel* mixerLabel(const QFont& font, Wrap wrap = Wrap::none) {
    auto* label = new WrappedLabel(wrap);
    // Names are typed by the user. With the label's default format, one holding tags could be
    // taken for rich text and lose characters.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Writes a colour for a style sheet, with the alpha as a fraction: 0.22 becomes "0.220".
// QString::number() writes a dot whatever the locale; a decimal comma would break the list of
// values.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// A bordered button, filled and lettered in `tint` while it has one.
void setTint(QPushButton* button, std::optional<ColorRole> tint) {
    // The roles are turned into plain numbers inside the sheet, which does not follow the
    // appearance by itself. The strip's updateColors() calls this again on a palette change for
    // that reason.
    const Appearance appearance = ViewTheme::appearanceOf(button);
    if (!tint) {
        // An empty sheet gives the button its native look back.
        button->setStyleSheet({});
        return;
    }
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                         "border-radius: 5px; padding: 3px 8px; }")
                              .arg(rgba(ViewTheme::color(*tint, appearance)),
                                   rgba(ViewTheme::color(*tint, appearance, 0.22)),
                                   rgba(ViewTheme::color(*tint, appearance, 0.6))) +
                          // Only Tab focuses these buttons: the focus shows as an accent edge.
                          QStringLiteral("QPushButton:focus { border-color: %1; }")
                              .arg(rgba(ViewTheme::color(ColorRole::Accent, appearance))));
}

// The button is not checkable, so its state goes into the accessible description as words, and a
// screen reader does not depend on the tint. The `tint` property holds the role's number, or -1
// when there is none.
void setToggle(QPushButton* button, bool on, std::optional<ColorRole> tint) {
    button->setAccessibleDescription(qtext(mixerpages::onOff(on)));
    button->setProperty("tint", tint ? static_cast<int>(*tint) : -1);
    setTint(button, tint);
}

// The black backdrop under a strip's response.
class ResponseBackdrop final : public QWidget {
public:
    explicit ResponseBackdrop(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        DrawPlan plan;
        plan.roundedRect({0, 0, static_cast<double>(width()), static_cast<double>(height())}, kResponseRadius,
                         PlanFill{PlanColor::named(ColorRole::Black, 0.1), std::nullopt}, std::nullopt, true);
        QPainter painter(this);
        PlanPainter::paint(painter, plan, ViewTheme::appearanceOf(this));
    }
};

// The panic button's own look: the label on a red gradient.
class PanicButton final : public QPushButton {
public:
    // paintEvent() draws the whole button without calling the base class, so the pressed look and
    // the focus ring have to be drawn there too.
    PanicButton() : QPushButton(QStringLiteral("PANIC")) {
        setFont(consoleFont(12, FontWeight::Bold, true, 2.0));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        markWindowWideAction(this);
    }
    // The additions are both sides' padding together: a label 60 wide and 15 high gives a button
    // of 100 by 35.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 40, metrics.height() + 20};
    }
    // The minimum equals the hint, so a narrow layout cannot squeeze the label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double w = width();
        const double h = height();
        DrawPlan plan;
        PlanGradient gradient;
        gradient.start = {0, 0};
        // Start and end differ in y alone, so the red darkens from top to bottom whatever the
        // button's size.
        gradient.end = {0, h};
        gradient.from = PlanColor::named(ColorRole::Red);
        gradient.to = PlanColor::explicitValue(Rgba{166, 5, 38, 255});
        plan.roundedRect({0, 0, w, h}, 7.0, PlanFill{PlanColor::named(ColorRole::Red), gradient}, std::nullopt, true);
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        PlanPainter::paint(painter, plan, appearance);
        painter.setFont(font());
        // The sole sign of a press: the label's opacity drops from 255 to 200 while the button is
        // down.
        painter.setPen(isDown() ? QColor(255, 255, 255, 200) : QColor(Qt::white));
        painter.drawText(rect(), Qt::AlignCenter, text());
        // The focus ring in the label's white, inside the rounded edge.
        if (showsFocusRing(this)) paintFocusRing(painter, QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5.0, QColor(Qt::white));
    }
};

}  // namespace

ConsoleCardOutline::ConsoleCardOutline(ColorRole color, double opacity, QWidget* parent)
    : QWidget(parent), color_(color), opacity_(opacity) {
    // The outline lies over the entire card. Without this it would take the clicks and wheel turns
    // meant for the controls beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ConsoleCardOutline::set(ColorRole color, double opacity) {
    // updateColors() calls this at each bus update, mostly with the same values; returning early
    // saves a repaint of the whole card.
    if (color == color_ && opacity == opacity_) return;
    color_ = color;
    opacity_ = opacity;
    update();
}

void ConsoleCardOutline::paintEvent(QPaintEvent* event) {
    // A repaint inside the card (a meter moving) does not reach the outline.
    if (clearOfCardEdge(event->rect(), size())) return;
    DrawPlan plan;
    PlanStroke stroke{PlanColor::named(color_, opacity_), 1.0, LineCap::Butt, LineJoin::Miter, kMiterLimit};
    // The half pixel puts the 1-pixel line on whole pixels: on a card 200 wide the path runs from
    // 0.5 to 199.5, and the stroke covers exactly the first and the last column. From 0 to 200
    // half of it would fall outside.
    plan.roundedRect({0.5, 0.5, width() - 1.0, height() - 1.0}, kCardRadius, std::nullopt, stroke, true);
    QPainter painter(this);
    PlanPainter::paint(painter, plan, ViewTheme::appearanceOf(this));
}

// ---- strip

ConsoleStrip::ConsoleStrip(ConsoleMixerPresenter& page, const ConsoleMixerFaces& faces, const OutputBusConfig& bus,
                           int colorSlot, EQResponseFunction response, QWidget* parent)
    : QWidget(parent),
      page_(page),
      faces_(faces),
      bus_(bus),
      color_(ConsoleStyle::color(colorSlot)),
      name_(mixerLabel(consoleFont(13, FontWeight::Semibold, false), Wrap::words)),
      response_(new ConsoleResponse({bus}, ConsoleResponse::Options{false, false, page.sampleRate(), color_},
                                    std::move(response))),
      badge_(new ConsoleLockBadge(faces.status, faces.stalls, faces.buses, faces.meters, bus.id)),
      meter_(new BusMeterView({faces.status, faces.buses, faces.meters}, bus.id, kMeterHeight, false)),
      level_(mixerLabel(consoleFont(12, FontWeight::Bold, true))),
      fader_(nullptr),
      mute_(new QPushButton(QStringLiteral("M"))),
      solo_(new QPushButton(QStringLiteral("S"))),
      polarity_(new QPushButton(QStringLiteral("\u00d8"))),
      programMute_(new ProgramMuteNote([this] { page_.unmuteProgramMute(bus_.id); })),
      noteSlot_(new QWidget),
      knob_(nullptr),
      routing_(mixerLabel(consoleFont(9, FontWeight::Regular, true))),
      eq_(new QPushButton(QStringLiteral("EQ"))),
      dsp_(new QPushButton(QStringLiteral("DSP\u2026"))),
      outline_(nullptr) {
    // The getter reads the strip's own copy of the bus. A moved fader writes to the presenter, and
    // the copy follows only when setBus() brings the new value back.
    fader_ = new VerticalFader({[this] { return bus_.volumeDb; },
                                [this](float db) {
                                    // Copied before the call: the write can bring a refresh that
                                    // replaces `bus_` before it returns, and a reference into
                                    // `bus_` would then change underneath it. The knob below does
                                    // the same.
                                    const Uuid id = bus_.id;
                                    page_.setBusLevel(id, db);
                                }},
                               kFaderRange, [] {});
    knob_ = new RotaryControl(QStringLiteral("Delay"),
                              {[this] { return mixerpages::delayKnobValue(bus_.delayMs); },
                               [this](float ms) {
                                   const Uuid id = bus_.id;
                                   page_.setBusDelay(id, ms);
                               }},
                              kDelayRange, RotaryControl::Options{support::kDelayFormat, false, color_, keysteps::kDelayMs});

    setObjectName(QStringLiteral("consoleStrip"));
    name_->setObjectName(QStringLiteral("nameLabel"));
    response_->setObjectName(QStringLiteral("response"));
    badge_->setObjectName(QStringLiteral("lockBadge"));
    meter_->setObjectName(QStringLiteral("meter"));
    level_->setObjectName(QStringLiteral("levelLabel"));
    fader_->setObjectName(QStringLiteral("fader"));
    mute_->setObjectName(QStringLiteral("muteButton"));
    solo_->setObjectName(QStringLiteral("soloButton"));
    markSilencingAction(mute_);
    markSilencingAction(solo_);
    polarity_->setObjectName(QStringLiteral("polarityButton"));
    knob_->setObjectName(QStringLiteral("delayKnob"));
    routing_->setObjectName(QStringLiteral("routingLabel"));
    eq_->setObjectName(QStringLiteral("eqButton"));
    dsp_->setObjectName(QStringLiteral("dspButton"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setFixedHeight(kNameHeight);
    // The name can be cut correctly only at the label's real width, which is unknown until the
    // layout has run. The filter sees that resize, and later ones, and repeats the cut.
    name_->installEventFilter(this);
    response_->setFixedHeight(kResponseHeight);
    routing_->setAlignment(Qt::AlignCenter);
    level_->setAlignment(Qt::AlignCenter);
    // Tab reaches these buttons but a click does not focus them, so a mouse press neither moves
    // the keyboard focus nor leaves a focus edge behind.
    for (QPushButton* button : {mute_, solo_, polarity_, eq_, dsp_}) button->setFocusPolicy(Qt::TabFocus);
    // The row is shared out evenly, whatever a lit button's style sheet asks for: lit buttons keep their size.
    for (QPushButton* button : {mute_, solo_, polarity_}) {
        button->setMinimumWidth(28);
        // Ignored drops the size hint from the sharing, which leaves three equal parts of at least
        // 28 pixels.
        button->setSizePolicy(QSizePolicy::Ignored, button->sizePolicy().verticalPolicy());
    }

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    // Kept so that leastHeight() can ask this layout directly.
    stack_ = stack;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addWidget(name_);
    stack->addWidget(new ResponseBackdrop(response_));
    stack->addWidget(badge_, 0, Qt::AlignHCenter);

    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(kStripMeterSpacing);
    meter_->setFixedWidth(kMeterWidth);
    auto* levelColumn = new QVBoxLayout;
    levelColumn->setSpacing(kLevelSpacing);
    levelColumn->addWidget(level_, 0, Qt::AlignHCenter);
    // With the stretch here and on the meter row below, extra strip height goes to the fader; the
    // other parts of the strip keep theirs.
    levelColumn->addWidget(fader_, 1, Qt::AlignHCenter);
    meterRow->addStretch(1);
    meterRow->addWidget(meter_, 0, Qt::AlignVCenter);
    meterRow->addLayout(levelColumn);
    meterRow->addStretch(1);
    stack->addLayout(meterRow, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mute_);
    buttons->addWidget(solo_);
    buttons->addWidget(polarity_);
    stack->addLayout(buttons);
    // The note's room is the page's to give (setNoteRoom): hidden until it gives some.
    noteSlot_->setObjectName(QStringLiteral("noteSlot"));
    auto* slot = new QVBoxLayout(noteSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    // Aligned to the top because the slot can be taller than this note: the page gives all strips
    // the room of the longest one.
    slot->addWidget(programMute_, 0, Qt::AlignTop);
    noteSlot_->hide();
    stack->addWidget(noteSlot_);
    stack->addWidget(knob_, 0, Qt::AlignHCenter);
    stack->addWidget(routing_);
    auto* navigation = new QHBoxLayout;
    navigation->addWidget(eq_);
    navigation->addWidget(dsp_);
    stack->addLayout(navigation);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(consolePanel(content));
    // Left out of the layout on purpose, since it has to lie over the card and not beside it;
    // resizeEvent() places it.
    outline_ = new ConsoleCardOutline(color_, mixerpages::outlineOpacity(bus_.isSoloed), this);
    outline_->setObjectName(QStringLiteral("outline"));

    QObject::connect(mute_, &QPushButton::clicked, this, [this] {
        page_.toggleBusMute(bus_.id);
    });
    QObject::connect(solo_, &QPushButton::clicked, this, [this] {
        page_.toggleBusSolo(bus_.id);
    });
    QObject::connect(polarity_, &QPushButton::clicked, this, [this] {
        // Written as a value, not as a toggle: the new state is the opposite of the one this strip
        // shows.
        page_.setBusPolarity(bus_.id, !bus_.polarityInverted);
    });
    QObject::connect(eq_, &QPushButton::clicked, this, [this] {
        page_.openBusEQ(bus_.id);
    });
    QObject::connect(dsp_, &QPushButton::clicked, this, [this] { openDetails(); });

    // Comes last because it writes to the widgets made above, the outline included.
    showBus();
}

ConsoleStrip::~ConsoleStrip() = default;

// In the order the strip shows them, top to bottom, for ConsoleMixer::refresh() to chain. The
// unmute button is listed even while its note is hidden; Qt passes over hidden widgets when Tab is
// pressed.
std::vector<QWidget*> ConsoleStrip::tabStops() const {
    return {fader_, mute_, solo_, polarity_, programMute_->unmuteButton(), knob_->knob(), eq_, dsp_};
}

// The least height of the strip without its note. The note's room is subtracted because arrange()
// hands it to the geometry as a separate figure, and it would be counted twice otherwise: a stack
// needing 540 with 40 given to the note counts as 500, plus the card's padding above and below.
int ConsoleStrip::leastHeight() const {
    // From the stack itself: the card around it asks again only once the event loop runs.
    const int stack = stack_->totalMinimumSize().height() - (noteSlot_->isHidden() ? 0 : noteRoom_);
    return stack + 2 * static_cast<int>(ConsoleCard::kPadding);
}

// The height this strip's own note would need at a strip width of `width`, including the gap the
// stack adds for it; 0 without a note. The width matters because the text wraps, so a narrower
// strip can need more lines.
int ConsoleStrip::noteRoom(int width) const {
    // isHidden() asks about the note itself. isVisible() would not do: it is also false while the
    // slot around the note is hidden, and such a note would never be given room.
    if (programMute_->isHidden()) return 0;
    // Kept at 1 or more, since a very narrow page would otherwise ask for the height at a negative
    // width.
    const int inside = std::max(1, width - 2 * static_cast<int>(ConsoleCard::kPadding));
    return programMute_->heightForWidth(inside) + kSpacing;
}

void ConsoleStrip::setNoteRoom(int room) {
    room = std::max(0, room);
    // arrange() calls this at each resize; when the room is the same and the slot already matches
    // it, a new layout pass is saved.
    if (room == noteRoom_ && noteSlot_->isHidden() == (room == 0)) return;
    noteRoom_ = room;
    // noteRoom() counted one stack spacing in. Showing the slot brings that gap by itself, so the
    // slot gets the room less the spacing and the stack grows by exactly `room`.
    noteSlot_->setFixedHeight(std::max(0, room - kSpacing));
    noteSlot_->setVisible(room > 0);
}

void ConsoleStrip::setBus(const OutputBusConfig& bus, int colorSlot) {
    // Stored first: the fader and the knob read `bus_` through their getters as soon as showBus()
    // tells them to look again.
    bus_ = bus;
    const ColorRole color = ConsoleStyle::color(colorSlot);
    // The knob and the plot keep their own tint, so they are told of a change here. The labels and
    // the outline take `color_` in updateColors(), which showBus() ends with.
    if (color != color_) {
        color_ = color;
        knob_->setTint(color_);
        response_->setSingleColor(color_);
    }
    showResponses(response_, {bus_});
    showBus();
}

void ConsoleStrip::setSampleRate(double sampleRate) { response_->setSampleRate(sampleRate); }

// The name on at most the two lines its box holds, cut with "…"; the whole name on hover. The box
// holds two lines at every text size.
void ConsoleStrip::showName() {
    // One line step plus one full line: a spacing of 18 and a height of 16 need 34 pixels.
    const int twoLines = name_->fontMetrics().lineSpacing() + name_->fontMetrics().height();
    // The box grows and is not shrunk here. The new height can send a resize that comes back
    // through eventFilter(); by then this test is false, so the second run changes no size and the
    // chain ends.
    if (name_->height() < twoLines) name_->setFixedHeight(std::max(kNameHeight, twoLines));
    const QString name = qtext(bus_.name);
    const int width = std::max(1, name_->width());
    // Whole on two lines broken between words: the label wraps it; else the cut text.
    const QString cut = cutToLines(name, name_->font(), width, 2);
    const auto letters = [](QString text) {
        text.remove(QLatin1Char('\n'));
        text.remove(QLatin1Char(' '));
        return text;
    };
    // The cut text can have line breaks where the name has spaces, so both are compared without
    // either. "Front Left" broken into two lines still counts as whole; "Front Le…" does not, and
    // the full name then goes into the tooltip.
    const bool fits = letters(cut) == letters(name);
    setPlainLabel(name_, fits ? name : cut);
    if (fits)
        setPlainToolTip(name_, QString());
    else
        setPlainToolTip(name_, name);
}

// A resized label already has its new width when the event is sent, so showName() can measure it
// here. False lets the label go on to handle the event itself.
bool ConsoleStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) showName();
    return false;
}

void ConsoleStrip::showBus() {
    // The strips repeat the same set of controls, so a control's spoken name carries its bus;
    // "mute" alone would not tell one strip from another.
    const auto named = [&](std::string_view control) { return qtext(ownedControlName(bus_.name, control)); };
    showName();
    setPlainLabel(level_, qtext(mixerpages::levelText(bus_.volumeDb)));
    setPlainLabel(routing_, qtext(mixerpages::routingText(bus_.channelRouting, bus_.deviceChannelOffset)));
    fader_->setAccessibleName(named("volume"));
    mute_->setAccessibleName(named("mute"));
    solo_->setAccessibleName(named("solo"));
    polarity_->setAccessibleName(named("invert polarity"));
    knob_->setAccessibleTitle(named("delay"));
    eq_->setAccessibleName(QStringLiteral("Edit ") + named("equalizer"));
    dsp_->setAccessibleName(QStringLiteral("Configure ") + qtext(bus_.name));
    // These two hold no value handed to them: the call makes them ask their getters, which now
    // give the new bus.
    fader_->valueMayHaveChanged();
    knob_->valueMayHaveChanged();
    // Part of a data update too, not just of a palette change, because mute, solo and polarity
    // choose the button tints.
    updateColors();
}

void ConsoleStrip::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextAndWindowTextRole(name_, ColorRole::Primary, appearance);
    setTextAndWindowTextRole(level_, color_, appearance);
    setTextAndWindowTextRole(routing_, color_, appearance);
    setToggle(mute_, bus_.isMuted, mixerpages::muteTint(bus_.isMuted));
    // A mute the program set says why, on M too; M unmutes it as any mute.
    const auto programMute = page_.programMute(bus_);
    // An empty text clears the tooltip once the program's mute is over.
    setPlainToolTip(mute_, programMute ? qtext(programMute->note) : QString());
    // This can bring in or take away the note and so change noteRoom(). ConsoleMixer::refresh()
    // calls arrange() after updating the strips for that reason.
    programMute_->display(programMute);
    setToggle(solo_, bus_.isSoloed, mixerpages::soloTint(bus_.isSoloed));
    setToggle(polarity_, bus_.polarityInverted, mixerpages::polarityTint(bus_.polarityInverted));
    // The outline is null until late in the constructor, and a palette change could come before
    // that.
    if (outline_ != nullptr) outline_->set(color_, mixerpages::outlineOpacity(bus_.isSoloed));
}

void ConsoleStrip::openDetails() {
    // One sheet per strip: a second press while it is open does nothing.
    if (sheet_) return;
    // The strip can be gone before the sheet closes, for example when its bus is removed. The
    // guarded pointer is then null, and the callback leaves the dead strip alone.
    QPointer<ConsoleStrip> self(this);
    sheet_ = presentBusDetailSheet(this, faces_.status, faces_.buses, bus_.id, [self] {
        if (self) self->sheet_ = nullptr;
    });
}

void ConsoleStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The outline is in no layout, so its size is set by hand; raising it keeps it above the card.
    outline_->setGeometry(rect());
    outline_->raise();
}

void ConsoleStrip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

// ---- master

ConsoleMaster::ConsoleMaster(ConsoleMixerPresenter& page, const ConsoleMixerFaces& faces, QWidget* parent)
    : QWidget(parent),
      page_(page),
      title_(mixerLabel(consoleFont(13, FontWeight::Bold, false))),
      stateWord_(mixerLabel(consoleFont(9, FontWeight::Regular, true))),
      level_(mixerLabel(consoleFont(17, FontWeight::Medium, true))),
      meter_(new BusMeterView({faces.status, faces.buses, faces.meters}, std::nullopt, ConsoleStrip::kMeterHeight, false)),
      fader_(nullptr),
      mute_(new QPushButton),
      panic_(new PanicButton),
      count_(mixerLabel(consoleFont(9, FontWeight::Regular, true))),
      outline_(nullptr) {
    // Unlike a strip, the master keeps no copy of its level: the getter asks the presenter each
    // time the fader looks.
    fader_ = new VerticalFader({[this] { return page_.masterLevel(); }, [this](float db) { page_.setMasterLevel(db); }},
                               kFaderRange, [] {});
    setObjectName(QStringLiteral("consoleMaster"));
    title_->setObjectName(QStringLiteral("titleLabel"));
    stateWord_->setObjectName(QStringLiteral("stateLabel"));
    level_->setObjectName(QStringLiteral("levelLabel"));
    meter_->setObjectName(QStringLiteral("meter"));
    fader_->setObjectName(QStringLiteral("fader"));
    mute_->setObjectName(QStringLiteral("muteButton"));
    markSilencingAction(mute_);
    panic_->setObjectName(QStringLiteral("panicButton"));
    count_->setObjectName(QStringLiteral("countLabel"));
    // Named by their place: the window's toolbar holds a master volume, mute and panic of its own.
    fader_->setAccessibleName(QStringLiteral("Master strip volume"));
    mute_->setAccessibleName(QStringLiteral("Master strip mute"));
    panic_->setAccessibleName(QStringLiteral("Master strip panic, mute all outputs"));
    setPlainLabel(title_, QStringLiteral("MASTER"));

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(stateWord_, 0, Qt::AlignHCenter);
    stack->addWidget(level_, 0, Qt::AlignHCenter);
    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(kMasterMeterSpacing);
    meter_->setFixedWidth(ConsoleStrip::kMeterWidth);
    meterRow->addStretch(1);
    meterRow->addWidget(meter_, 0, Qt::AlignVCenter);
    meterRow->addWidget(fader_);
    meterRow->addStretch(1);
    // The row with meter and fader is the one that stretches, so a taller card lengthens the fader
    // and not the gaps between the labels.
    stack->addLayout(meterRow, 1);
    stack->addWidget(mute_, 0, Qt::AlignHCenter);
    stack->addWidget(panic_, 0, Qt::AlignHCenter);
    stack->addWidget(count_, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(consolePanel(content));
    outline_ = new ConsoleCardOutline(ColorRole::Yellow, 0.25, this);
    outline_->setObjectName(QStringLiteral("outline"));

    QObject::connect(mute_, &QPushButton::clicked, this, [this] { page_.toggleMasterMute(); });
    QObject::connect(panic_, &QPushButton::clicked, this, [this] { page_.panic(); });

    // Texts and colours are set apart: refresh() changes no palette, so a later `masterChanged`
    // needs refresh() alone, and a palette change updateColors() alone.
    refresh();
    updateColors();
    watch(this, [this] { refresh(); }, page_.masterChanged);
}

std::vector<QWidget*> ConsoleMaster::tabStops() const { return {fader_, mute_, panic_}; }

// The presenter supplies the finished words, and this only places them. The fader is told to look
// again because its level may have changed from elsewhere, such as the toolbar's master volume.
void ConsoleMaster::refresh() {
    const ConsoleMixerPresenter::MasterLook look = page_.master();
    setPlainLabel(stateWord_, qtext(look.state));
    setPlainLabel(level_, qtext(look.level));
    setPlainButtonText(mute_, qtext(look.mute));
    setPlainLabel(count_, qtext(look.busCount));
    fader_->valueMayHaveChanged();
}

void ConsoleMaster::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setTextAndWindowTextRole(title_, ColorRole::Yellow, appearance);
    setTextAndWindowTextRole(stateWord_, ColorRole::Secondary, appearance);
    setTextAndWindowTextRole(level_, ColorRole::Primary, appearance);
    setTextAndWindowTextRole(count_, ColorRole::Secondary, appearance);
}

void ConsoleMaster::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed by hand like the strip's outline, since it lies over the card outside the layout.
    outline_->setGeometry(rect());
    outline_->raise();
}

void ConsoleMaster::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

// ---- bridge

ConsoleBridgeItem::ConsoleBridgeItem(const ConsoleMixerFaces& faces, const QString& label, std::optional<Uuid> busId,
                                     QWidget* parent)
    : QWidget(parent),
      label_(new ElidedLabel),
      meter_(new BusMeterView({faces.status, faces.buses, faces.meters}, busId, kBridgeMeterHeight, true)) {
    // Without a bus id the meter shows the master; the page makes its master item that way.
    setObjectName(QStringLiteral("bridgeItem"));
    label_->setObjectName(QStringLiteral("label"));
    label_->setFont(consoleFont(9, FontWeight::Bold, true));
    // A long name is cut with "…" to the item's share of the bridge.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label_->setFullTextTip(true);
    meter_->setObjectName(QStringLiteral("meter"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kBridgeItemSpacing);
    stack->addWidget(label_);
    stack->addWidget(meter_);
    // Together with the Ignored policies this lets an item shrink below the width of its text, so
    // many buses narrow the items instead of widening the bridge.
    label_->setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setLabel(label);
}

void ConsoleBridgeItem::setLabel(const QString& label) { label_->setFullText(label); }

// ---- page

ConsoleMixer::ConsoleMixer(ConsoleMixerFaces faces, EQResponseFunction response,
                           const mixerpages::ConsoleStripTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      faces_(faces),
      presenter_({faces.status, faces.buses, faces.buses, faces.master, faces.master, faces.meters, faces.window}),
      responseFunction_(std::move(response)),
      pageScroll_(new QScrollArea),
      content_(new QWidget),
      bridgeCard_(nullptr),
      bridgeLayout_(nullptr),
      masterItem_(nullptr),
      stripScroll_(new QScrollArea),
      stripRow_(new QWidget),
      stripLayout_(nullptr),
      master_(new ConsoleMaster(presenter_, faces_)),
      row_(new QWidget),
      spectrum_(new ConsoleSpectrum({faces.status, faces.meters, faces.buses}, std::nullopt, false)),
      crossoverCard_(nullptr),
      crossoverTitle_(mixerLabel(consoleFont(10, FontWeight::Bold, true, 2.0))),
      crossover_(new ConsoleResponse({}, ConsoleResponse::Options{true, true, presenter_.sampleRate(), {}},
                                     responseFunction_)) {
    // Bridge.
    auto* bridge = new QWidget;
    bridgeLayout_ = new QHBoxLayout(bridge);
    bridgeLayout_->setContentsMargins(0, 0, 0, 0);
    bridgeLayout_->setSpacing(kBridgeSpacing);
    masterItem_ = new ConsoleBridgeItem(faces_, QStringLiteral("MASTER"), std::nullopt);
    masterItem_->setObjectName(QStringLiteral("masterBridgeItem"));
    // The bus items go before it; it shows only while there are none.
    noBusesHint_ = mixerLabel(consoleFont(11, FontWeight::Regular, false), Wrap::words);
    noBusesHint_->setObjectName(QStringLiteral("noBusesHint"));
    noBusesHint_->setMinimumWidth(1);
    noBusesHint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setPlainLabel(noBusesHint_, qtext(texts_.noBusesHint));
    bridgeLayout_->addWidget(noBusesHint_, 1, Qt::AlignVCenter);
    bridgeLayout_->addWidget(masterItem_, 1, Qt::AlignVCenter);
    bridgeCard_ = consolePanel(bridge);
    bridgeCard_->setObjectName(QStringLiteral("bridgeCard"));
    bridgeCard_->setFixedHeight(static_cast<int>(ConsoleMixerGeometry::kBridgeHeight));

    // Strips and master.
    stripRow_->setObjectName(QStringLiteral("stripRow"));
    spectrum_->setObjectName(QStringLiteral("spectrum"));
    stripLayout_ = new QHBoxLayout(stripRow_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(kStripRowSpacing);
    // The strips go in front of these two. The stretch at the end takes the spare width when the
    // row is wider than its cards, which keeps strips and master together on the left.
    stripLayout_->addWidget(master_);
    stripLayout_->addStretch(1);
    stripScroll_->setObjectName(QStringLiteral("stripScroll"));
    // No Tab stop of its own: it shows no focus, and Tab brings every control inside into view.
    stripScroll_->setFocusPolicy(Qt::NoFocus);
    stripScroll_->setFrameShape(QFrame::NoFrame);
    // arrange() sets the row's size itself. A resizable area would fit the row to the viewport and
    // undo that.
    stripScroll_->setWidgetResizable(false);
    stripScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll_->setWidget(stripRow_);
    // After setWidget(), which fills the row: the page's background shows beside the strips.
    stripRow_->setAutoFillBackground(false);
    stripScroll_->viewport()->setAutoFillBackground(false);

    auto* rowLayout = new QHBoxLayout(row_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(static_cast<int>(ConsoleMixerGeometry::kRowSpacing));
    rowLayout->addWidget(stripScroll_, 0, Qt::AlignTop);
    rowLayout->addWidget(consolePanel(spectrum_), 1);

    // Crossover.
    setPlainLabel(crossoverTitle_, QStringLiteral("CROSSOVER  /  HP + LP"));
    auto* crossover = new QWidget;
    auto* crossoverStack = new QVBoxLayout(crossover);
    crossoverStack->setContentsMargins(0, 0, 0, 0);
    crossoverStack->setSpacing(kCrossoverSpacing);
    crossoverStack->addWidget(crossoverTitle_, 0, Qt::AlignLeft);
    crossoverStack->addWidget(crossover_, 1);
    // Lets the plot take whatever the card's fixed height leaves, instead of insisting on a
    // minimum of its own.
    crossover_->setMinimumHeight(1);
    crossoverTitle_->setObjectName(QStringLiteral("crossoverTitle"));
    crossover_->setObjectName(QStringLiteral("crossoverResponse"));
    // This plot holds the curves of all buses, so it looks up a colour for each by id; a strip's
    // plot is given a single colour.
    crossover_->setColorSlots([this](const Uuid& id) { return presenter_.colorSlot(id); });
    crossoverCard_ = consolePanel(crossover);
    crossoverCard_->setObjectName(QStringLiteral("crossoverCard"));
    crossoverCard_->setFixedHeight(static_cast<int>(ConsoleMixerGeometry::kCrossoverHeight));

    auto* contentStack = new QVBoxLayout(content_);
    contentStack->setContentsMargins(0, 0, 0, 0);
    contentStack->setSpacing(static_cast<int>(ConsoleMixerGeometry::kRowSpacing));
    contentStack->addWidget(bridgeCard_);
    contentStack->addWidget(row_);
    contentStack->addWidget(crossoverCard_);

    pageScroll_->setObjectName(QStringLiteral("mixerScroll"));
    content_->setObjectName(QStringLiteral("content"));
    pageScroll_->setFocusPolicy(Qt::NoFocus);
    pageScroll_->setFrameShape(QFrame::NoFrame);
    // As with the strips, the content's size comes from arrange(), and so does the choice of
    // showing the vertical bar.
    pageScroll_->setWidgetResizable(false);
    pageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroll_->setWidget(content_);
    // Follows setWidget() for the same reason as with the strip row, which would otherwise fill
    // the content again.
    pageScroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    // arrange() subtracts this same inset twice from the page's width and height; a change here
    // alone would make its sizes wrong.
    outer->setContentsMargins(kInset, kInset, kInset, kInset);
    outer->addWidget(pageScroll_);

    // bus(id) is used without a check in both factories. That holds because refresh() reconciles
    // with ids taken from the presenter's current list, so a new row's bus exists.
    bridgeRows_ = std::make_unique<RowReconciler<Uuid>>(bridgeLayout_, [this](const Uuid& id) -> QWidget* {
        auto* item = new ConsoleBridgeItem(faces_, qtext(presenter_.bus(id)->name), id);
        return item;
    });
    stripRows_ = std::make_unique<RowReconciler<Uuid>>(stripLayout_, [this](const Uuid& id) -> QWidget* {
        return new ConsoleStrip(presenter_, faces_, *presenter_.bus(id), presenter_.colorSlot(id), responseFunction_);
    });

    // Needs both reconcilers, and so follows them; the watches start after the first fill.
    refresh();
    watch(this, [this] { refresh(); }, presenter_.busesChanged);
    // A new sample rate changes the curves and nothing else here, so it goes straight to the plots
    // without a refresh of rows and sizes.
    watch(
        this,
        [this] {
            const double rate = presenter_.sampleRate();
            crossover_->setSampleRate(rate);
            for (ConsoleStrip* s : strips()) s->setSampleRate(rate);
        },
        presenter_.sampleRateChanged);
}

ConsoleMixer::~ConsoleMixer() = default;

void ConsoleMixer::refresh() {
    const auto& buses = presenter_.buses();
    // Often does nothing: showResponses() drops the call while the crossover bands are unchanged,
    // as during a fader drag.
    showResponses(crossover_, buses);
    std::vector<Uuid> ids;
    ids.reserve(buses.size());
    for (const auto& bus : buses) ids.push_back(bus.id);
    // Rows are made, moved or removed first, so that the lookups by id below find a row for each
    // listed bus.
    bridgeRows_->reconcile(ids);
    stripRows_->reconcile(ids);
    noBusesHint_->setVisible(buses.empty());
    std::vector<Uuid> placed;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        // A repeated id keeps the strip of its first place.
        if (std::find(placed.begin(), placed.end(), buses[i].id) != placed.end()) continue;
        placed.push_back(buses[i].id);
        // Also runs for a strip made a moment ago; its plot then already has these bands and is
        // not evaluated again.
        if (ConsoleStrip* s = strip(buses[i].id)) s->setBus(buses[i], presenter_.colorSlot(buses[i].id));
        if (auto* item = static_cast<ConsoleBridgeItem*>(bridgeRows_->row(buses[i].id))) {
            item->setLabel(qtext(buses[i].name));
            // The reconciler puts the item into the layout, so its share is set here. With a
            // stretch of 1, like the master item's, three buses and the master get a quarter of
            // the free width each.
            bridgeLayout_->setStretchFactor(item, 1);
            bridgeLayout_->setAlignment(item, Qt::AlignVCenter);
        }
    }
    // Tab reads the page: each strip top to bottom, the strips left to right, the master, the spectrum.
    std::vector<QWidget*> stops;
    for (ConsoleStrip* s : strips()) {
        const auto own = s->tabStops();
        stops.insert(stops.end(), own.begin(), own.end());
    }
    const auto masterStops = master_->tabStops();
    stops.insert(stops.end(), masterStops.begin(), masterStops.end());
    const auto spectrumStops = tabStopsWithin(spectrum_);
    stops.insert(stops.end(), spectrumStops.begin(), spectrumStops.end());
    chainTabOrder(stops);
    // Last, because notes and texts set above change the least height and the note room that
    // arrange() asks the strips for.
    arrange();
}

// Works from the page's size to the geometry and from there to fixed widget sizes. Width comes
// first, since it decides how the notes wrap and whether the strips need a horizontal bar, and
// both add to the height. If the height then does not fit, the whole sum is done again for the
// width a vertical bar leaves.
void ConsoleMixer::arrange() {
    // Clamped at 0, as a page smaller than its insets would otherwise give a negative size.
    const int viewportWidth = std::max(0, width() - 2 * kInset);
    const int height = std::max(0, this->height() - 2 * kInset);
    // Counts the rows and not the buses, so a repeated id does not reserve width for a strip that
    // does not exist.
    const auto n = static_cast<int>(stripRows_->order().size());
    const std::vector<ConsoleStrip*> shown = strips();
    // The row's least height and the notes' room, at the strip width the page's width gives.
    int noteRoom = 0;
    // Runs the geometry twice: once without needs, to learn the strip width, then with the heights
    // measured at that width. It also sets the outer `noteRoom`, so the value used further down
    // belongs to the last call, the one whose geometry is applied.
    const auto withStrips = [&](int width) {
        const ConsoleMixerGeometry first = ConsoleMixerGeometry::compute(width, height, n);
        const int stripWidth = static_cast<int>(std::floor(first.stripWidth));
        // n strips and the master are n + 1 cards with n gaps between them. The widths are rounded
        // down so that the sum does not pass the area through rounding alone.
        const int rowWidth = n * stripWidth + static_cast<int>(std::floor(first.masterWidth)) + n * kStripRowSpacing;
        // The bar's size hint is used because the bar may not be on screen yet and its current
        // height would say nothing.
        const int bar = rowWidth > static_cast<int>(std::floor(first.stripArea)) ? stripScroll_->horizontalScrollBar()->sizeHint().height() : 0;
        // Starts from the master, and the loop raises it to the tallest card. With a master of
        // 400, strips of 450 and 430 and a bar of 12, `least` goes from 412 to 462 and stays
        // there.
        ConsoleMixerGeometry::StripNeeds needs{static_cast<double>(master_->minimumSizeHint().height() + bar), 0.0};
        noteRoom = 0;
        for (ConsoleStrip* s : shown) {
            needs.least = std::max(needs.least, static_cast<double>(s->leastHeight() + bar));
            // The longest note sets the room for all strips, which keeps their faders and knobs on
            // one line across the row.
            noteRoom = std::max(noteRoom, s->noteRoom(stripWidth));
        }
        needs.noteRoom = noteRoom;
        return ConsoleMixerGeometry::compute(width, height, n, needs);
    };
    ConsoleMixerGeometry g = withStrips(viewportWidth);
    // A vertical scroll bar takes its width from the content.
    int width = viewportWidth;
    if (g.scrollsVertically) {
        width = std::max(0, viewportWidth - pageScroll_->verticalScrollBar()->sizeHint().width());
        g = withStrips(width);
        // The second result could say that no scrolling is needed. The bar's width has already
        // been taken off, so the flag is held true and the bar is shown in the space left for it.
        g.scrollsVertically = true;
    }
    geometry_ = g;
    // Forced on or off, never left to Qt: a bar that came or went by itself would change the
    // viewport's width after the content was sized for it.
    pageScroll_->setVerticalScrollBarPolicy(g.scrollsVertically ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    content_->setFixedSize(width, static_cast<int>(std::lround(g.contentHeight)));

    const int stripWidth = static_cast<int>(std::floor(g.stripWidth));
    const int masterWidth = static_cast<int>(std::floor(g.masterWidth));
    for (ConsoleStrip* s : shown) {
        s->setFixedWidth(stripWidth);
        // Strips without a note get the room as well; theirs stays empty so that the rows of
        // controls line up.
        s->setNoteRoom(noteRoom);
    }
    master_->setFixedWidth(masterWidth);
    // The same sum as in withStrips(), now with the final widths; the two must stay alike, or the
    // bar reserved there would not match the bar shown here.
    const int rowWidth = n * stripWidth + masterWidth + n * kStripRowSpacing;
    const int area = static_cast<int>(std::floor(g.stripArea));
    const int rowHeight = static_cast<int>(std::lround(g.stripRowHeight));
    // The horizontal scroll bar sits under the strips, inside the row's height.
    const int bar = rowWidth > area ? stripScroll_->horizontalScrollBar()->sizeHint().height() : 0;
    // Cards of 900 in an area of 700 with a row height of 500 and a bar of 12 give a row of 900 by
    // 488 that scrolls. Cards of 600 give 700 by 500, with the layout's stretch filling the last
    // 100.
    stripRow_->setFixedSize(std::max(rowWidth, area), std::max(0, rowHeight - bar));
    stripScroll_->setFixedSize(area, rowHeight);
    row_->setFixedHeight(rowHeight);
}

// In the reconciler's order, which is the order on screen; refresh() relies on it for the Tab
// chain.
std::vector<ConsoleStrip*> ConsoleMixer::strips() const {
    std::vector<ConsoleStrip*> out;
    for (const Uuid& id : stripRows_->order())
        if (ConsoleStrip* s = strip(id)) out.push_back(s);
    return out;
}

// Null when the id has no strip. The cast holds because the factory given to `stripRows_` makes
// only ConsoleStrip.
ConsoleStrip* ConsoleMixer::strip(const Uuid& busId) const { return static_cast<ConsoleStrip*>(stripRows_->row(busId)); }

// The fixed sizes below the page do not follow it by themselves, so a resize has to work them out
// again.
void ConsoleMixer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ConsoleMixer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text size: the strips' least and their notes' room change with it.
    if (event->type() == QEvent::FontChange) arrange();
}

}  // namespace veltro
