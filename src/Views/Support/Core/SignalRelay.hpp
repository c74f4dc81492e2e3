#pragma once

#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Signal.hpp"

namespace veltro {

// Emits one presenter signal whenever any field it was given changes, for as long as it lives; a
// field that goes first simply stops. Main thread only.
class SignalRelay {
public:
    explicit SignalRelay(Signal<>& to) : to_(to) {}
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // `field` is anything with a `changed` signal (an observable).
    template <typename Field>
    SignalRelay& add(Field& field) {
        connections_ += field.changed.connect([this](const auto&...) { to_.emit(); });
        return *this;
    }

private:
    Signal<>& to_;
    ConnectionBag connections_;
};

}  // namespace veltro
