#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Platform/Async/Connection.hpp"

namespace veltro {

// Several connections with one owner: they all end when the bag goes or is cleared.
class ConnectionBag {
public:
    ConnectionBag() = default;
    ~ConnectionBag() { clear(); }
    ConnectionBag(ConnectionBag&&) noexcept = default;
    ConnectionBag& operator=(ConnectionBag&& other) noexcept {
        if (this != &other) {
            clear();
            connections_ = std::move(other.connections_);
        }
        return *this;
    }
    ConnectionBag(const ConnectionBag&) = delete;
    ConnectionBag& operator=(const ConnectionBag&) = delete;

    ConnectionBag& operator+=(Connection connection) {
        connections_.push_back(std::move(connection));
        return *this;
    }
    // Ends every connection, the newest first.
    void clear() noexcept {
        auto ending = std::move(connections_);
        connections_.clear();
        while (!ending.empty()) ending.pop_back();
    }
    std::size_t size() const { return connections_.size(); }
    bool empty() const { return connections_.empty(); }

private:
    std::vector<Connection> connections_;
};

}  // namespace veltro
