#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace veltro {

// How a later launch hands over to the running instance: a Unix socket beside the
// single-instance lock file. The launch sends one line, "show <startup id> <activation
// token>\n" ("-" for either one missing); the running instance brings its mixer window
// forward and answers "shown\n". Only an instance with windows listens.
namespace instancehandover {

// The socket beside `lockFile`: the same name with ".socket".
std::filesystem::path socketFor(const std::filesystem::path& lockFile);

enum class Outcome { Shown, NoAnswer };

// Asks the instance listening at `socket` to show its window, handing it the launch's
// startup notification id and activation token (either may be empty). An instance that is still
// starting takes the request once its event loop runs: the answer is awaited up to `timeout`.
// A socket not there yet is tried again for up to `connectWait` (the instance took its lock
// an instant before it listens).
Outcome askToShow(const std::filesystem::path& socket, const std::string& startupId,
                  const std::string& activationToken,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30),
                  std::chrono::milliseconds connectWait = std::chrono::milliseconds(250));

}  // namespace instancehandover

// The running instance's end of the socket. Bind it only while holding the instance lock: a
// socket file left by an instance that ended is replaced. The file goes with the object.
class HandoverListener {
public:
    static std::optional<HandoverListener> listen(const std::filesystem::path& socket, std::string* error = nullptr);
    HandoverListener(HandoverListener&& other) noexcept;
    HandoverListener& operator=(HandoverListener&&) = delete;
    HandoverListener(const HandoverListener&) = delete;
    HandoverListener& operator=(const HandoverListener&) = delete;
    ~HandoverListener();

    // Readable when a launch is waiting.
    int descriptor() const { return fd_; }

    struct Request {
        std::string startupId;        // empty when the launch had none
        std::string activationToken;  // empty when the launch had none
    };
    // Takes one waiting launch's request and answers it "shown" when `show` (called with the
    // request) returns true. Nothing when no launch was waiting or it sent no request within
    // a short while. Never blocks for longer than that while.
    template <typename Show>
    std::optional<Request> serve(Show&& show) {
        int connection = -1;
        auto request = accept(&connection);
        if (request) answer(connection, show(*request));
        closeConnection(connection);
        return request;
    }

private:
    HandoverListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    std::optional<Request> accept(int* connection);
    static void answer(int connection, bool shown);
    static void closeConnection(int connection);

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace veltro
