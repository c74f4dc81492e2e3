/*
 * Measures the title in the bold application font, adds the frame's allowance and limits the sum
 * to the screen of the dialog's parent window, or of the dialog itself when it has no parent.
 */
#include "Views/Support/TitleWidth.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace veltro {

int TitleWidth::needed(const QWidget& dialog, const QString& title) {
    if (title.isEmpty()) return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    const int wanted = QFontMetrics(font).horizontalAdvance(title) + kFrameButtons;
    const QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : &dialog;
    const QScreen* screen = owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return wanted;
    // With 1920 free pixels the limit is 1920 - 2 * 24 = 1872.
    return std::min(wanted, screen->availableGeometry().width() - 2 * kScreenMargin);
}

}  // namespace veltro
