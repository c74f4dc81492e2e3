// The microphone calibration checks: the selection's Continuity refusal, the
// calibration file and the pink-noise flatness check.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <veltro_dsp/utf8.hpp>

#include "Audio/Router/AudioRouter.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Session/MeasurementSessionCore.hpp"
#include "Measurement/Session/MicrophoneCheck.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Keeps the microphone's calibration state and curve, which a selection, a file or a played noise
// can change. A file that decodes fills the curve, a Continuity microphone empties it, and the
// noise check changes the state alone. That check holds the session's operation ID from its claim
// to finishOperation, so that it does not play over another operation. File reading goes to the
// worker pool, while states and curve are set after the wait.
constexpr float kPinkSeconds = 3.0f;
// Stands in when no deviation could be computed, so the refusal then reads ±99.0 dB.
constexpr float kNoDeviationDb = 99.0f;

std::string pinkFailureText(float deviationDb) {
    return "Pink-noise sanity failed (\u00b1" + numtext::fixed(deviationDb, 1) +
           " dB over 100 Hz\u20138 kHz). Use a known-flat reference, not the room, or load a UMIK-style calibration "
           "file.";
}

}  // namespace

// Selecting another kind of microphone, or none, returns early and leaves the state and curve as
// they were.
void MicrophoneCheck::noteInputSelectionChanged() {
    const auto& device = session_.selectedInputDevice().get();
    if (!device || !device->isContinuityMicrophone()) return;
    micCalibration.set(MicCalibrationState::failed(std::string(AudioInputDevice::continuityWarning)));
    micCalibrationCurve_.clear();
}

Task<void> MicrophoneCheck::loadFile(std::filesystem::path file) {
    const auto self = session_.shared_from_this();
    // The worker reads through a pointer into the coroutine's frame. `file` is taken by value, so
    // it lives there until the read is done.
    const std::filesystem::path* path = &file;
    MicCalibrationRead read = co_await offload([path] { return MicCalibrationFile::readFile(*path); });
    if (!read.curve) {
        micCalibration.set(MicCalibrationState::failed(read.refusal));
        co_return;
    }
    micCalibrationCurve_ = std::move(*read.curve);
    micCalibration.set(MicCalibrationState::passedFile(file.filename().string()));
}

MicCalibrationState MicrophoneCheck::pinkNoiseVerdict(const FrequencyResponse& spectrum) {
    const std::vector<float> levels = BusSweepAnalysis::pinkBandLevelsDb(spectrum.frequencies, spectrum.magnitudesDb);
    const std::optional<float> deviation = BusSweepAnalysis::flatnessDeviationDb(levels);
    // A deviation exactly at the limit passes: with 3 dB, 3.0 is accepted and 3.1 is refused.
    if (!deviation || *deviation > BusSweepAnalysis::pinkFlatnessLimitDb)
        return MicCalibrationState::failed(pinkFailureText(deviation.value_or(kNoDeviationDb)));
    return MicCalibrationState::passedPink(*deviation);
}

Task<void> MicrophoneCheck::runPinkSanityCheck() {
    MeasurementSessionCore& s = session_;
    const auto self = s.shared_from_this();
    TaskContext* const task = co_await currentTaskContext();
    // No wait lies between this test and setting the ID below, so no other main-thread work can
    // claim the session in between.
    if (s.operationID().get()) co_return;
    if (s.selectedInputDevice().get() && s.selectedInputDevice().get()->isContinuityMicrophone()) {
        micCalibration.set(MicCalibrationState::failed(std::string(AudioInputDevice::continuityWarning)));
        co_return;
    }
    const Uuid token = Uuid::random();
    s.operationID().set(token);

    std::exception_ptr failure;
    try {
        const auto route = s.measurementRoute();
        AudioRouter& router = *route.first;
        const Uuid bus = route.second;
        const double rate = router.capture().captureSampleRate();
        // The noise is made at the capture rate, the same rate the recording is analysed with
        // below.
        const std::vector<float> pink = s.engine().generatePinkNoise(1.0f, kPinkSeconds, static_cast<float>(rate));
        std::vector<float> signal = MeasurementSignal::attenuated(pink, s.signalLevelDb().get(), rate);
        const std::optional<AudioInputDevice> input = s.selectedInputDevice().get();
        if (!input) throw MeasurementFailure::message("Select a microphone");
        const std::vector<float> recording = co_await s.playProtectedSignal(std::move(signal), rate, router, bus, input,
                                                                          token, BusSweepAnalysis::pinkBandHighHz);
        s.checkOperation(token, task);
        const FrequencyResponse spectrum = s.engine().computeFrequencyResponse(recording, rate);
        micCalibration.set(pinkNoiseVerdict(spectrum));
        s.phase().set(MeasurementPhase::idle());
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure shows twice: in the calibration state, and in the phase with the text for the
    // bus.
    if (failure) {
        micCalibration.set(MicCalibrationState::failed(s.describe(failure)));
        s.showError(s.describeForBus(failure));
    }
    // Success and failure both arrive here, since nothing inside the try returns early.
    s.finishOperation(token);
}

}  // namespace veltro
