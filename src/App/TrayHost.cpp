#include "App/TrayHost.hpp"

#include <QAction>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "App/AppIcon.hpp"
#include "Views/Support/DrawnIcon.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"

namespace veltro {

std::string traySymbolName(bool anyBusStalled, bool processing) {
    if (anyBusStalled) return "exclamationmark.triangle.fill";
    if (processing) return "waveform.circle.fill";
    return "waveform.circle";
}

std::string trayToolTip(bool anyBusStalled, bool processing, const std::string& trouble) {
    std::string text = processing ? "Veltro DSP: processing" : "Veltro DSP: stopped";
    if (!trouble.empty()) text += " (" + trouble + ")";
    else if (anyBusStalled) text += " (an output stalled)";
    return text;
}

namespace {

// The badge's share of the icon's side.
constexpr double kBadgeShare = 30.0 / 64.0;

// The application's icon with the state's symbol as a badge in its lower right corner, drawn at
// the size the tray shows it.
QImage badgedImage(const std::string& symbol, QSize pixels) {
    const int side = std::min(pixels.width(), pixels.height());
    QImage image = appicon::icon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(side, side)) image = appicon::image(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double badgeSide = side * kBadgeShare;
    const QRectF badge(side - badgeSide, side - badgeSide, badgeSide, badgeSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.drawEllipse(badge);
    const bool stalled = symbol == traySymbolName(true, false);
    const double inset = badgeSide * (4.0 / 30.0);
    SymbolIcon::paint(painter, badge.adjusted(inset, inset, -inset, -inset), QString::fromStdString(symbol),
                      stalled ? QColor(0xd9, 0x8c, 0x00) : QColor(0x1f, 0x9d, 0x55));
    painter.end();
    return image;
}

}  // namespace

QIcon trayIcon(const std::string& symbol) {
    if (symbol == traySymbolName(false, false)) return appicon::icon();
    return DrawnIcon::make(QStringLiteral("veltro-tray:") + QString::fromStdString(symbol),
                           [symbol](QSize pixels, QIcon::Mode) { return badgedImage(symbol, pixels); });
}

namespace {

class SystemTrayHost final : public TrayHost {
public:
    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void show(std::function<void()> activate) override {
        activate_ = std::move(activate);
        QSystemTrayIcon& icon = made();
        QObject::connect(&icon, &QSystemTrayIcon::activated, &icon, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && activate_) activate_();
        });
        QAction* open = menu_->addAction(QStringLiteral("Open panel"));
        QObject::connect(open, &QAction::triggered, &icon, [this] {
            if (activate_) activate_();
        });
        icon.setContextMenu(menu_.get());
        icon.show();
    }

    // Idle: the installed theme icon by its name; processing or a stall: that icon with a badge.
    void setSymbol(const std::string& name) override {
        made().setIcon(trayIcon(name));
    }

    void setToolTip(const std::string& text) override { made().setToolTip(QString::fromStdString(text)); }

    QRect geometry() const override { return icon_ ? icon_->geometry() : QRect(); }

private:
    // The icon and its menu are made on first use: making the icon asks the desktop which tray
    // protocol it speaks, which a launch need not wait for.
    QSystemTrayIcon& made() {
        if (!icon_) {
            menu_ = std::make_unique<QMenu>();
            icon_ = std::make_unique<QSystemTrayIcon>();
        }
        return *icon_;
    }

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void()> activate_;
};

}  // namespace

std::unique_ptr<TrayHost> makeSystemTrayHost() { return std::make_unique<SystemTrayHost>(); }

}  // namespace veltro
