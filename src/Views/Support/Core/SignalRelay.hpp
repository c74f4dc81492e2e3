#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Platform/Async/Signal.hpp"

namespace veltro {

// Emits one presenter signal whenever any field it was given changes, for as long as it lives; the
// fields must outlive it. Main thread only.
class SignalRelay {
public:
    explicit SignalRelay(Signal<>& to) : to_(to) {}
    ~SignalRelay() {
        for (const auto& disconnect : disconnects_) disconnect();
    }
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // `field` is anything with a `changed` signal (an observable).
    template <typename Field>
    SignalRelay& add(Field& field) {
        auto& changed = field.changed;
        const auto id = changed.connect([this](const auto&...) { to_.emit(); });
        disconnects_.push_back([&changed, id] { changed.disconnect(id); });
        return *this;
    }

private:
    Signal<>& to_;
    std::vector<std::function<void()>> disconnects_;
};

}  // namespace veltro
