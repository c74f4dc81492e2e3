#pragma once

// The controller as a measurement session sees it: a bus list, flags and a router.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Session/MeasurementControllerDelegate.hpp"

namespace veltro::testing {

class FakeController final : public MeasurementControllerDelegate {
public:
    explicit FakeController(AudioRouter& r) : router_(r) {}
    AudioRouter& router() override { return router_; }
    const std::vector<OutputBusConfig>& outputBusConfigs() const override { return buses; }
    bool isProcessing() const override { return processing; }
    float masterVolumeDb() const override { return master; }
    bool isMasterMuted() const override { return masterMuted; }
    bool isPanicActive() const override { return panic; }
    bool isABComparing() const override { return comparing; }
    void toggleBusMute(const Uuid& id) override {
        ++muteToggles;
        programMutes.erase(id);
        for (auto& b : buses)
            if (b.id == id) return void(b.isMuted = !b.isMuted);
    }
    // A safety mute is the program's until the bus's mute is changed.
    void muteBusForSafety(const ProgramMute& mute) override {
        toggleBusMute(mute.bus);
        programMutes.insert_or_assign(mute.bus, mute);
    }
    std::optional<ProgramMute> programMute(const Uuid& id) const override {
        const auto it = programMutes.find(id);
        if (it == programMutes.end()) return std::nullopt;
        return it->second;
    }
    void isolateBus(const std::optional<Uuid>& id) override {
        isolated = id;
        isolations.push_back(id);
    }
    // A trial keeps the bus as it was before its first trial, as the controller keeps it beside.
    bool tryBusVolume(const Uuid& id, float db) override {
        OutputBusConfig* b = findOutputBus(buses, id);
        if (!b) return false;
        ++volumeTrials;
        onTrial.try_emplace(id, *b);
        b->volumeDb = db;
        return true;
    }
    bool tryBusPEQ(const Uuid& id, const PEQBandText& bands) override {
        OutputBusConfig* b = findOutputBus(buses, id);
        if (!acceptPEQ || !b) return false;
        onTrial.try_emplace(id, *b);
        b->userBands = bands;
        return true;
    }
    void keepTrial() override { onTrial.clear(); }
    void discardTrial() override {
        for (const auto& [id, before] : onTrial)
            if (OutputBusConfig* b = findOutputBus(buses, id)) {
                b->volumeDb = before.volumeDb;
                b->userBands = before.userBands;
            }
        onTrial.clear();
    }
    bool updateBusPEQ(const Uuid& id, const PEQBandText& bands) override {
        if (!acceptPEQ) return false;
        for (auto& b : buses)
            if (b.id == id) {
                b.userBands = bands;
                return true;
            }
        return false;
    }
    std::optional<double> runningSampleRate(const Uuid&) const override { return runningRate; }
    bool applyCorrectionFIR(const Uuid& id, const std::string& source, const std::vector<float>& taps,
                            double designRate) override {
        if (!runningRate) return false;
        for (auto& b : buses)
            if (b.id == id) {
                appliedFIR = {source, taps, designRate};
                return true;
            }
        return false;
    }
    void setMasterVolume(float db) override { master = db; }

    std::vector<OutputBusConfig> buses;
    bool processing = true;
    float master = -6.5f;
    bool masterMuted = false;
    bool panic = false;
    bool comparing = false;
    int muteToggles = 0;
    std::map<Uuid, ProgramMute> programMutes;  // the safety mutes holding buses
    std::optional<Uuid> isolated;
    std::vector<std::optional<Uuid>> isolations;  // every isolation asked, in order
    int volumeTrials = 0;
    std::map<Uuid, OutputBusConfig> onTrial;  // buses on trial, as they were before it
    bool acceptPEQ = false;  // updateBusPEQ stores the text instead of refusing
    std::optional<double> runningRate;  // the buses' running rate; none: not running
    struct AppliedFIR {
        std::string source;
        std::vector<float> taps;
        double designRate = 0.0;
    };
    std::optional<AppliedFIR> appliedFIR;  // the last correction filter applied

private:
    AudioRouter& router_;
};

}  // namespace veltro::testing
