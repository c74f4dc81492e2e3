#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A filter that did not travel with its buses: the bus, what made the filter and why.
struct LeftBehind {
    std::string bus;
    std::string source;  // "Impulse response room.wav", the wizard's name for its filter
    std::string why;
    // "Left (Impulse response room.wav): <why>"
    std::string text() const;
};

// The member of an exported profile that carries its correction filters: each file's name with its
// bytes as base64. Readers of a profile ignore it.
inline constexpr const char* kCarriedMember = "correctionFilters";

// The files of the correction filters `buses` play, as kCarriedMember's value, read from `folder`:
// each file once, at most `budget` bytes of text in all. A file that cannot be read or is no filter
// the bus names, or that would pass the budget, stays behind and is said.
struct Carried {
    nlohmann::json files = nlohmann::json::object();
    std::vector<LeftBehind> leftBehind;
};
Carried carry(const std::filesystem::path& folder, const std::vector<OutputBusConfig>& buses, std::uintmax_t budget);

// Takes in the files an imported profile carries (`carried`: kCarriedMember's value as read, of any
// type): each filter `buses` name is stored in `folder` and the bus points at it. A file already
// there with the same bytes serves as it is; another of that name keeps its bytes and the carried
// one is stored under a new name. A filter neither carried nor in `folder`, or carried unreadable
// (not base64, no filter the bus names), stays missing, the bus still naming it, and is said.
struct Brought {
    std::size_t stored = 0;  // filters the buses have from the file
    std::vector<LeftBehind> missing;
    std::vector<std::filesystem::path> written;  // new files, for a caller that then gives up
};
Brought bring(const std::filesystem::path& folder, std::vector<OutputBusConfig>& buses, const nlohmann::json& carried);

}  // namespace CorrectionFilterFiles

}  // namespace veltro
