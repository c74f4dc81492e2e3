#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace veltro {

// A main-thread signal. Slots may connect or disconnect while it is emitting;
// a slot added during emit runs from the next emit on.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;
    using ConnectionId = std::uint64_t;

    ConnectionId connect(Slot slot) {
        const ConnectionId id = nextId_++;
        slots_.push_back({id, std::move(slot)});
        return id;
    }
    void disconnect(ConnectionId id) {
        for (auto& s : slots_)
            if (s.first == id) s.second = nullptr;
        if (emitting_ == 0) compact();
    }
    void emit(Args... args) {
        ++emitting_;
        const std::size_t n = slots_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (slots_[i].second) {
                auto slot = slots_[i].second;  // a slot may disconnect itself
                slot(args...);
            }
        }
        if (--emitting_ == 0) compact();
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& s : slots_) n += s.second ? 1 : 0;
        return n;
    }

private:
    void compact() {
        std::erase_if(slots_, [](const auto& s) { return !s.second; });
    }
    std::vector<std::pair<ConnectionId, Slot>> slots_;
    ConnectionId nextId_ = 1;
    int emitting_ = 0;
};

}  // namespace veltro
