#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/MediaKeys.hpp"

struct xcb_connection_t;

namespace veltro {

// The volume keys through a key grab on an X11 display: while armed, the
// keycodes of XF86AudioRaiseVolume, XF86AudioLowerVolume and XF86AudioMute are
// grabbed on the root window with any modifiers on a connection of our own,
// whose reader thread turns presses and releases into data words and posts
// them to the main executor. Detectable auto-repeat makes a held key arrive as
// repeated presses (marked as repeats). A grabbed key cannot be passed on to
// the desktop, so nothing is grabbed while disarmed.
//
// Available when a display opens and the session is not Wayland (under
// XWayland a root-window grab does not reach the desktop's keys). Main thread
// only, except the reader thread.
class X11MediaKeys final : public MediaKeys {
public:
    explicit X11MediaKeys(Executor& mainExecutor);
    ~X11MediaKeys() override;
    X11MediaKeys(const X11MediaKeys&) = delete;
    X11MediaKeys& operator=(const X11MediaKeys&) = delete;

    bool available() override;
    bool requestAccess() override { return available(); }  // nothing to ask for
    bool hasAccessPrompt() const override { return false; }
    bool arm(Handler handler) override;
    void disarm() override;
    void reenable() override {}  // a grab is never turned off by the server
    bool isArmed() const override { return connection_ != nullptr; }
    bool hasSettingsPage() const override { return false; }
    void openSettings() override;

    // X keysyms of the three keys.
    static constexpr std::uint32_t kRaiseVolumeKeysym = 0x1008FF13;
    static constexpr std::uint32_t kLowerVolumeKeysym = 0x1008FF11;
    static constexpr std::uint32_t kMuteKeysym = 0x1008FF12;

private:
    struct Grab {
        std::uint8_t keycode = 0;
        std::uint32_t mediaKey = 0;  // key code of the data word
    };
    struct Delivery;

    void readEvents();
    void releaseConnection();

    Executor& executor_;
    Logger logger_{"MediaKeys"};
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::vector<Grab> grabs_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread reader_;
    std::shared_ptr<Delivery> delivery_;
};

}  // namespace veltro
