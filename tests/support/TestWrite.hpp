#pragma once

// Writes a property the controller owns, as its owner would, to set a test's scene up or to check
// how the property notifies. Views and the API change the controller only through its operations.
#include <type_traits>
#include <utility>

#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

struct TestWrite {
    template <typename T, Notify N>
    static bool set(OwnedObservable<T, N>& field, std::type_identity_t<T> value) {
        return field.set(std::move(value));
    }
    template <typename T, Notify N>
    static void setAlways(OwnedObservable<T, N>& field, std::type_identity_t<T> value) {
        field.setAlways(std::move(value));
    }
    template <typename T, Notify N, typename Fn>
    static void mutate(OwnedObservable<T, N>& field, Fn&& fn) {
        field.mutate(std::forward<Fn>(fn));
    }
};

}  // namespace veltro
