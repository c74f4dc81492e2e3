/*
 * Decides whether a window system can be reached by connecting to it and dropping the connection
 * again. A set QT_QPA_PLATFORM settles the matter without a probe; otherwise Wayland is tried
 * before X11. Falling back from a silent Wayland display writes QT_QPA_PLATFORM into the
 * environment, so the probe has to run before Qt reads it.
 */
#include "App/DisplayProbe.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef VELTRO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace veltro {

namespace {

// Unset and empty variables both give an empty string, so callers test for empty alone.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool waylandAnswers(const std::string& display) {
    std::filesystem::path socketPath(display);
    if (socketPath.is_relative()) {
        const std::string runtime = variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        // "wayland-0" under /run/user/1000 becomes /run/user/1000/wayland-0; an absolute name is
        // used as it stands.
        socketPath = std::filesystem::path(runtime) / socketPath;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socketPath.string();
    // Equal length is refused too, as the copy below needs one more byte for the terminating null.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool xServerAnswers(const std::string& display) {
#ifdef VELTRO_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // A failed xcb_connect still returns an object, so the error state decides, and that object
    // needs disconnecting as well.
    const bool answers = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) xcb_disconnect(connection);
    return answers;
#else
    return !display.empty();
#endif
}

}  // namespace

DisplayProbe probeDisplay() {
    if (!variable("QT_QPA_PLATFORM").empty()) return {true, {}};
    const std::string wayland = variable("WAYLAND_DISPLAY");
    const std::string x11 = variable("DISPLAY");
    if (wayland.empty() && x11.empty()) return {false, "neither WAYLAND_DISPLAY nor DISPLAY is set"};
    if (!wayland.empty() && waylandAnswers(wayland)) return {true, {}};
    if (!x11.empty() && xServerAnswers(x11)) {
        // Qt would otherwise try the Wayland socket that did not answer.
        if (!wayland.empty()) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {true, {}};
    }
    // With both variables set, the X display is the one named.
    return {false, "the display " + (x11.empty() ? wayland : x11) + " does not answer"};
}

}  // namespace veltro
