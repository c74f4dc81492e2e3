/*
 * Keeps the whole text apart from what the base label shows, and re-cuts it whenever the text, the
 * width or the font changes. The size hints measure the whole text, never the cut one, so a
 * shortened label still asks for its full width and can grow back.
 */
#include "Views/Widgets/Kit/ElidedLabel.hpp"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

#include "Views/Support/PlainText.hpp"

namespace veltro {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Ink can reach past the advance, so the wider measure counts; the spare pixel keeps a label
    // given exactly its hint from being cut.
    const int width = std::max(metrics.horizontalAdvance(full_), metrics.boundingRect(full_).width()) + 1;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int width = full_.isEmpty() ? 0 : metrics.horizontalAdvance(QChar(0x2026)) + 1;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::setFullTextTip(bool on) {
    fullTextTip_ = on;
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
    // Setting only a changed text spares needless label updates when a resize leaves the cut as it
    // was.
    if (shown != text()) setPlainLabel(this, shown);
    if (!fullTextTip_) return;
    if (isElided())
        setPlainToolTip(this, full_);
    else if (!toolTip().isEmpty())
        setPlainToolTip(this, QString());
}

}  // namespace veltro
