#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Bus/OutputBus.hpp"
#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Controller/Core/OwnedObservable.hpp"
#include "Measurement/Recording/CorrectionFilterFiles.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/ProgramMute.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Models/Uuid.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Network/Routes/BusCommands.hpp"

namespace veltro {

struct ControllerContext;
class MasterControl;

// The bus list and its editing: add, remove, every edit, effective mute and
// solo, and the push of each change to the bus's running output; the ties of
// the buses to the devices present. Each edit writes the bus list once and then
// pushes the change to the bus's running output, when it has one. An id not in
// the list changes nothing, sets no text and makes a flag false. The control
// API's bus commands. Main thread.
class BusEditor final : public BusCommands, public BusReadings {
public:
    BusEditor(ControllerContext& context, MasterControl& master);
    BusEditor(const BusEditor&) = delete;
    BusEditor& operator=(const BusEditor&) = delete;

    OwnedObservable<std::vector<OutputBusConfig>, BusEditor, Notify::always> outputBusConfigs;
    OwnedObservable<std::optional<Uuid>, BusEditor> selectedBusId;
    // The mutes the program set by itself (a test signal that stopped), oldest first, with their
    // causes. A bus leaves when its mute is changed or it is removed; a new bus list (a profile)
    // empties it. Every surface says them from here.
    OwnedObservable<std::vector<ProgramMute>, BusEditor> programMutes;
    // Told when a bus starts while processing runs: one the router refused for its configuration,
    // or one added meanwhile.
    std::function<void(const Uuid& id)> onBusJoinedSession;
    // Enabled buses whose device is listed but which do not play while processing runs: added
    // meanwhile and unable to start in the session, or refused at its start. They wait for the next
    // start; empty while processing is stopped. Worked out again whenever the bus list, processing
    // or the buses' start failures change.
    OwnedObservable<std::set<Uuid>, BusEditor> waitingBuses;

    // BusReadings.
    ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() override { return outputBusConfigs; }
    ReadOnlyObservable<std::optional<Uuid>>& selection() override { return selectedBusId; }
    ReadOnlyObservable<std::set<Uuid>>& waiting() override { return waitingBuses; }
    ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() override { return programMutes; }

    // Selects a listed bus, or none; false, nothing changed, for an id not listed.
    bool selectBus(const std::optional<Uuid>& id) override;
    // Puts a new bus list (a profile's, the working set's) in place of the listed one: each bus's
    // levels bounded as the API bounds them, the safety mutes forgotten (the new list's mutes are
    // its own), the first bus selected once the list is in place (none for an empty list), and the
    // buses tied to the devices listed now. The selection never names a bus that is not listed.
    void replaceBuses(std::vector<OutputBusConfig> buses);
    // The buses with their levels bounded as replaceBuses bounds them.
    static std::vector<OutputBusConfig> withBoundedLevels(std::vector<OutputBusConfig> buses);

