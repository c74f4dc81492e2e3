/*
 * Draws a prominent button whose colours all follow from one tint. setLook() stores the tint and
 * symbol, and restyle() turns them into a style sheet and an icon for the current appearance. The
 * label colour is worked out from the fill each time, so the icon and the focus ring use the same
 * one.
 */
#include "Views/Widgets/Controls/StartStopButton.hpp"

#include <QPainter>

#include <algorithm>

#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

StartStopButton::StartStopButton(std::function<void()> press, QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("startStop"));
    applyControlSize(this, ControlSize::Large);
    QFont bold = font();
    bold.setWeight(QFont::Bold);  // semibold renders as bold
    setFont(bold);
    setAutoDefault(false);
    markWindowWideAction(this);
    connect(this, &QPushButton::clicked, this, [press = std::move(press)] {
        // An empty `press` is allowed; the click then does nothing.
        if (press) press();
    });
}

void StartStopButton::setLook(const std::string& text, const std::string& symbol, ColorRole tint) {
    setPlainButtonText(this, qtext(text));
    tint_ = tint;
    symbol_ = symbol;
    restyle();
}

void StartStopButton::restyle() {
    const QColor fill = ViewTheme::color(tint_, ViewTheme::appearanceOf(this));
    const ControlSizeMetrics large = controlSizeMetrics(ControlSize::Large);
    // The padding rule is appended last because, between style rules of equal weight, the later
    // one wins.
    const QString sheet = prominentButtonStyle(fill) + QStringLiteral("QPushButton { padding: %1px %2px; }")
                                                           .arg(large.verticalPadding)
                                                           .arg(large.horizontalPadding);
    // Setting a style sheet makes Qt polish the widget again even when the text is the same, so an
    // unchanged one is skipped.
    if (styleSheet() != sheet) setStyleSheet(sheet);
    // The symbol in the label's colour on the fill, a little taller than the label's text.
    if (!symbol_.empty()) setButtonSymbol(this, qtext(symbol_), labelColor(), large.fontPixelSize + 3);
}

QSize StartStopButton::sizeHint() const {
    // The minimum is for the label, so the padding of both sides is added: with a padding of 10
    // the button is at least 64 + 2 * 10 = 84 wide.
    const QSize own = QPushButton::sizeHint();
    return {std::max(own.width(), kLabelMinWidth + 2 * controlSizeMetrics(ControlSize::Large).horizontalPadding), own.height()};
}

QSize StartStopButton::minimumSizeHint() const { return sizeHint(); }

QColor StartStopButton::labelColor() const {
    const QColor fill = ViewTheme::color(tint_, ViewTheme::appearanceOf(this));
    // Lightness is the mean of the largest and smallest channel. A fill of (255, 230, 120) has
    // (255 + 120) / 510 = 0.74 and takes black; (0, 122, 255) has 0.5 and takes white.
    return fill.lightnessF() > 0.7f ? QColor(Qt::black) : QColor(Qt::white);
}

void StartStopButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!showsFocusRing(this)) return;
    QPainter painter(this);
    // Inside the 5-px rounded fill, clear of its edge.
    paintFocusRing(painter, QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3.0, labelColor());
}

}  // namespace veltro
