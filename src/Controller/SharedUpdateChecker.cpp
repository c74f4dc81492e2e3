/*
 * Builds the process's one update checker on first request and drops it whenever an installation
 * begins or ends, so the next request builds a new one from what is then installed. One mutex
 * guards both the checker and its surroundings. A reference handed out earlier dangles after such
 * a change.
 */
#include "Controller/SharedUpdateChecker.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include "Controller/DspAppState.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

namespace {

struct Shared {
    std::mutex mutex;
    std::optional<UpdateChecker::Surroundings> installed;
    // Without an installation: no endpoint, settings of its own in memory.
    InMemorySettings inertSettings;
    // Declared after inertSettings so that it is destroyed first, as it may point to them.
    std::unique_ptr<UpdateChecker> checker;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

}  // namespace

UpdateChecker& DspAppState::sharedUpdateChecker() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.checker) {
        UpdateChecker::Surroundings surroundings;
        if (s.installed)
            surroundings = *s.installed;
        else
            surroundings.settings = &s.inertSettings;
        s.checker = std::make_unique<UpdateChecker>(std::move(surroundings));
    }
    return *s.checker;
}

UpdateCheckerInstallation::UpdateCheckerInstallation(UpdateChecker::Surroundings surroundings) {
    Shared& s = shared();
    // Outlives the lock's block, so the old checker's destructor runs with the mutex released.
    std::unique_ptr<UpdateChecker> previous;
    {
        std::lock_guard lock(s.mutex);
        previous = std::move(s.checker);
        s.installed = std::move(surroundings);
    }
}

UpdateCheckerInstallation::~UpdateCheckerInstallation() {
    Shared& s = shared();
    std::unique_ptr<UpdateChecker> made;
    {
        std::lock_guard lock(s.mutex);
        made = std::move(s.checker);
        s.installed.reset();
    }
}

}  // namespace veltro
