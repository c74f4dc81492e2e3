/*
 * Keeps correction filters as WAV files in a folder, loads them against the reference a bus holds,
 * and moves them through profiles as base64 text. storeChannels writes a file and returns its
 * reference; loadChannel refuses a file that does not match one. carry and bring use that same
 * load to decide whether a file is playable. Storing and loading throw, while carry and bring note
 * a filter they cannot handle in a list and go on with the next bus. bring also changes the file
 * names in the buses it is given.
 */
#include "Measurement/Recording/CorrectionFilterFiles.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Recording/DiagnosticCapture.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Core/PlatformError.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/StoredFile.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro::CorrectionFilterFiles {

namespace fs = std::filesystem;

fs::path defaultFolder() { return paths::dataHome() / "Veltro DSP" / "Correction Filters"; }

BusCorrectionFIR store(const fs::path& folder, std::string source, const std::vector<float>& taps, double sampleRate) {
    return storeChannels(folder, std::move(source), std::vector<std::vector<float>>{taps}, sampleRate);
}

// Checks the channels before it touches the folder, and returns the reference only after the write
// has succeeded, so a caller never gets one to a file that failed to be written.
BusCorrectionFIR storeChannels(const fs::path& folder, std::string source, const std::vector<std::vector<float>>& channels,
                               double sampleRate) {
    if (channels.empty() || channels.front().empty()) throw MeasurementFailure::message("The correction filter has no taps.");
    // The first channel is known to have taps by now, so equal length covers the second as well.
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
    // A fresh random name for each call, so storing a filter again does not replace the file an
    // older profile may name.
    reference.file = Uuid::random().text() + ".wav";
    std::vector<float> interleaved(channels.front().size() * channels.size());
    // Sample i of channel c lands at i * channels + c: left {a, b} and right {x, y} become a, x,
    // b, y.
    for (std::size_t i = 0; i < channels.front().size(); ++i)
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    DiagnosticCapture::writeFloatWav(folder / reference.file, interleaved, static_cast<int>(channels.size()), sampleRate);
    return reference;
}

namespace {

// Reads one channel and compares the file with the reference: length, number of taps returned,
// rate and channel count. Any mismatch throws, so taps of a different filter are not handed to the
// bus.
std::vector<float> loadChannel(const fs::path& folder, const BusCorrectionFIR& reference, std::size_t channel) {
    const auto wanted = static_cast<std::size_t>(reference.taps);
    FIRFileLoader::LoadedIR loaded = FIRFileLoader::load(folder / reference.file, channel, wanted, false);
    // The rate may be off by less than 0.5 Hz because the WAV header holds whole hertz: a filter
    // designed at 44100.4 Hz is stored as 44100 and still matches.
    if (loaded.originalLength != reference.taps || loaded.coefficients.size() != wanted ||
        std::fabs(loaded.sampleRate - reference.sampleRate) >= 0.5 || loaded.channelCount != reference.channels)
        throw MeasurementFailure::message(reference.file + " holds " + numtext::integer(loaded.originalLength) +
                                          " taps at " + numtext::integer(std::lround(loaded.sampleRate)) +
                                          " Hz, not the filter the bus names.");
    return std::move(loaded.coefficients);
}

}  // namespace

// The first channel alone, even when the reference names two.
std::vector<float> load(const fs::path& folder, const BusCorrectionFIR& reference) {
    return loadChannel(folder, reference, 0);
}

// The file is loaded anew for each channel, and each load repeats the comparison. If one throws,
// no channel is returned.
std::vector<std::vector<float>> loadChannels(const fs::path& folder, const BusCorrectionFIR& reference) {
    std::vector<std::vector<float>> channels;
    for (std::int64_t c = 0; c < reference.channels; ++c) channels.push_back(loadChannel(folder, reference, static_cast<std::size_t>(c)));
    return channels;
}

std::string LeftBehind::text() const { return bus + " (" + source + "): " + why; }

