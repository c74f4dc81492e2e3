/*
 * Stands between the tray panel and the program's state and commands. state() reads the current
 * observables into one plain snapshot, with texts and rows already worked out, while user actions
 * go the other way to the command faces, transport_ or switch_. The constructor registers the
 * observed sources with relay_. The profile picker keeps a list of its own: refreshPickerItems()
 * fills it, and pickerSelection() and choose() then work on that stored list.
 */
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"

#include <set>
#include <utility>

#include "Models/NowPlayingMetadata.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/NowPlayingReadings.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Documents/StallReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"
#include "Network/Routes/ProfileCommands.hpp"
#include "Network/Routes/WindowCommands.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro {

// transport_ and switch_ are built from the parameter, not from faces_, so they do not rely on the
// order in which the members are initialised.
TrayPanelPresenter::TrayPanelPresenter(Faces faces)
    : faces_(faces),
      transport_({faces.status.processing(), faces.status.playback(), faces.master.abComparing(), faces.master.panicActive(), faces.processingCommands, faces.masterCommands}),
      switch_(std::make_unique<ProfileSwitch>(profileSwitchProfiles(faces.profiles, faces.profileCommands))) {
    // These are the sources behind the snapshot; a value newly read in state() belongs here as
    // well, so that its change is passed on.
    relay_
        .add(faces_.stalls.stalled())
        .add(faces_.status.playback())
        .add(faces_.status.error())
        .add(faces_.status.workingSetProblem())
        .add(faces_.status.settingsProblem())
        .add(faces_.status.processing())
        .add(faces_.master.abComparing())
        .add(faces_.master.masterMuted())
        .add(faces_.master.panicActive())
        .add(faces_.master.masterLevel())
        .add(faces_.profiles.activeProfile())
        .add(faces_.profiles.activeModified())
        .add(faces_.buses.buses())
        .add(faces_.buses.waiting())
        .add(faces_.buses.programMuted())
        .add(faces_.nowPlaying.track())
        .add(faces_.status.serverReady())
        .add(faces_.status.serverProblem());
}

// Deleting through switch_ needs the complete ProfileSwitch type, which this file includes.
TrayPanelPresenter::~TrayPanelPresenter() = default;

TrayPanelState TrayPanelPresenter::state() const {
    TrayPanelState s;
    s.processing = isProcessing();
    s.playback = transport_.playbackLook();
    // Either a non-empty set of stalls counts, or the playback banner, but the banner only while
    // processing runs.
    s.stalled = !faces_.stalls.stalled().get().empty() || (s.processing && s.playback.banner);
    s.error = faces_.status.error().get();
    s.workingSetUnreadable = faces_.status.workingSetProblem().get().has_value();
    s.settingsUnreadable = faces_.status.settingsProblem().get().has_value();
    s.comparing = faces_.master.abComparing().get();

    if (const std::optional<std::string>& profile = faces_.profiles.activeProfile().get()) {
        const bool modified = faces_.profiles.activeModified().get();
        s.profileText = widgets::profileNameText(*profile, modified);
        // Help is set only for a modified profile; otherwise the field keeps its default.
        if (modified) s.profileHelp = widgets::profileNameHelp(*profile, true);
    }
    s.masterMuted = faces_.master.masterMuted().get();
    s.panic = transport_.isPanicking();
    s.masterVolumeDb = faces_.master.masterLevel().get();
    // Works from the two fields of s, so both must be filled before this line.
    s.masterLevel = traypanel::masterLevelText(s.masterMuted, s.masterVolumeDb);

    const std::vector<OutputBusConfig>& buses = faces_.buses.buses().get();
    s.busIds.reserve(buses.size());
    for (const OutputBusConfig& bus : buses) s.busIds.push_back(bus.id);
    // A repeated id shows its first configuration.
    std::set<Uuid> listed;
    // insert() reports false for an id seen before, so that bus adds no row. The divider is asked
    // for by position in the full id list, not by row number: ids A, A, B give rows for i = 0 and
    // i = 2. That is why busIds is filled, repeats included, before this loop.
    for (std::size_t i = 0; i < buses.size(); ++i)
        if (listed.insert(buses[i].id).second)
            s.rows.push_back({buses[i], isWaiting(buses[i].id), traypanel::rowHasDivider(s.busIds, i),
                              support::programMuteLook(faces_.buses, buses[i])});

    if (const std::optional<NowPlayingMetadata>& record = faces_.nowPlaying.track().get())
        s.nowPlaying = support::nowPlayingLine(*record);
    s.consoleUnavailable = traypanel::webConsoleUnavailableReason(faces_.status.serverReady().get(),
                                                                  faces_.status.serverProblem().get());
    s.startStop = transport_.startStopText();
    s.compare = transport_.compareText();
    return s;
}