    // A bus on the device, limiter on at -0.1 dB; selected when nothing is. Refused
    // (errorMessage) when the list holds kMaxOutputBuses already. While processing runs the bus
    // joins it at once; one that cannot start is listed in busErrors and said in errorMessage.
    void addBus(const AudioOutputDevice& device);
    // A running output of the bus keeps running, silenced; the other buses'
    // mute is worked out again.
    void removeBus(const Uuid& id) override;
    // A name busNameRefusal refuses changes nothing.
    void updateBusName(const Uuid& id, const std::string& name) override;
    // Refused (errorMessage) while processing runs and the bus has no running output.
    void updateBusEnabled(const Uuid& id, bool enabled) override;
    bool canUpdateBusEnabled(const Uuid& id) const override;
    // A non-finite level is ignored; finite ones are bounded to levellimits::kVolumeDb.
    void updateBusVolume(const Uuid& id, float db) override;
    void toggleBusMute(const Uuid& id) override;
    void keepBusMuted(const Uuid& id) override;
    // Mutes an unmuted bus as a safety mute, with its cause; false (nothing changed) when it is
    // unknown or muted.
    bool muteBusForSafety(const ProgramMute& mute);
    // After a panic ended: a notice of each program mute that keeps a bus silent, with its
    // reason; nothing while none holds. The notice follows the mutes: it says them as they stand
    // (a solo taken off, one bus unmuted) and goes when none holds any longer.
    void sayProgramMutesAfterPanic();
    // That notice's text for the mutes now; none while no program mute keeps a bus silent.
    std::optional<std::string> programMutesText() const;
    // The ids of programMutes, oldest first.
    std::vector<Uuid> safetyMutedBuses() const;
    // The bus list as it is kept (working set, profiles): a safety-muted bus as before its mute.
    std::vector<OutputBusConfig> storedBuses() const;
    // A measurement's isolation: `id` plays alone (its own mute still holds) on top of the user's
    // mutes and solos, which stay as they are; none ends it. Held by the router, never stored.
    void isolateForMeasurement(const std::optional<Uuid>& id);
    // A trial on the live bus: the level or the EQ plays and shows, while what is kept (storedBuses)
    // holds what the user set until keepTrial. The user's own edit of that level or EQ ends its
    // trial; a new bus list, or the bus's removal, forgets it. False when the bus is unknown or
    // the EQ is refused (errorMessage), nothing changed.
    bool tryBusVolume(const Uuid& id, float db);
    bool tryBusPEQ(const Uuid& id, const PEQBandText& bands);
    // The trials become what the user set (kept from now on).
    void keepTrial();
    // Every trial's level and EQ go back to what the user set.
    void discardTrial();
    // Some level or EQ is on trial.
    bool hasTrial() const { return !trials_.empty(); }
    // hasTrial, as those showing a trial follow it: false once the trial is kept, discarded or
    // ended otherwise (a new bus list, the user's own edits of everything on trial).
    OwnedObservable<bool, BusEditor> trialHeld{false};
    // Soloing clears every other bus's solo; every bus's mute is pushed again.
    void updateBusSolo(const Uuid& id, bool soloed) override;
    void toggleBusSolo(const Uuid& id) override;
    // Limited to 0...100 ms; a non-finite value is ignored.
    void updateBusDelay(const Uuid& id, double ms) override;
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) override;
    // The one EQ write: typed bands, with the text they arrived as (read once where
    // text enters: the control API, a profile) or written once from them. False
    // (with errorMessage) when the bands, alone or after the crossover, are not
    // valid at the bus's rate or the text held none; the value is stored as given.
    bool updateBusPEQ(const Uuid& id, const PEQBandText& bands);
    // The bus plays no EQ of its own, as one that never had any.
    bool clearBusPEQ(const Uuid& id);
    // The same for typed bands, stored as the program writes band text.
    bool updateBusBands(const Uuid& id, const EQBands& bands) override;
    void updateBusPolarity(const Uuid& id, bool inverted) override;
    // A given threshold is limited to -24...0 dB; none (or a non-finite one) keeps the stored one.
    void updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb);
    // Bounded to levellimits::kOutputCapDb; a non-finite cap is ignored.
    void updateBusOutputCap(const Uuid& id, std::optional<float> capDb) override;
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) override;
    // Refused while processing runs; the device must be listed now. Resets the offset.
    bool updateBusDevice(const Uuid& id, const std::string& uid) override;
    // Refused while processing runs; the pair must fit the bus's listed device.
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) override;
    // Puts the bus back on the output it had (`previous`'s device, listed now or not, and its pair):
    // the undo of a device or pair change. Refused while processing runs or without the bus.
    bool restoreBusOutput(const Uuid& id, const OutputBusConfig& previous);
    // Loads the bus's entry into its running output; an EQ the engine refuses
    // shows in errorMessage and the old filters keep playing.
    void reapplyBusDSP(const Uuid& id);
    // Adds a filter to one channel of the bus's running output. False when the
    // bus is unknown or has no running output (no text), or when its engine
    // refuses the filter (with errorMessage).
    bool loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel);
    // Replaces the filters of `source` on the bus's running output with one pair (a one-channel
    // output takes the left). False, nothing changed, without a listed bus, a running output, or
    // when its engine refuses them.
    bool replaceBusFIR(const Uuid& id, FIRSource source, const std::vector<float>& left, const std::vector<float>& right);
    // Makes the taps, designed at `designRate`, the bus's correction filter in place of an earlier
    // one: the taps are stored in the correction-filter folder, load on the running output at its
    // rate and the bus's entry names them, so that every later build of the bus loads them again.
    // False, nothing changed, without a listed bus or a running output (no text), or when the
    // taps cannot be stored or converted or the engine refuses them (with errorMessage).
    bool applyCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                            double designRate);
    // A correction filter of one channel (played on both) or two (left, right), designed or
    // recorded at `designRate`, with its time zero (`arrival`, in samples at that rate; none: half
    // its length) and, for an imported impulse response, the file it came from.
    struct NewCorrection {
        std::string source;
        std::vector<std::vector<float>> channels;
        double designRate = 0.0;
        std::optional<std::int64_t> arrival;
        std::optional<std::string> importedFrom;
    };
    // applyCorrectionFIR for any correction filter: it takes the bus's one correction-filter place.
    bool applyCorrection(const Uuid& id, const NewCorrection& filter);
    // Takes the correction filter off the bus's entry and its running output; its file stays and
    // the entry keeps it for restoreCorrectionFIR (stored with the bus, so across restarts too).
    void removeCorrectionFIR(const Uuid& id);
    // The filter last removed from the bus, while the bus has none and its file is there; nothing
    // otherwise.
    std::optional<BusCorrectionFIR> removedCorrection(const Uuid& id) const;
    // Attaches the removed filter again, from its file, on the entry and the running output. False,
    // nothing changed, when there is none (no text) or its file is gone or cannot be read or played
    // (with errorMessage).
    bool restoreCorrectionFIR(const Uuid& id);
    // The correction filters `buses` play, read from the program's filter folder for an exported
    // profile (CorrectionFilterFiles::carry), and those an imported profile carries, stored there
    // with each bus pointed at its file (CorrectionFilterFiles::bring).
    CorrectionFilterFiles::Carried carryCorrectionFilters(const std::vector<OutputBusConfig>& buses, std::uintmax_t budget) const;
    CorrectionFilterFiles::Brought bringCorrectionFilters(std::vector<OutputBusConfig>& buses, const nlohmann::json& carried) const;
    // Forgets every removed filter whose file is gone (it can never be attached again) and says
    // which, one line each, so that none vanishes from the bus editor unsaid; empty when none.
    std::string forgetRemovedCorrectionsWithoutFile();
    static std::string removedFilterGoneText(const std::string& source);
    // Loads the correction filter the configuration of a newly built output names. A file that
    // cannot be read, or taps the engine refuses, leave the output without it; the failure is
    // logged, shown in errorMessage and kept as correctionLoadFailure().
    void loadStoredCorrection(OutputBus& bus);
    // The last failure of loadStoredCorrection; a start clears it before it builds the outputs.
    const std::optional<std::string>& correctionLoadFailure() const { return correctionLoadFailure_; }
    void clearCorrectionLoadFailure() { correctionLoadFailure_.reset(); }
    // The bus's place in the views' six-colour palette: a new bus takes the least used place (the
    // lowest of those), and a bus keeps its place while it stays listed, so that deleting one changes
    // no other bus's colour. -1 for an id not listed.
    int colorSlot(const Uuid& id) const override;
    static constexpr int kColorSlots = 6;
    // Why the correction filter the bus's entry names did not load on its last running output;
    // nothing when it loaded, was not tried, or was applied or removed since.
    std::optional<std::string> correctionMissing(const Uuid& id) const;
    // The bus's entry names a correction filter and its running output plays it.
    bool correctionPlaying(const Uuid& id) const;
    // The rate of the bus's running output; none without one.
    std::optional<double> runningSampleRate(const Uuid& id) const;
    std::string deviceLabel(const AudioOutputDevice& device) const;
    // The output devices the buses are tied to (the router's device manager).
    OutputDeviceManager& deviceManager() const;
    // The devices listed now, and a fresh listing of them.
    std::vector<AudioOutputDevice> availableOutputDevices() const override;
    void refreshDevices() override;

    // The bus's running output has rendered within the last 0.5 s. Allocates nothing.
    bool busRendering(const Uuid& id) const override;
    // The running output's limiter gain reduction; 0 without one. Allocates nothing.
    float busLimiterGainReductionDb(const Uuid& id) const override;
    // Whether the bus's running output plays its correction filter, and why it did not load.
    CorrectionState correctionState(const Uuid& id) const override {
        return {correctionPlaying(id), correctionMissing(id)};
    }
    // Refreshes the device list, then adds a bus on the first device with exactly
    // that UID; the new bus's id, or nothing when no device has it or the list is full.
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid) override;
    // Rewrites every bus's device number from its device UID (0 when absent).
    void resolveDeviceIDs();

