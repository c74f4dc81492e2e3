/*
 * Answers the API's questions from plain fields: the fakes nested in Controller return references
 * to, or copies of, values held in them or in the Controller around them, and readings() hands out
 * one struct of pointers to those fakes. NoCommands holds the command groups, and over() joins
 * them with a controller's readings into what a server takes. fill() writes the bus data into the
 * controller's public fields, the configs last. The parts are tied together by raw pointers and
 * references, so a Controller and a NoCommands must stay in place and outlive the groups made from
 * them.
 */
#pragma once
// The controller as the control API's documents and routes see it, its readings filled with a given
// number of buses (10 PEQ bands, a crossover and 32 timing events each): every command is a no-op,
// so that the API benchmarks measure the server, not the controller behind it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/Documents/APIRouterView.hpp"
#include "Models/PlaybackState.hpp"
#include "Models/ProgramMute.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro::bench {

// Everything but the bus list is a constant, so the size of what the engine reports grows only
// with the entries fill() appends to buses.
class View final : public APIRouterView {
public:
    std::vector<RunningBus> buses;
    // The same latency as the target of 0.0245 that fill() gives each bus, here in milliseconds.
    double latencyTargetMs() const override { return 24.5; }
    double latencyMarginMs() const override { return 3.5; }
    bool tapDriftCompensation() const override { return false; }
    std::int64_t safetyRaises() const override { return 1; }
    std::int64_t captureBufferFrames() const override { return 256; }
    RTMetricWindow::Summary captureLag() const override { return {1000, 0.0001, 0.0002, 0.0009}; }
    RTMetricWindow::Summary captureCallbackDuration() const override { return {1000, 0.00001, 0.00002, 0.0001}; }
    // Returns a copy, so each call also copies the events of every bus: with 8 filled buses that
    // is 8 x 32 = 256 events, a cost that counts in whatever benchmark calls it.
    std::vector<RunningBus> runningBuses() const override { return buses; }
};

// The controller as the documents and the routes read it: one reading fake per owner over the
// fields here.
class Controller {
public:
    // The fakes read these four fields through a reference to the controller, so what fill()
    // writes after construction shows without rebuilding anything.
    AlwaysNotifying<std::vector<OutputBusConfig>> configs;
    MeterReadings::PeakLevels peaks;
    SpectrumReadings spectrum;
    View view;

