/*
 * A test builds one FakeOwners, hands its members to the code under test through their interfaces,
 * and steers that code by setting the public observables. Reads return the members themselves, so
 * whatever a test sets is what the presenter sees next. Commands travel the other way: they append
 * to the shared log, in the order they were given across the owners, and some then change an
 * observable so that the presenter hears of its own command. Setting an observable directly logs
 * nothing. The fakes hold the log by reference, so it has to outlive them.
 */
#pragma once
// The owners a presenter reads and drives, faked: each fake implements one owner's read interface
// and its commands over public observables, and writes every command down in one log ("name arg
// ..."). Commands whose outcome a presenter reads back change the observables as the owner would.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Controller/Operator/MixerNavigation.hpp"
#include "Controller/Operator/OperatorTabSelection.hpp"
#include "Models/NowPlayingMetadata.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PlaybackState.hpp"
#include "Models/ProgramMute.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/NowPlayingReadings.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Documents/StallReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"
#include "Network/Routes/MasterCommands.hpp"
#include "Network/Routes/ProcessingCommands.hpp"
#include "Network/Routes/ProfileCommands.hpp"
#include "Network/Routes/WindowCommands.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro::testing {

using OwnerCallLog = std::vector<std::string>;

inline std::string fakeOwnerNumber(double v) {
    std::string text = std::to_string(v);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// Of these values only the three dismissible problems are changed by a command here. The rest,
// such as whether processing runs or the server is ready, change when a test sets them.
struct FakeStatus final : StatusReadings {
    explicit FakeStatus(OwnerCallLog& log) : log_(log) {}
    Observable<bool> isProcessing{false};
    Observable<PlaybackState> playbackState;
    Observable<std::optional<std::string>> errorMessage;
    Observable<std::optional<std::string>> unreadableWorkingSet;
    Observable<std::optional<std::string>> unreadableSettings;
    Observable<bool> controlServerReady{false};
    Observable<std::uint16_t> controlServerPort{0};
    Observable<std::optional<std::string>> controlServerProblem;

    // The accessors return the member itself as its read-only side, not a copy. A presenter that
    // keeps the reference therefore sees later changes, and must not outlive the fake.
    ReadOnlyObservable<bool>& processing() override { return isProcessing; }
    ReadOnlyObservable<PlaybackState>& playback() override { return playbackState; }
    ReadOnlyObservable<std::optional<std::string>>& error() override { return errorMessage; }
    ReadOnlyObservable<std::optional<std::string>>& workingSetProblem() override { return unreadableWorkingSet; }
    ReadOnlyObservable<std::optional<std::string>>& settingsProblem() override { return unreadableSettings; }
    ReadOnlyObservable<bool>& serverReady() override { return controlServerReady; }
    ReadOnlyObservable<std::uint16_t>& serverPort() override { return controlServerPort; }
    ReadOnlyObservable<std::optional<std::string>>& serverProblem() override { return controlServerProblem; }
    void dismissError() override {
        // The command is logged before the observable is set, so a command that a listener gives
        // in reply to the change stands after this one in the log. The other commands that log and
        // then set keep the same order.
        log_.emplace_back("dismissError");
        errorMessage.set(std::nullopt);
    }
    void dismissUnreadableWorkingSet() override {
        log_.emplace_back("dismissUnreadableWorkingSet");
        unreadableWorkingSet.set(std::nullopt);
    }
    void dismissUnreadableSettings() override {
        log_.emplace_back("dismissUnreadableSettings");
        unreadableSettings.set(std::nullopt);
    }

private:
    OwnerCallLog& log_;
};

// It has no commands, so it takes no log. The two observables are independent: a test that wants a
// bus to go from stalled to recovered has to change both.
struct FakeStalls final : StallReadings {
    Observable<std::set<Uuid>> stalledBuses;
    Observable<std::map<Uuid, StallRecovery>> lastStallRecovery;

    ReadOnlyObservable<std::set<Uuid>>& stalled() override { return stalledBuses; }
    ReadOnlyObservable<std::map<Uuid, StallRecovery>>& recoveries() override { return lastStallRecovery; }
};

// Volume, mute, panic and comparison are independent here: triggering panic, for example, leaves
// the mute and the level as they were. The level is stored as given, with no clamping, so a test
// sees exactly what the presenter asked for.
struct FakeMaster final : MasterReadings, MasterCommands {
    explicit FakeMaster(OwnerCallLog& log) : log_(log) {}
    Observable<float> masterVolumeDb{0.0f};
    Observable<bool> isMasterMuted{false};
    Observable<bool> isPanicActive{false};
    Observable<bool> isABComparing{false};
    Observable<std::string> keyboardVolumeStatus;

    ReadOnlyObservable<float>& masterLevel() override { return masterVolumeDb; }
    ReadOnlyObservable<bool>& masterMuted() override { return isMasterMuted; }
    ReadOnlyObservable<bool>& panicActive() override { return isPanicActive; }
    ReadOnlyObservable<bool>& abComparing() override { return isABComparing; }
    ReadOnlyObservable<std::string>& keyboardStatus() override { return keyboardVolumeStatus; }

    void setMasterVolume(float db) override {
        log_.push_back("setMasterVolume " + fakeOwnerNumber(db));
        masterVolumeDb.set(db);
    }
    void toggleMasterMute() override {
        log_.emplace_back("toggleMasterMute");
        // Flips whatever the observable holds now, so a test may set the mute first and then
        // expect the opposite after one toggle.
        isMasterMuted.set(!isMasterMuted.get());
    }
    void triggerPanic() override {
        log_.emplace_back("triggerPanic");
        // Sets rather than toggles: a second trigger is logged again but leaves panic active until
        // clearPanic.
        isPanicActive.set(true);
    }
    void clearPanic() override {
        log_.emplace_back("clearPanic");
        isPanicActive.set(false);
    }
    bool toggleABCompare() override {
        log_.emplace_back("toggleABCompare");
        isABComparing.set(!isABComparing.get());
        // The answer is true whatever the state, so a presenter's handling of a refused comparison
        // is not reached through this fake.
        return true;
    }

private:
    OwnerCallLog& log_;
};

// Starting and stopping are only logged. FakeStatus::isProcessing stays as it was, so a test that
// needs the presenter to see processing run sets that observable itself.
struct FakeProcessing final : ProcessingCommands {
    explicit FakeProcessing(OwnerCallLog& log) : log_(log) {}
    void startProcessing() override { log_.emplace_back("startProcessing"); }
    void stopProcessing(bool userInitiated) override {
        // The log tells the two kinds of stop apart: "stopProcessing user" when the user asked for
        // it, plain "stopProcessing" otherwise.
        log_.emplace_back(userInitiated ? "stopProcessing user" : "stopProcessing");
    }

private:
    OwnerCallLog& log_;
};

// Loading a stored profile makes it the active one, unmodified.
struct FakeProfiles final : ProfileReadings, ProfileCommands {
    explicit FakeProfiles(OwnerCallLog& log) : log_(log) {}
    Observable<std::optional<std::string>> activeProfileName;
    // One flag answers three reads: the setup is unsaved, the profile is modified and its buses
    // have changed all at once, while activeMasterChanged stays false.
    Observable<bool> activeProfileModified{false};
    Signal<> unsavedSetupChecked;
    // The commands neither read nor change this list. Saving or deleting leaves it alone, and
    // loading succeeds for a name that is not in it, so a test edits the list itself, keeping the
    // order.
    std::vector<std::string> stored;  // sorted, as the store lists them

    ReadOnlyObservable<std::optional<std::string>>& activeProfile() override { return activeProfileName; }
    ReadOnlyObservable<bool>& activeModified() override { return activeProfileModified; }
    bool holdsUnsavedSetup() const override { return activeProfileModified.get(); }
    bool activeBusesChanged() const override { return activeProfileModified.get(); }
    bool activeMasterChanged() const override { return false; }
    Signal<>& unsavedSetupCheck() override { return unsavedSetupChecked; }

    std::vector<std::string> availableProfiles() const override { return stored; }
    std::vector<UnreadableProfile> unreadableProfiles() const override { return {}; }
    bool saveProfile(const std::string& name) override {
        log_.push_back("saveProfile " + name);
        return true;
    }
    bool loadProfile(const std::string& name, std::string*) override {
        log_.push_back("loadProfile " + name);
        // The name is set before the flag is cleared, so between the two steps the new name stands
        // beside the old modified flag. The error text parameter is left untouched, as loading
        // does not fail here.
        activeProfileName.set(name);
        activeProfileModified.set(false);
        return true;
    }
    bool deleteProfile(const std::string& name) override {
        log_.push_back("deleteProfile " + name);
        return true;
    }
    std::optional<int> deletedProfileKeptSeconds(const std::string&) const override { return std::nullopt; }
    std::vector<KeptDeletion> keptDeletions() const override { return {}; }
    // Restoring, renaming and duplicating report failure and write nothing in the log, so a test
    // cannot learn from the log that they were tried.
    bool restoreDeletedProfile(const std::string&, std::string*) override { return false; }
    bool renameProfile(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> duplicateProfile(const std::string&) override { return std::nullopt; }
    std::string lastProfileFailure() const override { return {}; }
    std::optional<std::string> profilesListingProblem() const override { return std::nullopt; }
    // The prefix keeps this apart from the command of the same name in FakeStatus. This one clears
    // no observable.
    void dismissUnreadableWorkingSet() override { log_.emplace_back("profiles dismissUnreadableWorkingSet"); }

private:
    OwnerCallLog& log_;
};

// Every command is written down; only the selection changes what is read.
struct FakeBuses final : BusReadings, BusCommands {
    explicit FakeBuses(OwnerCallLog& log) : log_(log) {}
    AlwaysNotifying<std::vector<OutputBusConfig>> outputBusConfigs;
    Observable<std::optional<Uuid>> selectedBusId;
    Observable<std::set<Uuid>> waitingBuses;
    Observable<std::vector<ProgramMute>> programMutes;
    // A plain set without notification: a change shows at the next busRendering call, and a
    // presenter has to be prompted some other way to ask again.
    std::set<Uuid> rendering;

    ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() override { return outputBusConfigs; }
    ReadOnlyObservable<std::optional<Uuid>>& selection() override { return selectedBusId; }
    ReadOnlyObservable<std::set<Uuid>>& waiting() override { return waitingBuses; }
    int colorSlot(const Uuid& id) const override {
        // The slot is the bus's place in the list, so the third listed bus has slot 2 and
        // reordering the list changes slots. A bus that is not listed gets -1.
        const auto& list = outputBusConfigs.get();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id) return static_cast<int>(i);
        return -1;
    }
    ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() override { return programMutes; }
    bool busRendering(const Uuid& id) const override { return rendering.contains(id); }
    float busLimiterGainReductionDb(const Uuid&) const override { return 0.0f; }
    CorrectionState correctionState(const Uuid&) const override { return {}; }

    // Like the other bus updates, this leaves outputBusConfigs alone. After it the presenter still
    // reads the old volume, and a test that wants the new one shown sets the list itself.
    void updateBusVolume(const Uuid& id, float db) override { write("updateBusVolume", id, fakeOwnerNumber(db)); }
    void toggleBusMute(const Uuid& id) override { write("toggleBusMute", id); }
    void keepBusMuted(const Uuid& id) override { write("keepBusMuted", id); }
    void updateBusSolo(const Uuid& id, bool s) override { write("updateBusSolo", id, s ? "true" : "false"); }
    void toggleBusSolo(const Uuid& id) override { write("toggleBusSolo", id); }
    bool canUpdateBusEnabled(const Uuid&) const override { return true; }
    void updateBusEnabled(const Uuid& id, bool e) override { write("updateBusEnabled", id, e ? "true" : "false"); }
    // Only the bus is logged, not the bands. The crossover, channel routing and output cap
    // commands drop their value likewise, so the log shows that they were given but not with what.
    bool updateBusBands(const Uuid& id, const EQBands&) override { return write("updateBusBands", id); }
    void updateBusDelay(const Uuid& id, double ms) override { write("updateBusDelay", id, fakeOwnerNumber(ms)); }
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>&) override {
        write("updateBusCrossover", id);
    }
    void updateBusName(const Uuid& id, const std::string& name) override { write("updateBusName", id, name); }
    void updateBusChannelRouting(const Uuid& id, ChannelRouting) override { write("updateBusChannelRouting", id); }
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) override {
        return write("updateBusDeviceChannelOffset", id, std::to_string(offset));
    }
    bool updateBusDevice(const Uuid& id, const std::string& uid) override { return write("updateBusDevice", id, uid); }
    void updateBusPolarity(const Uuid& id, bool inverted) override {
        write("updateBusPolarity", id, inverted ? "true" : "false");
    }
    void updateBusOutputCap(const Uuid& id, std::optional<float>) override { write("updateBusOutputCap", id); }
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid) override {
        // Logs the raw device UID, as there is no bus to name yet. The empty result means that no
        // bus was added.
        log_.push_back("addBusByDeviceUID " + uid);
        return std::nullopt;
    }
    void removeBus(const Uuid& id) override { write("removeBus", id); }
    std::vector<AudioOutputDevice> availableOutputDevices() const override { return {}; }
    void refreshDevices() override { log_.emplace_back("refreshDevices"); }
    bool selectBus(const std::optional<Uuid>& id) override {
        log_.push_back("selectBus " + (id ? busName(*id) : std::string("none")));
        // The selection takes the id without checking that such a bus is listed, and an empty id
        // clears it, logged as "selectBus none".
        selectedBusId.set(id);
        return true;
    }

