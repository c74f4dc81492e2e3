/*
 * Arming opens a private X connection, grabs the keycodes of the three volume keys, and starts a
 * reader thread that posts each press and release to the main executor. The handler sits in a
 * shared Delivery object that queued events reach only through a weak pointer. Disarming wakes the
 * reader through a pipe and joins it before the handler, the grabs and the connection go, so the
 * reader can use the connection and grab list without a lock.
 */
#include "Platform/Desktop/X11/X11MediaKeys.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {

// Either sign is enough: a non-empty WAYLAND_DISPLAY counts even when XDG_SESSION_TYPE names
// something else.
bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

// Waits until the server has handled every request sent before.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

// The handler as the posted events find it; cleared when disarmed, so that an
// event still queued on the executor reaches nobody.
struct X11MediaKeys::Delivery {
    std::mutex mutex;
    Handler handler;
};

X11MediaKeys::X11MediaKeys(Executor& mainExecutor) : executor_(mainExecutor) {}

X11MediaKeys::~X11MediaKeys() { disarm(); }

bool X11MediaKeys::available() {
    if (waylandSession()) return false;
    // While armed, the existing connection answers, so no second one is opened.
    if (connection_) return xcb_connection_has_error(connection_) == 0;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

bool X11MediaKeys::arm(Handler handler) {
    // Arming again starts from scratch; the old grabs are gone even if this attempt then fails.
    disarm();
    if (waylandSession() || !handler) return false;
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect returns an object even on failure, so it is released here, which also makes
        // isArmed() false again.
        releaseConnection();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        releaseConnection();
        return false;
    }
    root_ = screens.data->root;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    const std::pair<std::uint32_t, std::uint32_t> keys[] = {{kRaiseVolumeKeysym, MediaKeyEvent::kKeyUp},
                                                            {kLowerVolumeKeysym, MediaKeyEvent::kKeyDown},
                                                            {kMuteKeysym, MediaKeyEvent::kKeyMute}};
    // Stays true only while every step succeeds; one missing or refused key gives up the whole
    // take-over.
    bool grabbed = symbols != nullptr;
    for (const auto& [keysym, mediaKey] : keys) {
        if (!grabbed) break;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (!codes || codes[0] == XCB_NO_SYMBOL) {
            logger_.notice("The keyboard has no keycode for a volume key");
            grabbed = false;
        }
        // A keysym can sit on several keycodes, and each one is grabbed; the list ends with
        // XCB_NO_SYMBOL.
        for (const xcb_keycode_t* code = codes; grabbed && code && *code != XCB_NO_SYMBOL; ++code) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 0, root_, XCB_MOD_MASK_ANY, *code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's verdict, so a refusal is known before
            // arm() returns. XCB_ACCESS means another client already has the grab.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                logger_.notice(error->error_code == XCB_ACCESS ? "Another program holds the volume keys"
                                                               : "The volume keys could not be grabbed");
                std::free(error);
                grabbed = false;
                break;
            }
            // Recorded only after success, so that releaseConnection() undoes exactly the grabs
            // made so far when a later key fails.
            grabs_.push_back(Grab{*code, mediaKey});
        }
        std::free(codes);
    }
    if (symbols) xcb_key_symbols_free(symbols);
    int wake[2];
    // The pipe is the last step that can fail, so a failed arm never leaves descriptors behind.
    if (grabbed && ::pipe2(wake, O_CLOEXEC) != 0) grabbed = false;
    if (!grabbed) {
        releaseConnection();
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];

    // A held key then repeats as presses without releases in between.
    if (auto* use = xcb_xkb_use_extension_reply(
            connection_, xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr)) {
        // Without this support the keys still work, but a held key arrives as release and press
        // pairs, and its presses are not marked as repeats.
        if (use->supported) {
            std::free(xcb_xkb_per_client_flags_reply(
                connection_,
                xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
        }
        std::free(use);
    }

    delivery_ = std::make_shared<Delivery>();
    delivery_->handler = std::move(handler);
    // Started last, because the reader uses the delivery, the grabs, the pipe and the connection
    // from its first moment.
    reader_ = std::thread([this] { readEvents(); });
    logger_.info("Volume keys taken over");
    return true;
}

void X11MediaKeys::disarm() {
    if (!connection_) return;
    if (reader_.joinable()) {
        const char stop = 1;
        // One byte is enough to end the reader's poll; the write is repeated only when a signal
        // interrupted it.
        while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    if (delivery_) {
        // Clearing under the lock also covers a queued event that already holds the Delivery but
        // has not copied the handler yet.
        std::lock_guard lock(delivery_->mutex);
        delivery_->handler = nullptr;
    }
    delivery_.reset();
    // Must be read before releaseConnection() resets the descriptor to -1.
    const bool wasArmed = wakeWrite_ >= 0;
    releaseConnection();
    if (wasArmed) logger_.info("Volume keys given back");
}

// Ungrabs, waits for the server to have done so, and closes everything.
void X11MediaKeys::releaseConnection() {
    // A lost connection is not asked to ungrab, since it can no longer carry requests. Otherwise
    // waiting for the server means another program can grab the keys as soon as this returns.
    if (connection_ && xcb_connection_has_error(connection_) == 0 && !grabs_.empty()) {
        for (const Grab& g : grabs_) xcb_ungrab_key(connection_, g.keycode, root_, XCB_MOD_MASK_ANY);
        sync(connection_);
    }
    grabs_.clear();
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    for (int* fd : {&wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void X11MediaKeys::openSettings() { logger_.info("The volume keys have no settings page on this desktop"); }

// Reader thread: turns key events into data words for the main executor.
void X11MediaKeys::readEvents() {
    // Keycodes currently held, which is how a repeated press is told from a first one.
    std::set<std::uint8_t> down;
    const std::weak_ptr<Delivery> delivery = delivery_;
    const auto post = [&](std::uint32_t data1) {
        executor_.post([delivery, data1] {
            auto target = delivery.lock();
            if (!target) return;
            Handler handler;
            {
                std::lock_guard lock(target->mutex);
                // Calls a copy with the mutex released, since the handler may call disarm(), which
                // takes the same mutex.
                handler = target->handler;
            }
            if (handler) (void)handler(MediaKeyEvent{MediaKeyEvent::Kind::Key, MediaKeyEvent::kVolumeKeysSubtype, data1});
        });
    };
    const auto mediaKeyOf = [&](std::uint8_t keycode) -> const Grab* {
        for (const Grab& g : grabs_)
            if (g.keycode == keycode) return &g;
        return nullptr;
    };
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        // Drains xcb's own queue before sleeping: events read along with earlier replies wait
        // there and would not make the socket readable.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                if (const Grab* g = mediaKeyOf(key->detail)) {
                    const bool pressed = type == XCB_KEY_PRESS;
                    // Inserting fails when the key is already down. Holding volume up gives 0xA00
                    // for the first press, 0xA01 for each repeat and 0xB00 for the release.
                    const bool repeat = pressed && !down.insert(key->detail).second;
                    if (!pressed) down.erase(key->detail);
                    post(MediaKeyEvent::dataWord(g->mediaKey, pressed, repeat));
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_)) {
            logger_.notice("The X11 connection of the volume keys was lost");
            return;
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Whatever happens on the wake pipe, a byte or a hang-up, ends the thread.
        if (fds[1].revents != 0) return;
    }
}

}  // namespace veltro
