#pragma once

#include "Network/UpdateChecker.hpp"

namespace veltro {

// Installs, for its own lifetime, what the process's one update checker
// (DspAppState::sharedUpdateChecker()) is made from. A checker made earlier goes at once, and the
// one made from these surroundings goes with the installation, before the objects they name. The
// program installs one before it builds the controller; tests install their own.
class UpdateCheckerInstallation {
public:
    explicit UpdateCheckerInstallation(UpdateChecker::Surroundings surroundings);
    ~UpdateCheckerInstallation();
    UpdateCheckerInstallation(const UpdateCheckerInstallation&) = delete;
    UpdateCheckerInstallation& operator=(const UpdateCheckerInstallation&) = delete;
};

}  // namespace veltro
