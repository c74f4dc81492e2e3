#pragma once

#include <cstddef>
#include <memory>

#include "Models/Uuid.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Audio/AudioInput.hpp"

namespace veltro {

class MeasurementSessionCore;

// The two helpers for setting levels before a measurement: the microphone's
// level monitor and the 1 kHz test tone. Part of a MeasurementSession; main
// thread only, the tap's readings are posted to the main executor.
class LevelMonitor {
public:
    explicit LevelMonitor(MeasurementSessionCore& session) : session_(session) {}
    LevelMonitor(const LevelMonitor&) = delete;
    LevelMonitor& operator=(const LevelMonitor&) = delete;

    // The last reading, back to -100 when the monitor stops.
    SessionObservable<float> inputLevelDb{-100.0f};

    // (Re)starts the level monitor on the selected microphone; failures show in
    // the phase. Gives up when the monitor is stopped or restarted meanwhile.
    Task<void> start();
    // Renews the generation, stops and drops the monitor's engine, shows -100.
    void stop();
    // The user's Stop: stop(), and the phase shows idle (the monitor's own phase, or a tone's).
    void stopAndShowIdle();
    // Plays a 1 kHz tone of 1.5 s at the test level on the selected bus in a task
    // of its own on the main executor; returns at once.
    void playTestTone();
    // 20 log10(rms), -100 at or below an rms of 1e-20, minus infinity without samples.
    static float rmsLevelDb(const float* samples, std::size_t count);

    const std::unique_ptr<AudioRecordingEngine>& engine() const { return audioEngine_; }

private:
    Task<void> runTestTone(Uuid token);

    MeasurementSessionCore& session_;
    Uuid monitorGeneration_ = Uuid::random();
    std::unique_ptr<AudioRecordingEngine> audioEngine_;
};

}  // namespace veltro
