/*
 * Starts a dbus-daemon on a socket in a fresh temporary folder and exports the address it reports.
 * The constructor forks the daemon and reads that address through a pipe; a failed step leaves it
 * empty, which ready() shows. The destructor resets the environment variable before it kills the
 * daemon and removes the folder.
 */
#pragma once
// A private D-Bus session bus for one test: its own dbus-daemon, killed with
// the test (also when the test dies), and DBUS_SESSION_BUS_ADDRESS pointing at
// it while the object lives. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace veltro::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        char pattern[] = "/tmp/veltro-dbus-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        int fds[2];
        // Both ends close on exec; the child clears that flag on fds[1] alone, so the daemon keeps
        // just the end it prints to.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string listen = "--address=unix:path=" + dir_ + "/bus";
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), print.c_str(),
                              nullptr};
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took hold, no death signal would come; a changed
            // parent id reveals that.
            if (::getppid() != parent) ::_exit(1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::fcntl(fds[1], F_SETFD, 0);
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        // With the parent's write end closed, a daemon that exits early gives end of file here
        // instead of a ten-second wait.
        address_ = readLine(fds[0]);
        ::close(fds[0]);
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSessionBus() {
        if (previous_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        // A pid of -1 passed to kill would signal every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool ready() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    // Polls in 100 ms slices so the deadline is rechecked; a line cut short by end of file or
    // timeout is dropped.
    static std::string readLine(int fd) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            const auto n = ::read(fd, &c, 1);
            if (n <= 0) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    std::string dir_;
    std::optional<std::string> previous_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace veltro::testing
