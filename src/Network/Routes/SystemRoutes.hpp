#pragma once

#include "Network/Routes/RouteContext.hpp"

namespace veltro {

// The fifteen routes that act on the processor as a whole: master level and
// mute, processing, A/B comparison, panic, adding a bus, the five profile
// operations, now-playing metadata and the Operator window. Each validates on
// the server thread (400 at once), then calls the controller and replies with
// the state read after the call in one main-thread step.
class SystemRoutes {
public:
    using Call = RouteContext::Call;

    explicit SystemRoutes(const RouteContext& context) : context_(context) {}

    // Binds every system route through `binder` to a SystemRoutes over `context`.
    static void install(const RouteContext& context, const RouteContext::Binder& binder);

    void handleMasterVolume(Call call) const;
    void handleMasterMute(Call call) const;
    void handleProcessingStart(Call call) const;
    void handleProcessingStop(Call call) const;
    void handleABCompare(Call call) const;
    void handleBusAdd(Call call) const;
    void handlePanic(Call call) const;
    void handlePanicClear(Call call) const;
    void handleProfileSave(Call call) const;
    void handleProfileLoad(Call call) const;
    void handleProfileRename(Call call) const;
    void handleProfileDuplicate(Call call) const;
    void handleProfileDelete(Call call) const;
    void handleProfileRestore(Call call) const;
    void handleMetadata(Call call) const;
    void handleShowWindow(Call call) const;
    void handleWorkingSetReportDismiss(Call call) const;

private:
    RouteContext context_;
};

}  // namespace veltro
