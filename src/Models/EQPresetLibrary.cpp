#include "Models/EQPresetLibrary.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "Models/JsonObjectReader.hpp"
#include "Models/PEQBandText.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

namespace {

Decoded<EQPresetBand> decodeBand(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader r(value, path);
    EQPresetBand band;
    r.require("type", band.type);
    r.require("freq", band.freq);
    r.require("q", band.q);
    r.require("gain", band.gain);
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
        for (std::size_t i = 0; i < bands->size(); ++i) {
            auto band = decodeBand((*bands)[i], r.pathOf("bands") + "[" + numtext::integer(static_cast<long long>(i)) + "]");
            if (!band) return Decoded<EQPreset>::failure(band.error());
            preset.bands.push_back(std::move(band).value());
        }
    }
    if (!r.ok()) return Decoded<EQPreset>::failure(r.error());
    return preset;
}

}  // namespace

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
    static const EQPresetLibrary instance(defaultResourceRoot());
    return instance;
}

std::filesystem::path EQPresetLibrary::defaultResourceRoot() { return paths::resourceDir(); }

EQPresetLibrary::EQPresetLibrary(const std::filesystem::path& resourceRoot) { load(resourceRoot); }

Decoded<std::vector<EQPreset>> EQPresetLibrary::decode(const nlohmann::json& document) {
    JsonObjectReader r(document, "");
    std::int64_t version = 0;
    r.require("version", version);
    std::vector<EQPreset> presets;
    if (const nlohmann::json* list = r.requireArray("presets")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto preset = decodePreset((*list)[i], "presets[" + numtext::integer(static_cast<long long>(i)) + "]");
            if (!preset) return Decoded<std::vector<EQPreset>>::failure(preset.error());
            presets.push_back(std::move(preset).value());
        }
    }
    if (!r.ok()) return Decoded<std::vector<EQPreset>>::failure(r.error());
    return presets;
}

void EQPresetLibrary::load(const std::filesystem::path& resourceRoot) {
    std::error_code ec;
    std::filesystem::path file = resourceRoot / "Presets" / "eq-presets.json";
    if (!std::filesystem::is_regular_file(file, ec)) {
        file = resourceRoot / "eq-presets.json";
        if (!std::filesystem::is_regular_file(file, ec)) {
            logger_.error("eq-presets.json not found in bundle");
            return;
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    if (in) contents << in.rdbuf();
    if (!in || in.bad() || !contents) {
        logger_.error("Failed to load EQ presets: could not read " + file.string());
        return;
    }
    auto document = jsoncoding::parse(contents.str());
    if (!document) {
        logger_.error("Failed to load EQ presets: " + document.error());
        return;
    }
    auto decoded = decode(*document);
    if (!decoded) {
        logger_.error("Failed to load EQ presets: " + decoded.error());
        return;
    }
    presets_ = std::move(decoded).value();
    logger_.info("Loaded " + numtext::integer(static_cast<long long>(presets_.size())) + " EQ presets from bundle");
}

std::vector<EQPresetLibrary::CategoryPresets> EQPresetLibrary::presetsByCategory() const {
    std::set<std::string> categories;  // byte order of UTF-8 is code-point order
    for (const auto& p : presets_) categories.insert(p.category);
    std::vector<CategoryPresets> out;
    for (const auto& category : categories) {
        CategoryPresets group{category, {}};
        for (const auto& p : presets_)
            if (p.category == category) group.presets.push_back(p);
        out.push_back(std::move(group));
    }
    return out;
}

const EQPreset* EQPresetLibrary::preset(std::string_view id) const {
    for (const auto& p : presets_)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace veltro
