#pragma once

#include <QIcon>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

namespace veltro {

// The symbol the tray shows, first match: a stalled bus, processing, idle.
std::string traySymbolName(bool anyBusStalled, bool processing);
// The tray's icon for a symbol: idle, the application's icon; else that icon with the symbol as a
// badge, drawn at the size the tray shows it, its renders kept by symbol.
QIcon trayIcon(const std::string& symbol);
// The tray icon's tooltip: the processing state, and a stalled output; while processing waits or
// stalled, `trouble` says why ("waiting: …").
std::string trayToolTip(bool anyBusStalled, bool processing, const std::string& trouble = {});

// The desktop's tray as the application uses it: one icon, a click, and a
// one-item menu for hosts that never deliver clicks.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual bool isAvailable() const = 0;
    // Shows the icon; `activate` runs on a click and on the menu's "Open panel".
    virtual void show(std::function<void()> activate) = 0;
    virtual void setSymbol(const std::string& name) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    // The icon's place on screen; empty where the host does not say.
    virtual QRect geometry() const = 0;
};

// The system tray of the desktop.
std::unique_ptr<TrayHost> makeSystemTrayHost();

}  // namespace veltro
