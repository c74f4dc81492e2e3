/*
 * Loads an impulse response from a file, converts it to the running sample rate of the bus and
 * installs it as the left and right FIR taps. Each failure returns early with its text, which
 * report() also sets as the error message; success sets a notice instead. The bus is changed only
 * in the last step, so an earlier failure leaves its filter as it was.
 */
#include "Views/OperatorWindow/Core/ImpulseResponseImport.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Divides by the largest magnitude, so {0.5, -2} becomes {0.25, -1}; empty or all-zero taps stay
// unchanged, which avoids dividing by zero.
void normalizePeak(std::vector<float>& taps) {
    float peak = 0.0f;
    for (float t : taps) peak = std::max(peak, std::abs(t));
    if (peak > 0.0f)
        for (float& t : taps) t /= peak;
}

std::string report(ControllerStatus& status, std::string text) {
    status.errorMessage.set(text);
    return text;
}

}  // namespace

std::string importImpulseResponse(const std::filesystem::path& path, BusEditor& buses, ControllerStatus& status,
                                  const Uuid& busId, const operatorwindow::Loader& loader) {
    const operatorwindow::Loader read = loader ? loader : [](const std::filesystem::path& p, std::size_t channel) {
        return FIRFileLoader::load(p, channel, operatorwindow::kMaxTaps, true);
    };
    FIRFileLoader::LoadedIR first;
    std::vector<float> right;
    try {
        first = read(path, 0);
        // A file with fewer than two channels feeds both sides from channel 0, without a second
        // read.
        right = first.channelCount < 2 ? first.coefficients : read(path, 1).coefficients;
    } catch (const FIRFileLoader::LoadError& error) {
        return report(status, "FIR import failed: " + error.errorDescription());
    }
    std::vector<float> left = first.coefficients;

    const std::optional<double> rate = buses.runningSampleRate(busId);
    if (!rate) return report(status, operatorwindow::kNotRunning);
    // Rates closer than 0.01 count as equal and keep the taps as loaded; 44100 against 48000 is
    // converted.
    const bool convert = std::abs(first.sampleRate - *rate) >= 0.01;
    if (convert) {
        try {
            left = FIRFileLoader::resampleTaps(left, first.sampleRate, *rate);
            right = FIRFileLoader::resampleTaps(right, first.sampleRate, *rate);
        } catch (const std::exception& error) {
            return report(status, std::string("FIR import failed: ") + error.what());
        }
        // Resampling can shift the peak, so each side is scaled again, by its own peak.
        normalizePeak(left);
        normalizePeak(right);
    }
    if (!buses.replaceBusFIR(busId, FIRSource::impulseResponseImport, left, right))
        return report(status, operatorwindow::kNotRunning);
    std::string text = "Loaded " + first.description();
    if (convert) text += " (resampled to " + numtext::integer(std::llround(*rate)) + " Hz)";
    status.noticeMessage.set(text);
    return text;
}

}  // namespace veltro
