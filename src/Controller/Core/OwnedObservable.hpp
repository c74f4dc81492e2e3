#pragma once

#include <type_traits>
#include <utility>

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

struct TestWrite;

// How an owned property notifies a write.
enum class Notify { onChange, always };

// A published property of the controller: everyone reads it and subscribes to it; `Owner` alone
// writes it, so that a view or a sibling collaborator changes it through the owner's named
// operations. The tests' one door (TestWrite) writes it to set a scene up.
template <typename T, typename Owner, Notify kNotify = Notify::onChange>
class OwnedObservable : public ReadOnlyObservable<T> {
public:
    OwnedObservable() = default;
    explicit OwnedObservable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

private:
    friend Owner;
    friend struct TestWrite;

    // Under Notify::always every write notifies, equal or not.
    bool set(T value) {
        if constexpr (kNotify == Notify::always) {
            ReadOnlyObservable<T>::setAlways(std::move(value));
            return true;
        } else {
            return ReadOnlyObservable<T>::set(std::move(value));
        }
    }
    using ReadOnlyObservable<T>::setAlways;
    using ReadOnlyObservable<T>::mutate;
};

}  // namespace veltro
