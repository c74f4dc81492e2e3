#pragma once

// Writes a field the update checker publishes, as the checker would, to set a test's scene up.
// Views change the checker only through its operations.
#include <type_traits>
#include <utility>

#include "Network/UpdateChecker.hpp"

namespace veltro {

struct UpdateCheckerTestAccess {
    template <typename T>
    static void set(UpdateCheckerField<T>& field, std::type_identity_t<T> value) {
        field.set(std::move(value));
    }
};

}  // namespace veltro