private:
    // The log names a bus by its listed name, which a test reads more easily than its id.
    std::string busName(const Uuid& id) const {
        for (const OutputBusConfig& bus : outputBusConfigs.get())
            if (bus.id == id) return bus.name;
        // An id that is not listed, for example after a test has emptied the list, falls back to
        // its text, so the entry is still written.
        return id.text();
    }
    // Builds "command bus arg", for example "updateBusVolume Sub -6". An empty argument adds no
    // trailing space, so renaming a bus to "" logs the same as a command without an argument. It
    // returns true so that the commands that answer a bool can log and succeed in one statement.
    bool write(const char* name, const Uuid& id, const std::string& arg = {}) {
        log_.push_back(std::string(name) + " " + busName(id) + (arg.empty() ? "" : " " + arg));
        return true;
    }
    OwnerCallLog& log_;
};

// Tabs and pages are logged as the number of their enum value, so reordering either enum changes
// the texts that tests compare. Only the tab is kept and read back; a shown page or window leaves
// its trace in the log alone.
struct FakeWindow final : WindowCommands, MixerNavigation, OperatorTabSelection {
    explicit FakeWindow(OwnerCallLog& log) : log_(log) {}
    Observable<OperatorTab> selectedOperatorTab{OperatorTab::Routing};

