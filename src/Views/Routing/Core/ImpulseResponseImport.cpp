/*
 * Turns an audio file into a bus's correction filter in two steps. Reading touches nothing but the
 * file and returns either the taps or the reason it failed; applying changes the bus and leaves
 * its outcome in the status. A caller can therefore put a question between the two, while
 * importImpulseResponse runs both without asking.
 */
#include "Views/Routing/Core/ImpulseResponseImport.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// Hands the text back so that a failing path can report and return in one statement.
std::string report(ControllerStatus& status, std::string text) {
    status.report(text);
    return text;
}

}  // namespace

std::variant<routing::ReadResponse, std::string> readImpulseResponse(const std::filesystem::path& path,
                                                                      const routing::Loader& loader) {
    // An empty std::function tests false, which is how the default argument selects the real
    // loader.
    const routing::Loader read = loader ? loader : [](const std::filesystem::path& p, std::size_t channel) {
        return FIRFileLoader::load(p, channel, routing::kMaxTaps, true);
    };
    routing::ReadResponse response;
    // Only a LoadError becomes text; any other exception goes on to the caller.
    try {
        response.first = read(path, 0);
        // One channel: right is a copy of the first taps and the file is not read again. Two or
        // more: a second read fetches channel 1, and further channels are left unused.
        response.right = response.first.channelCount < 2 ? response.first.coefficients : read(path, 1).coefficients;
    } catch (const FIRFileLoader::LoadError& error) {
        return "FIR import failed: " + error.errorDescription();
    }
    return response;
}

std::string applyImpulseResponse(const routing::ReadResponse& response, BusEditor& buses, ControllerStatus& status,
                                 const Uuid& busId) {
    const FIRFileLoader::LoadedIR& first = response.first;
    const std::vector<float>& left = first.coefficients;
    const std::vector<float>& right = response.right;

    // Checked before anything is built or cleared, so a stopped output leaves the bus untouched.
    const std::optional<double> rate = buses.runningSampleRate(busId);
    if (!rate) return report(status, routing::kNotRunning);
    // The taps are kept at the file's rate and played at the output's; the time zero is where the
    // response arrives, on whichever channel it arrives last, so that both keep their timing.
    BusEditor::NewCorrection filter;
    filter.importedFrom = first.url.filename().string();
    filter.source = routing::importedSource(*filter.importedFrom);
    filter.designRate = first.sampleRate;
    // For example, arrivals at 120 on the left and 135 on the right give 135 for both.
    filter.arrival = static_cast<std::int64_t>(std::max(DspEngineWrapper::detectedArrival(left), DspEngineWrapper::detectedArrival(right)));
    // A mono file is stored as one channel, not as two equal ones.
    filter.channels = first.channelCount < 2 ? std::vector<std::vector<float>>{left}
                                             : std::vector<std::vector<float>>{left, right};
    // Clears an older message first; otherwise a failure below could return that one as its
    // reason.
    status.dismissError();
    if (!buses.applyCorrection(busId, filter)) {
        // The controller's message says why (a refused or unwritable filter); without one the output went.
        if (!status.errorMessage.get()) status.report(routing::kNotRunning);
        return *status.errorMessage.get();
    }
    std::string text = "Loaded " + first.description();
    if (const std::optional<std::string> shortfall = first.shortfall()) text += " (" + *shortfall + ")";
    // A file at 44100 Hz on a 48000 Hz output gets the remark; a difference under 0.01 Hz counts
    // as equal.
    if (std::abs(first.sampleRate - *rate) >= 0.01) text += " (resampled to " + numtext::integer(std::llround(*rate)) + " Hz)";
    text += routing::kKeptWithTheBus;
    status.reportNotice(text);
    return text;
}

std::string importImpulseResponse(const std::filesystem::path& path, BusEditor& buses, ControllerStatus& status,
                                  const Uuid& busId, const routing::Loader& loader) {
    std::variant<routing::ReadResponse, std::string> read = readImpulseResponse(path, loader);
    // The status has not heard of a failed read yet, so it is reported here.
    if (const std::string* failed = std::get_if<std::string>(&read)) return report(status, *failed);
    return applyImpulseResponse(std::get<routing::ReadResponse>(read), buses, status, busId);
}

}  // namespace veltro
