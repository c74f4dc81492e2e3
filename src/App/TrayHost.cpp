#include "App/TrayHost.hpp"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "App/AppIcon.hpp"
#include "Views/Widgets/Controls/SymbolIcon.hpp"

namespace veltro {

std::string traySymbolName(bool anyBusStalled, bool processing) {
    if (anyBusStalled) return "exclamationmark.triangle.fill";
    if (processing) return "waveform.circle.fill";
    return "waveform.circle";
}

std::string trayToolTip(bool anyBusStalled, bool processing) {
    std::string text = processing ? "Veltro DSP: processing" : "Veltro DSP: stopped";
    if (anyBusStalled) text += " (an output stalled)";
    return text;
}

namespace {

constexpr int kIconPixels = 64;
constexpr int kBadgePixels = 30;

// The application's icon with the state's symbol as a badge in its lower right corner.
QIcon badgedIcon(const std::string& symbol) {
    QImage image = appicon::icon().pixmap(kIconPixels, kIconPixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(kIconPixels, kIconPixels)) image = appicon::image(kIconPixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(kIconPixels - kBadgePixels, kIconPixels - kBadgePixels, kBadgePixels, kBadgePixels);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xff, 0xff));
    painter.drawEllipse(badge);
    const bool stalled = symbol == traySymbolName(true, false);
    SymbolIcon::paint(painter, badge.adjusted(4, 4, -4, -4), QString::fromStdString(symbol),
                      stalled ? QColor(0xd9, 0x8c, 0x00) : QColor(0x1f, 0x9d, 0x55));
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

class SystemTrayHost final : public TrayHost {
public:
    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void show(std::function<void()> activate) override {
        activate_ = std::move(activate);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && activate_) activate_();
        });
        QAction* open = menu_.addAction(QStringLiteral("Open panel"));
        QObject::connect(open, &QAction::triggered, &icon_, [this] {
            if (activate_) activate_();
        });
        icon_.setContextMenu(&menu_);
        icon_.show();
    }

    // Idle: the installed theme icon by its name; processing or a stall: that icon with a badge.
    void setSymbol(const std::string& name) override {
        icon_.setIcon(name == traySymbolName(false, false) ? appicon::icon() : badgedIcon(name));
    }

    void setToolTip(const std::string& text) override { icon_.setToolTip(QString::fromStdString(text)); }

    QRect geometry() const override { return icon_.geometry(); }

private:
    QMenu menu_;
    QSystemTrayIcon icon_;
    std::function<void()> activate_;
};

}  // namespace

std::unique_ptr<TrayHost> makeSystemTrayHost() { return std::make_unique<SystemTrayHost>(); }

}  // namespace veltro
