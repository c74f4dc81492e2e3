#pragma once

// The controller as a measurement session sees it: a bus list, flags and a router.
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
        for (auto& b : buses)
            if (b.id == id) return void(b.isMuted = !b.isMuted);
    }
    void updateBusSolo(const Uuid& id, bool soloed) override {
        ++soloUpdates;
        for (auto& b : buses) b.isSoloed = b.id == id ? soloed : (soloed ? false : b.isSoloed);
    }
    void updateBusVolume(const Uuid& id, float db) override {
        ++volumeUpdates;
        for (auto& b : buses)
            if (b.id == id) return void(b.volumeDb = db);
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
    int soloUpdates = 0;
    int volumeUpdates = 0;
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
