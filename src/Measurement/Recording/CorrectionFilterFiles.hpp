#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"

namespace veltro {

// The taps of applied correction filters, kept as one- or two-channel 32-bit float WAV files at the rate
// they were designed at, in a private folder, so that a bus configuration can name them and a bus
// can load them again when it is built. A file, once written, is never changed: profiles may
// still name it after the bus took another filter.
namespace CorrectionFilterFiles {

// dataHome()/"Veltro DSP"/"Correction Filters".
std::filesystem::path defaultFolder();

// Writes the taps under a new file name in `folder` (made private, 0700), atomically, as 0600 files,
// and returns the reference a bus keeps. Throws MeasurementFailure (no taps, a rate a WAV file
// cannot hold) or PlatformFailure (the folder or the write).
BusCorrectionFIR store(const std::filesystem::path& folder, std::string source, const std::vector<float>& taps,
                       double sampleRate);
// The same for one or two channels (left, right) of equal length; the reference says how many.
BusCorrectionFIR storeChannels(const std::filesystem::path& folder, std::string source,
                               const std::vector<std::vector<float>>& channels, double sampleRate);

// The taps `reference` names, as written. Throws FIRFileLoader::LoadError for a missing or
// unreadable file and MeasurementFailure for a file whose length or rate differs from the reference.
std::vector<float> load(const std::filesystem::path& folder, const BusCorrectionFIR& reference);
// Each channel the reference names, as written; the same failures.
std::vector<std::vector<float>> loadChannels(const std::filesystem::path& folder, const BusCorrectionFIR& reference);

}  // namespace CorrectionFilterFiles

}  // namespace veltro
