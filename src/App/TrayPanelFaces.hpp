#pragma once

#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

namespace veltro {

class DspAppState;

// The collaborators of the controller the tray panel reads and drives.
TrayPanelPresenter::Faces trayPanelFaces(DspAppState& state);

}  // namespace veltro
