#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

#include <set>
#include <utility>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

TrayPanelPresenter::TrayPanelPresenter(Faces faces)
    : faces_(faces),
      transport_({faces.status.isProcessing, faces.master.isABComparing, faces.processing, faces.master}),
      switch_(std::make_unique<ProfileSwitch>(profileSwitchProfiles(faces.profiles))) {
    relay_
        .add(faces_.stalls.stalledBuses)
        .add(faces_.status.errorMessage)
        .add(faces_.status.unreadableWorkingSet)
        .add(faces_.status.unreadableSettings)
        .add(faces_.status.isProcessing)
        .add(faces_.master.isABComparing)
        .add(faces_.master.isMasterMuted)
        .add(faces_.master.masterVolumeDb)
        .add(faces_.profiles.activeProfileName)
        .add(faces_.profiles.activeProfileModified)
        .add(faces_.buses.outputBusConfigs)
        .add(faces_.buses.waitingBuses)
        .add(faces_.nowPlaying.nowPlaying)
        .add(faces_.status.controlServerReady)
        .add(faces_.status.controlServerProblem);
}

TrayPanelPresenter::~TrayPanelPresenter() = default;

TrayPanelState TrayPanelPresenter::state() const {
    TrayPanelState s;
    s.processing = isProcessing();
    s.stalled = !faces_.stalls.stalledBuses.get().empty();
    s.error = faces_.status.errorMessage.get();
    s.workingSetUnreadable = faces_.status.unreadableWorkingSet.get().has_value();
    s.settingsUnreadable = faces_.status.unreadableSettings.get().has_value();
    s.comparing = faces_.master.isABComparing.get();

    if (const std::optional<std::string>& profile = faces_.profiles.activeProfileName.get()) {
        const bool modified = faces_.profiles.activeProfileModified.get();
        s.profileText = widgets::profileNameText(*profile, modified);
        if (modified) s.profileHelp = widgets::profileNameHelp(*profile, true);
    }
    s.masterMuted = faces_.master.isMasterMuted.get();
    s.masterVolumeDb = faces_.master.masterVolumeDb.get();
    s.masterLevel = traypanel::masterLevelText(s.masterMuted, s.masterVolumeDb);

    const std::vector<OutputBusConfig>& buses = faces_.buses.outputBusConfigs.get();
    s.busIds.reserve(buses.size());
    for (const OutputBusConfig& bus : buses) s.busIds.push_back(bus.id);
    // A repeated id shows its first configuration.
    std::set<Uuid> listed;
    for (std::size_t i = 0; i < buses.size(); ++i)
        if (listed.insert(buses[i].id).second)
            s.rows.push_back({buses[i], isWaiting(buses[i].id), traypanel::rowHasDivider(s.busIds, i)});

    if (const std::optional<NowPlayingMetadata>& record = faces_.nowPlaying.nowPlaying.get())
        s.nowPlaying = support::nowPlayingLine(*record);
    s.consoleUnavailable = traypanel::webConsoleUnavailableReason(faces_.status.controlServerReady.get(),
                                                                  faces_.status.controlServerProblem.get());
    s.startStop = transport_.startStopText();
    s.compare = transport_.compareText();
    return s;
}

std::optional<OutputBusConfig> TrayPanelPresenter::bus(const Uuid& id) const {
    const OutputBusConfig* found = findOutputBus(faces_.buses.outputBusConfigs.get(), id);
    if (found == nullptr) return std::nullopt;
    return *found;
}

bool TrayPanelPresenter::isWaiting(const Uuid& id) const { return faces_.buses.waitingBuses.get().contains(id); }

ReadOnlyObservable<std::optional<std::string>>& TrayPanelPresenter::unreadableWorkingSet() const {
    return faces_.status.unreadableWorkingSet;
}

void TrayPanelPresenter::dismissUnreadableWorkingSet() { faces_.status.dismissUnreadableWorkingSet(); }

ReadOnlyObservable<std::optional<std::string>>& TrayPanelPresenter::unreadableSettings() const {
    return faces_.status.unreadableSettings;
}

void TrayPanelPresenter::dismissUnreadableSettings() { faces_.status.dismissUnreadableSettings(); }

void TrayPanelPresenter::dismissError() { faces_.status.dismissError(); }

void TrayPanelPresenter::setMasterVolume(double sliderDb) {
    transport_.setMasterVolume(traypanel::snapToHalfDb(static_cast<float>(sliderDb)));
}

void TrayPanelPresenter::setBusVolume(const Uuid& id, float db) { faces_.buses.updateBusVolume(id, db); }

void TrayPanelPresenter::toggleBusMute(const Uuid& id) { faces_.buses.toggleBusMute(id); }

void TrayPanelPresenter::showOperatorWindow() { faces_.operatorWindow.showOperatorWindow(); }

std::string TrayPanelPresenter::webConsoleAddress() const {
    return traypanel::webConsoleAddress(faces_.status.controlServerPort.get());
}

bool TrayPanelPresenter::refreshPickerItems() {
    std::vector<traypanel::PickerItem> items = traypanel::profilePickerItems(faces_.profiles.store().listProfiles());
    if (items == pickerItems_) return false;
    pickerItems_ = std::move(items);
    return true;
}

std::optional<std::size_t> TrayPanelPresenter::pickerSelection() const {
    return traypanel::profilePickerSelection(pickerItems_, faces_.profiles.activeProfileName.get());
}

bool TrayPanelPresenter::choose(std::size_t index) {
    if (index >= pickerItems_.size()) return false;
    const std::string tag = pickerItems_[index].tag;
    // The profile shown is loaded already: choosing it again changes nothing.
    if (tag.empty() || faces_.profiles.activeProfileName.get() == tag) return false;
    return !switch_->request(tag);
}

}  // namespace veltro
