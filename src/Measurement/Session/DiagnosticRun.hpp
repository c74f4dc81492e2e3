#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class MeasurementSessionCore;
class Settings;

// The diagnostic capture: one signal through one bus, its output, source and
// microphone written as WAV files, the result document and the export. While
// it runs, the protected playback also captures the bus's output into it.
// Part of a MeasurementSession; main thread only, the export runs on the pool.
class DiagnosticRun {
public:
    explicit DiagnosticRun(MeasurementSessionCore& session);
    ~DiagnosticRun();
    DiagnosticRun(const DiagnosticRun&) = delete;
    DiagnosticRun& operator=(const DiagnosticRun&) = delete;

    // Status and result of the run taken last; an empty object before the first.
    // From the moment a run takes the session every document carries its "id".
    SessionObservable<nlohmann::json>& diagnosticResult();

    // One capture described by the request body `options`: plays the tone,
    // sweep or music excerpt through the requested bus, writes the bus's
    // output, the source and the microphone as WAV files into the folder under
    // the measurements root and exports them when an export folder is stored.
    // Does nothing while an operation runs; every outcome goes to
    // `diagnosticResult` and the phase. Main executor; never throws.
    Task<void> run(nlohmann::json options);
    // run() in a task of its own on the main executor, started now; the run's id.
    // Nothing while an operation runs or without the session's task surroundings.
    std::optional<std::string> start(nlohmann::json options);
    // The same, but only the session is taken now (busy, and the result the running
    // document with the returned id); the capture starts in a later main step.
    std::optional<std::string> accept(nlohmann::json options);
    // Where captures may write (MeasurementDirectory::defaultURL() unless set)
    // and the settings holding the export folder (none: never exported).
    void setSurroundings(Settings* settings, std::filesystem::path root) {
        settings_ = settings;
        root_ = std::move(root);
    }
    std::filesystem::path diagnosticRoot() const;

    // On during a run: the protected playback then keeps the bus's output.
    bool& captureMode();
    // The bus's output kept by the last protected playback, and its sample rate.
    std::vector<float>& digital();
    double& digitalRate();

private:
    // A run that holds the session: its operation token and its id.
    struct Reservation {
        Uuid token;
        std::string id;
    };
    std::optional<Reservation> reserve();
    Task<void> runReserved(nlohmann::json options, Reservation reservation);
    void publish(nlohmann::json document, const Reservation& reservation);

    MeasurementSessionCore& session_;
    // Held apart so that the session's header needs no JSON.
    std::unique_ptr<SessionObservable<nlohmann::json>> result_;
    Settings* settings_ = nullptr;
    std::filesystem::path root_;
};

}  // namespace veltro
