#include "Measurement/Recording/CorrectionFilterFiles.hpp"

#include <cmath>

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
    if (taps.empty()) throw MeasurementFailure::message("The correction filter has no taps.");
    std::string error;
    if (!makeOwnFolderPrivate(folder, &error))
        throw PlatformFailure({"CorrectionFilterFiles", 0, "Cannot create " + folder.string() + ": " + error, {}});
    BusCorrectionFIR reference;
    reference.source = std::move(source);
    reference.taps = static_cast<std::int64_t>(taps.size());
    reference.sampleRate = sampleRate;
    reference.file = Uuid::random().text() + ".wav";
    DiagnosticCapture::writeFloatWav(folder / reference.file, taps, 1, sampleRate);
    return reference;
}

std::vector<float> load(const fs::path& folder, const BusCorrectionFIR& reference) {
    const auto wanted = static_cast<std::size_t>(reference.taps);
    FIRFileLoader::LoadedIR loaded = FIRFileLoader::load(folder / reference.file, 0, wanted, false);
    if (loaded.originalLength != reference.taps || loaded.coefficients.size() != wanted ||
        std::fabs(loaded.sampleRate - reference.sampleRate) >= 0.5)
        throw MeasurementFailure::message(reference.file + " holds " + numtext::integer(loaded.originalLength) +
                                          " taps at " + numtext::integer(std::lround(loaded.sampleRate)) +
                                          " Hz, not the filter the bus names.");
    return std::move(loaded.coefficients);
}

}  // namespace veltro::CorrectionFilterFiles
