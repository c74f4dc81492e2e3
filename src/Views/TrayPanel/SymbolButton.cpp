/*
 * Draws a symbol button entirely by itself: symbol and role are stored, and the colour is looked
 * up at each paint, so a change of appearance needs only a repaint.
 */
#include "Views/TrayPanel/SymbolButton.hpp"

#include <QPainter>

#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"

namespace veltro {

SymbolButton::SymbolButton(const QString& symbol, ColorRole role, int size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), role_(role), size_(size) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setSymbol(const QString& symbol, ColorRole role) {
    // Called on each panel refresh, so an unchanged symbol and role cost no repaint.
    if (symbol == symbol_ && role == role_) return;
    symbol_ = symbol;
    role_ = role;
    update();
}

// Two pixels per side hold the focus ring: a symbol of 16 asks for 20 by 20 and is painted at (2,
// 2).
QSize SymbolButton::sizeHint() const { return {size_ + 4, size_ + 4}; }

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), QSizeF(size_, size_));
    QColor color = ViewTheme::color(role_, ViewTheme::appearanceOf(this));
    if (isDown()) color.setAlphaF(color.alphaF() * 0.6f);
    SymbolIcon::paint(painter, box, symbol_, color);
    if (showsFocusRing(this)) paintFocusRing(painter, QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 3.0, this);
}

}  // namespace veltro
