/*
 * Sends the X11 startup-notification "remove" message over a short-lived connection of its own.
 * The text is built first as a quoted string, then cut into client messages that are sent to the
 * root window of the display's default screen. Without xcb the sending half is replaced by a stub
 * that reports failure.
 */
#include "Platform/Desktop/StartupNotification.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef VELTRO_HAVE_XCB
#include <xcb/xcb.h>

#include <memory>
#endif

namespace veltro::startupnotification {

// Quotes and backslashes are always escaped, but only a space adds the surrounding quotes. For
// example, the id a b"c becomes remove: ID="a b\"c", while abc stays remove: ID=abc.
std::string removeMessage(const std::string& startupId) {
    std::string value;
    bool quote = false;
    for (const char c : startupId) {
        if (c == ' ') quote = true;
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    return "remove: ID=" + (quote ? "\"" + value + "\"" : value);
}

#ifdef VELTRO_HAVE_XCB
namespace {

// Creates the atom if the server does not know it yet, and answers XCB_ATOM_NONE when no reply
// comes.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

bool complete(const std::string& startupId) {
    const char* display = std::getenv("DISPLAY");
    if (startupId.empty() || display == nullptr || display[0] == '\0') return false;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        // A failed xcb_connect still returns an object that has to be released.
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    const bool ok = screen != nullptr && begin != XCB_ATOM_NONE && more != XCB_ATOM_NONE;
    if (ok) {
        // The messages name a window of the sender's; an unmapped one of our own does.
        const xcb_window_t sender = xcb_generate_id(connection);
        // The values must follow the ascending bit order of the mask: override-redirect first,
        // then the event mask.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // The text with its closing NUL, in pieces of 20 bytes: the first as BEGIN, the rest as more.
        const std::string text = removeMessage(startupId);
        // A 30-character id gives 11 + 30 + 1 = 42 bytes, sent as pieces of 20, 20 and 2; the
        // zeroed event pads the last one.
        const std::size_t length = text.size() + 1;
        for (std::size_t at = 0; at < length; at += 20) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = sender;
            event.type = at == 0 ? begin : more;
            const std::size_t piece = std::min<std::size_t>(20, length - at);
            std::memcpy(event.data.data8, text.c_str() + at, piece);
            xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_destroy_window(connection, sender);
        // Waiting for this reply makes sure the server has handled the buffered messages before
        // the connection closes.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // a round trip
    }
    xcb_disconnect(connection);
    return ok;
}
#else
bool complete(const std::string&) { return false; }
#endif

}  // namespace veltro::startupnotification
