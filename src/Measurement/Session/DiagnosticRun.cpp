// The diagnostic capture: one signal through one bus, its output, source and
// microphone written as WAV files, the result document and the export.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Recording/DiagnosticCapture.hpp"
#include "Measurement/Recording/MeasuredBand.hpp"
#include "Measurement/Files/MeasurementDirectory.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Measurement/Session/DiagnosticRun.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

// What the export task hands back: the export or the failure's description.
struct ExportOutcome {
    // Empty when the export threw; the reason is then in `error`. The caller decides by this
    // field, not by whether the text is empty.
    std::optional<MeasurementExporter::Export> done;
    std::string error;
};

}  // namespace

DiagnosticRun::DiagnosticRun(MeasurementSessionCore& session)
    : session_(session), result_(std::make_unique<SessionObservable<nlohmann::json>>(nlohmann::json::object())) {}

// Defined here because destroying `result_` needs the complete JSON type, which the header only
// forward-declares.
DiagnosticRun::~DiagnosticRun() = default;

SessionObservable<nlohmann::json>& DiagnosticRun::diagnosticResult() { return *result_; }

// These three hand out references into the session's output capture; nothing is stored here. The
// playback that fills it and the run that reads it therefore work on the same state.
bool& DiagnosticRun::captureMode() { return session_.outputCapture().on; }
std::vector<float>& DiagnosticRun::digital() { return session_.outputCapture().samples; }
double& DiagnosticRun::digitalRate() { return session_.outputCapture().sampleRate; }

fs::path DiagnosticRun::diagnosticRoot() const {
    return root_.empty() ? MeasurementDirectory::defaultURL() : root_;
}

// Takes the session for one run. The test and the set happen in one main-thread step with no
// suspension between them, so two callers cannot both get it. The token guards the operation,
// while the id, a second random Uuid, names the run in its documents and files.
std::optional<DiagnosticRun::Reservation> DiagnosticRun::reserve() {
    MeasurementSessionCore& s = session_;
    if (s.operationID().get()) return std::nullopt;
    Reservation reservation{Uuid::random(), Uuid::random().text()};
    // Set before the running document goes out, so whoever reacts to that document already finds
    // the session taken.
    s.operationID().set(reservation.token);
    publish(nlohmann::json{{"running", true}}, reservation);
    return reservation;
}

// Stamps the run's id on the document. Code that writes to `diagnosticResult()` directly must put
// the id in itself.
void DiagnosticRun::publish(nlohmann::json document, const Reservation& reservation) {
    document["id"] = reservation.id;
    diagnosticResult().setAlways(std::move(document));
}

std::optional<std::string> DiagnosticRun::start(nlohmann::json options) {
    MeasurementSessionCore& s = session_;
    // Tested before reserving: a reservation without a task to run it would leave the session busy
    // with nothing to release it.
    if (!s.executor() || !s.pool()) return std::nullopt;
    const auto reservation = reserve();
    if (!reservation) return std::nullopt;
    // The task gets a copy of the reservation, because the id is still returned below.
    startTask(runReserved(std::move(options), *reservation), TaskContext::make(*s.executor(), *s.pool()));
    return reservation->id;
}

std::optional<std::string> DiagnosticRun::accept(nlohmann::json options) {
    MeasurementSessionCore& s = session_;
    if (!s.executor() || !s.pool()) return std::nullopt;
    const auto reservation = reserve();
    if (!reservation) return std::nullopt;
    Executor& executor = *s.executor();
    WorkerPool& pool = *s.pool();
    // Held weakly, so a waiting post does not keep the session alive.
    std::weak_ptr<MeasurementSessionCore> alive = s.shared_from_this();
    executor.post([this, alive, &executor, &pool, options = std::move(options), r = *reservation]() mutable {
        // This object is part of the session and goes with it, so no member may be touched once
        // the session has expired.
        if (alive.expired()) return;
        startTask(runReserved(std::move(options), std::move(r)), TaskContext::make(executor, pool));
    });
    return reservation->id;
}

