#pragma once
// A system tray host on the X server DISPLAY names, on a connection and a thread of its own, as a
// desktop panel's tray is: it owns the tray selection, docks every icon that asks (the icon's
// window is reparented into the tray's visible strip, sized and mapped, and told it is embedded),
// so icons are shown and painted as on a desktop. Counts the icons it docked.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace veltro::bench {

class TrayDock {
public:
    TrayDock() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        strip_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1,
                                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // A strip at the top right of the screen, above other windows, as a panel's tray.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, strip_, screen->root,
                          static_cast<std::int16_t>(screen->width_in_pixels - kStripWidth), 0, kStripWidth, kIcon, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, strip_);
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        xembed_ = atom("_XEMBED");
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        const std::uint32_t horizontal = 0;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, strip_, atom("_NET_SYSTEM_TRAY_ORIENTATION"),
                            XCB_ATOM_CARDINAL, 32, 1, &horizontal);
        xcb_set_selection_owner(connection_, strip_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = screen->root;
        announce.type = atom("MANAGER");
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = strip_;
        xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&announce));
        xcb_flush(connection_);
        thread_ = std::thread([this] { serve(); });
    }
    TrayDock(const TrayDock&) = delete;
    TrayDock& operator=(const TrayDock&) = delete;
    ~TrayDock() {
        if (thread_.joinable()) {
            stop_ = true;
            // Wakes the thread's wait with a message to the strip.
            xcb_connection_t* waker = xcb_connect(nullptr, nullptr);
            xcb_client_message_event_t wake{};
            wake.response_type = XCB_CLIENT_MESSAGE;
            wake.format = 32;
            wake.window = strip_;
            wake.type = XCB_ATOM_NONE;
            xcb_send_event(waker, 0, strip_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
            xcb_flush(waker);
            thread_.join();
            xcb_disconnect(waker);
        }
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    bool running() const { return thread_.joinable(); }
    // Icons docked so far.
    long docked() const { return docked_; }

private:
    static constexpr std::uint16_t kIcon = 24;
    static constexpr std::uint16_t kStripWidth = 8 * kIcon;

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = XCB_ATOM_NONE;
        if (reply != nullptr) a = reply->atom;
        std::free(reply);
        return a;
    }

    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (event == nullptr) return;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // SYSTEM_TRAY_REQUEST_DOCK: the icon's window is the third word.
                if (message->type == opcode_ && message->data.data32[1] == 0) dock(message->data.data32[2]);
            }
            std::free(event);
        }
    }

    void dock(xcb_window_t icon) {
        const auto slot = static_cast<std::int16_t>((docked_ % 8) * kIcon);
        xcb_reparent_window(connection_, icon, strip_, slot, 0);
        const std::uint32_t size[] = {kIcon, kIcon};
        xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(connection_, icon);
        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed_;
        notify.data.data32[0] = XCB_CURRENT_TIME;
        notify.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        notify.data.data32[3] = strip_;
        notify.data.data32[4] = 0;  // protocol version
        xcb_send_event(connection_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
        ++docked_;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t strip_ = 0;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    xcb_atom_t xembed_ = XCB_ATOM_NONE;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> docked_{0};
};

}  // namespace veltro::bench