    Controller() = default;
    // A copy's fakes and readings_ would still refer to the members of the controller it was
    // copied from. Deleting the copy also leaves the class without a move, so a controller is
    // filled and used where it was made.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    const APIReadings& readings() const { return readings_; }

private:
    // Readings with the same value share one observable: running answers for processing and
    // serverReady, and noText for the four optional texts. Setting one of them for a single
    // reading would change the others too, so a reading that must differ needs its own field.
    struct Status final : StatusReadings {
        ReadOnlyObservable<bool>& processing() override { return running; }
        ReadOnlyObservable<std::optional<std::string>>& error() override { return noText; }
        ReadOnlyObservable<std::optional<std::string>>& workingSetProblem() override { return noText; }
        ReadOnlyObservable<std::optional<std::string>>& settingsProblem() override { return noText; }
        ReadOnlyObservable<bool>& serverReady() override { return running; }
        ReadOnlyObservable<std::uint16_t>& serverPort() override { return port; }
        ReadOnlyObservable<std::optional<std::string>>& serverProblem() override { return noText; }
        void dismissError() override {}
        void dismissUnreadableWorkingSet() override {}
        void dismissUnreadableSettings() override {}
        ReadOnlyObservable<PlaybackState>& playback() override { return playing; }
        Observable<bool> running{true};
        Observable<PlaybackState> playing{PlaybackState{PlaybackState::Kind::playing, {}}};
        Observable<std::optional<std::string>> noText;
        Observable<std::uint16_t> port{0};
    };
    struct Processing final : ProcessingReadings {
        ReadOnlyObservable<std::string>& stopReason() override { return reason; }
        ReadOnlyObservable<bool>& resumedUnclean() override { return no; }
        ReadOnlyObservable<std::optional<std::string>>& deviceChangeNotice() override { return noText; }
        Observable<std::string> reason{"user"};
        Observable<bool> no{false};
        Observable<std::optional<std::string>> noText;
    };
    // Only the configs come from the controller. The answers given per bus ignore the id, so they
    // are the same for each bus, and also for an id that fill() never made.
    struct Buses final : BusReadings {
        explicit Buses(Controller& c) : c(c) {}
        ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() override { return c.configs; }
        ReadOnlyObservable<std::optional<Uuid>>& selection() override { return none; }
        ReadOnlyObservable<std::set<Uuid>>& waiting() override { return noBuses; }
        int colorSlot(const Uuid&) const override { return 0; }
        ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() override { return noMutes; }
        bool busRendering(const Uuid&) const override { return true; }
        float busLimiterGainReductionDb(const Uuid&) const override { return 0.25f; }
        CorrectionState correctionState(const Uuid&) const override { return {}; }
        Controller& c;
        Observable<std::optional<Uuid>> none;
        Observable<std::set<Uuid>> noBuses;
        Observable<std::vector<ProgramMute>> noMutes;
    };
    // The muted, panic and comparing readings share the one flag no, so they can only change
    // together.
    struct Master final : MasterReadings {
        ReadOnlyObservable<float>& masterLevel() override { return level; }
        ReadOnlyObservable<bool>& masterMuted() override { return no; }
        ReadOnlyObservable<bool>& panicActive() override { return no; }
        ReadOnlyObservable<bool>& abComparing() override { return no; }
        ReadOnlyObservable<std::string>& keyboardStatus() override { return keyboard; }
        Observable<float> level{-6.5f};
        Observable<bool> no{false};
        Observable<std::string> keyboard{"Keyboard volume inactive"};
    };
    struct Profiles final : ProfileReadings {
        ReadOnlyObservable<std::optional<std::string>>& activeProfile() override { return none; }
        ReadOnlyObservable<bool>& activeModified() override { return no; }
        bool holdsUnsavedSetup() const override { return false; }
        bool activeBusesChanged() const override { return false; }
        bool activeMasterChanged() const override { return false; }
        // Callers can connect to this signal, but nothing here emits it.
        Signal<>& unsavedSetupCheck() override { return checked; }
        Observable<std::optional<std::string>> none;
        Observable<bool> no{false};
        Signal<> checked;
    };
    struct Stalls final : StallReadings {
        ReadOnlyObservable<std::set<Uuid>>& stalled() override { return none; }
        ReadOnlyObservable<std::map<Uuid, StallRecovery>>& recoveries() override { return noRecoveries; }
        Observable<std::set<Uuid>> none;
        Observable<std::map<Uuid, StallRecovery>> noRecoveries;
    };
    // Peaks, spectrum and engine view come from the controller's fields. The rate, the rendering
    // set and the timing table are the fake's own, and fill() does not touch them.
    struct Meters final : MeterReadings {
        explicit Meters(Controller& c) : c(c) {}
        ReadOnlyObservable<double>& sampleRate() override { return rate; }
        const PeakLevels& peaks() const override { return c.peaks; }
        // A copy on each call, with 64 master levels and the levels and peak holds of every bus,
        // so its cost grows with the number of buses.
        SpectrumReadings spectrumSnapshot() const override { return c.spectrum; }
        // Never null: the view is a member of the controller and lives as long as it does.
        const APIRouterView* engine() const override { return &c.view; }
        const std::set<Uuid>& rendering() const override { return noRendering; }
        const TimingTable& timing() const override { return noTiming; }
        Controller& c;
        Observable<double> rate{48000.0};
        std::set<Uuid> noRendering;
        TimingTable noTiming;
    };
    struct NoSession final : DiagnosticsReadings {
        DiagnosticsSessionPort* diagnosticsSession() const override { return nullptr; }
    };

