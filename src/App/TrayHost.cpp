#include "App/TrayHost.hpp"

#include <QMenu>
#include <QSystemTrayIcon>

#include "Views/Components/SymbolIcon.hpp"

namespace veltro {

std::string traySymbolName(bool anyBusStalled, bool processing) {
    if (anyBusStalled) return "exclamationmark.triangle.fill";
    if (processing) return "waveform.circle.fill";
    return "waveform.circle";
}

namespace {

// A mid grey reads on light and dark panels alike.
constexpr QRgb kIconColour = 0xff8c8c8c;
constexpr int kIconPixels = 64;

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

    void setSymbol(const std::string& name) override {
        icon_.setIcon(SymbolIcon(QString::fromStdString(name), QColor::fromRgba(kIconColour), kIconPixels).icon());
    }

    QRect geometry() const override { return icon_.geometry(); }

private:
    QMenu menu_;
    QSystemTrayIcon icon_;
    std::function<void()> activate_;
};

}  // namespace

std::unique_ptr<TrayHost> makeSystemTrayHost() { return std::make_unique<SystemTrayHost>(); }

}  // namespace veltro