namespace {

// Longest file read as a filter: the longest filter the stored fields allow, as 64-bit samples on two channels.
constexpr std::uintmax_t kMaxFilterFileBytes = 1024u * 1024u * 1024u;

// Why the file `reference` names in `folder` is no filter the bus can play; nothing when it is one.
std::optional<std::string> unplayable(const fs::path& folder, const BusCorrectionFIR& reference) {
    // The taps are dropped; what counts is whether loading them throws.
    try {
        (void)loadChannels(folder, reference);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::optional<std::string> fileBytes(const fs::path& file, std::string* error) {
    auto contents = storedfile::readRegular(file, kMaxFilterFileBytes, error);
    if (!contents) return std::nullopt;
    // Moved rather than copied, as the bytes may run to 1 GiB.
    return std::move(contents->bytes);
}

}  // namespace

// Goes through the buses in order, so when the budget is short the earlier ones are served first.
// The budget counts base64 text, four characters for three bytes: a 3 MiB file uses 4 MiB of it.
Carried carry(const fs::path& folder, const std::vector<OutputBusConfig>& buses, std::uintmax_t budget) {
    Carried carried;
    std::uintmax_t used = 0;
    for (const OutputBusConfig& bus : buses) {
        if (!bus.correctionFIR) continue;
        const BusCorrectionFIR& reference = *bus.correctionFIR;
        // A file two buses share is carried and counted once. One that was left behind is not in
        // the list, so a second bus naming it is tried again and gets an entry of its own.
        if (carried.files.contains(reference.file)) continue;
        const auto leave = [&](std::string why) { carried.leftBehind.push_back({bus.name, reference.source, std::move(why)}); };
        std::string error;
        const std::optional<std::string> bytes = fileBytes(folder / reference.file, &error);
        if (!bytes) {
            leave("its stored copy " + (folder / reference.file).string() + " cannot be read: " + error);
            continue;
        }
        if (const std::optional<std::string> why = unplayable(folder, reference)) {
            leave("its stored copy is no filter the bus can play: " + *why);
            continue;
        }
        std::string text = base64::encode(*bytes);
        // Going over the budget does not end the loop, and `used` stays as it was: with 10 allowed
        // and 6 used, a text of 5 stays behind but a later one of 4 still fits.
        if (used + text.size() > budget) {
            leave("the filters together are larger than an exported profile may be (" +
                  numtext::integer(static_cast<long long>(budget / (1024u * 1024u))) + " MiB)");
            continue;
        }
        used += text.size();
        carried.files[reference.file] = std::move(text);
    }
    return carried;
}

// A bus's reference changes only when its filter is in the folder under a new name; on a miss the
// bus keeps the name it came with.
Brought bring(const fs::path& folder, std::vector<OutputBusConfig>& buses, const nlohmann::json& carried) {
    Brought brought;
    std::map<std::string, std::string> storedAs;  // a carried file's name → the name it is stored under
    for (OutputBusConfig& bus : buses) {
        if (!bus.correctionFIR) continue;
        BusCorrectionFIR& reference = *bus.correctionFIR;
        const auto miss = [&](std::string why) { brought.missing.push_back({bus.name, reference.source, std::move(why)}); };
        // A second bus with the same carried file follows the first to its stored name, with no
        // second decoding or writing.
        if (const auto done = storedAs.find(reference.file); done != storedAs.end()) {
            reference.file = done->second;
            ++brought.stored;
            continue;
        }
        const auto entry = carried.is_object() ? carried.find(reference.file) : carried.end();
        // The value may be of any JSON type; one that is no object, or an entry that is no string,
        // counts as not carried.
        if (!carried.is_object() || entry == carried.end() || !entry->is_string()) {
            // Kept here already (the computer it was exported from): the bus's start reads it.
            std::error_code ec;
            // Such a filter is counted neither as stored nor as missing.
            if (fs::is_regular_file(folder / reference.file, ec)) continue;
            miss("the profile file does not carry it");
            continue;
        }
        const std::optional<std::vector<std::uint8_t>> bytes = base64::decode(entry->get_ref<const std::string&>());
        if (!bytes) {
            miss("the copy the profile file carries is not base64");
            continue;
        }
        const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // Work goes on in a copy, so that a failure below leaves the bus's reference untouched.
        BusCorrectionFIR stored = reference;
        std::string error;
        std::error_code ec;
        if (fs::exists(folder / stored.file, ec)) {
            const std::optional<std::string> there = fileBytes(folder / stored.file, &error);
            // Equal bytes are not enough: the file must also match the taps, rate and channels
            // this reference states.
            if (there && *there == contents && !unplayable(folder, stored)) {
                storedAs[reference.file] = stored.file;
                ++brought.stored;
                continue;
            }
            // A file, once written, is never changed: the carried one gets a name of its own.
            stored.file = Uuid::random().text() + ".wav";
        }
        if (!makeOwnFolderPrivate(folder, &error) || !writeFileAtomically(folder / stored.file, contents, &error)) {
            miss("it could not be stored in " + folder.string() + ": " + error);
            continue;
        }
        // The check works on files, so it comes after the write; a file that fails it is removed
        // again and never enters `written`.
        if (const std::optional<std::string> why = unplayable(folder, stored)) {
            fs::remove(folder / stored.file, ec);
            miss("the copy the profile file carries is no filter the bus can play: " + *why);
            continue;
        }
        // Files found here already are not listed, so a caller that undoes the import by this list
        // does not delete them.
        brought.written.push_back(folder / stored.file);
        // Must come before the next line, which overwrites the key. If "a.wav" was stored as
        // "b.wav", a later bus still asks for "a.wav".
        storedAs[reference.file] = stored.file;
        reference.file = stored.file;
        ++brought.stored;
    }
    return brought;
}

}  // namespace veltro::CorrectionFilterFiles
