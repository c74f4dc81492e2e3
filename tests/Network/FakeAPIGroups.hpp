/*
 * Stands in for a controller so that code taking a LocalAPIGroups can be run and then checked by
 * its recorded calls and changed state. The state lives in one FakeControllerRecord; the command
 * classes and the structs nested in RecordingReadings keep a reference to it, so a change made
 * through a command is seen by the next reading. RecordingController is that record and also owns
 * one fake per group, and groups() hands out pointers to them. A test sets the public fields,
 * passes groups() on, then looks at `calls` and the fields.
 */
#pragma once
// The control API's route groups and readings faked over one record: each fake
// implements one group or one owner's readings, records every call ("name arg arg
// ...") and answers with the values the record's public fields hold. The few operations whose outcome a reply reads
// back change those fields as the controller would, so a command shows in the
// readings.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/PlaybackState.hpp"
#include "Models/ProgramMute.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro::testing {

// A field of the fake controller that its readings lend as an observable; a test sets it by
// assignment.
template <typename T>
class FakeField : public Observable<T> {
public:
    using Observable<T>::Observable;
    // The inherited constructors bring no assignment from a plain value, so this adds one. It goes
    // through set() so that a test's assignment takes the same path as any other change to the
    // observable.
    FakeField& operator=(T value) {
        this->set(std::move(value));
        return *this;
    }
};

// What the fake controller holds and what it was asked, shared by the group fakes.
struct FakeControllerRecord {
    // Entries stand in the order the calls came. Queries such as availableProfiles and
    // canUpdateBusEnabled add none.
    std::vector<std::string> calls;

    FakeField<bool> processing{false};
    FakeField<std::string> stopReason{"none"};
    FakeField<bool> unclean{false};
    bool rendering = false;
    float gainReductionDb = 0.0f;
    FakeField<bool> abComparing{false};
    FakeField<float> masterDb{0.0f};
    FakeField<bool> masterMuted{false};
    FakeField<std::string> keyboardStatus{"Keyboard volume inactive"};
    FakeField<std::vector<OutputBusConfig>> buses;
    MeterReadings::PeakLevels peaks;
    SpectrumReadings spectrum;
    bool canEnable = true;
    // When false the call is still recorded and only its answer changes. loadProfile,
    // deleteProfile, showWindow and restoreDeletedProfile do not use it.
    bool result = true;  // every flag-returning update
    bool canStart = true;  // startProcessing sets `processing` to this
    bool deleteFails = false;  // deleteProfile leaves the name listed
    bool hasWindow = true;  // showWindow shows one
    // The answer of addBusByDeviceUID as it stands. No bus is added to `buses`, so a test that
    // wants the new bus listed puts it there itself.
    std::optional<Uuid> addedBus;
    std::vector<AudioOutputDevice> devices;
    std::vector<std::string> profiles;
    std::vector<ProfileCommands::UnreadableProfile> unreadable;  // listed in `profiles` too; loading them fails
    FakeField<std::optional<std::string>> activeProfile;
    // The answer of duplicateProfile; the copy's name is not added to `profiles`.
    std::optional<std::string> duplicateName;
    std::string profileFailure;  // why the last profile write failed, as the store says
    std::optional<std::string> listingProblem;
    FakeField<std::optional<std::string>> error;  // the controller's error text
    FakeField<PlaybackState> playback;

    // The engine's readings: without the engine (engine false) none of them is read.
    bool engine = true;
    // Borrowed, like `session` below: the test owns the object and keeps it alive while the
    // readings can hand it out. Null reads the same as having no engine.
    const APIRouterView* view = nullptr;
    FakeField<std::set<Uuid>> stalled;
    FakeField<std::map<Uuid, StallRecovery>> recoveries;
    DiagnosticsSessionPort* session = nullptr;
    // `waiting` and `programMutes` are lent by Buses, which does not look at `engine`.
    FakeField<std::set<Uuid>> waiting;
    FakeField<std::vector<ProgramMute>> programMutes;
    // Per bus; a bus without an entry answers with `rendering`, `gainReductionDb`, or none.
    std::map<Uuid, bool> renderingById;
    std::map<Uuid, float> reductionById;
    std::map<Uuid, BusReadings::CorrectionState> correctionById;

