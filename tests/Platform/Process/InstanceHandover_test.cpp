// A later launch hands over to the running instance through the socket beside the lock file.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files/Paths.hpp"
#include "Platform/Process/ApplicationLaunch.hpp"
#include "Platform/Process/InstanceHandover.hpp"

using namespace veltro;

namespace {

// Serves one launch on its own thread, answering `show`.
class ServingOnce {
public:
    ServingOnce(HandoverListener& listener, bool show) {
        thread_ = std::thread([this, &listener, show] {
            pollfd p{listener.descriptor(), POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;
            request = listener.serve([show](const HandoverListener::Request&) { return show; });
        });
    }
    ~ServingOnce() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::optional<HandoverListener::Request> request;

private:
    std::thread thread_;
};

}  // namespace

TEST(InstanceHandover, ALaunchHandsItsStartupIdAndTokenToTheRunningInstance) {
    TemporaryDirectory dir;
    const auto socket = instancehandover::socketFor(dir.path() / "veltro-dsp.lock");
    EXPECT_EQ(socket, dir.path() / "veltro-dsp.socket");
    std::string error;
    auto listener = HandoverListener::listen(socket, &error);
    ASSERT_TRUE(listener) << error;
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "only its user may connect";

    struct Case {
        std::string id, token;
        std::string seenId, seenToken;
    };
    const Case cases[] = {
        {"launcher-1_TIME42", "wl-token", "launcher-1_TIME42", "wl-token"},
        {"", "", "", ""},
        // A word the line cannot carry is no id.
        {"two words", "-", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ServingOnce serving(*listener, true);
        EXPECT_EQ(instancehandover::askToShow(socket, c.id, c.token), instancehandover::Outcome::Shown);
        serving.join();
        ASSERT_TRUE(serving.request);
        EXPECT_EQ(serving.request->startupId, c.seenId);
        EXPECT_EQ(serving.request->activationToken, c.seenToken);
    }

    ServingOnce declining(*listener, false);
    EXPECT_EQ(instancehandover::askToShow(socket, "", ""), instancehandover::Outcome::NoAnswer);
}

TEST(InstanceHandover, NoListenerNoAnswerAndAStaleSocketIsReplaced) {
    TemporaryDirectory dir;
    const auto socket = dir.path() / "veltro-dsp.socket";
    EXPECT_EQ(instancehandover::askToShow(socket, "id", ""), instancehandover::Outcome::NoAnswer) << "no file";

    // What an instance that crashed leaves: a socket file nobody listens on.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_EQ(instancehandover::askToShow(socket, "id", ""), instancehandover::Outcome::NoAnswer) << "stale file";

    {
        auto listener = HandoverListener::listen(socket);
        ASSERT_TRUE(listener);
        ServingOnce serving(*listener, true);
        EXPECT_EQ(instancehandover::askToShow(socket, "id", ""), instancehandover::Outcome::Shown);
    }
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the file goes with its listener";
}

// The second launch of the program with windows ends with status 0 once the running one showed its
// window; a headless one only says who runs.
TEST(InstanceHandover, ASecondLaunchWithWindowsEndsWithStatusZero) {
    TemporaryDirectory dir;
    const auto lock = dir.path() / "veltro-dsp.lock";
    std::vector<const char*> argv{"/usr/bin/veltro-dsp"};
    std::optional<ApplicationLaunch> first;
    first.emplace(1, argv.data(), stdout, stderr, lock);
    ASSERT_FALSE(first->exitStatus().has_value());
    EXPECT_EQ(first->lockFile(), lock);
    // It listens from the moment it holds the lock, long before its windows exist.
    HandoverListener* listener = first->handover();
    ASSERT_NE(listener, nullptr) << first->handoverError();
    EXPECT_TRUE(std::filesystem::exists(instancehandover::socketFor(lock)));

    std::FILE* err = std::tmpfile();
    {
        ServingOnce serving(*listener, true);
        ApplicationLaunch second(1, argv.data(), stdout, err, lock);
        EXPECT_EQ(second.exitStatus(), 0);
    }
    std::vector<const char*> headless{"/usr/bin/veltro-dsp", "--headless"};
    ApplicationLaunch third(2, headless.data(), stdout, err, lock);
    EXPECT_EQ(third.exitStatus(), 1);
    EXPECT_EQ(third.handover(), nullptr);
    // Found no display after all: it runs headless, and a launch with windows only hears who runs.
    first->stopHandover();
    EXPECT_FALSE(std::filesystem::exists(instancehandover::socketFor(lock)));
    ApplicationLaunch fourth(1, argv.data(), stdout, err, lock);
    EXPECT_EQ(fourth.exitStatus(), 1);
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(err);
    const std::string running = "Veltro DSP is already running (process id " + std::to_string(::getpid()) + ")";
    EXPECT_EQ(text, running + ": its mixer window was brought forward.\n" + running + ".\n" + running + ".\n");
}
