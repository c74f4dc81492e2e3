#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Async/Connection.hpp"

namespace veltro {

// A main-thread signal. `connect` returns the connection that keeps the slot; the signal and its
// connections may go in either order. Slots may connect or disconnect while it is emitting (a slot
// added during emit runs from the next emit on), and a slot may destroy the signal itself: the slots
// after it are then not called. Emitting allocates nothing.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    ~Signal() {
        if (state_) state_->close();
    }
    // A copy starts without slots: the connections stay with the original.
    Signal(const Signal&) noexcept {}
    Signal& operator=(const Signal&) noexcept { return *this; }
    // The connections move with the signal.
    Signal(Signal&& other) noexcept : state_(std::move(other.state_)) {}
    Signal& operator=(Signal&& other) noexcept {
        if (this != &other) {
            if (state_) state_->close();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    [[nodiscard]] Connection connect(Slot slot) {
        if (!state_) state_ = std::make_shared<State>();
        return Connection(state_, state_->add(std::move(slot)));
    }
    void emit(Args... args) {
        if (!state_) return;
        const std::shared_ptr<State> state = state_;  // a slot may destroy this signal
        state->emit(args...);
    }
    std::size_t size() const { return state_ ? state_->liveCount() : 0; }

private:
    class State final : public detail::SignalCore {
    public:
        std::uint64_t add(Slot slot) {
            const std::uint64_t id = nextId_++;
            entries_.push_back(std::make_unique<Entry>(Entry{id, std::move(slot), true}));
            return id;
        }
        void disconnect(std::uint64_t id) noexcept override {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                if (entries_[i]->id != id) continue;
                entries_[i]->live = false;
                if (emitting_ == 0) removeAt(i);
                return;
            }
        }
        void emit(Args... args) {
            ++emitting_;
            // Entries keep their addresses while slots are added; removals wait for the end.
            const std::size_t n = entries_.size();
            for (std::size_t i = 0; i < n && !closed_; ++i) {
                Entry& entry = *entries_[i];
                if (entry.live) entry.slot(args...);
            }
            if (--emitting_ == 0) removeEnded();
        }
        void close() noexcept {
            closed_ = true;
            for (auto& entry : entries_) entry->live = false;
            if (emitting_ == 0) removeEnded();
        }
        std::size_t liveCount() const {
            std::size_t n = 0;
            for (const auto& entry : entries_) n += entry->live ? 1 : 0;
            return n;
        }

    private:
        struct Entry {
            std::uint64_t id;
            Slot slot;
            bool live;
        };
        // A slot's captures may end other connections of this signal as they go: the entry leaves
        // the list before it is destroyed.
        void removeAt(std::size_t i) noexcept {
            std::unique_ptr<Entry> ended = std::move(entries_[i]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        void removeEnded() noexcept {
            for (std::size_t i = 0; i < entries_.size();) {
                if (entries_[i]->live) {
                    ++i;
                } else {
                    removeAt(i);
                    i = 0;
                }
            }
        }

        std::vector<std::unique_ptr<Entry>> entries_;
        std::uint64_t nextId_ = 1;
        int emitting_ = 0;
        bool closed_ = false;
    };

    std::shared_ptr<State> state_;
};

}  // namespace veltro
