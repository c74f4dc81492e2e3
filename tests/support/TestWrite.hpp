#pragma once

// The tests' one door into a property the controller owns: writes it as its owner would, to set a
// test's scene up or to check how the property notifies. Views, the API and the controller's other
// collaborators change it only through its owner's operations.
#include <type_traits>
#include <utility>

#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

struct TestWrite {
    template <typename T, typename O, Notify N>
    static bool set(OwnedObservable<T, O, N>& field, std::type_identity_t<T> value) {
        return field.set(std::move(value));
    }
    template <typename T, typename O, Notify N>
    static void setAlways(OwnedObservable<T, O, N>& field, std::type_identity_t<T> value) {
        field.setAlways(std::move(value));
    }
    template <typename T, typename O, Notify N, typename Fn>
    static void mutate(OwnedObservable<T, O, N>& field, Fn&& fn) {
        field.mutate(std::forward<Fn>(fn));
    }
};

}  // namespace veltro
