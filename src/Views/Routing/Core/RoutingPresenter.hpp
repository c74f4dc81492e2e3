#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"

namespace veltro {

class BusEditor;

// The Routing page without widgets: which bus the editor shows, the devices the add-bus popover
// offers, and the page's actions on the bus list. The selection is the controller's; the page keeps
// none and never chooses one itself. Main thread only; the buses outlive it.
class RoutingPresenter {
public:
    // The controller's collaborators the page reads and drives.
    struct Faces {
        BusEditor& buses;
    };
    explicit RoutingPresenter(Faces faces);
    RoutingPresenter(const RoutingPresenter&) = delete;
    RoutingPresenter& operator=(const RoutingPresenter&) = delete;

    // --- state ---
    // The selected bus while the list holds it; nothing shows the placeholder.
    const std::optional<routing::EditorTarget>& editorTarget() const { return target_; }
    const std::optional<Uuid>& selectedBus() const;
    // The devices no bus uses yet, as the controller last listed them (never enumerated anew).
    std::vector<routing::OfferedDevice> offeredDevices() const;

    // --- actions ---
    // The controller refuses an id its list lacks; nothing clears the selection.
    void selectBus(const std::optional<Uuid>& id);
    void addBus(const AudioOutputDevice& device);

    // After every change of the bus list, and after every change of the selection; the editor's
    // target is read anew before either.
    Signal<> busesChanged;
    Signal<> selectionChanged;

private:
    void retarget();

    BusEditor& buses_;
    std::optional<routing::EditorTarget> target_;
    ConnectionBag watching_;
};

}  // namespace veltro