    // Joins the name and arguments with single spaces, left to right, and with no arguments stores
    // the name alone. Each argument must convert to std::string, so numbers and flags pass through
    // num and flag first. Nothing is quoted: record("renameProfile", "a b", "c") stores
    // "renameProfile a b c".
    template <typename... Args>
    void record(std::string name, const Args&... args) {
        ((name += " " + std::string(args)), ...);
        calls.push_back(std::move(name));
    }
    // JSON number text, so a whole double keeps its fraction: 3 becomes "3.0". A float argument is
    // widened first, so -0.1f becomes "-0.10000000149011612", and an expected entry has to be
    // spelled that way.
    static std::string num(double v) { return nlohmann::json(v).dump(); }
    // Changes a listed bus as its owner would; an id not listed changes nothing.
    template <typename Edit>
    void editBus(const Uuid& id, Edit edit) {
        // Edits a copy and sets it back whole, so readers of the observable get one finished list
        // and not one changed in place. The set happens even when no id matched, then with an
        // equal list.
        auto list = buses.get();
        for (OutputBusConfig& bus : list)
            if (bus.id == id) edit(bus);
        buses = std::move(list);
    }
    static std::string flag(bool v) { return v ? "true" : "false"; }
};

// Each owner's readings faked over one record; what the record does not hold reads as a controller
// that shows nothing there.
class RecordingReadings {
public:
    // Each part keeps a reference to `record`, which must therefore outlive this object. Several
    // RecordingReadings may share one record.
    explicit RecordingReadings(FakeControllerRecord& record)
        : status_(record), processing_(record), buses_(record), master_(record), profiles_(record), stalls_(record),
          meters_(record), diagnostics_(record) {}
    // readings_ points at this object's own members, so a copied one would still point into the
    // source.
    RecordingReadings(const RecordingReadings&) = delete;
    RecordingReadings& operator=(const RecordingReadings&) = delete;

