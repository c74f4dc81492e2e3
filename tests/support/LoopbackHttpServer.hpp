/*
 * Serves canned HTTP answers from a background thread that starts in the constructor and is joined
 * in the destructor. For each connection the thread reads the request head, records it, waits
 * while answers are held, then sends a copy of the current response and closes the connection. The
 * test thread sets responses and reads the recorded heads meanwhile, so one mutex guards all that
 * both sides touch, and a condition variable wakes a held answer on release or shutdown.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests of HTTP clients: it counts the
// requests, answers each with the response set last, and can hold answers until released.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltro::testing {

class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::string> headers;  // "Name: value"
    };

    LoopbackHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back for port()
        // and baseURL().
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses the listening socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    // The stop flag and the notify free a thread waiting on a held answer, and the shutdown makes
    // a blocked accept return with an error. Both have to happen before the join, which would
    // otherwise wait forever.
    ~LoopbackHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            held_ = false;
        }
        released_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Also applies to a request already being held, since the response is copied only after the
    // wait ends.
    void respond(Response response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
    }
    void respondJSON(std::string body) { respond({200, std::move(body), {"Content-Type: application/json"}}); }
    // Requests are read and counted at once; their answers wait for release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(heads_.size());
    }
    std::vector<std::string> requestHeads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 204: return "No Content";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 304: return "Not Modified";
            case 404: return "Not Found";
            default: return "Status";
        }
    }

    void serve() {
        for (;;) {
            // Connections are handled one at a time: while one answer is held, later clients wait
            // in the listen queue and their requests are not recorded yet.
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string head;
            char buffer[1024];
            // A head may arrive in several pieces, so reading goes on until the blank line that
            // ends it. Body bytes that come along in the same read stay in the recorded text.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            Response response;
            {
                std::unique_lock lock(mutex_);
                // Recorded before the wait, so a test can see that a request has arrived while its
                // answer is still held.
                heads_.push_back(head);
                released_.wait(lock, [this] { return !held_ || stopping_; });
                response = response_;
            }
            std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
            for (const auto& header : response.headers) text += header + "\r\n";
            // HTTP allows no body with 204 and 304, so a body set for them is left out along with
            // its length.
            if (response.status != 204 && response.status != 304)
                text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            text += "Connection: close\r\n\r\n";
            if (response.status != 204 && response.status != 304) text += response.body;
            std::size_t sent = 0;
            // send may take only part of the text, so the rest is offered again. MSG_NOSIGNAL
            // turns a client that has hung up into an error return instead of a SIGPIPE that would
            // end the test program.
            while (sent < text.size()) {
                const ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Guards response_, heads_, held_ and stopping_; mutable so that the const getters can lock
    // it.
    mutable std::mutex mutex_;
    std::condition_variable released_;
    // Answers 404 with an empty body until a test sets something else.
    Response response_{404, "", {}};
    std::vector<std::string> heads_;
    bool held_ = false;
    bool stopping_ = false;
};

}  // namespace veltro::testing