    ReadOnlyObservable<OperatorTab>& operatorTab() override { return selectedOperatorTab; }
    void selectOperatorTab(OperatorTab tab) override {
        log_.push_back("selectOperatorTab " + std::to_string(static_cast<int>(tab)));
        selectedOperatorTab.set(tab);
    }
    bool showWindow() override {
        log_.emplace_back("showWindow");
        return true;
    }
    void showMixerPage(MixerPage page) override { log_.push_back("showMixerPage " + std::to_string(static_cast<int>(page))); }

private:
    OwnerCallLog& log_;
};

struct FakeNowPlaying final : NowPlayingReadings {
    AlwaysNotifying<std::optional<NowPlayingMetadata>> nowPlaying;
    ReadOnlyObservable<std::optional<NowPlayingMetadata>>& track() override { return nowPlaying; }
};

struct FakeMeters final : MeterReadings {
    Observable<double> consoleSampleRate{48000.0};
    // Separate from FakeBuses::rendering. A test whose presenter reads both owners fills both
    // sets, or the two will disagree about which buses render.
    std::set<Uuid> renderingBuses;
    PeakLevels peakLevels;
    TimingTable consoleTiming;
    SpectrumReadings spectrum;

    ReadOnlyObservable<double>& sampleRate() override { return consoleSampleRate; }
    const std::set<Uuid>& rendering() const override { return renderingBuses; }
    const PeakLevels& peaks() const override { return peakLevels; }
    const TimingTable& timing() const override { return consoleTiming; }
    // Returns a copy, unlike the peaks and the timing, which are references to the members and
    // follow later changes.
    SpectrumReadings spectrumSnapshot() const override { return spectrum; }
    // There is no engine behind these readings, so code that reads them here has to manage with a
    // null one.
    const APIRouterView* engine() const override { return nullptr; }
};

// Every owner faked, over one log.
struct FakeOwners {
    // Declared before the fakes because members are built in this order and destroyed in reverse:
    // the log exists before a fake takes its reference and goes after the last of them.
    OwnerCallLog calls;
    FakeStatus status{calls};
    FakeStalls stalls;
    FakeMaster master{calls};
    FakeProcessing processing{calls};
    FakeProfiles profiles{calls};
    FakeBuses buses{calls};
    FakeWindow window{calls};
    FakeNowPlaying nowPlaying;
    FakeMeters meters;
};

}  // namespace veltro::testing
