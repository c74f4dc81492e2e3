/*
 * Makes the text pieces of the mixer strips: a themed font at a pixel size, text cut to a number
 * of lines, a label colour, a painted tag and a painted button. Both widgets store colour roles
 * and ask the theme for the colours at each paint. setTextRole instead resolves its colour once
 * into a palette, so a caller has to run it again when the appearance changes.
 */
#include "Views/MixerPages/Common/StripParts.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

QFont stripFont(int pixelSize, FontWeight weight, bool monospaced) {
    QFont font = ViewTheme::font(TextStyle::Body, weight, monospaced);
    font.setPixelSize(ViewTheme::textPixels(pixelSize));
    return font;
}

// Lays the text out line by line and stops early at the first line that has to be cut. `lines`
// must be at least 1: with 0 the count below never matches and the text wraps without a limit.
QString cutToLines(const QString& text, const QFont& font, int width, int lines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList kept;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // First index after this line. The test below reads the characters on both sides of it, so
        // it first checks that both exist.
        const int end = line.textStart() + line.textLength();
        // A word wider than the line would be broken inside without a mark: the line is cut with
        // "…" there instead, as the last line is.
        const bool inWord = end < text.size() && end > line.textStart() && text.at(end - 1).isLetterOrNumber() &&
                            text.at(end).isLetterOrNumber();
        // With `lines` 2, the first line is kept as it is and the second meets 1 + 1 == 2. All the
        // remaining text goes to elidedText, not just this line, so that "…" appears only when
        // something is really left over.
        if (kept.size() + 1 == lines || inWord) {
            const QString rest = text.mid(line.textStart());
            kept << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        kept << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // A wrapped line ends in the blank it broke at.
    for (qsizetype i = 0; i + 1 < kept.size(); ++i)
        while (kept[i].endsWith(QLatin1Char(' '))) kept[i].chop(1);
    return kept.join(QLatin1Char('\n'));
}

// A label draws with WindowText and a button with ButtonText, so both are set. The widget's
// earlier palette is replaced as a whole.
void setTextRole(QWidget* widget, ColorRole role, Appearance appearance, double opacity) {
    QPalette palette;
    const QColor color = ViewTheme::color(role, appearance, opacity);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

StripBadge::StripBadge(const QString& text, ColorRole color, const QFont& font, double fill, double radius, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), fill_(fill), radius_(radius) {
    setFont(font);
    fitText();
}

// Text 14 wide in a font 12 high gives 18 by 14: centred, that leaves 2 at each side and 1 above
// and below.
void StripBadge::fitText() {
    const QFontMetrics metrics(font());
    setFixedSize(metrics.horizontalAdvance(text_) + 4, metrics.height() + 2);
}

void StripBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitText();
}

void StripBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, ViewTheme::color(color_, appearance, fill_));
    painter.setPen(ViewTheme::color(color_, appearance));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

StripToggle::StripToggle(const QString& text, QSize size, const QFont& font, double radius, QWidget* parent)
    : QAbstractButton(parent), radius_(radius) {
    setText(text);
    setFont(font);
    setFixedSize(size);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void StripToggle::setLook(ColorRole text, std::optional<ColorRole> background, double backgroundOpacity) {
    textRole_ = text;
    background_ = background;
    backgroundOpacity_ = backgroundOpacity;
    update();
}

void StripToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    if (background_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, ViewTheme::color(*background_, appearance, backgroundOpacity_));
    }
    painter.setPen(ViewTheme::color(textRole_, appearance));
    painter.drawText(rect(), Qt::AlignCenter, text());
    // Drawn last, over background and text, and drawn in by 1 on each side because a widget cannot
    // paint outside its own bounds.
    if (showsFocusRing(this)) paintFocusRing(painter, QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), radius_, this);
}

}  // namespace veltro
