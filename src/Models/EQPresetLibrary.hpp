#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"
#include "Models/EQBand.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

struct EQPresetBand {
    std::string type;  // a PEQ band type text
    float freq = 1000.0f;
    float q = 1.0f;
    float gain = 0.0f;

    bool operator==(const EQPresetBand&) const = default;
};

struct EQPreset {
    std::string id;
    std::string category;
    std::string name;
    std::string description;
    std::vector<EQPresetBand> bands;

    // The bands as PEQ band text; "[]" without bands.
    std::string toEngineJSON() const;

    bool operator==(const EQPreset&) const = default;
};

// The read-only catalogue of named EQ presets from "eq-presets.json":
// {"version": integer, "presets": [{"id","category","name","description","bands":[{"type","freq","q","gain"}]}]}.
// Every key is required at every level; other keys are ignored. A faulty
// preset (a key missing, a band value no engine takes, more bands than below)
// is skipped with its reason and the others load; a faulty document (no
// version, no JSON, more presets than below, a file that is too large or no
// regular file) discards the whole catalogue.
class EQPresetLibrary {
public:
    // Far above what a hand-written catalogue holds (the shipped one: 20 presets of at
    // most 4 bands, 10 KB); a preset holds at most the bands one bus takes.
    static constexpr std::size_t kMaxPresets = 1000;
    static constexpr std::size_t kMaxBands = eqlimits::kMaxBandsPerBus;
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    struct CategoryPresets {
        std::string category;
        std::vector<EQPreset> presets;
    };

    // The application's catalogue, loaded on first use from the resource
    // folder next to the executable. Thread-safe creation; never reloaded.
    static const EQPresetLibrary& shared();
    // <executable folder>/resources
    static std::filesystem::path defaultResourceRoot();

    // Loads "<root>/Presets/eq-presets.json", or else "<root>/eq-presets.json".
    explicit EQPresetLibrary(const std::filesystem::path& resourceRoot);

    // Strict decoding of the whole document; with `skipped`, a faulty preset is left out and its
    // reason added there instead of failing the document.
    static Decoded<std::vector<EQPreset>> decode(const nlohmann::json& document,
                                                 std::vector<std::string>* skipped = nullptr);

    // File order; empty unless a load succeeded.
    const std::vector<EQPreset>& presets() const { return presets_; }
    // One entry per distinct category in code-point order, presets in file order.
    std::vector<CategoryPresets> presetsByCategory() const;
    // The first preset with that id.
    const EQPreset* preset(std::string_view id) const;
    // Why each preset left out of the catalogue was, in file order.
    const std::vector<std::string>& skipped() const { return skipped_; }

private:
    void load(const std::filesystem::path& resourceRoot);

    Logger logger_{"EQPresetLibrary"};
    std::vector<EQPreset> presets_;
    std::vector<std::string> skipped_;
};

}  // namespace veltro
