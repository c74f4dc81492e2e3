/*
 * Implements both ends of the handover over a Unix stream socket, one connection for one request
 * line and one reply line. The launch connects, sends its line and waits; the listener's serve()
 * goes through accept(), answer() and closeConnection() for a single waiting launch. Both ends
 * share readLine, writeAll and field, so they agree on framing and on how a missing word is
 * written. The listener owns its descriptor and the socket file, and both go with the object that
 * last holds them.
 */
#include "Platform/Process/InstanceHandover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace veltro {

namespace fs = std::filesystem;

namespace {

// How long the running instance waits for a connected launch's line.
constexpr int kRequestWaitMs = 500;
// Checked after each piece is added, so a line that came in whole is refused too when the text
// read exceeds this.
constexpr std::size_t kMaxRequest = 4096;
// Between tries of a launch that finds no socket yet.
constexpr int kConnectRetryMs = 10;

bool socketAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminator must fit as well: with Linux's 108-byte sun_path, a path of 107 bytes passes
    // and one of 108 is refused rather than cut short.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads up to the first newline, waiting at most `waitMs` for each piece.
std::optional<std::string> readLine(int fd, int waitMs) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed before sending a newline; the partial line is dropped, not
        // returned.
        if (n <= 0) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxRequest) return std::nullopt;
    }
    return text.substr(0, text.find('\n'));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // Without MSG_NOSIGNAL, writing to a peer that has already closed would raise SIGPIPE,
        // which ends the process by default. A short send goes on from `sent`.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A word of the line, or empty: "-" and anything with a space or control character are none.
std::string field(const std::string& text) {
    // Used before sending and after receiving. A space inside the startup id would otherwise push
    // the token out of its place, as the reader splits the line at white space.
    if (text == "-") return {};
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return {};
    return text;
}

}  // namespace

namespace instancehandover {

fs::path socketFor(const fs::path& lockFile) {
    // Swaps the extension rather than adding one: "instance.lock" gives "instance.socket".
    fs::path socket = lockFile;
    socket.replace_extension(".socket");
    return socket;
}

Outcome askToShow(const fs::path& socket, const std::string& startupId, const std::string& activationToken,
                  std::chrono::milliseconds timeout, std::chrono::milliseconds connectWait) {
    sockaddr_un address;
    if (!socketAddress(socket, address)) return Outcome::NoAnswer;
    const auto giveUp = std::chrono::steady_clock::now() + connectWait;
    int fd = -1;
    for (;;) {
        // Every try gets a new socket, since the state of one whose connect failed is not to be
        // relied on.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Outcome::NoAnswer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        // Kept before close(), which may overwrite errno.
        const int failure = errno;
        ::close(fd);
        fd = -1;
        // ENOENT is a socket file not made yet; ECONNREFUSED is a file nobody listens on, such as
        // one left by an ended instance or one bound an instant before listen(). Other failures,
        // such as a denied permission, would not pass with waiting and end the attempt at once.
        const bool notYet = failure == ENOENT || failure == ECONNREFUSED || failure == EINTR;
        if (!notYet || std::chrono::steady_clock::now() >= giveUp) return Outcome::NoAnswer;
        ::poll(nullptr, 0, kConnectRetryMs);
    }
    Outcome outcome = Outcome::NoAnswer;
    const std::string id = field(startupId), token = field(activationToken);
    const std::string line =
        "show " + (id.empty() ? std::string("-") : id) + " " + (token.empty() ? std::string("-") : token) + "\n";
    if (writeAll(fd, line)) {
        // A successful connect only means the launch is queued; the reply comes once the running
        // instance serves it, hence a wait much longer than the one for connecting.
        const auto reply = readLine(fd, static_cast<int>(timeout.count()));
        // A "no-window" reply counts as NoAnswer, just like a timeout or a closed connection.
        if (reply && *reply == "shown") outcome = Outcome::Shown;
    }
    ::close(fd);
    return outcome;
}

}  // namespace instancehandover

std::optional<HandoverListener> HandoverListener::listen(const fs::path& socket, std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<HandoverListener> {
        if (error) *error = what + " " + socket.string() + ": " + std::strerror(errno);
        return std::nullopt;
    };
    sockaddr_un address;
    if (!socketAddress(socket, address)) {
        // socketAddress makes no system call that sets errno, so it is set here for fail() to turn
        // into text.
        errno = ENAMETOOLONG;
        return fail("cannot listen on");
    }
    // Non-blocking, so that accept() returns at once when no launch is waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("cannot make a socket for");
    // The lock is ours: a file here is what an ended instance left.
    ::unlink(socket.c_str());
    // bind() creates the socket file with permissions cut by the umask; 0077 leaves it to this
    // user alone. The umask belongs to the whole process, so it is put back straight after the
    // call.
    const mode_t before = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(before);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        const int saved = errno;
        ::close(fd);
        // fail() reads errno, which close() may have changed.
        errno = saved;
        return fail("cannot listen on");
    }
    return HandoverListener(fd, socket);
}

HandoverListener::HandoverListener(HandoverListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // Disarms the source's destructor, which would otherwise close the descriptor and delete the
    // socket file while the new object still uses them.
    other.fd_ = -1;
    other.path_.clear();
}

HandoverListener::~HandoverListener() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::optional<HandoverListener::Request> HandoverListener::accept(int* connection) {
    *connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The descriptor goes out through the pointer even when no request is returned, as serve()
    // closes it in either case.
    if (*connection < 0) return std::nullopt;
    const auto line = readLine(*connection, kRequestWaitMs);
    if (!line) return std::nullopt;
    std::istringstream words(*line);
    std::string verb, id, token;
    words >> verb >> id >> token;
    // Missing words stay empty, so a bare "show" is a valid request with neither id nor token;
    // "show - abc" gives an empty id and the token "abc".
    if (verb != "show") return std::nullopt;
    return Request{field(id), field(token)};
}

void HandoverListener::answer(int connection, bool shown) {
    (void)writeAll(connection, shown ? "shown\n" : "no-window\n");
}

void HandoverListener::closeConnection(int connection) {
    if (connection >= 0) ::close(connection);
}

}  // namespace veltro
