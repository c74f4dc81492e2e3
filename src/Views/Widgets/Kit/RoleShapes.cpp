/*
 * Small fixed-size widgets that paint a symbol, a dot and a one-pixel line in theme colours. They
 * store a colour role rather than a colour and resolve it at each paint, so a repaint picks up the
 * current appearance. Setters repaint only on a real change.
 */
#include "Views/Widgets/Kit/RoleShapes.hpp"

#include <QPainter>

#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

RoleSymbol::RoleSymbol(const QString& name, ColorRole role, int size, QWidget* parent)
    : QWidget(parent), name_(name), role_(role) {
    setFixedSize(size, size);
    // Clicks go to the widget underneath, so a symbol placed on a row or button doesn't block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("symbol-") + name);
}

void RoleSymbol::set(const QString& name, ColorRole role) {
    if (name == name_ && role == role_) return;
    name_ = name;
    role_ = role;
    // The object name carries the symbol's name, so it must change along with it for lookups by
    // name to hold.
    setObjectName(QStringLiteral("symbol-") + name);
    update();
}

void RoleSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), name_, ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
}

RoleDot::RoleDot(ColorRole role, int size, QWidget* parent) : QWidget(parent), role_(role) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoleDot::setRole(ColorRole role) {
    if (role == role_) return;
    role_ = role;
    update();
}

void RoleDot::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void RoleDot::paintEvent(QPaintEvent*) {
    // An unlit dot paints nothing but keeps its fixed size, so switching it moves no neighbours.
    if (!lit_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
    painter.drawEllipse(QRectF(rect()));
}

DividerLine::DividerLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DividerLine::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ViewTheme::color(ColorRole::Divider, ViewTheme::appearanceOf(this)));
}

}  // namespace veltro
