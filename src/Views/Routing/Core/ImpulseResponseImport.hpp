#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

class BusEditor;
struct ControllerStatus;

namespace routing {

inline constexpr const char* kSectionTitle = "Impulse Response (FIR Convolution)";
inline constexpr const char* kHelp =
    "Load a measured impulse response (.wav, .aiff, .caf) for room correction. Compatible with REW, Dirac, "
    "Sonarworks, and other IR exports.";
inline constexpr const char* kLoadButton = "Load Impulse Response\u2026";
inline constexpr const char* kImpulseResponseLoadSymbol = "waveform.badge.plus";
inline constexpr const char* kDialogTitle = "Choose Impulse Response";
inline constexpr const char* kNameFilter =
    "Audio files (*.wav *.wave *.aiff *.aif *.aifc *.caf *.flac *.ogg *.oga *.opus *.w64 *.rf64 *.au *.snd)";
inline constexpr const char* kNotRunning =
    "Impulse response not loaded: this output is not running. Start processing, then load it again.";
inline constexpr std::size_t kMaxTaps = 8192;
// What the notice adds after "Loaded …": where the filter stays.
inline constexpr const char* kKeptWithTheBus =
    ". It is this bus's correction filter now, in place of any earlier one: kept with the bus, in the "
    "profiles saved from now on and at the next start, until it is removed.";
// The filter's source: "Impulse response <file name>".
inline std::string importedSource(const std::string& fileName) { return "Impulse response " + fileName; }
// The section's line while the bus plays an imported response: "In use: <file name>, shown under
// Correction Filter".
inline std::string importedLine(const std::string& fileName) {
    return "In use: " + fileName + " (its taps, rate and delay are shown under Correction Filter).";
}

// One channel of a file, at most kMaxTaps taps, peak normalised; throws FIRFileLoader::LoadError.
using Loader = std::function<FIRFileLoader::LoadedIR(const std::filesystem::path& path, std::size_t channel)>;

// A file's channels 0 and 1 as read, before anything is asked or changed.
struct ReadResponse {
    FIRFileLoader::LoadedIR first;
    std::vector<float> right;  // channel 1's taps; a mono file's own
};

}  // namespace routing

// Reads channels 0 and 1 of the file (a mono file gives its taps to both): the response, or
// the failure's text ("FIR import failed: " and the loader's reason). Changes nothing, so that a
// file that cannot be used is said before any question about replacing a filter. An empty loader
// reads through FIRFileLoader.
std::variant<routing::ReadResponse, std::string> readImpulseResponse(const std::filesystem::path& path,
                                                                      const routing::Loader& loader = {});

// Makes a read response the bus's correction filter (BusEditor::applyCorrection), in place of the
// room wizard's or an earlier import: kept with the bus, stored and played at the output's rate.
// Nothing is loaded unless the output runs. Leaves the outcome in the controller's errorMessage
// (a failure) or noticeMessage (what was loaded, with what of the file was not used) and returns it.
std::string applyImpulseResponse(const routing::ReadResponse& response, BusEditor& buses, ControllerStatus& status,
                                 const Uuid& busId);

// readImpulseResponse, then applyImpulseResponse when the read succeeded; a failed read is
// reported as applyImpulseResponse reports. Returns the text left.
std::string importImpulseResponse(const std::filesystem::path& path, BusEditor& buses, ControllerStatus& status,
                                  const Uuid& busId, const routing::Loader& loader = {});

}  // namespace veltro
