/*
 * Provides the small widgets the wizard's steps share, with colors looked up by role for the
 * widget's current appearance. The label and the symbol button store the looked-up color and renew
 * it on a palette change, with a flag that keeps their own change from starting another round; the
 * painted backgrounds look it up at each paint. The phase badge works without a layout: refresh()
 * and resizeEvent() place its dot and text by hand and ask the parent for a new layout only when
 * the room needed has changed.
 */
#include "Views/RoomWizard/RoomWizardWidgets.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {
constexpr int kWarningIconSize = 13;
}

RoleLabel::RoleLabel(const QString& text, TextStyle style, ColorRole role, QWidget* parent, Wrap wrap)
    : WrappedLabel(wrap, parent), role_(role) {
    setFont(ViewTheme::font(style));
    setPlainLabel(this, text);
    applyRole();
}

void RoleLabel::setRole(ColorRole role) {
    if (role == role_) return;
    role_ = role;
    applyRole();
}

// setPalette() in applyRole() raises a PaletteChange on this same label. Without the flag the two
// would call each other without end.
void RoleLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applying_) applyRole();
}

void RoleLabel::applyRole() {
    applying_ = true;
    // Starts from the label's current palette, so only the text color is replaced.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
    setPalette(p);
    applying_ = false;
}

// The labels are created without a parent and become children of the box through its layout; the
// caller owns the box through the given parent or the layout it goes into.
QWidget* makeStepTitle(const std::string& title, const std::string& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("stepTitle"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kTitleSpacing);
    auto* heading = new RoleLabel(qtext(title), TextStyle::Headline, ColorRole::Primary);
    heading->setObjectName(QStringLiteral("stepTitleText"));
    auto* caption = new RoleLabel(qtext(subtitle), TextStyle::Caption, ColorRole::Secondary, nullptr, Wrap::words);
    caption->setObjectName(QStringLiteral("stepSubtitleText"));
    layout->addWidget(heading);
    layout->addWidget(caption);
    return box;
}

PhaseBadge::PhaseBadge(ReadOnlyObservable<MeasurementPhase>& phase, QWidget* parent)
    : QWidget(parent), phase_(phase), dot_(new RoleDot(ColorRole::Secondary, roomwizard::kBadgeDotSize, this)),
      text_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Secondary, this, Wrap::words)) {
    setObjectName(QStringLiteral("statusBadge"));
    dot_->setObjectName(QStringLiteral("statusBadgeDot"));
    text_->setObjectName(QStringLiteral("statusBadgeText"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A parent layout asks heightForWidth() only of widgets whose policy says so; without this a
    // wrapped text would not get its extra lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    watch(this, [this] { refresh(); }, phase_.changed);
    // A font change is delivered to the label and not to the badge, so the badge has to listen in.
    text_->installEventFilter(this);
    refresh();
}

bool PhaseBadge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::FontChange) {
        // The size only grows while the text changes; a new font starts it again.
        size_ = QSize();
        refresh();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

// Measures the text as one line in a practically unlimited rectangle, plus one pixel so that the
// label is a little wider than its text.
int PhaseBadge::lineWidth() const {
    return QFontMetrics(text_->font()).boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextSingleLine, text_->text()).width() + 1;
}

// What a badge of this width leaves for the text after dot and spacing, and 0 when it is narrower
// than those two.
int PhaseBadge::textRoom(int width) const {
    return std::max(0, width - dot_->width() - roomwizard::kLabelIconSpacing);
}

// Asks for the dot, the spacing and at most kMinimumTextWidth of text, so a long phase name can
// wrap instead of forcing the pane wide. A text part below zero counts as none.
QSize PhaseBadge::minimumSizeHint() const {
    const int text = std::min(size_.width() - dot_->width() - roomwizard::kLabelIconSpacing, kMinimumTextWidth);
    return {dot_->width() + roomwizard::kLabelIconSpacing + std::max(0, text), size_.height()};
}

// One line is enough while the text fits; otherwise the label's wrapped height counts, but never
// less than size_ asks for. The width passed on is at least 1, even with no room left.
int PhaseBadge::heightForWidth(int width) const {
    const int room = textRoom(width);
    if (lineWidth() <= room) return size_.height();
    return std::max(size_.height(), text_->heightForWidth(std::max(room, 1)));
}

void PhaseBadge::refresh() {
    ++refreshes_;
    const MeasurementPhase& phase = phase_.get();
    dot_->setRole(roomwizard::phaseColor(phase));
    setPlainLabel(text_, qtext(phase.displayName()));
    const QSize dot = dot_->size();
    const QSize needed(dot.width() + roomwizard::kLabelIconSpacing + lineWidth(),
                       std::max(dot.height(), text_->heightForWidth(lineWidth())));
    // A wider text, or one that wraps onto another count of lines, asks for a new layout.
    if (needed.width() > size_.width() || needed.height() > size_.height() || heightForWidth(width()) != askedHeight_) {
        // Has to come before the next line, since heightForWidth() reads the height from size_.
        size_ = size_.expandedTo(needed);
        askedHeight_ = heightForWidth(width());
        updateGeometry();
    }
    // Runs even when no new layout was asked for, because another text width moves the centered
    // content.
    placeContent();
}

void PhaseBadge::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width may wrap the text onto more lines than the height given holds.
    if (heightForWidth(width()) != askedHeight_) {
        // Remembered before asking, so a resize that needs the same height does not ask again and
        // layout and resize cannot chase each other.
        askedHeight_ = heightForWidth(width());
        updateGeometry();
    }
    placeContent();
}

