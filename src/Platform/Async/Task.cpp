/*
 * Logs an exception that a started task let escape, rethrowing it to learn its type.
 */
#include "Platform/Async/Task.hpp"

#include "Platform/Core/Logger.hpp"

namespace veltro::detail {

void TaskPromiseBase::reportEscaped(const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Logging may itself throw, and an exception leaving this noexcept function would end the
        // program.
        try {
            Logger("Task").error(std::string("An operation ended with an error: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Logger("Task").error("An operation ended with an error of an unknown kind");
        } catch (...) {
        }
    }
}

}  // namespace veltro::detail
