#pragma once
// A program the live benchmarks start as a process of its own, as a user or a login would: its
// standard input, output and error on pipes read without blocking, its CPU time from the kernel's
// figures for every thread (nanoseconds) and its resident memory.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EQBenchBands.hpp"
#include "Models/EQBand.hpp"

namespace veltro::bench {

// Nanoseconds on the monotonic clock, the clock the programs report their frames on.
inline double monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Reads the file of that name of every thread of process `pid` (`read` takes the open stream);
// false when the process has none.
template <typename Read>
bool forEachThreadFile(pid_t pid, const char* name, Read read) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream file(tasks + "/" + entry->d_name + "/" + name);
        read(file);
    }
    ::closedir(dir);
    return true;
}

// The CPU time of every thread of process `pid` so far, in ns (the scheduler's own sums), or -1.
inline double processCpuNs(pid_t pid) {
    double total = 0.0;
    const bool found = forEachThreadFile(pid, "schedstat", [&](std::ifstream& stat) {
        double ns = 0.0;
        if (stat >> ns) total += ns;
    });
    return found ? total : -1.0;
}

class ProgramProcess {
public:
    // Starts `program` with `args`, the environment changed by `set` (an empty value removes the
    // variable), in configuration, data and runtime folders of its own (a first start).
    ProgramProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& set) {
        char folder[] = "/tmp/veltro-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        root_ = folder;
        for (const char* sub : {"/config", "/data", "/runtime", "/cache"}) ::mkdir((root_ + sub).c_str(), 0700);
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        startedNs_ = monotonicNs();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
            for (const auto& [name, value] : set) {
                if (value.empty()) ::unsetenv(name.c_str());
                else ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
        ::fcntl(error_, F_SETFL, O_NONBLOCK);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;
    ~ProgramProcess() {
        end();
        for (int fd : {input_, output_, error_}) {
            if (fd >= 0) ::close(fd);
        }
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    double startedNs() const { return startedNs_; }

    // Waits up to `seconds` for a line starting with `prefix` on standard error (or output), and
    // returns the rest of that line.
    std::optional<std::string> waitForLine(const std::string& prefix, double seconds, bool onOutput = false) {
        const double until = monotonicNs() + seconds * 1e9;
        std::string& text = onOutput ? outText_ : errText_;
        std::size_t& from = onOutput ? outRead_ : errRead_;
        while (true) {
            for (std::size_t end; (end = text.find('\n', from)) != std::string::npos;) {
                const std::string line = text.substr(from, end - from);
                from = end + 1;
                if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
            }
            const double left = until - monotonicNs();
            if (left <= 0.0 || !pump(static_cast<int>(left / 1e6) + 1)) return std::nullopt;
        }
    }

    // Lets `seconds` of real time pass, reading what the process writes meanwhile.
    void stayFor(double seconds) {
        const double until = monotonicNs() + seconds * 1e9;
        for (double left; (left = until - monotonicNs()) > 0.0;) {
            if (!pump(static_cast<int>(left / 1e6) + 1)) ::usleep(static_cast<useconds_t>(left / 1e3));
        }
    }

    // What the process wrote on standard error so far.
    const std::string& errorText() {
        pump(0);
        return errText_;
    }

    void writeLine(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] const auto written = ::write(input_, text.data(), text.size());
    }

    // The CPU time of every thread of the process so far, in ns (the scheduler's own sums).
    double cpuNs() const { return processCpuNs(pid_); }

    // The CPU time of the process's main thread so far, in ns.
    double mainThreadCpuNs() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/schedstat");
        double ns = -1.0;
        stat >> ns;
        return ns;
    }

    // Resident memory in MiB (VmRSS), or -1.
    double residentMiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                double kiB = -1.0;
                status >> kiB;
                return kiB < 0.0 ? -1.0 : kiB / 1024.0;
            }
        }
        return -1.0;
    }

    // Ends the process (SIGTERM, then SIGKILL after 5 s) and waits for it.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            pump(10);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Reads what the pipes hold, waiting up to `ms` for something; false when both are closed.
    bool pump(int ms) {
        pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
        if (::poll(fds, 2, ms) < 0) return false;
        bool open = false;
        char buffer[4096];
        for (auto [fd, text] : {std::pair{output_, &outText_}, std::pair{error_, &errText_}}) {
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
            if (n < 0) open = true;  // nothing more for now, still open
        }
        return open;
    }

    std::string root_;
    pid_t pid_ = -1;
    double startedNs_ = 0.0;
    int input_ = -1, output_ = -1, error_ = -1;
    std::string outText_, errText_;
    std::size_t outRead_ = 0, errRead_ = 0;
};