    const APIReadings& readings() const { return readings_; }
    // Implicit, so the fake can be passed directly where an APIReadings is expected.
    operator const APIReadings&() const { return readings_; }

private:
    // Only processing, playback and error follow the record. The three problem texts share the one
    // empty noText, and the server reads as not ready on port 0.
    struct Status final : StatusReadings {
        explicit Status(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<bool>& processing() override { return r.processing; }
        ReadOnlyObservable<PlaybackState>& playback() override { return r.playback; }
        ReadOnlyObservable<std::optional<std::string>>& error() override { return r.error; }
        ReadOnlyObservable<std::optional<std::string>>& workingSetProblem() override { return noText; }
        ReadOnlyObservable<std::optional<std::string>>& settingsProblem() override { return noText; }
        ReadOnlyObservable<bool>& serverReady() override { return notReady; }
        ReadOnlyObservable<std::uint16_t>& serverPort() override { return port; }
        ReadOnlyObservable<std::optional<std::string>>& serverProblem() override { return noText; }
        void dismissError() override { r.record("dismissError"); }
        void dismissUnreadableWorkingSet() override { r.record("dismissUnreadableWorkingSet"); }
        void dismissUnreadableSettings() override { r.record("dismissUnreadableSettings"); }
        FakeControllerRecord& r;
        Observable<std::optional<std::string>> noText;
        Observable<bool> notReady{false};
        Observable<std::uint16_t> port{0};
    };
    struct Processing final : ProcessingReadings {
        explicit Processing(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<std::string>& stopReason() override { return r.stopReason; }
        ReadOnlyObservable<bool>& resumedUnclean() override { return r.unclean; }
        ReadOnlyObservable<std::optional<std::string>>& deviceChangeNotice() override { return noBanner; }
        FakeControllerRecord& r;
        Observable<std::optional<std::string>> noBanner;
    };
    // The selection reads as empty even after a selectBus call, which is recorded only, and every
    // bus has colour slot 0.
    struct Buses final : BusReadings {
        explicit Buses(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<std::vector<OutputBusConfig>>& buses() override { return r.buses; }
        ReadOnlyObservable<std::optional<Uuid>>& selection() override { return noSelection; }
        ReadOnlyObservable<std::set<Uuid>>& waiting() override { return r.waiting; }
        int colorSlot(const Uuid&) const override { return 0; }
        ReadOnlyObservable<std::vector<ProgramMute>>& programMuted() override { return r.programMutes; }
        // An entry wins over the common value even when it is false: with `rendering` true and
        // renderingById holding {A: false}, A answers false and another bus B answers true.
        bool busRendering(const Uuid& id) const override {
            const auto it = r.renderingById.find(id);
            return it == r.renderingById.end() ? r.rendering : it->second;
        }
        float busLimiterGainReductionDb(const Uuid& id) const override {
            const auto it = r.reductionById.find(id);
            return it == r.reductionById.end() ? r.gainReductionDb : it->second;
        }
        // Has no common field to fall back on: a bus without an entry gets a default
        // CorrectionState.
        CorrectionState correctionState(const Uuid& id) const override {
            const auto it = r.correctionById.find(id);
            return it == r.correctionById.end() ? CorrectionState{} : it->second;
        }
        FakeControllerRecord& r;
        Observable<std::optional<Uuid>> noSelection;
    };
    // noPanic is not tied to the record, so panicActive stays false after triggerPanic. A panic
    // shows here only through masterMuted.
    struct Master final : MasterReadings {
        explicit Master(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<float>& masterLevel() override { return r.masterDb; }
        ReadOnlyObservable<bool>& masterMuted() override { return r.masterMuted; }
        ReadOnlyObservable<bool>& panicActive() override { return noPanic; }
        ReadOnlyObservable<bool>& abComparing() override { return r.abComparing; }
        ReadOnlyObservable<std::string>& keyboardStatus() override { return r.keyboardStatus; }
        FakeControllerRecord& r;
        Observable<bool> noPanic{false};
    };
    // Only the active profile's name comes from the record; the setup reads as unmodified and
    // saved throughout, and nothing in this class emits `checked`.
    struct Profiles final : ProfileReadings {
        explicit Profiles(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<std::optional<std::string>>& activeProfile() override { return r.activeProfile; }
        ReadOnlyObservable<bool>& activeModified() override { return unmodified; }
        bool holdsUnsavedSetup() const override { return false; }
        bool activeBusesChanged() const override { return false; }
        bool activeMasterChanged() const override { return false; }
        Signal<>& unsavedSetupCheck() override { return checked; }
        FakeControllerRecord& r;
        Observable<bool> unmodified{false};
        Signal<> checked;
    };
    // The choice between the record's observable and the empty one is made on each call. A caller
    // that keeps the returned reference stays with that observable when `engine` changes later, so
    // set `engine` before the readings are taken.
    struct Stalls final : StallReadings {
        explicit Stalls(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<std::set<Uuid>>& stalled() override { return r.engine ? r.stalled : noStalls; }
        ReadOnlyObservable<std::map<Uuid, StallRecovery>>& recoveries() override {
            return r.engine ? r.recoveries : noRecoveries;
        }
        FakeControllerRecord& r;
        Observable<std::set<Uuid>> noStalls;
        Observable<std::map<Uuid, StallRecovery>> noRecoveries;
    };
    struct Meters final : MeterReadings {
        explicit Meters(FakeControllerRecord& record) : r(record) {}
        ReadOnlyObservable<double>& sampleRate() override { return rate; }
        // Lent by reference, so later changes to the record's peaks show through it, whereas
        // spectrumSnapshot returns a copy of that moment. Neither depends on `engine`.
        const PeakLevels& peaks() const override { return r.peaks; }
        SpectrumReadings spectrumSnapshot() const override { return r.spectrum; }
        // Null in two cases: `engine` is false, or the test has set no `view`.
        const APIRouterView* engine() const override { return r.engine ? r.view : nullptr; }
        // The views' reads, which the control API makes none of.
        const std::set<Uuid>& rendering() const override { return noRendering; }
        const TimingTable& timing() const override { return noTiming; }
        FakeControllerRecord& r;
        Observable<double> rate{48000.0};
        std::set<Uuid> noRendering;
        TimingTable noTiming;
    };
    struct Diagnostics final : DiagnosticsReadings {
        explicit Diagnostics(FakeControllerRecord& record) : r(record) {}
        DiagnosticsSessionPort* diagnosticsSession() const override { return r.engine ? r.session : nullptr; }
        FakeControllerRecord& r;
    };

