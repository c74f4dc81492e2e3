#pragma once

#include <utility>

#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Platform/Async/Signal.hpp"

namespace veltro {

// A published property: set() notifies only when the value really changed. Anyone may write it;
// ReadOnlyObservable is the same value with its writes kept to the type derived from it.
template <typename T>
class Observable : public ReadOnlyObservable<T> {
public:
    Observable() = default;
    explicit Observable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

    using ReadOnlyObservable<T>::set;
    using ReadOnlyObservable<T>::setAlways;
    using ReadOnlyObservable<T>::mutate;
};

// A published property whose every write notifies, equal or not.
template <typename T>
class AlwaysNotifying : public Observable<T> {
public:
    using Observable<T>::Observable;
    bool set(T value) {
        this->setAlways(std::move(value));
        return true;
    }
};

}  // namespace veltro
