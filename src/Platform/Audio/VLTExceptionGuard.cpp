/*
 * Runs a callable and turns one exception type into a false result; the error record is completed
 * locally and then moved out, so the caller's value is replaced only once its fields are set.
 */
#include "Platform/Audio/VLTExceptionGuard.hpp"

#include "Platform/Audio/AudioInput.hpp"

namespace veltro {

bool VLTExceptionGuard(const std::function<void()>& block, std::optional<PlatformError>* error) {
    try {
        block();
        return true;
    } catch (const AudioBackendException& e) {
        if (error) {
            PlatformError record;
            record.domain = kExceptionGuardDomain;
            record.code = 1;
            record.description = e.reason() ? *e.reason() : e.name();
            record.userInfo[kExceptionNameKey] = e.name();
            *error = std::move(record);
        }
        return false;
    }
}

}  // namespace veltro