    Status status_;
    Processing processing_;
    Buses buses_;
    Master master_;
    Profiles profiles_;
    Stalls stalls_;
    Meters meters_;
    Diagnostics diagnostics_;
    // Pointers to the members above, valid as long as this object lives.
    APIReadings readings_{.status = &status_,
                          .processing = &processing_,
                          .buses = &buses_,
                          .master = &master_,
                          .profiles = &profiles_,
                          .stalls = &stalls_,
                          .meters = &meters_,
                          .diagnostics = &diagnostics_};
};

// Volume, delay, crossover and output cap are written into the listed bus as well as recorded. The
// other updates, among them mute, solo, enabled, name and device, leave `buses` as it was, so a
// test of those checks `calls`.
class RecordingBusCommands final : public BusCommands {
public:
    explicit RecordingBusCommands(FakeControllerRecord& record) : r_(record) {}

    // The level is stored as given, without a range check, so a limit seen in a test comes from
    // the caller. For -6.5 the entry ends in "-6.5" and the bus's volumeDb becomes -6.5.
    void updateBusVolume(const Uuid& id, float db) override {
        r_.record("updateBusVolume", id.text(), r_.num(db));
        r_.editBus(id, [&](OutputBusConfig& bus) { bus.volumeDb = db; });
    }
    void toggleBusMute(const Uuid& id) override { r_.record("toggleBusMute", id.text()); }
    void keepBusMuted(const Uuid& id) override { r_.record("keepBusMuted", id.text()); }
    void updateBusSolo(const Uuid& id, bool s) override { r_.record("updateBusSolo", id.text(), r_.flag(s)); }
    void toggleBusSolo(const Uuid& id) override { r_.record("toggleBusSolo", id.text()); }
    bool canUpdateBusEnabled(const Uuid&) const override { return r_.canEnable; }
    // Does not look at canEnable: an entry here while canEnable is false shows that the caller
    // went ahead despite the refusal.
    void updateBusEnabled(const Uuid& id, bool e) override { r_.record("updateBusEnabled", id.text(), r_.flag(e)); }
    bool updateBusBands(const Uuid& id, const EQBands& bands) override {
        r_.record("updateBusBands", id.text(), peqtext::write(bands));
        return r_.result;
    }
    void updateBusDelay(const Uuid& id, double ms) override {
        r_.record("updateBusDelay", id.text(), r_.num(ms));
        r_.editBus(id, [&](OutputBusConfig& bus) { bus.delayMs = ms; });
    }
    // A present crossover is recorded as type, frequency and order: a low pass at 80 Hz of order 4
    // ends in "low_pass 80.0 4". An empty one clears the bus's crossover and is recorded as
    // "none".
    void updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& c) override {
        r_.editBus(id, [&](OutputBusConfig& bus) { bus.crossover = c; });
        r_.record("updateBusCrossover", id.text(),
                  c ? std::string(c->type == CrossoverConfig::FilterType::lowPass ? "low_pass" : "high_pass") + " " +
                          r_.num(c->frequency) + " " + std::to_string(c->order)
                    : "none");
    }
    void updateBusName(const Uuid& id, const std::string& name) override { r_.record("updateBusName", id.text(), name); }
    // Recorded as the enumerator's number, so expected entries depend on the order and values in
    // ChannelRouting.
    void updateBusChannelRouting(const Uuid& id, ChannelRouting routing) override {
        r_.record("updateBusChannelRouting", id.text(), std::to_string(static_cast<int>(routing)));
    }
    bool updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) override {
        r_.record("updateBusDeviceChannelOffset", id.text(), std::to_string(offset));
        return r_.result;
    }
    bool updateBusDevice(const Uuid& id, const std::string& uid) override {
        r_.record("updateBusDevice", id.text(), uid);
        return r_.result;
    }
    void updateBusPolarity(const Uuid& id, bool inv) override { r_.record("updateBusPolarity", id.text(), r_.flag(inv)); }
    // An empty cap removes the bus's cap and is recorded as "none", which keeps it apart from a
    // cap of 0, recorded as "0.0".
    void updateBusOutputCap(const Uuid& id, std::optional<float> cap) override {
        r_.record("updateBusOutputCap", id.text(), cap ? r_.num(*cap) : "none");
        r_.editBus(id, [&](OutputBusConfig& bus) { bus.outputCapDb = cap; });
    }
    std::optional<Uuid> addBusByDeviceUID(const std::string& uid) override {
        r_.record("addBusByDeviceUID", uid);
        return r_.addedBus;
    }
    // The bus stays in `buses`; a test that reads the list back after a removal has to take it out
    // itself.
    void removeBus(const Uuid& id) override { r_.record("removeBus", id.text()); }
    std::vector<AudioOutputDevice> availableOutputDevices() const override { return r_.devices; }
    void refreshDevices() override { r_.record("refreshDevices"); }
    bool selectBus(const std::optional<Uuid>& id) override {
        r_.record("selectBus", id ? id->text() : "none");
        return r_.result;
    }

private:
    FakeControllerRecord& r_;
};

class RecordingProfileCommands final : public ProfileCommands {
public:
    explicit RecordingProfileCommands(FakeControllerRecord& record) : r_(record) {}

