/*
 * Picks the volume-key backend at compile time: the X11 grab when built with xcb, which may still
 * report itself unavailable at run time, otherwise the stub that arms nothing.
 */
#include "Platform/Desktop/MediaKeys.hpp"

#include "Platform/Core/Logger.hpp"

#ifdef VELTRO_HAVE_XCB
#include "Platform/Desktop/X11/X11MediaKeys.hpp"
#endif

namespace veltro {

std::unique_ptr<MediaKeys> MediaKeys::createDefault([[maybe_unused]] Executor& mainExecutor) {
#ifdef VELTRO_HAVE_XCB
    return std::make_unique<X11MediaKeys>(mainExecutor);
#else
    return std::make_unique<UnavailableMediaKeys>();
#endif
}

void UnavailableMediaKeys::openSettings() {
    Logger("MediaKeys").info("No settings page for the volume keys on this desktop");
}

}  // namespace veltro