    Status status_;
    Processing processing_;
    // The controller is still being built when it is passed here. That works because the fake's
    // constructor only binds the reference and reads nothing through it; the same goes for
    // meters_.
    Buses buses_{*this};
    Master master_;
    Profiles profiles_;
    Stalls stalls_;
    Meters meters_{*this};
    NoSession diagnostics_;
    // Declared after the fakes whose addresses it takes. The designators must keep the order in
    // which APIReadings declares its fields, or this does not compile.
    APIReadings readings_{.status = &status_,
                          .processing = &processing_,
                          .buses = &buses_,
                          .master = &master_,
                          .profiles = &profiles_,
                          .stalls = &stalls_,
                          .meters = &meters_,
                          .diagnostics = &diagnostics_};
};

// The command groups, every operation a no-op, one class per group.
class NoBusCommands final : public BusCommands {
public:
    void updateBusVolume(const Uuid&, float) override {}
    void toggleBusMute(const Uuid&) override {}
    void keepBusMuted(const Uuid&) override {}
    void updateBusSolo(const Uuid&, bool) override {}
    void toggleBusSolo(const Uuid&) override {}
    bool canUpdateBusEnabled(const Uuid&) const override { return true; }
    void updateBusEnabled(const Uuid&, bool) override {}
    // Reports success although nothing is stored: the configs read afterwards are still those
    // fill() set.
    bool updateBusBands(const Uuid&, const EQBands&) override { return true; }
    void updateBusDelay(const Uuid&, double) override {}
    void updateBusCrossover(const Uuid&, const std::optional<CrossoverConfig>&) override {}
    void updateBusName(const Uuid&, const std::string&) override {}
    void updateBusChannelRouting(const Uuid&, ChannelRouting) override {}
    bool updateBusDeviceChannelOffset(const Uuid&, std::int64_t) override { return true; }
    bool updateBusDevice(const Uuid&, const std::string&) override { return true; }
    void updateBusPolarity(const Uuid&, bool) override {}
    void updateBusOutputCap(const Uuid&, std::optional<float>) override {}
    // No bus is made, so there is no id to return.
    std::optional<Uuid> addBusByDeviceUID(const std::string&) override { return std::nullopt; }
    void removeBus(const Uuid&) override {}
    std::vector<AudioOutputDevice> availableOutputDevices() const override { return {}; }
    void refreshDevices() override {}
    bool selectBus(const std::optional<Uuid>&) override { return true; }
};

class NoProfileCommands final : public ProfileCommands {
public:
    std::vector<std::string> availableProfiles() const override { return {}; }
    std::vector<UnreadableProfile> unreadableProfiles() const override { return {}; }
    bool saveProfile(const std::string&) override { return true; }
    // Reports success and leaves the string behind the pointer as the caller passed it;
    // restoreDeletedProfile() leaves it alone too, but returns false.
    bool loadProfile(const std::string&, std::string*) override { return true; }
    bool deleteProfile(const std::string&) override { return true; }
    std::optional<int> deletedProfileKeptSeconds(const std::string&) const override { return std::nullopt; }
    std::vector<KeptDeletion> keptDeletions() const override { return {}; }
    bool restoreDeletedProfile(const std::string&, std::string*) override { return false; }
    bool renameProfile(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> duplicateProfile(const std::string&) override { return std::nullopt; }
    std::string lastProfileFailure() const override { return {}; }
    std::optional<std::string> profilesListingProblem() const override { return std::nullopt; }
    void dismissUnreadableWorkingSet() override {}
};

class NoProcessingCommands final : public ProcessingCommands {
public:
    void startProcessing() override {}
    void stopProcessing(bool) override {}
};

class NoMasterCommands final : public MasterCommands {
public:
    void setMasterVolume(float) override {}
    void toggleMasterMute() override {}
    void triggerPanic() override {}
    void clearPanic() override {}
    // Returns true, yet the abComparing reading stays false, as no command here reaches the
    // readings.
    bool toggleABCompare() override { return true; }
};

class NoKeyboardVolume final : public KeyboardVolumeCommands {
public:
    void refreshKeyboardControl() override {}
};

class NoWindow final : public WindowCommands {
public:
    bool showWindow() override { return false; }
};

class NoNowPlaying final : public MetadataReceiverDelegate {
public:
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata&) noexcept override {}
};

