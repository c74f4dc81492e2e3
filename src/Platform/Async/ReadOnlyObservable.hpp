#pragma once

#include <utility>

#include "Platform/Async/Signal.hpp"

namespace veltro {

// A published property as its readers see it: the value and its change signal. Only a type derived
// from it writes it, through the protected writes, which notify as Observable's do.
template <typename T>
class ReadOnlyObservable {
public:
    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    Signal<const T&> changed;

protected:
    ReadOnlyObservable() = default;
    explicit ReadOnlyObservable(T initial) : value_(std::move(initial)) {}
    ReadOnlyObservable(const ReadOnlyObservable&) = default;
    ReadOnlyObservable(ReadOnlyObservable&&) = default;
    ReadOnlyObservable& operator=(const ReadOnlyObservable&) = default;
    ReadOnlyObservable& operator=(ReadOnlyObservable&&) = default;
    ~ReadOnlyObservable() = default;

    // Returns true when the value changed (and observers were told).
    bool set(T value) {
        if (value_ == value) return false;
        value_ = std::move(value);
        changed.emit(value_);
        return true;
    }
    // Stores and notifies even when equal.
    void setAlways(T value) {
        value_ = std::move(value);
        changed.emit(value_);
    }
    // Changes the value in place, then notifies whether or not it changed.
    template <typename Fn>
    void mutate(Fn&& fn) {
        fn(value_);
        changed.emit(value_);
    }

private:
    T value_{};
};

}  // namespace veltro
