/*
 * Keeps a program to one running instance with an exclusive flock on a file, held as long as the
 * descriptor in fd_ stays open. The lock alone decides; the process id in the file just tells a
 * later launch who holds it. acquire() ends in one of three ways: with a descriptor, with an error
 * text, or with neither, which means another process has the lock. Moving an object passes the
 * descriptor on, so one object at a time answers for releasing it.
 */
#include "Platform/Process/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

std::optional<pid_t> readProcessId(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    // An empty file is normal for a moment, when the holder has locked it but not yet written; the
    // caller tries again.
    if (n <= 0) return std::nullopt;
    std::string_view view(text, static_cast<std::size_t>(n));
    while (!view.empty() && (view.back() == '\n' || view.back() == ' ')) view.remove_suffix(1);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), pid);
    // The whole text must be a positive number: "1234\n" gives 1234 once trimmed, while "12x"
    // stops before the end and gives nothing.
    if (ec != std::errc() || end != view.data() + view.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

fs::path SingleInstance::defaultLockFile() {
    // A relative XDG_RUNTIME_DIR is passed over, since the lock's place would then depend on the
    // working directory and two launches could miss each other.
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && v[0] == '/') return fs::path(v) / "veltro-dsp.lock";
    return paths::appConfigDir() / "instance.lock";
}

SingleInstance SingleInstance::acquire(const fs::path& lockFile) {
    SingleInstance out;
    if (std::string folderError; !createPrivateDirectories(lockFile.parent_path(), &folderError)) {
        out.error_ = folderError;
        return out;
    }
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process ended. O_NOFOLLOW refuses a symbolic link as the file itself.
    // O_TRUNC must stay out: a launch that fails to get the lock would wipe the holder's id.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        out.error_ = "cannot open " + lockFile.string() + ": " + std::strerror(errno);
        return out;
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
        out.fd_ = fd;
        const std::string pid = numtext::integer(static_cast<long long>(::getpid())) + "\n";
        // Emptied first, because "99\n" written over "12345\n" would leave "99\n45\n", which does
        // not parse. A failed write is ignored: the lock holds without the id.
        if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
        return out;
    }
    if (errno != EWOULDBLOCK) {
        out.error_ = "cannot lock " + lockFile.string() + ": " + std::strerror(errno);
        ::close(fd);
        return out;
    }
    // The holder writes its id right after it took the lock: give it a moment.
    for (int attempt = 0; attempt < 50 && !out.runningProcess_; ++attempt) {
        // Up to 50 tries 10 ms apart, about half a second; after that the result simply carries no
        // process id.
        out.runningProcess_ = readProcessId(fd);
        if (!out.runningProcess_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return out;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(other.fd_), runningProcess_(other.runningProcess_), error_(std::move(other.error_)) {
    // Leaves the source with no descriptor to close, as closing it would release the lock now held
    // by the new object.
    other.fd_ = -1;
}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        // Gives up a lock this object already held before taking over the other's; without it that
        // descriptor would leak and stay locked.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        runningProcess_ = other.runningProcess_;
        error_ = std::move(other.error_);
        other.fd_ = -1;
    }
    return *this;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock; the file stays for the next holder
}

}  // namespace veltro
