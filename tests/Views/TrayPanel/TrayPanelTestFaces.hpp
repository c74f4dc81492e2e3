/*
 * Wraps a state's faces in a heap-allocated presenter that the caller owns, so tests can work
 * without a widget.
 */
#pragma once

#include <memory>

#include "App/TrayPanelFaces.hpp"
#include "Controller/DspAppState.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

namespace veltro::testing {

inline std::unique_ptr<TrayPanelPresenter> trayPanelTestPresenter(DspAppState& state) {
    return std::make_unique<TrayPanelPresenter>(trayPanelFaces(state));
}

}  // namespace veltro::testing
