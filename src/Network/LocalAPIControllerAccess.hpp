#pragma once

#include <map>
#include <set>
#include <string>

#include "Models/Uuid.hpp"
#include "Network/DiagnosticsSessionPort.hpp"

namespace veltro {

class APIRouterView;

// What only the controller itself offers the control API, beside
// LocalAPIDelegate: a delegate that also implements this is the controller.
// Every call is made on the main thread.
class LocalAPIControllerAccess {
public:
    struct StallRecovery {
        std::string at;  // ISO 8601 time
        std::string result;
    };

    virtual ~LocalAPIControllerAccess() = default;

    // Read-only view of the engine for the documents (an AudioRouterView over
    // the controller's router); nullptr when there is none.
    virtual const APIRouterView* router() const = 0;
    // Running buses whose output has made no progress for 3 s.
    virtual std::set<Uuid> stalledBuses() const = 0;
    virtual std::map<Uuid, StallRecovery> lastStallRecovery() const = 0;
    // The diagnostics session, or nullptr while none is bound.
    virtual DiagnosticsSessionPort* diagnosticsSession() = 0;
};

}  // namespace veltro
