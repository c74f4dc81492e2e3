#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace veltro {

namespace detail {

// What a connection reaches of its signal: the signal and its connections share it, so either may
// go first.
class SignalCore {
public:
    virtual ~SignalCore() = default;
    virtual void disconnect(std::uint64_t id) noexcept = 0;
};

}  // namespace detail

// One slot's link to a signal, for as long as the connection lives: destroying it disconnects the
// slot, and does nothing once the signal is gone. Move-only; main thread only.
class [[nodiscard]] Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<detail::SignalCore> core, std::uint64_t id) noexcept : core_(std::move(core)), id_(id) {}
    ~Connection() { disconnect(); }
    Connection(Connection&& other) noexcept
        : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)), source_(std::move(other.source_)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            core_ = std::move(other.core_);
            id_ = std::exchange(other.id_, 0);
            source_ = std::move(other.source_);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Ends the slot now; harmless when it has ended or its signal is gone. A slot that is running
    // finishes its call.
    void disconnect() noexcept {
        const std::uint64_t id = std::exchange(id_, 0);
        if (auto core = std::exchange(core_, {}).lock()) core->disconnect(id);
        source_.reset();
    }
    // Leaves the slot connected for the whole life of its signal and forgets it.
    void release() noexcept {
        core_.reset();
        id_ = 0;
        source_.reset();
    }
    // True while the slot is connected to a signal that still exists.
    bool connected() const noexcept { return id_ != 0 && !core_.expired(); }
    // Keeps the signal's owner alive while the slot is connected (a shared source that lives while
    // anyone listens).
    void keepSourceAlive(std::shared_ptr<const void> source) noexcept { source_ = std::move(source); }

private:
    std::weak_ptr<detail::SignalCore> core_;
    std::uint64_t id_ = 0;
    std::shared_ptr<const void> source_;
};

}  // namespace veltro