// The no-op groups around the given readings, as a server is handed them.
struct NoCommands {
    NoBusCommands buses;
    NoProfileCommands profiles;
    NoProcessingCommands processing;
    NoMasterCommands master;
    NoKeyboardVolume keyboardVolume;
    NoWindow window;
    NoNowPlaying nowPlaying;

    // The result points at this object's members and at the controller's fakes, so neither
    // argument nor object may be a temporary that ends before the server does.
    LocalAPIGroups over(const Controller& controller) {
        return {.readings = controller.readings(),
                .buses = &buses,
                .profiles = &profiles,
                .processing = &processing,
                .master = &master,
                .keyboardVolume = &keyboardVolume,
                .window = &window,
                .nowPlaying = &nowPlaying};
    }
};

// 64 levels falling by 0.37 from the base: levels(-15.0) runs from -15.0 through -15.37 down to
// -15.0 - 63 x 0.37 = -38.31.
inline std::vector<double> levels(double base) {
    std::vector<double> v(64);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = base - 0.37 * static_cast<double>(i);
    return v;
}

// Expects a fresh controller: configs and spectrum are replaced, but peaks and view.buses are
// added to, so after two calls with 4 buses the view would list 8 and the configs 4. With 0 buses
// only the master's spectrum is filled.
inline void fill(Controller& c, int buses) {
    std::string peq = "[";
    // Builds the JSON array once, as all buses get the same bands: peaks at 100, 200 and so on up
    // to 1000, with a comma before each band but the first.
    for (int band = 0; band < 10; ++band) {
        if (band > 0) peq += ",";
        peq += R"({"type":"peaking","freq":)" + std::to_string(100 * (band + 1)) +
               R"(,"q":1.414,"gain":-2.5})";
    }
    peq += "]";
    // The spectrum's levels are floats while its peak holds are doubles, so only the levels pass
    // through this.
    const auto floats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
    std::vector<OutputBusConfig> configs;
    // Must come before the loop, which appends each bus to this spectrum; assigned afterwards, it
    // would wipe those entries.
    c.spectrum = {.ts = 1.8e9, .master = floats(levels(-15.0)), .buses = {}, .peakHold = {{"master", levels(-12.0)}}};
    for (int i = 0; i < buses; ++i) {
        OutputBusConfig config("Bus " + std::to_string(i), "device-" + std::to_string(i));
        config.userBands = PEQBandText(peq);
        config.delayMs = 1.25;
        config.crossover = CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4};
        // The config's id ties a bus together across peaks, view and spectrum, the last keyed by
        // its text. All of these must be written before the config is moved away at the end of the
        // loop.
        c.peaks[config.id] = {0.5f, 0.25f};
        APIRouterView::RunningBus bus;
        bus.id = config.id;
        bus.grantedBufferFrames = 256;
        bus.deviceSampleRate = 48000.0;
        bus.sampleRate = 48000.0;
        bus.frames = 1234567;
        bus.outputLead = {100, 0.002, 0.0025, 0.003};
        bus.writeLag = {100, 0.0001, 0.0002, 0.0004};
        bus.target = 0.0245;
        bus.measured = 0.02451;
        for (int e = 0; e < 32; ++e) {
            // The remainders vary the fields from event to event: e = 12 gives 112.0 first, then 2
            // from e % 5, 1 from e % 11 and 6.0 at the end.
            bus.events.push_back({100.0 + e, e % 5, 12.5, 0.0001, 0.0002, 0.00001, e % 11, 0.5 * e});
        }
        c.spectrum.buses.emplace_back(config.id.text(), floats(levels(-20.0)));
        c.spectrum.peakHold[config.id.text()] = levels(-10.0);
        c.view.buses.push_back(std::move(bus));
        configs.push_back(std::move(config));
    }
    // Set once and last, so that whoever this notifies finds the peaks, spectrum and view of every
    // bus already there.
    c.configs.set(std::move(configs));
}

}  // namespace veltro::bench