    std::vector<std::string> availableProfiles() const override { return r_.profiles; }
    std::vector<UnreadableProfile> unreadableProfiles() const override { return r_.unreadable; }
    // Does not add the name to `profiles`, whatever the answer.
    bool saveProfile(const std::string& name) override {
        r_.record("saveProfile", name);
        return r_.result;
    }
    // An empty reason means success. A name fails only if it is in `unreadable`; one that is in
    // neither list loads. `why` may be null, and otherwise is written on success too, which clears
    // any text it held. activeProfile is not changed.
    bool loadProfile(const std::string& name, std::string* why) override {
        r_.record("loadProfile", name);
        std::string reason;
        for (const auto& profile : r_.unreadable)
            if (profile.name == name) reason = "Profile '" + name + "' could not be loaded: " + profile.reason;
        if (why) *why = reason;
        // Loaded while processing: it starts again, or is off and says why, as the controller's load does.
        if (reason.empty() && r_.processing.get() && !r_.canStart) {
            // The load itself still answers true: the profile was read, and only `processing` and
            // the error text tell that the restart failed.
            r_.processing = false;
            r_.error = std::optional<std::string>("Processing is off: it could not start again after loading the profile '" +
                                                  name + "': no device");
        }
        return reason.empty();
    }
    // Also answers true for a name that was not listed, since erasing nothing is no failure here.
    // With deleteFails the name stays and the answer is false.
    bool deleteProfile(const std::string& name) override {
        r_.record("deleteProfile", name);
        if (!r_.deleteFails) std::erase(r_.profiles, name);
        return !r_.deleteFails;
    }
    std::optional<int> deletedProfileKeptSeconds(const std::string&) const override { return std::nullopt; }
    std::vector<KeptDeletion> keptDeletions() const override { return {}; }
    void dismissUnreadableWorkingSet() override { r_.record("dismissUnreadableWorkingSet"); }
    // Refuses each name and records no call, in keeping with keptDeletions and
    // deletedProfileKeptSeconds, which report nothing kept.
    bool restoreDeletedProfile(const std::string& name, std::string* why) override {
        if (why) *why = "The deleted profile '" + name + "' is no longer kept";
        return false;
    }
    bool renameProfile(const std::string& from, const std::string& to) override {
        r_.record("renameProfile", from, to);
        return r_.result;
    }
    std::optional<std::string> duplicateProfile(const std::string& name) override {
        r_.record("duplicateProfile", name);
        return r_.duplicateName;
    }
    std::string lastProfileFailure() const override { return r_.profileFailure; }
    std::optional<std::string> profilesListingProblem() const override { return r_.listingProblem; }

private:
    FakeControllerRecord& r_;
};

class RecordingProcessingCommands final : public ProcessingCommands {
public:
    explicit RecordingProcessingCommands(FakeControllerRecord& record) : r_(record) {}

