/*
 * Turns stored numbers, track metadata and build facts into what the Settings page shows. The
 * functions keep no state and work only from their arguments; a missing value is either left out
 * or given a fixed fallback text.
 */
#include "Views/Settings/Core/SettingsTexts.hpp"

#include <cmath>

#include "Controller/ControllerEnvironment.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/NumberFormat.hpp"

namespace veltro::settings {

std::optional<double> replacementFor(const NumberRow& row, double stored) {
    // Both bounds are accepted: for a row from 0 to 20, 20 passes and 20.5 gives the default, not
    // 20.
    if (std::isfinite(stored) && stored >= row.lower && stored <= row.upper) return std::nullopt;
    return row.defaultValue;
}

std::vector<MetadataLine> metadataLines(const NowPlayingMetadata& record) {
    std::vector<MetadataLine> lines;
    const auto add = [&lines](const char* label, const std::optional<std::string>& value) {
        if (value && !value->empty()) lines.push_back({label, *value});
    };
    add("Title", record.title);
    add("Artist", record.artist);
    add("Album", record.album);
    add("Genre", record.genre);
    // The tempo is a number, so only its absence drops the row: 0 still shows, and 127.6 reads
    // "128".
    if (record.bpm) lines.push_back({"BPM", NumberFormat("%.0f")(*record.bpm)});
    add("Mood", record.mood);
    add("ISRC", record.isrc);
    return lines;
}

std::string endpointAddress(std::uint16_t port, const SettingsTexts& texts) {
    return port == 0 ? std::string(texts.noPortYet) : "http://127.0.0.1:" + numtext::integer(port);
}

std::string apiReferenceNote(std::size_t routeCount, const std::string& referenceFile) {
    // The length is tested first because size() - 3 would wrap round for a shorter name and
    // compare would throw. "API.md.gz" gets the zless hint, "API.md" does not.
    const bool compressed = referenceFile.size() >= 3 && referenceFile.compare(referenceFile.size() - 3, 3, ".gz") == 0;
    return numtext::integer(static_cast<long long>(routeCount)) + " endpoints available. The full reference is " +
           referenceFile + (compressed ? " (read it with zless)" : "") + ", and is docs/API.md in the source.";
}

std::string versionText(std::string_view compiled) { return compiled.empty() ? "0.0.0" : std::string(compiled); }
std::string buildText(std::string_view compiled) { return compiled.empty() ? "0" : std::string(compiled); }
std::string repositoryLink(std::string_view address) { return "https://" + std::string(address); }

}  // namespace veltro::settings