// Gives the caller a copy, which stays valid when the bus list changes; an unknown id gives
// nullopt.
std::optional<OutputBusConfig> TrayPanelPresenter::bus(const Uuid& id) const {
    const OutputBusConfig* found = findOutputBus(faces_.buses.buses().get(), id);
    if (found == nullptr) return std::nullopt;
    return *found;
}

bool TrayPanelPresenter::isWaiting(const Uuid& id) const { return faces_.buses.waiting().get().contains(id); }

// Hands out the status face's own observable, so a subscriber is tied to that source and not to a
// snapshot.
ReadOnlyObservable<std::optional<std::string>>& TrayPanelPresenter::unreadableWorkingSet() const {
    return faces_.status.workingSetProblem();
}

void TrayPanelPresenter::dismissUnreadableWorkingSet() { faces_.status.dismissUnreadableWorkingSet(); }

ReadOnlyObservable<std::optional<std::string>>& TrayPanelPresenter::unreadableSettings() const {
    return faces_.status.settingsProblem();
}

void TrayPanelPresenter::dismissUnreadableSettings() { faces_.status.dismissUnreadableSettings(); }

void TrayPanelPresenter::dismissError() { faces_.status.dismissError(); }

// chosenLevel() gets the level in force along with the slider's value, and its result, not the raw
// slider value, is what transport_ receives.
void TrayPanelPresenter::setMasterVolume(double sliderDb) {
    transport_.setMasterVolume(traypanel::chosenLevel(sliderDb, faces_.master.masterLevel().get()));
}

void TrayPanelPresenter::setBusVolume(const Uuid& id, float db) { faces_.busCommands.updateBusVolume(id, db); }

void TrayPanelPresenter::toggleBusMute(const Uuid& id) { faces_.busCommands.toggleBusMute(id); }
// Works on the same buses face from which programMuteLook() takes each row's mute look in state().
void TrayPanelPresenter::unmuteProgramMute(const Uuid& id) {
    support::unmuteProgramMute(faces_.buses, faces_.busCommands, id);
}

void TrayPanelPresenter::showOperatorWindow() { faces_.operatorWindow.showWindow(); }

std::string TrayPanelPresenter::webConsoleAddress() const {
    return traypanel::webConsoleAddress(faces_.status.serverPort().get());
}

// Replaces the stored list only when the available profiles give different items; true tells the
// caller that its shown entries, and any index into them, are out of date.
bool TrayPanelPresenter::refreshPickerItems() {
    std::vector<traypanel::PickerItem> items = traypanel::profilePickerItems(faces_.profileCommands.availableProfiles());
    if (items == pickerItems_) return false;
    pickerItems_ = std::move(items);
    return true;
}

// The index refers to the list stored by the last refreshPickerItems(), so refresh before asking.
std::optional<std::size_t> TrayPanelPresenter::pickerSelection() const {
    return traypanel::profilePickerSelection(pickerItems_, faces_.profiles.activeProfile().get());
}

// True in one case only: a switch was requested and request() returned false. An index past the
// list, an empty tag or the active profile also changes nothing, but gives false without a
// request.
bool TrayPanelPresenter::choose(std::size_t index) {
    if (index >= pickerItems_.size()) return false;
    // A copy, so the tag stays valid even if pickerItems_ is replaced while request() runs.
    const std::string tag = pickerItems_[index].tag;
    // The profile shown is loaded already: choosing it again changes nothing.
    if (tag.empty() || traypanel::isActiveTag(tag, faces_.profiles.activeProfile().get())) return false;
    return !switch_->request(tag);
}

}  // namespace veltro