    // While already processing this is recorded but changes nothing, even with canStart false.
    // From a stop with canStart false, processing stays false and no error text is set.
    void startProcessing() override {
        r_.record("startProcessing");
        if (!r_.processing) r_.processing = r_.canStart;
    }
    // The flag is neither used nor recorded, so the entry is the same for both values.
    void stopProcessing(bool) override {
        r_.record("stopProcessing");
        r_.processing = false;
    }

private:
    FakeControllerRecord& r_;
};

class RecordingMasterCommands final : public MasterCommands {
public:
    explicit RecordingMasterCommands(FakeControllerRecord& record) : r_(record) {}

    void setMasterVolume(float db) override {
        r_.record("setMasterVolume", r_.num(db));
        r_.masterDb = db;
    }
    void toggleMasterMute() override {
        r_.record("toggleMasterMute");
        r_.masterMuted = !r_.masterMuted;
    }
    // A panic is faked as a master mute alone. clearPanic unmutes without remembering the earlier
    // state, so a master muted before the panic is unmuted after it.
    void triggerPanic() override {
        r_.record("triggerPanic");
        r_.masterMuted = true;
    }
    void clearPanic() override {
        r_.record("clearPanic");
        r_.masterMuted = false;
    }
    // With `result` false the call is recorded and answers false, and abComparing keeps its value,
    // as for a comparison that was refused.
    bool toggleABCompare() override {
        r_.record("toggleABCompare");
        if (r_.result) r_.abComparing = !r_.abComparing;
        return r_.result;
    }

private:
    FakeControllerRecord& r_;
};

// The keyboard volume, window and now-playing routes' groups, one each.
class RecordingKeyboardVolume final : public KeyboardVolumeCommands {
public:
    explicit RecordingKeyboardVolume(FakeControllerRecord& record) : r_(record) {}
    // The recorded name differs from the method's; expected entries must use
    // "refreshKeyboardVolumeControl".
    void refreshKeyboardControl() override { r_.record("refreshKeyboardVolumeControl"); }

private:
    FakeControllerRecord& r_;
};

class RecordingWindow final : public WindowCommands {
public:
    explicit RecordingWindow(FakeControllerRecord& record) : r_(record) {}
    bool showWindow() override {
        // Recorded as "showOperatorWindow", not under the method's name, and also when hasWindow
        // is false.
        r_.record("showOperatorWindow");
        return r_.hasWindow;
    }

private:
    FakeControllerRecord& r_;
};

class RecordingNowPlaying final : public MetadataReceiverDelegate {
public:
    explicit RecordingNowPlaying(FakeControllerRecord& record) : r_(record) {}
    // Being noexcept, an exception from building or storing the entry would end the test program,
    // so the metadata must be something toJSON and dump can write. The entry is the name followed
    // by the JSON text.
    void didReceiveNowPlayingMetadata(const NowPlayingMetadata& m) noexcept override {
        r_.record("didReceiveNowPlayingMetadata", m.toJSON().dump());
    }

private:
    FakeControllerRecord& r_;
};

// Every group's fake over one record, handed to a server as its groups.
class RecordingController : public FakeControllerRecord {
public:
    RecordingController() = default;
    // The fakes below refer back to this object, so a copy's fakes would record into the source.
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // `readings`: another readings fake in place of this one's (an engine view, a session).
    LocalAPIGroups groups(const RecordingReadings* readings = nullptr) {
        // The groups borrow: this object, and `readings` if given, must outlive whatever uses
        // them. The commands still write to this record, so a replacement shows their effects only
        // if it was built over this same controller.
        return {.readings = readings ? readings->readings() : readings_.readings(),
                .buses = &buses_,
                .profiles = &profiles_,
                .processing = &processing_,
                .master = &master_,
                .keyboardVolume = &keyboardVolume_,
                .window = &window_,
                .nowPlaying = &nowPlaying_};
    }

private:
    // The record is the base class and so is complete before these members take a reference to it.
    RecordingReadings readings_{*this};
    RecordingBusCommands buses_{*this};
    RecordingProfileCommands profiles_{*this};
    RecordingProcessingCommands processing_{*this};
    RecordingMasterCommands master_{*this};
    RecordingKeyboardVolume keyboardVolume_{*this};
    RecordingWindow window_{*this};
    RecordingNowPlaying nowPlaying_{*this};
};

}  // namespace veltro::testing
