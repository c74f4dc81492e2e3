#include "Measurement/Recording/CorrectionFilterFiles.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Recording/DiagnosticCapture.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::CorrectionFilterFiles {

namespace fs = std::filesystem;

fs::path defaultFolder() { return paths::dataHome() / "Veltro DSP" / "Correction Filters"; }

BusCorrectionFIR store(const fs::path& folder, std::string source, const std::vector<float>& taps, double sampleRate) {
    return storeChannels(folder, std::move(source), std::vector<std::vector<float>>{taps}, sampleRate);
}

BusCorrectionFIR storeChannels(const fs::path& folder, std::string source, const std::vector<std::vector<float>>& channels,
                               double sampleRate) {
    if (channels.empty() || channels.front().empty()) throw MeasurementFailure::message("The correction filter has no taps.");
    if (channels.size() > 2 || (channels.size() == 2 && channels[1].size() != channels[0].size()))
        throw MeasurementFailure::message("A correction filter has one channel or two of equal length.");
    std::string error;
    if (!makeOwnFolderPrivate(folder, &error))
        throw PlatformFailure({"CorrectionFilterFiles", 0, "Cannot create " + folder.string() + ": " + error, {}});
    BusCorrectionFIR reference;
    reference.source = std::move(source);
    reference.taps = static_cast<std::int64_t>(channels.front().size());
    reference.sampleRate = sampleRate;
    reference.channels = static_cast<std::int64_t>(channels.size());
    reference.file = Uuid::random().text() + ".wav";
    std::vector<float> interleaved(channels.front().size() * channels.size());
    for (std::size_t i = 0; i < channels.front().size(); ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    DiagnosticCapture::writeFloatWav(folder / reference.file, interleaved, static_cast<int>(channels.size()), sampleRate);
    return reference;
}

namespace {

std::vector<float> loadChannel(const fs::path& folder, const BusCorrectionFIR& reference, std::size_t channel) {
    const auto wanted = static_cast<std::size_t>(reference.taps);
    FIRFileLoader::LoadedIR loaded = FIRFileLoader::load(folder / reference.file, channel, wanted, false);
    if (loaded.originalLength != reference.taps || loaded.coefficients.size() != wanted ||
        std::fabs(loaded.sampleRate - reference.sampleRate) >= 0.5 || loaded.channelCount != reference.channels)
        throw MeasurementFailure::message(reference.file + " holds " + numtext::integer(loaded.originalLength) +
                                          " taps at " + numtext::integer(std::lround(loaded.sampleRate)) +
                                          " Hz, not the filter the bus names.");
    return std::move(loaded.coefficients);
}

}  // namespace

std::vector<float> load(const fs::path& folder, const BusCorrectionFIR& reference) {
    return loadChannel(folder, reference, 0);
}

std::vector<std::vector<float>> loadChannels(const fs::path& folder, const BusCorrectionFIR& reference) {
    std::vector<std::vector<float>> channels;
    for (std::int64_t c = 0; c < reference.channels; ++c) channels.push_back(loadChannel(folder, reference, static_cast<std::size_t>(c)));
    return channels;
}

}  // namespace veltro::CorrectionFilterFiles