// A copy of the program in a folder of its own, its resources those of the original (linked) but
// for the simulated machine, whose capture signal is replaced by `capture` (a JSON object): the
// program finds its resources beside itself, so a run on simulated devices plays that signal.
class ProgramCopy {
public:
    ProgramCopy(const std::string& program, const std::string& capture) {
        namespace fs = std::filesystem;
        char folder[] = "/tmp/veltro-bench-program-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        root_ = folder;
        std::error_code error;
        const fs::path original = fs::path(program).parent_path() / "resources";
        const fs::path resources = fs::path(root_) / "resources";
        fs::create_directory(resources, error);
        for (const fs::directory_entry& entry : fs::directory_iterator(original, error)) {
            if (entry.path().filename() != "simulated-devices.json")
                fs::create_symlink(entry.path(), resources / entry.path().filename(), error);
        }
        std::ifstream in(original / "simulated-devices.json");
        std::string machine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The capture object is the machine's last member but one level deep: replace its text.
        const auto at = machine.find("\"capture\"");
        const auto open = machine.find('{', at);
        const auto close = machine.find('}', open);
        if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return;
        machine.replace(open, close - open + 1, capture);
        std::ofstream(resources / "simulated-devices.json") << machine;
        path_ = (fs::path(root_) / "veltro-dsp").string();
        if (!fs::copy_file(program, path_, error)) path_.clear();
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    ~ProgramCopy() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    // The copy's path, or an empty text when it could not be made.
    const std::string& path() const { return path_; }

private:
    std::string root_;
    std::string path_;
};

// Sends a request to the program's control API on `port` and returns the whole reply (status line,
// headers and body), or an empty text.
inline std::string askProgram(int port, const std::string& method, const std::string& path, const std::string& body = {}) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (::write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(s, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    return reply;
}

// The text of the first `"key": "text"` in a JSON reply, or an empty text.
inline std::string jsonText(const std::string& reply, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    auto at = reply.find(quoted);
    if (at == std::string::npos) return {};
    at = reply.find('"', reply.find(':', at + quoted.size()));
    if (at == std::string::npos) return {};
    const auto end = reply.find('"', at + 1);
    return end == std::string::npos ? std::string() : reply.substr(at + 1, end - at - 1);
}

// Adds a bus on the program's first device with `count` peaking bands through its API; false,
// with the reply printed, when refused.
inline bool addBandedBus(int port, int count) {
    const std::string device = jsonText(askProgram(port, "GET", "/devices"), "uid");
    const std::string bus = jsonText(askProgram(port, "POST", "/bus/add", "{\"deviceUID\": \"" + device + "\"}"), "busId");
    std::string bands;
    for (const EQBand& band : bandsOf(count)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s{\"type\": \"peaking\", \"freq\": %.2f, \"q\": %.2f, \"gain\": %.2f}",
                      bands.empty() ? "" : ", ", static_cast<double>(band.frequency), static_cast<double>(band.q),
                      static_cast<double>(band.gain));
        bands += text;
    }
    const std::string eq = askProgram(port, "POST", "/bus/" + bus + "/eq", "{\"bands\": [" + bands + "]}");
    const bool ok = eq.find(" 200") != std::string::npos;
    if (!ok) std::fprintf(stderr, "no %d-band bus: %s\n", count, eq.c_str());
    return ok;
}

}  // namespace veltro::bench
