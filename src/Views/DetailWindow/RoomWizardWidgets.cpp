/*
 * Builds small themed widgets whose colours are given as roles and looked up for the widget's
 * current appearance. The label and the symbol button store the colour they looked up, so they do
 * it again on a palette change, each with a flag that keeps its own restyling from starting
 * another round. The warning box and the bar background look their colour up at each paint and
 * store none. The phase badge follows the session's phase and places its dot and text by hand.
 */
#include "Views/DetailWindow/RoomWizardWidgets.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Components/RoleShapes.hpp"
#include "Views/Components/WidgetMapping.hpp"
#include "Views/Core/DetailWindow/RoomWizardRules.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {
constexpr int kWarningIconSize = 13;
}

RoleLabel::RoleLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent)
    : QLabel(parent), role_(role) {
    setFont(ViewTheme::font(style));
    setPlainLabel(this, text);
    applyRole();
}

void RoleLabel::setRole(ColorRole role) {
    if (role == role_) return;
    role_ = role;
    applyRole();
}

// setPalette in applyRole sends a PaletteChange to this handler before it returns. The applying_
// flag stops that one from recursing, while a change from outside, such as a switch between light
// and dark, still recolours the label.
void RoleLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applying_) applyRole();
}

void RoleLabel::applyRole() {
    applying_ = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
    setPalette(p);
    applying_ = false;
}

QWidget* makeStepTitle(const std::string& title, const std::string& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("stepTitle"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kTitleSpacing);
    // The labels are created without a parent; adding them to the box's layout makes the box their
    // owner.
    auto* heading = new RoleLabel(qtext(title), TextStyle::Headline, ColorRole::Primary);
    heading->setObjectName(QStringLiteral("stepTitleText"));
    auto* caption = new RoleLabel(qtext(subtitle), TextStyle::Caption, ColorRole::Secondary);
    caption->setObjectName(QStringLiteral("stepSubtitleText"));
    caption->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(caption);
    return box;
}

PhaseBadge::PhaseBadge(MeasurementSession& session, QWidget* parent)
    : QWidget(parent), session_(session), dot_(new RoleDot(ColorRole::Secondary, roomwizard::kBadgeDotSize, this)),
      text_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Secondary, this)) {
    setObjectName(QStringLiteral("statusBadge"));
    text_->setObjectName(QStringLiteral("statusBadgeText"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    watch(this, [this] { refresh(); }, session_.phase().changed);
    refresh();
}

void PhaseBadge::refresh() {
    ++refreshes_;
    const MeasurementPhase& phase = session_.phase().get();
    dot_->setRole(roomwizard::phaseColor(phase));
    setPlainLabel(text_, qtext(phase.displayName()));
    // Read after the text is set, since the hint depends on the text.
    const QSize text = text_->sizeHint();
    const QSize dot = dot_->size();
    const QSize needed(dot.width() + roomwizard::kLabelIconSpacing + text.width(),
                       std::max(dot.height(), text.height()));
    // The reserved size grows but does not shrink, so a change of phase seldom disturbs the
    // surroundings. With 80 x 16 reserved, a text that needs 60 x 16 changes nothing, and one that
    // needs 95 x 16 raises the size to 95 x 16 and announces it.
    if (needed.width() > size_.width() || needed.height() > size_.height()) {
        size_ = size_.expandedTo(needed);
        updateGeometry();
    }
    // A new text often leaves the badge's size as it was, and then no resize event comes to place
    // the children.
    placeContent();
}

void PhaseBadge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

// Children placed by hand: a layout would pass each text change on to the window.
void PhaseBadge::placeContent() {
    const QSize text = text_->sizeHint();
    const QSize dot = dot_->size();
    const int contentWidth = dot.width() + roomwizard::kLabelIconSpacing + text.width();
    // Centres dot and text as one group. In a width of 100, a dot of 8, a gap of 4 and a text of
    // 60 take 72, so the dot starts at 14 and the text at 26. Content wider than the badge starts
    // at 0, which keeps the dot in view and cuts the end of the text.
    const int left = std::max(0, (width() - contentWidth) / 2);
    dot_->setGeometry(left, (height() - dot.height()) / 2, dot.width(), dot.height());
    text_->setGeometry(left + dot.width() + roomwizard::kLabelIconSpacing, (height() - text.height()) / 2,
                       text.width(), text.height());
}

WarningBox::WarningBox(const std::string& text, const QString& icon, QWidget* parent)
    : QWidget(parent), text_(new RoleLabel(qtext(text), TextStyle::Caption, ColorRole::Secondary)) {
    setObjectName(QStringLiteral("warningBox"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* symbol = new RoleSymbol(icon, ColorRole::Secondary, kWarningIconSize);
    auto* layout = new QHBoxLayout(this);
    const int pad = roomwizard::kWarningPadding;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(roomwizard::kWarningSpacing);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // The stretch of 1 gives the spare width to the text, which wraps within it, while the symbol
    // keeps its own width.
    layout->addWidget(text_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The cast relies on the constructor having installed a QHBoxLayout. Widgets added later stand to
// the right of earlier ones.
void WarningBox::addTrailing(QWidget* widget) {
    static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

void WarningBox::paintEvent(QPaintEvent*) {
    DrawPlan plan;
    plan.roundedRect({0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())}, roomwizard::kWarningRadius,
                     PlanFill{PlanColor::named(ColorRole::Orange, roomwizard::kWarningOpacity), std::nullopt}, std::nullopt,
                     true);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PlanPainter::paint(painter, plan, ViewTheme::appearanceOf(this));
}

RoleSymbolButton::RoleSymbolButton(const char* label, const char* symbol, ColorRole role, ControlSize size,
                                   const char* objectName)
    : symbol_(QString::fromLatin1(symbol)), role_(role), size_(size) {
    setObjectName(QString::fromLatin1(objectName));
    setPlainButtonText(this, QString::fromUtf8(label));
    applyControlSize(this, size);
    restyle();
}

// restyle can change the button's own palette, so restyling_ guards against recursion as applying_
// does in RoleLabel.
void RoleSymbolButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !restyling_) restyle();
}

void RoleSymbolButton::restyle() {
    restyling_ = true;
    const QColor color = ViewTheme::color(role_, ViewTheme::appearanceOf(this));
    // A Primary button keeps the text colour it has; just its symbol is given the role's colour.
    if (role_ != ColorRole::Primary) setTextColor(this, color);
    // The symbol is two pixels larger than the button's text: a 13 pixel font gives a 15 pixel
    // symbol.
    setButtonSymbol(this, symbol_, color, controlSizeMetrics(size_).fontPixelSize + 2);
    restyling_ = false;
}

void BarBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ViewTheme::color(ColorRole::ControlBackground, ViewTheme::appearanceOf(this)));
}

}  // namespace veltro