// Children placed by hand: a layout would pass each text change on to the window.
void PhaseBadge::placeContent() {
    // Centers dot and text as one block. In a width of 100 with a dot of 8, a spacing of 4 and a
    // line of 48, the content is 60 wide, the dot starts at 20 and the text at 32. Where space is
    // short, left and top stop at 0, so the beginning of the text stays in view.
    const QSize dot = dot_->size();
    const int room = textRoom(width());
    const int line = QFontMetrics(text_->font()).height();
    const int textWidth = std::min(lineWidth(), room);
    const int textHeight = text_->heightForWidth(std::max(textWidth, 1));
    const int contentWidth = dot.width() + roomwizard::kLabelIconSpacing + textWidth;
    const int left = std::max(0, (width() - contentWidth) / 2);
    const int top = std::max(0, (height() - textHeight) / 2);
    // The dot stays beside the first line.
    dot_->setGeometry(left, top + (line - dot.height()) / 2, dot.width(), dot.height());
    text_->setGeometry(left + dot.width() + roomwizard::kLabelIconSpacing, top, textWidth, textHeight);
}

WarningBox::WarningBox(const std::string& text, const QString& icon, QWidget* parent)
    : QWidget(parent), text_(new RoleLabel(qtext(text), TextStyle::Caption, ColorRole::Secondary, nullptr, Wrap::words)) {
    setObjectName(QStringLiteral("warningBox"));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* symbol = new RoleSymbol(icon, ColorRole::Secondary, kWarningIconSize);
    auto* layout = new QHBoxLayout(this);
    const int pad = roomwizard::kWarningPadding;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(roomwizard::kWarningSpacing);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(text_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The cast holds because the constructor installs a QHBoxLayout. The widget gets no stretch while
// the text has 1, so spare width goes to the text and the widget stays at the right.
void WarningBox::addTrailing(QWidget* widget) {
    static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

// Paints only the tinted background; Qt draws the symbol, the text and a trailing widget over it
// afterwards.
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
    setPlainButtonText(this, qtext(label));
    applyControlSize(this, size);
    // Comes last, as it reads the symbol, role and size set above.
    restyle();
}

void RoleSymbolButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !restyling_) restyle();
}

void RoleSymbolButton::restyle() {
    restyling_ = true;
    const QColor color = ViewTheme::color(role_, ViewTheme::appearanceOf(this));
    // A Primary button keeps the text color it has; its symbol is colored either way.
    if (role_ != ColorRole::Primary) setTextColor(this, color);
    // The symbol is two pixels larger than the font: 14 for a font of 12.
    setButtonSymbol(this, symbol_, color, controlSizeMetrics(size_).fontPixelSize + 2);
    restyling_ = false;
}

void BarBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ViewTheme::color(ColorRole::ControlBackground, ViewTheme::appearanceOf(this)));
}

}  // namespace veltro
