/*
 * Loads a catalogue of EQ presets while the object is constructed and afterwards answers lookups
 * by list, category or id. load finds the file, reads it with a size limit, parses it and gives
 * the document to decode, which calls decodePreset for each entry, and that calls decodeBand for
 * each band. Errors travel back up as Decoded failures that carry the path of the faulty value.
 * presets_ is filled only after all these stages succeeded, so a failed load leaves an empty
 * catalogue and a log entry.
 */
#include "Models/EQPresetLibrary.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Models/EQBand.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Models/StoredFields.hpp"
#include "Models/PEQBandText.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/StoredFile.hpp"

namespace veltro {

namespace {

std::string countText(std::size_t n) { return numtext::integer(static_cast<long long>(n)); }

Decoded<EQPresetBand> decodeBand(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    EQPresetBand band;
    r.require("type", band.type);
    r.require("freq", band.freq);
    r.require("q", band.q);
    r.require("gain", band.gain);
    // Values no stored EQ holds never reach a bus's EQ.
    storedfields::check(r, "band", "freq", band.freq);
    storedfields::check(r, "band", "q", band.q);
    storedfields::check(r, "band", "gain", band.gain);
    if (!r.ok()) return Decoded<EQPresetBand>::failure(r.error());
    return band;
}

Decoded<EQPreset> decodePreset(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    EQPreset preset;
    r.require("id", preset.id);
    r.require("category", preset.category);
    r.require("name", preset.name);
    r.require("description", preset.description);
    if (const nlohmann::json* bands = r.requireArray("bands")) {
        // The count is checked before any band is decoded. Returning directly hides no earlier
        // problem, because requireArray gives null once the reader has failed.
        if (const auto refusal = bandCountRefusal(bands->size()))
            return Decoded<EQPreset>::failure(r.pathOf("bands") + ": " + *refusal);
        for (std::size_t i = 0; i < bands->size(); ++i) {
            // Builds the path for error texts: the first band of the third preset is
            // presets[2].bands[0], and a problem with its frequency is reported under
            // presets[2].bands[0].freq.
            auto band = decodeBand((*bands)[i], r.pathOf("bands") + "[" + numtext::integer(static_cast<long long>(i)) + "]");
            if (!band) return Decoded<EQPreset>::failure(band.error());
            preset.bands.push_back(std::move(band).value());
        }
    }
    // Also covers a "bands" that is missing or no array: the loop was skipped and the reader holds
    // the reason.
    if (!r.ok()) return Decoded<EQPreset>::failure(r.error());
    return preset;
}

}  // namespace

// Uses the same band writer as EQBandUI::toJSON, so presets and edited bands share one text
// format.
std::string EQPreset::toEngineJSON() const {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) out += ',';
        peqtext::appendBandObject(out, bands[i].type, bands[i].freq, bands[i].q, bands[i].gain);
    }
    out += ']';
    return out;
}

const EQPresetLibrary& EQPresetLibrary::shared() {
    // The first caller pays for reading and parsing the file; later calls return the same object.
    static const EQPresetLibrary instance(defaultResourceRoot());
    return instance;
}

std::filesystem::path EQPresetLibrary::defaultResourceRoot() { return paths::resourceDir(); }

EQPresetLibrary::EQPresetLibrary(const std::filesystem::path& resourceRoot) { load(resourceRoot); }

Decoded<std::vector<EQPreset>> EQPresetLibrary::decode(const nlohmann::json& document, std::vector<std::string>* skipped) {
    JsonObjectReader r(document, "");
    std::int64_t version = 0;
    // The version must be present and integral, but its value is not compared with anything.
    // Without it the reader has already failed, so requireArray gives null and no preset is looked
    // at.
    r.require("version", version);
    std::vector<EQPreset> presets;
    if (const nlohmann::json* list = r.requireArray("presets")) {
        // 1000 presets pass and 1001 fail the whole document, even when `skipped` is given.
        if (list->size() > kMaxPresets) {
            return Decoded<std::vector<EQPreset>>::failure("presets: " + countText(list->size()) + " presets, more than " +
                                                           countText(kMaxPresets));
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto preset = decodePreset((*list)[i], "presets[" + numtext::integer(static_cast<long long>(i)) + "]");
            if (preset) {
                presets.push_back(std::move(preset).value());
            } else if (skipped) {
                // The reason goes to the list and not into the document's reader, so the ok()
                // check after the loop still passes.
                skipped->push_back(preset.error());
            } else {
                return Decoded<std::vector<EQPreset>>::failure(preset.error());
            }
        }
    }
    // Reports the faults of the document itself: no object, a bad version or a bad "presets".
    if (!r.ok()) return Decoded<std::vector<EQPreset>>::failure(r.error());
    return presets;
}

namespace {

// The whole of a regular file of at most `limit` bytes; nothing (with `error`) for anything else.
std::optional<std::string> readPresetFile(const std::filesystem::path& file, std::size_t limit, std::string* error) {
    auto contents = storedfile::readRegular(file, limit, error);
    if (!contents) return std::nullopt;
    return std::move(contents->bytes);
}

}  // namespace

void EQPresetLibrary::load(const std::filesystem::path& resourceRoot) {
    std::error_code ec;
    std::filesystem::path file = resourceRoot / "Presets" / "eq-presets.json";
    // symlink_status does not follow links, so a dangling link here counts as found: the second
    // location is not tried and the read below reports the problem. With `ec`, an error while
    // looking is not thrown and counts as not found.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        file = resourceRoot / "eq-presets.json";
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            logger_.error("eq-presets.json not found in bundle");
            return;
        }
    }
    std::string error;
    const auto contents = readPresetFile(file, kMaxFileBytes, &error);
    if (!contents) {
        logger_.error("Failed to load EQ presets: " + error);
        return;
    }
    auto document = jsoncoding::parse(*contents);
    if (!document) {
        logger_.error("Failed to load EQ presets: " + file.string() + ": " + document.error());
        return;
    }
    // Passing skipped_ makes decode leave out faulty presets, so a failure here means the document
    // as a whole is unusable.
    auto decoded = decode(*document, &skipped_);
    if (!decoded) {
        logger_.error("Failed to load EQ presets: " + file.string() + ": " + decoded.error());
        return;
    }
    // A faulty preset goes alone: the others load.
    for (const std::string& why : skipped_) logger_.error("Skipped an EQ preset: " + file.string() + ": " + why);
    presets_ = std::move(decoded).value();
    logger_.info("Loaded " + numtext::integer(static_cast<long long>(presets_.size())) + " EQ presets from bundle");
}

std::vector<EQPresetLibrary::CategoryPresets> EQPresetLibrary::presetsByCategory() const {
    std::set<std::string> categories;  // byte order of UTF-8 is code-point order
    for (const auto& p : presets_) categories.insert(p.category);
    std::vector<CategoryPresets> out;
    // The set has already sorted the categories and removed duplicates; each pass then copies the
    // matching presets in file order. Rock, Bass, Rock in the file gives Bass with one preset,
    // then Rock with two.
    for (const auto& category : categories) {
        CategoryPresets group{category, {}};
        for (const auto& p : presets_)
            if (p.category == category) group.presets.push_back(p);
        out.push_back(std::move(group));
    }
    return out;
}

// The pointer leads into presets_, so it must not outlive the library. Duplicate ids are not
// refused on loading; a later one is never returned here.
const EQPreset* EQPresetLibrary::preset(std::string_view id) const {
    for (const auto& p : presets_)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace veltro
