/*
 * Keeps one process-wide optional set of services, which has to be installed before it is read. A
 * scoped installer swaps in its own set and puts the earlier state back when it ends.
 */
#include "Views/Support/ViewServices.hpp"

#include <optional>
#include <stdexcept>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Executor.hpp"

namespace veltro {

namespace {
std::optional<ViewServices>& slot() {
    static std::optional<ViewServices> services;
    return services;
}
}  // namespace

const ViewServices& ViewServices::current() {
    if (!slot()) throw std::logic_error("no view services installed");
    return *slot();
}

bool ViewServices::installed() { return slot().has_value(); }

void ViewServices::install(const ViewServices& services) {
    // Checked before the slot is touched, so a refused set leaves the installed one in place. The
    // other pointers may stay null.
    if (services.executor == nullptr || services.settings == nullptr)
        throw std::logic_error("view services need an executor and settings");
    slot() = services;
}

void ViewServices::uninstall() { slot().reset(); }

Clock& ViewServices::clock() const { return executor->clock(); }

double viewUptimeSeconds() { return ViewServices::current().clock().uptimeSeconds(); }

// previous_ is a copy taken before install overwrites the slot that current() refers to.
ScopedViewServices::ScopedViewServices(const ViewServices& services)
    : previous_(ViewServices::installed() ? ViewServices::current() : ViewServices{}),
      hadPrevious_(ViewServices::installed()) {
    ViewServices::install(services);
}

ScopedViewServices::~ScopedViewServices() {
    if (hadPrevious_)
        ViewServices::install(previous_);
    else
        ViewServices::uninstall();
}

}  // namespace veltro