// Keeps the session alive for the whole wait. When the session is busy it returns without touching
// the result, which belongs to the operation that is running.
Task<void> DiagnosticRun::run(nlohmann::json options) {
    const auto self = session_.shared_from_this();
    const auto reservation = reserve();
    if (!reservation) co_return;
    co_await runReserved(std::move(options), *reservation);
}

// The common body of run(), start() and accept(); the session must already be reserved with this
// token. The reservation is taken by value so that it lives in the coroutine's frame across the
// suspensions, and `self` does the same for the session.
Task<void> DiagnosticRun::runReserved(nlohmann::json options, Reservation reservation) {
    MeasurementSessionCore& s = session_;
    const auto self = s.shared_from_this();
    const Uuid token = reservation.token;
    // Cancelled between its acceptance and its start.
    if (s.operationID().get() != token) {
        // Reports the cancellation only while the session is free: if another operation has taken
        // it, the result may already be that one's. The guard no longer holds this token, so there
        // is nothing to release.
        if (!s.operationID().get()) publish(DiagnosticCapture::failureDocument(TaskCancelled().what()), reservation);
        co_return;
    }

    const DiagnosticRequest request = DiagnosticRequest::read(options);
    fs::path folder;
    try {
        folder = MeasurementDirectory::prepare(request.directory, diagnosticRoot());
    } catch (...) {
        // Nothing but the reservation has changed yet, so the failure document and the release are
        // enough; `finish` is needed only once the mode and selections are touched.
        publish(DiagnosticCapture::failureDocument(s.describe(std::current_exception())), reservation);
        s.finishOperation(token);
        co_return;
    }
    // From here on the run must end through `finish`, which turns the mode off again and restores
    // the selections.
    session_.outputCapture().on = true;
    // The run plays with a bus, microphone and level of its own; the session's are put back at its end.
    const std::optional<Uuid> keptBus = s.selectedBusID().get();
    const std::optional<AudioInputDevice> keptMicrophone = s.selectedInputDevice().get();
    const float keptLevel = s.signalLevelDb().get();

    // Ends the run: with no operation left but this one's, the document, the mode and the
    // selections are the run's to write; the phase only while it still holds the guard.
    const auto finish = [this, &s, &token, &reservation, &keptBus, &keptMicrophone,
                         keptLevel](const std::optional<std::string>& error) {
        // Three cases: the guard still holds this token, and everything is written; the run was
        // cancelled and the guard is empty, so the document, mode and selections are written but
        // the phase is left alone; another operation holds the guard, and none of them is touched.
        const bool ours = s.operationID().get() == token;
        const bool writes = ours || !s.operationID().get();
        // The result names the mute the run's end set, as the phase does.
        const std::string muted = error ? s.takeMutedSentence() : std::string();
        if (writes) {
            if (error) publish(DiagnosticCapture::failureDocument(*error + muted), reservation);
            session_.outputCapture().on = false;
        }
        // Said of the run's bus, before the session's own selections come back.
        if (ours && error) s.showError(*error, muted);
        if (writes) {
            s.selectedBusID().set(keptBus);
            s.selectedInputDevice().set(keptMicrophone);
            s.signalLevelDb().set(keptLevel);
        }
        if (ours && !error) s.phase().set(MeasurementPhase::idle());
        // Last, so that the selections and the phase are in place before the session is given up.
        s.finishOperation(token);
    };

    // Declared outside the try because the steps after it, up to the export, still read them.
    nlohmann::json document;
    std::optional<std::string> bookmark;
    std::vector<fs::path> files;
    std::string metadata;
    std::exception_ptr failure;
    try {
        s.selectedBusID().set(request.busID);
        // Refreshed before the lookup, so that a microphone plugged in since the last listing is
        // found.
        s.refreshInputDevices();
        if (request.inputUID) {
            const auto& devices = s.inputDevices().get();
            const auto it = std::find_if(devices.begin(), devices.end(),
                                         [&](const AudioInputDevice& d) { return d.uid == *request.inputUID; });
            if (it == devices.end()) throw MeasurementFailure::message("Requested microphone is unavailable");
            s.selectedInputDevice().set(*it);
        } else {
            // Without a requested microphone the selection is cleared, so the run does not fall
            // back on the session's own.
            s.selectedInputDevice().set(std::nullopt);
        }
        // Refused before it is held: the wizard shows the session's level.
        if (!s.setSignalLevel(request.levelDb)) throw MeasurementFailure::message(MeasurementSignal::kLevelRefusal);

        const auto route = s.measurementRoute();
        AudioRouter& router = *route.first;
        const Uuid busID = route.second;
        const double sourceRate = router.capture().captureSampleRate();
        DiagnosticSignal built = DiagnosticCapture::buildSignal(request, sourceRate, s.engine());
        std::vector<float> signal = MeasurementSignal::attenuated(built.samples, s.signalLevelDb().get(), sourceRate);
        // `built` stays in the frame until the end for its inverse filter and frequency limits.
        // clear() alone would keep the memory of the samples, which `signal` now replaces.
        built.samples.clear();
        built.samples.shrink_to_fit();

        // The shared pointer keeps the bus alive across the playback, so its counters can still be
        // read afterwards even if the router has dropped it.
        std::shared_ptr<OutputBus> bus;
        for (const auto& b : router.outputBuses())
            if (b && b->config().id == busID) {
                bus = b;
                break;
            }
        if (!bus) throw MeasurementFailure::message("Missing bus");
        // The counters run on from earlier use, so the run's own share is the difference between
        // this snapshot and the one after playback.
        const OutputBus::IODiagnostics before = bus->ioDiagnostics();

        // Arguments built beforehand: g++ 12 frees temporaries of a co_await's
        // argument list twice.
        std::vector<float> played = signal;
        const std::optional<AudioInputDevice> input = s.selectedInputDevice().get();
        const float maximumFrequency = built.maximumFrequency;
        const std::vector<float> recording = co_await s.playProtectedSignal(std::move(played), sourceRate, router, busID,
                                                                          input, token, maximumFrequency);
        const OutputBus::IODiagnostics after = bus->ioDiagnostics();

        // The id is the common stem of the files: `<id>-digital.wav`, `<id>-source.wav` and, with
        // a recording, `<id>-mic.wav`. Each run thus writes under names of its own.
        const std::string stem = reservation.id;
        DiagnosticCapture::Facts facts;
        facts.directory = folder.string();
        facts.busID = busID;
        facts.mode = request.mode;
        facts.sourceRate = sourceRate;
        facts.deviceRate = bus->deviceSampleRate();
        facts.levelDb = s.signalLevelDb().get();
        // A restart of the bus's device began its counters afresh: what they counted since.
        const OutputBus::IODiagnostics from = after.frames < before.frames ? OutputBus::IODiagnostics{} : before;
        facts.underrunSamples = after.underrunSamples - from.underrunSamples;
        facts.oversizeBails = after.oversizeBails - from.oversizeBails;
        facts.ioFrames = after.frames - from.frames;
        facts.digital = (folder / (stem + "-digital.wav")).string();
        facts.source = (folder / (stem + "-source.wav")).string();
        if (built.measuredTopHz > 0.0f)
            facts.measuredTopHz = MeasuredBand::topHz(built.measuredTopHz, sourceRate, bus->deviceSampleRate(),
                                                      session_.outputCapture().microphoneRate);
        facts.dropouts = session_.outputCapture().dropouts;
        // The two files can differ in form: the bus's output keeps its own channel count and rate,
        // the source is mono at the capture rate.
        DiagnosticCapture::writeFloatWav(facts.digital, session_.outputCapture().samples, static_cast<int>(bus->channels()),
                                         session_.outputCapture().sampleRate);
        DiagnosticCapture::writeFloatWav(facts.source, signal, 1, sourceRate);
        document = DiagnosticCapture::capturedDocument(facts);
        // Published directly, not through publish(), so the id is set by hand. This happens before
        // the checks, which may take a while on the pool.
        document["id"] = reservation.id;
        diagnosticResult().setAlways(document);
        // Finished only with every warning: the bus's dropouts first, then the recording's.
        nlohmann::json warnings = nlohmann::json::array();
        if (const std::string dropped = DiagnosticCapture::dropoutWarning(facts.dropouts); !dropped.empty())
            warnings.push_back(MeasurementSessionCore::aboutBus(s.busName(busID), dropped));
        // An empty recording gets no file, no checks and no "microphone" entry; the export below
        // then skips that key.
        if (!recording.empty()) {
            const std::string microphone = (folder / (stem + "-mic.wav")).string();
            DiagnosticCapture::writeFloatWav(microphone, recording, 1, sourceRate);
            document["microphone"] = microphone;
            // The checks deconvolve a sweep's recording: on the pool, over the frame's arrays.
            const std::vector<float>* heard = &recording;
            const DiagnosticSignal* sent = &built;
            const DiagnosticRequest* asked = &request;
            const MeasurementEngine* calc = &s.engine();
            const float measuredTopHz = facts.measuredTopHz;
            auto checking = offload([heard, sent, asked, calc, sourceRate, measuredTopHz] {
                return DiagnosticCapture::recordingWarnings(*heard, *asked, sent->inverseFilter, sourceRate,
                                                            measuredTopHz, *calc);
            });
            std::vector<std::string> found = co_await checking;
            for (std::string& w : found) warnings.push_back(std::move(w));
        }
        // Stored even when empty, so a finished check without findings can be told from one still
        // pending.
        document["warnings"] = std::move(warnings);

        if (settings_) bookmark = settings_->getString(MeasurementExporter::bookmarkKey);
        if (bookmark) {
            for (const char* key : {"digital", "source", "microphone"})
                if (const auto it = document.find(key); it != document.end() && it->is_string())
                    files.emplace_back(it->get<std::string>());
            // The exported copy cannot be updated later, so it already says the run has ended
            // while the live document stays as it is until the copying is done.
            nlohmann::json finished = document;
            finished["running"] = false;
            metadata = DiagnosticCapture::resultMetadata(finished);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        finish(s.describeForBus(failure));
        co_return;
    }
    // No stored export folder, or no settings at all: the run ends here. The final document is
    // written before `finish` releases the session, and only if no other operation has taken it.
    if (!bookmark) {
        document["running"] = false;
        if (s.operationID().get() == token || !s.operationID().get()) diagnosticResult().setAlways(document);
        finish(std::nullopt);
        co_return;
    }

    document["exporting"] = true;
    diagnosticResult().setAlways(document);
    // The stored bookmark may change while the copies run, so the one used here is kept and handed
    // over together with its refreshed form.
    const std::string used = *bookmark;
    // The file copies run on the worker pool; the awaiter is built beforehand
    // (g++ 12 frees temporaries of a co_await's operand twice).
    auto exporting = offload([files, metadata, used]() -> ExportOutcome {
        try {
            return {MeasurementExporter::exportResults(files, metadata, used), {}};
        } catch (...) {
            return {std::nullopt, MeasurementSessionCore::describe(std::current_exception())};
        }
    });
    ExportOutcome outcome = co_await exporting;
    if (outcome.done) {
        document["exportedTo"] = outcome.done->path;
        if (outcome.done->refreshedBookmark && settings_)
            DiagnosticCapture::keepRefreshedBookmark(*settings_, used, *outcome.done->refreshedBookmark);
    } else {
        // A failed export does not fail the run: the captured files and warnings stay in the
        // document, the reason is added, and the run still ends without an error.
        document["exportError"] = outcome.error;
    }
    document["running"] = false;
    document.erase("exporting");
    if (s.operationID().get() == token || !s.operationID().get()) diagnosticResult().setAlways(document);
    finish(std::nullopt);
}

}  // namespace veltro