private:
    void forgetSafetyMute(const Uuid& id);
    void publishTrial();
    // What the user set of a bus on trial: the level, the EQ, or both.
    struct Trial {
        std::optional<float> volumeDb;
        std::optional<std::optional<PEQBandText>> userBands;
    };
    void setBusVolume(std::size_t idx, float db);
    bool setBusPEQ(const Uuid& id, const PEQBandText& bands);
    // The bus's trial of the level (`volume`) or the EQ ends as it is now.
    void endTrial(const Uuid& id, bool volume);
    void updateWaitingBuses();
    std::filesystem::path correctionFiltersFolder() const;
    std::optional<std::size_t> busIndex(const Uuid& id) const;
    // The router's output playing the bus, if any.
    std::shared_ptr<OutputBus> runningBus(const Uuid& id) const;
    // Writes the bus's entry once; its index, or nothing for an unknown id.
    std::optional<std::size_t> editBus(const Uuid& id, const std::function<void(OutputBusConfig&)>& change);
    // Pushes the bus's level and effective mute to its running output.
    void applyBusVolume(std::size_t idx);
    // Starts again a bus the router refused for its configuration, after its EQ changed.
    void retryRefusedBus(const Uuid& id);
    // Starts the bus's output in the running session; false when it did not start.
    bool joinRunningSession(const OutputBusConfig& config);

    ControllerContext& ctx_;
    MasterControl& master_;
    // Given out as the views ask, so it follows the list whoever changed it.
    mutable std::map<Uuid, int> colorSlots_;
    std::map<Uuid, std::string> correctionMissing_;
    std::optional<std::string> correctionLoadFailure_;
    std::map<Uuid, Trial> trials_;
    // Set while an added bus tries to join, so that it is not taken as waiting before it tried.
    bool joining_ = false;
    ConnectionBag watching_;
};

}  // namespace veltro
