#pragma once

// The built program run as a user runs it: its own environment entries over
// the test's, standard output and error into files, bounded waits on what it
// printed, and plain HTTP requests to its control API on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltro::test {

inline std::string readWholeText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls `done` every 5 ms until it holds or `timeout` passed; whether it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ProgramRun {
public:
    // `env` entries replace the test's own; an empty value removes the variable.
    ProgramRun(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
               const std::map<std::string, std::string>& env) {
        static int count = 0;
        const std::string tag = std::to_string(++count);
        out_ = folder / ("out-" + tag);
        err_ = folder / ("err-" + tag);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
        }
        for (const auto& [k, v] : env)
            if (!v.empty()) envText.push_back(k + "=" + v);
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        for (auto& e : envText) envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramRun() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    // True once it ended (or never started).
    bool poll() {
        if (status_ || pid_ <= 0) return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return true;
    }
    // Waits (bounded) for the end; the exit status, or -signal, or nothing.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        waitUntil([&] { return poll(); }, timeout);
        return status_;
    }
    void signal(int s) { ::kill(pid_, s); }

    std::string outText() const { return readWholeText(out_); }
    std::string errText() const { return readWholeText(err_); }
    enum class Stream { Output, Error };
    // Complete lines printed on standard output (or standard error) so far.
    std::vector<std::string> outLines(Stream stream = Stream::Output) const {
        std::vector<std::string> lines;
        const std::string text = stream == Stream::Output ? outText() : errText();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // Waits (bounded) for a line on standard output (or error) that `match` accepts; the line.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                           Stream stream = Stream::Output) {
        std::optional<std::string> found;
        waitUntil(
            [&] {
                for (const auto& line : outLines(stream))
                    if (match(line)) {
                        found = line;
                        return true;
                    }
                return poll();
            },
            timeout);
        if (!found) {
            for (const auto& line : outLines(stream))
                if (match(line)) found = line;
        }
        return found;
    }
    // The port of the first line "Control API: http://127.0.0.1:<port>/ ...", waited for.
    std::optional<std::uint16_t> waitForAPIPort(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        waitUntil([&] { return !outLines().empty() || poll(); }, timeout);
        const auto lines = outLines();
        if (lines.empty()) return std::nullopt;
        const std::string prefix = "Control API: http://127.0.0.1:";
        if (lines[0].rfind(prefix, 0) != 0) return std::nullopt;
        return static_cast<std::uint16_t>(std::stoul(lines[0].substr(prefix.size())));
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
};

struct HttpReply {
    int status = 0;
    std::string body;
};

// A connection to 127.0.0.1:port whose reads wait ten seconds at most; -1 when none was made.
inline int loopbackConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request to 127.0.0.1:port; the server closes the connection after its reply.
inline HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                             const std::string& body = {}) {
    HttpReply reply;
    const int fd = loopbackConnection(port);
    if (fd < 0) return reply;
    std::string raw = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!body.empty()) raw += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n" + body;
    for (std::string_view rest(raw); !rest.empty();) {
        const auto n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string response;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (response.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(response.c_str() + 9);
    if (const auto split = response.find("\r\n\r\n"); split != std::string::npos) reply.body = response.substr(split + 4);
    return reply;
}

}  // namespace veltro::test
