#pragma once

#include <functional>
#include <optional>

#include "Platform/Core/PlatformError.hpp"

namespace veltro {

// Domain of the error the guard records.
inline constexpr const char* kExceptionGuardDomain = "ai.brindlecrest.veltro.dsp.exceptionguard";
// User-info key holding the exception's name.
inline constexpr const char* kExceptionNameKey = "exception.name";

// Runs `block`. Returns true when it returned normally (`error` untouched).
// An AudioBackendException thrown inside returns false and, when `error` is
// given, stores code 1 in kExceptionGuardDomain with the reason (else the name)
// as description and the name under kExceptionNameKey. Any other exception
// passes through.
bool VLTExceptionGuard(const std::function<void()>& block, std::optional<PlatformError>* error);

}  // namespace veltro
