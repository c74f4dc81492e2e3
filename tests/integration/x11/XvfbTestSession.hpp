#pragma once
// A private X server per test program: Xvfb on a display number it picks
// itself. A guardian process started with it stops the server by its process
// id when this program ends, however it ends (its end of a pipe closes even on
// a crash or a kill).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace veltro::testing {

class XvfbTestSession {
public:
    // Starts the server once per program and sets DISPLAY. False (with the reason) when it did not come up.
    static bool ensure(std::string* why) {
        static XvfbTestSession session;
        if (!session.tried_) session.start();
        *why = session.why_;
        if (session.ok_) ::setenv("DISPLAY", session.display_.c_str(), 1);
        return session.ok_;
    }

private:
    static bool onPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream ss(path ? path : "");
        std::string dir;
        while (std::getline(ss, dir, ':'))
            if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        return false;
    }

    static inline pid_t serverPid_ = 0;
    static void killServer(int) {
        if (serverPid_ > 0) ::kill(serverPid_, SIGKILL);
    }

    void start() {
        tried_ = true;
        if (!onPath("Xvfb")) {
            why_ = "Xvfb is not installed";
            return;
        }
        int lifeline[2];
        int ready[2];
        if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            why_ = "no pipe";
            return;
        }
        const pid_t guardian = ::fork();
        if (guardian < 0) {
            why_ = "no fork";
            return;
        }
        if (guardian == 0) {
            ::close(lifeline[1]);
            ::close(ready[0]);
            guard(lifeline[0], ready[1]);
        }
        ::close(lifeline[0]);
        ::close(ready[1]);
        lifeline_ = lifeline[1];  // open until this program ends
        std::string display;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(ready[0]);
        if (display.empty()) {
            why_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + display;
        ok_ = true;
    }

    // The guardian: starts the server, reports its display, and stops it when the lifeline closes.
    [[noreturn]] static void guard(int lifeline, int ready) {
        ::setsid();
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        struct sigaction onAlarm {};
        onAlarm.sa_handler = &killServer;  // no SA_RESTART: a blocked read ends
        ::sigaction(SIGALRM, &onAlarm, nullptr);
        int displayPipe[2];
        if (::pipe(displayPipe) != 0) ::_exit(1);
        serverPid_ = ::fork();
        if (serverPid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(displayPipe[0]);
            const std::string fd = std::to_string(displayPipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(displayPipe[1]);
        ::alarm(20);  // a server that never reports is killed, which ends the read
        std::string display;
        char c;
        while (::read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
        ::alarm(0);
        display += '\n';
        (void)!::write(ready, display.data(), display.size());
        ::close(ready);
        while (::read(lifeline, &c, 1) > 0) {
        }
        if (serverPid_ > 0) {
            ::kill(serverPid_, SIGTERM);
            ::alarm(10);  // one that will not end is killed
            ::waitpid(serverPid_, nullptr, 0);
        }
        ::_exit(0);
    }

    bool tried_ = false;
    bool ok_ = false;
    std::string why_;
    std::string display_;
    int lifeline_ = -1;
};

}  // namespace veltro::testing

#define VELTRO_REQUIRE_XVFB()                                                     \
    do {                                                                          \
        std::string why_;                                                         \
        if (!::veltro::testing::XvfbTestSession::ensure(&why_)) {                 \
            if (why_.find("is not installed") != std::string::npos)               \
                GTEST_SKIP() << why_;                                             \
            FAIL() << "no X server: " << why_;                                    \
        }                                                                         \
    } while (0)
